#pragma once

// What the bar should look like, worked out from the manager's own font: the
// test opens "monospace:size=10" through the drawing library, measures the
// cells the same way and renders single cells for comparison with what the
// screen shows. Shared by the bar, button, screen and drag tests.

#include "harness.h"

#include <X11/Xutil.h>

#include <X11/extensions/Xrender.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zq
{

// The two schemes of the compiled-in tables.
constexpr unsigned long selbg = 0xff0000, selfg = 0xeeeeee;
constexpr unsigned long normbg = 0x800000, normfg = 0xbbbbbb;

inline const std::vector<std::string> tagnames{"1", "2", "3", "4", "5", "6", "7", "8", "9"};

// A rectangle of pixels, 0xRRGGBB each.
struct Pixels {
    int w = 0, h = 0;
    std::vector<unsigned long> px;
    unsigned long at(int x, int y) const
    {
        return px[static_cast<std::size_t>(y * w + x)];
    }
};

inline Pixels region(const Screenshot &shot, int x, int y, int w, int h)
{
    Pixels p{w, h, {}};
    p.px.reserve(static_cast<std::size_t>(w * h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) p.px.push_back(shot.pixel(x + i, y + j));
    return p;
}

// Empty when equal, else where and how the first difference shows.
inline std::string differences(const Pixels &got, const Pixels &want)
{
    if (got.w != want.w || got.h != want.h)
        return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " instead of " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    int n = 0;
    std::string first;
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x)
            if (got.at(x, y) != want.at(x, y) && n++ == 0) {
                char buf[96];
                snprintf(buf, sizeof buf, " pixels differ, first at %d,%d: %06lx instead of %06lx",
                         x, y, got.at(x, y), want.at(x, y));
                first = buf;
            }
    return n ? std::to_string(n) + first : "";
}

// A row of pixels as runs of one color, "0-24:ff0000 24-48:800000 ...",
// readable in a failure message and comparable as a whole.
inline std::string colorruns(const std::vector<std::pair<int, unsigned long>> &cells)
{
    std::ostringstream out;
    int x = 0, start = 0;
    unsigned long color = 0;
    bool open = false;
    for (auto [w, c] : cells) {
        if (w <= 0) continue;
        if (open && c != color) {
            out << start << "-" << x << ":" << std::hex << color << std::dec << " ";
            start = x;
        }
        color = c;
        open = true;
        x += w;
    }
    if (open) out << start << "-" << x << ":" << std::hex << color << std::dec;
    return out.str();
}

inline std::string rowruns(const Screenshot &shot, int y, int x0, int x1)
{
    std::vector<std::pair<int, unsigned long>> cells;
    for (int x = x0; x < x1; ++x) cells.push_back({1, shot.pixel(x, y)});
    return colorruns(cells);
}

// The manager's font and the bar geometry that follows from it.
//
// It draws on a connection of its own on which Xrender is set up before Xft.
// A display runs its extensions' close hooks newest first; were Xft the older
// one, its hook would free fonts and colour pictures after Xrender has
// forgotten the display, and Xrender would then file the closing display
// afresh. A later connection at the same address would inherit that record
// with the extension codes of another server, and hang or abort in its first
// Render request.
class BarFont
{
  public:
    explicit BarFont(Connection &c) : dpy(XOpenDisplay(DisplayString(c.dpy)))
    {
        if (!dpy) return;
        // A server that ends first must not end the test with it.
        XSetIOErrorExitHandler(
            dpy, [](Display *, void *) {}, nullptr);
        int eventbase, errorbase;
        if (!XRenderQueryExtension(dpy, &eventbase, &errorbase)) return;
        const int screen = DefaultScreen(dpy);
        drw = drw_create(dpy, screen, RootWindow(dpy, screen),
                         static_cast<unsigned>(DisplayWidth(dpy, screen)), 64);
        const char *names[] = {"monospace:size=10"};
        Font *set = drw_fontset_create(drw, names, 1);
        height = set ? static_cast<int>(set->height) : 0;
        lrpad = height;
        bh = height + 2;
        inset = height / 9;
        size = height / 6 + 2;
        const char *norm[] = {"#bbbbbb", "#800000", "#444444"};
        const char *sel[] = {"#eeeeee", "#ff0000", "#ff0000"};
        normscheme = drw_scm_create(drw, norm, 3);
        selscheme = drw_scm_create(drw, sel, 3);
    }
    ~BarFont()
    {
        free(normscheme);
        free(selscheme);
        if (drw) drw_free(drw);
        if (dpy) XCloseDisplay(dpy);
    }
    BarFont(const BarFont &) = delete;
    BarFont &operator=(const BarFont &) = delete;

    bool ok() const
    {
        return height > 0;
    }
    int textwidth(const std::string &text)
    {
        return static_cast<int>(drw_fontset_getwidth(drw, text.c_str()));
    }
    int cellwidth(const std::string &text)
    {
        return textwidth(text) + lrpad;
    }
    // The left edge of tag cell i; tagedge(9) is the end of the last one.
    int tagedge(int i)
    {
        int x = 0;
        for (int k = 0; k < i; ++k) x += cellwidth(tagnames[static_cast<std::size_t>(k)]);
        return x;
    }
    int tagcentre(int i)
    {
        return (tagedge(i) + tagedge(i + 1)) / 2;
    }
    // Tags whose cells carry a mark, that is tags with clients: the mark's
    // corner differs from the cell's background, urgent cells too.
    unsigned int markedtags(const Screenshot &shot, const Geometry &bar)
    {
        unsigned int mask = 0;
        for (int i = 0; i < 9; ++i) {
            unsigned long cell = shot.pixel(bar.x + tagcentre(i), bar.y + bh - 1);
            if (shot.pixel(bar.x + tagedge(i) + inset, bar.y + inset) != cell) mask |= 1u << i;
        }
        return mask;
    }
    // The tags a bar shows as viewed: their cells have the selected colours.
    unsigned int viewedtags(const Screenshot &shot, const Geometry &bar)
    {
        unsigned int mask = 0;
        for (int i = 0; i < 9; ++i) {
            unsigned long c = shot.pixel(bar.x + tagcentre(i), bar.y + bh - 1);
            if (c == selbg || c == selfg) mask |= 1u << i;
        }
        return mask;
    }
    // One text cell as the bar paints it, read back from a pixmap.
    Pixels cell(const std::string &text, int w, bool selected, int leftpad, bool invert = false)
    {
        drw_setscheme(drw, selected ? selscheme : normscheme);
        drw_text(drw, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(bh),
                 static_cast<unsigned>(leftpad), text.c_str(), invert);
        XImage *img = XGetImage(dpy, drw->drawable, 0, 0, static_cast<unsigned>(w),
                                static_cast<unsigned>(bh), AllPlanes, ZPixmap);
        Pixels p{w, bh, {}};
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < w; ++x) p.px.push_back(img ? XGetPixel(img, x, y) & 0xffffff : 0);
        if (img) XDestroyImage(img);
        return p;
    }

    Drw *drw = nullptr;
    int height = 0, lrpad = 0, bh = 0, inset = 0, size = 0;

  private:
    Display *dpy;
    Color *normscheme = nullptr, *selscheme = nullptr;
};

// The clock text for a moment, as the bar formats it.
inline std::string clocktext(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Pixels of a mark square at (x, y) of the given size: the colour of its
// corner and of its middle tell filled from outline.
struct Square {
    unsigned long corner, middle;
    bool operator==(const Square &) const = default;
};

inline Square square(const Screenshot &shot, int x, int y, int size)
{
    return {shot.pixel(x, y), shot.pixel(x + size / 2, y + size / 2)};
}

inline std::ostream &operator<<(std::ostream &os, const Square &s)
{
    char buf[48];
    snprintf(buf, sizeof buf, "corner %06lx middle %06lx", s.corner, s.middle);
    return os << buf;
}

// The barrier tells that the manager has handled what the test sent, but
// not the events that its own requests caused meanwhile, such as the
// PropertyNotify of _NET_ACTIVE_WINDOW, which repaints the bars. Those are
// queued before the second barrier's request.
inline bool settle(Connection &c)
{
    return c.barrier() && c.barrier();
}

// A fixture with the manager's font at hand, on any kind of server.
template <class Base> class WithBarFont : public Base
{
  protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        font = std::make_unique<BarFont>(this->x);
        ASSERT_TRUE(font->ok()) << "cannot open the bar font";
        ASSERT_EQ(font->bh, barheight(this->x));
    }
    void TearDown() override
    {
        font.reset();
        Base::TearDown();
    }

    // Where the title area of a bar starts, with this layout symbol shown.
    int titlestart(const std::string &symbol = "[]=")
    {
        return font->tagedge(9) + font->cellwidth(symbol);
    }

    // The left edge of the clock cell (in bar coordinates), found by comparing
    // the right end of the bar with the clock as it read at each second of
    // the last two minutes, latest first; -1 when none matches.
    int clockstart(const Screenshot &shot, const Geometry &bar)
    {
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now; t > now - 120; --t) {
            std::string text = clocktext(t);
            if (showsclock(shot, bar, text)) return bar.w - font->textwidth(text) - 2;
        }
        return -1;
    }

    // Whether the right end of a bar holds the clock cell with this text.
    bool showsclock(const Screenshot &shot, const Geometry &bar, const std::string &text)
    {
        int w = font->textwidth(text) + 2;
        Pixels want = font->cell(text, w, false, 0);
        return differences(region(shot, bar.x + bar.w - w, bar.y, w, font->bh), want).empty();
    }

    unsigned int markedtags(const Screenshot &shot, const Geometry &bar)
    {
        return font->markedtags(shot, bar);
    }
    // The tags a bar shows as viewed: their cells have the selected colours.
    unsigned int viewedtags(const Screenshot &shot, const Geometry &bar)
    {
        return font->viewedtags(shot, bar);
    }

    // Which of the candidates the layout cell of a bar shows, or "" for none.
    std::string symbolshown(const Screenshot &shot, const Geometry &bar,
                            const std::vector<std::string> &candidates)
    {
        for (const std::string &s : candidates) {
            int w = font->cellwidth(s);
            Pixels want = font->cell(s, w, false, font->lrpad / 2);
            if (differences(region(shot, bar.x + font->tagedge(9), bar.y, w, font->bh), want)
                    .empty())
                return s;
        }
        return "";
    }

    std::unique_ptr<BarFont> font;
};

} // namespace zq
