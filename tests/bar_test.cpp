// The bar: tag cells, marks, the layout symbol, the title and the clock as
// pixels on the screen, compared with the cells worked out from the
// manager's font; repainting on Expose; texts that are broken, unknown to
// every font or far too wide; and a bar window that another client destroys.

#include "bar_util.h"

#include <X11/Xatom.h>

#include <array>
#include <ctime>
#include <functional>
#include <optional>

namespace
{

class Bar : public WithBarFont<SingleScreen>
{
  protected:
    // The bottom row of a bar holds no glyph and no mark: its runs of colour
    // are the cells and their schemes.
    std::string bottomrow(const Screenshot &shot, const Geometry &bar)
    {
        return rowruns(shot, bar.y + font->bh - 1, bar.x, bar.x + bar.w);
    }

    // The runs a bar should show: tag cells, layout cell, title area up to
    // `titleend` and, when titleend < the bar's width, the clock cell.
    std::string expectedrow(const std::array<unsigned long, 9> &tagcolors, unsigned long title,
                            int titleend, int barw, const std::string &symbol = "[]=")
    {
        std::vector<std::pair<int, unsigned long>> cells;
        for (int i = 0; i < 9; ++i)
            cells.push_back({font->cellwidth(tagnames[static_cast<std::size_t>(i)]),
                             tagcolors[static_cast<std::size_t>(i)]});
        cells.push_back({font->cellwidth(symbol), normbg});
        cells.push_back({titleend - titlestart(symbol), title});
        cells.push_back({barw - titleend, normbg});
        return colorruns(cells);
    }

    Square mark(const Screenshot &shot, const Geometry &bar, int tag)
    {
        return square(shot, bar.x + font->tagedge(tag) + font->inset, bar.y + font->inset,
                      font->size);
    }

    Geometry onlybar()
    {
        std::vector<Window> bars = x.bars();
        EXPECT_EQ(bars.size(), 1u);
        return bars.empty() ? Geometry{} : x.geometry(bars[0]);
    }
};

constexpr Square none(unsigned long bg)
{
    return {bg, bg};
}

TEST_F(Bar, TagCellsShowViewOccupancyAndUrgency)
{
    Window a = x.open({.name = "alpha"});
    Window b = x.open({.name = "beta"});
    ASSERT_EQ(x.focus(), b);

    constexpr unsigned long N = normbg;
    constexpr Square filled{selfg, selfg};
    struct Step {
        const char *name;
        std::function<void()> act;
        std::array<unsigned long, 9> cells; // colour of each tag cell's bottom row
        std::array<Square, 9> marks;        // the pixels where each cell's mark goes
        std::string title;
    };
    const Step steps[] = {
        {"two clients on tag 1",
         [] {},
         {selbg, N, N, N, N, N, N, N, N},
         {filled, none(N), none(N), none(N), none(N), none(N), none(N), none(N), none(N)},
         "beta"},
        // An urgent tag is drawn inverted, its outline too: the mark takes the
        // background colour on a cell filled with the foreground colour.
        {"one client on tag 3, urgent",
         [&] {
             x.key(XK_3, Mod4Mask | ShiftMask);
             x.setwmhints(b, {.urgent = true});
         },
         {selbg, N, normfg, N, N, N, N, N, N},
         {filled, none(N), {normbg, normfg}, none(N), none(N), none(N), none(N), none(N), none(N)},
         "alpha"},
        {"tag 3 viewed as well",
         [&] { x.key(XK_3, Mod4Mask | ControlMask); },
         {selbg, N, selfg, N, N, N, N, N, N},
         {filled, none(N), {selbg, selfg}, none(N), none(N), none(N), none(N), none(N), none(N)},
         "alpha"},
        // Focusing the urgent client clears its urgency; only the tags of the
        // selected client get filled marks.
        {"urgent client focused",
         [&] { x.key(XK_j, Mod4Mask); },
         {selbg, N, selbg, N, N, N, N, N, N},
         {Square{selfg, selbg}, none(N), filled, none(N), none(N), none(N), none(N), none(N),
          none(N)},
         "beta"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        Geometry bar = onlybar();
        int clockx = clockstart(shot, bar);
        ASSERT_GT(clockx, titlestart()) << "no clock at the right end of the bar";

        EXPECT_EQ(bottomrow(shot, bar), expectedrow(s.cells, selbg, clockx, bar.w));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(mark(shot, bar, i), s.marks[static_cast<std::size_t>(i)]) << "tag " << i + 1;
        int lw = font->cellwidth("[]=");
        EXPECT_EQ(differences(region(shot, font->tagedge(9), 0, lw, font->bh),
                              font->cell("[]=", lw, false, font->lrpad / 2)),
                  "")
            << "layout cell";
        int tw = clockx - titlestart();
        EXPECT_EQ(differences(region(shot, titlestart(), 0, tw, font->bh),
                              font->cell(s.title, tw, true, font->lrpad / 2)),
                  "")
            << "title area";
    }
    EXPECT_EQ(x.focus(), b);
    (void)a;
}

TEST_F(Bar, FloatingTitlesCarryASquareFilledForFixedSizes)
{
    struct Case {
        const char *name;
        WindowSpec desc;
        bool togglefloating;
        Square mark;
    };
    const Case cases[] = {
        {"tiled", {.name = "tiled"}, false, none(selbg)},
        {"dialog",
         {.name = "dialog", .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}},
         false,
         {selfg, selbg}},
        {"made floating", {.name = "made floating"}, true, {selfg, selbg}},
        {"fixed size",
         {.name = "fixed", .normalhints = SizeHints{.min = Size{200, 100}, .max = Size{200, 100}}},
         false,
         {selfg, selfg}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(c.desc);
        ASSERT_EQ(x.focus(), w);
        if (c.togglefloating) x.key(XK_a, Mod4Mask | ShiftMask);
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        Geometry bar = onlybar();
        int clockx = clockstart(shot, bar);
        ASSERT_GT(clockx, 0);
        int tx = titlestart();
        EXPECT_EQ(square(shot, tx + font->inset, font->inset, font->size), c.mark);
        // Past the square the title is the plain text cell.
        int tw = clockx - tx, pad = font->lrpad / 2;
        Pixels text = font->cell(*c.desc.name, tw, true, pad);
        Pixels shown = region(shot, tx, 0, tw, font->bh);
        for (int yy = 0; yy < font->bh; ++yy)
            for (int xx = 0; xx < pad; ++xx)
                shown.px[static_cast<std::size_t>(yy * tw + xx)] = text.at(xx, yy);
        EXPECT_EQ(differences(shown, text), "") << "title text";
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Bar, WithoutSelectedClientTheTitleAreaIsPlain)
{
    struct Case {
        const char *name;
        std::function<void()> act;
    };
    Window w = None;
    const Case cases[] = {
        {"nothing managed yet", [] {}},
        {"the only client on another tag",
         [&] {
             w = x.open({.name = "elsewhere"});
             x.key(XK_2, Mod4Mask);
         }},
        {"the last client gone",
         [&] {
             x.key(XK_1, Mod4Mask);
             ASSERT_TRUE(x.destroy(w));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        Geometry bar = onlybar();
        int clockx = clockstart(shot, bar);
        ASSERT_GT(clockx, titlestart());
        int tw = clockx - titlestart();
        Pixels plain{tw, font->bh,
                     std::vector<unsigned long>(static_cast<std::size_t>(tw * font->bh), normbg)};
        EXPECT_EQ(differences(region(shot, titlestart(), 0, tw, font->bh), plain), "");
    }
}

// Monocle shows how many clients are visible, floating ones included, and
// its own symbol when there are none.
TEST_F(Bar, MonocleSymbolCountsTheVisibleClients)
{
    x.open({.name = "a"});
    x.open({.name = "b"});
    // Back from tile wraps to monocle.
    x.click(font->tagedge(9), font->bh / 2, Button3);
    struct Step {
        const char *name;
        std::function<void()> act;
        const char *symbol;
    };
    const Step steps[] = {
        {"two tiled", [] {}, "[2]"},
        {"two tiled and a dialog",
         [&] { x.open({.name = "dialog", .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}}); }, "[3]"},
        {"the dialog sent to tag 2", [&] { x.key(XK_2, Mod4Mask | ShiftMask); }, "[2]"},
        {"tag 2 alone viewed", [&] { x.key(XK_2, Mod4Mask); }, "[1]"},
        {"an empty tag viewed", [&] { x.key(XK_3, Mod4Mask); }, "[M]"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        ASSERT_TRUE(settle(x));
        EXPECT_EQ(symbolshown(x.screenshot(), onlybar(), {"[1]", "[2]", "[3]", "[M]", "[0]"}),
                  s.symbol);
    }
}

TEST_F(Bar, ExposeRepaintsOnlyAtTheLastEventOfASeries)
{
    Window w = x.open({.name = "exposed"});
    ASSERT_EQ(x.focus(), w);
    ASSERT_TRUE(settle(x));
    Window bar = x.bars().at(0);
    Pixels painted = region(x.screenshot(), 0, 0, titlestart() + 40, font->bh);

    auto expose = [&](int count) {
        XEvent e{};
        e.xexpose.type = Expose;
        e.xexpose.window = bar;
        e.xexpose.width = 1024;
        e.xexpose.height = font->bh;
        e.xexpose.count = count;
        XSendEvent(x.dpy, bar, False, ExposureMask, &e);
        XFlush(x.dpy);
    };
    auto shown = [&] { return region(x.screenshot(), 0, 0, titlestart() + 40, font->bh); };

    // Cleared without exposure the bar shows the root's background, which no
    // bar cell has.
    XClearArea(x.dpy, bar, 0, 0, 0, 0, False);
    ASSERT_TRUE(x.barrier());
    ASSERT_NE(differences(shown(), painted), "");

    expose(2);
    expose(1);
    ASSERT_TRUE(x.barrier());
    EXPECT_NE(differences(shown(), painted), "") << "repainted before the series ended";

    expose(0);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(differences(shown(), painted), "") << "not repainted at the end of the series";

    // A real exposure from the server, as when a window above goes away.
    XClearArea(x.dpy, bar, 0, 0, 0, 0, True);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(differences(shown(), painted), "");
}

TEST_F(Bar, StatusTextIsNotDrawn)
{
    x.open({.name = "status"});
    x.settext(x.root, "WM_NAME", "STRING", "a status text that is never shown");
    ASSERT_TRUE(x.barrier());
    Screenshot shot = x.screenshot();
    Geometry bar = onlybar();
    int clockx = clockstart(shot, bar);
    ASSERT_GT(clockx, titlestart()) << "the clock stands where a status would";
    int tw = clockx - titlestart();
    EXPECT_EQ(differences(region(shot, titlestart(), 0, tw, font->bh),
                          font->cell("status", tw, true, font->lrpad / 2)),
              "");
}

// Texts that a client or a status program may set: bytes that are no UTF-8,
// characters no installed font has, colour glyphs, and far more text than the
// bar holds. They are drawn without harm, the long ones cut with "...".
TEST_F(Bar, HostileTextsDrawWithoutHarm)
{
    const std::string wide(4000, 'W');
    struct Case {
        const char *name;
        const char *property; // on the client, or "status" for the root's WM_NAME
        const char *type;
        std::string text;
        std::optional<std::string> drawn; // what the title then shows, when known
    };
    const std::string broken = "a\xff"
                               "b\x80"
                               "c\xc0\x80"
                               "d\xed\xa0\x80"
                               "e\xe2\x82";
    const std::string unknown = "u\xf4\x8f\xbf\xbd v\xf3\xa0\x80\x81 w\xef\xbf\xbe";
    const std::string colour = "\xf0\x9f\x98\x80\xf0\x9f\x8e\x89";
    const Case cases[] = {
        {"broken UTF-8 as STRING", "WM_NAME", "STRING", broken, broken},
        // Bytes copied as they are: the "é" is no UTF-8, and what follows it
        // must still show.
        {"Latin-1 as STRING", "WM_NAME", "STRING", "caf\xe9 au lait", "caf\xef\xbf\xbd au lait"},
        // Xlib converts this one to the locale first; what is left of it is its business.
        {"broken UTF-8 as UTF8_STRING", "_NET_WM_NAME", "UTF8_STRING", "x\xff\xfe\xc3y\xf8\x88",
         std::nullopt},
        {"characters no font has", "_NET_WM_NAME", "UTF8_STRING", unknown, unknown},
        {"colour glyphs only", "_NET_WM_NAME", "UTF8_STRING", colour, colour},
        {"far wider than the bar", "WM_NAME", "STRING", wide, std::nullopt},
        {"status: broken UTF-8", "status", "STRING", broken, "plain"},
        {"status: characters no font has", "status", "UTF8_STRING", unknown, "plain"},
        {"status: far wider than the bar", "status", "STRING", wide, "plain"},
    };
    Window w = x.open({.name = "plain"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool status = std::string(c.property) == "status";
        x.settext(status ? x.root : w, status ? "WM_NAME" : c.property, c.type, c.text);
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        Geometry bar = onlybar();
        int clockx = clockstart(shot, bar);
        ASSERT_GT(clockx, titlestart());
        int tw = clockx - titlestart(), pad = font->lrpad / 2;
        Pixels shown = region(shot, titlestart(), 0, tw, font->bh);
        if (!status && c.text == wide) {
            // Monospace: as many W as fit with "..." after them.
            int each = font->textwidth("W");
            ASSERT_EQ(font->textwidth("..."), 3 * each);
            std::string cut(static_cast<std::size_t>((tw - pad) / each - 3), 'W');
            EXPECT_EQ(differences(shown, font->cell(cut + "...", tw, true, pad)), "");
        } else if (c.drawn) {
            EXPECT_EQ(differences(shown, font->cell(*c.drawn, tw, true, pad)), "");
        }
        EXPECT_EQ(rowruns(shot, font->bh - 1, titlestart(), clockx), colorruns({{tw, selbg}}))
            << "the title area keeps its scheme";
        if (!status) {
            x.deleteprop(w, "_NET_WM_NAME");
            x.settext(w, "WM_NAME", "STRING", "plain");
        }
    }
}

TEST_F(Bar, BarWindowDestroyedByAnotherClient)
{
    Window bar = x.bars().at(0);
    Connection &other = connect();
    XDestroyWindow(other.dpy, bar);
    other.sync();
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(x.bars().empty());

    // Everything that paints, moves or restacks the bar.
    Window a = x.open({.name = "after"});
    Window b = x.open({.name = "the bar"});
    x.settext(x.root, "WM_NAME", "STRING", "status");
    x.key(XK_b, Mod4Mask);
    x.key(XK_b, Mod4Mask);
    x.key(XK_2, Mod4Mask);
    x.key(XK_1, Mod4Mask);
    x.click(500, 300);
    x.sendrootconfigure();
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.clientlist().size(), 2u);
    EXPECT_TRUE(x.viewable(a));
    EXPECT_TRUE(x.viewable(b));

    x.key(XK_e, Mod4Mask | ShiftMask);
    EXPECT_EQ(waitmanagerexit(), 0);
}

class BarTwoMonitors : public WithBarFont<SideBySide>
{
};

TEST_F(BarTwoMonitors, ClockAndFilledMarksOnlyOnTheSelectedMonitor)
{
    x.pointer(400, 300);
    Window a = x.open({.name = "left"});
    x.key(XK_period, Mod4Mask);
    Window b = x.open({.name = "right"});
    ASSERT_EQ(x.focus(), b);
    x.key(XK_3, Mod4Mask | ControlMask);
    ASSERT_TRUE(x.barrier());
    Screenshot shot = x.screenshot();

    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 2u);
    for (Window w : bars) {
        XWindowAttributes wa = x.attributes(w);
        EXPECT_TRUE(wa.override_redirect);
        EXPECT_EQ(wa.map_state, IsViewable);
        EXPECT_EQ(wa.border_width, 0);
        EXPECT_EQ(wa.all_event_masks, ButtonPressMask | ExposureMask);
        EXPECT_EQ(x.wmclass(w), (std::pair<std::string, std::string>{"zolt-quov", "zolt-quov"}));
    }
    Geometry left = x.geometry(bars[0]), right = x.geometry(bars[1]);
    int pad = font->lrpad / 2, tx = titlestart();

    // The selected monitor: clock, selected title, filled mark, tags 1 and 3.
    int clockx = clockstart(shot, right);
    ASSERT_GT(clockx, tx) << "no clock on the selected monitor";
    EXPECT_EQ(viewedtags(shot, right), 0b101u);
    EXPECT_EQ(square(shot, right.x + font->inset, font->inset, font->size), (Square{selfg, selfg}));
    EXPECT_EQ(differences(region(shot, right.x + tx, 0, clockx - tx, font->bh),
                          font->cell("right", clockx - tx, true, pad)),
              "");

    // The other one: the title in the normal scheme up to the right edge,
    // outline marks only.
    EXPECT_EQ(clockstart(shot, left), -1);
    EXPECT_EQ(viewedtags(shot, left), 0b1u);
    EXPECT_EQ(square(shot, left.x + font->inset, font->inset, font->size), (Square{selfg, selbg}));
    EXPECT_EQ(differences(region(shot, left.x + tx, 0, left.w - tx, font->bh),
                          font->cell("left", left.w - tx, false, pad)),
              "");
    (void)a;
}

class BarScreenList : public WithBarFont<FakeScreens>
{
};

// All bars share one drawing surface: a title stretch too narrow for a title
// is filled with the background, not left showing what the bar painted
// before it had there (the left monitor's selected title).
TEST_F(BarScreenList, NarrowTitleStretchIsFilledWithTheBackground)
{
    const Rect leftscreen{0, 0, 512, 768};
    x.pointer(768, 400);
    x.pointer(256, 400);
    x.open({.name = "WWWWWWWWWWWWWWWWWWWWWWWWWWWW"});
    const int tx = titlestart();
    struct Case {
        const char *name;
        int stretch;
        bool client; // one selected on the narrow monitor
    };
    const Case cases[] = {
        {"as wide as the bar is high", font->bh, false},
        {"one pixel", 1, false},
        {"as wide as the bar is high, with a client", font->bh, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setscreens({leftscreen, {512, 0, tx + c.stretch, 768}}));
        if (c.client) {
            x.key(XK_period, Mod4Mask);
            x.open({.name = "narrow"});
            x.key(XK_comma, Mod4Mask);
        }
        ASSERT_TRUE(settle(x));
        std::vector<Window> bars = x.bars();
        ASSERT_EQ(bars.size(), 2u);
        Screenshot shot = x.screenshot();
        const Geometry left = x.geometry(bars[0]), narrow = x.geometry(bars[1]);
        ASSERT_GT(clockstart(shot, left), tx) << "the left monitor is not selected";
        ASSERT_EQ(narrow.w, tx + c.stretch);
        EXPECT_EQ(differences(region(shot, narrow.x + tx, 0, c.stretch, font->bh),
                              Pixels{c.stretch, font->bh,
                                     std::vector<unsigned long>(
                                         static_cast<std::size_t>(c.stretch * font->bh), normbg)}),
                  "");
    }
}

} // namespace
