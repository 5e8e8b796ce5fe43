#pragma once

// Helpers shared by the lifecycle, arrangement, property and real-program
// tests: the work area, floating and tiled geometries, pixels of borders and
// the bar, clicks on the layout cell, and requests an application makes.

#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>

#include <string>
#include <vector>

// Their own namespace, so that helpers the harness gains later never clash.
namespace lifecycle
{

using namespace zq;

struct Spot {
    int x = 0, y = 0;
};

// The manager's font (config.cpp), opened on the test's connection.
struct BarFont {
    XftFont *font = nullptr;
    Display *dpy = nullptr;
    explicit BarFont(Connection &c)
        : font(XftFontOpenName(c.dpy, c.screen, "monospace:size=10")), dpy(c.dpy)
    {
    }
    ~BarFont()
    {
        if (font) XftFontClose(dpy, font);
    }
    BarFont(const BarFont &) = delete;
    BarFont &operator=(const BarFont &) = delete;
    int height() const
    {
        return font ? font->ascent + font->descent : 0;
    }
    int width(const std::string &text) const
    {
        if (!font) return 0;
        XGlyphInfo ext;
        XftTextExtentsUtf8(dpy, font, reinterpret_cast<const FcChar8 *>(text.data()),
                           static_cast<int>(text.size()), &ext);
        return ext.xOff;
    }
};

// Left edge of the layout symbol cell in bar coordinates: the nine tag cells
// come first, each its text plus the font height as padding.
inline int layoutcellx(Connection &c)
{
    BarFont f(c);
    int x = 0;
    for (const char *tag : {"1", "2", "3", "4", "5", "6", "7", "8", "9"})
        x += f.width(tag) + f.height();
    return x;
}

// Clicks the layout cell of the bar that starts at (barx, bary): Button1 steps
// to the next layout (tile, floating, monocle), Button3 to the previous one.
inline bool clicklayout(Connection &c, unsigned int button, int barx = 0, int bary = 0)
{
    c.click(barx + layoutcellx(c) + 3, bary + 2, button);
    return c.barrier();
}

// Puts the pointer where no client is ever placed (the bar's top right
// corner), so that focus-follows-pointer cannot interfere with the test.
inline bool parkpointer(Connection &c, int x = -1)
{
    if (x < 0) x = c.rootsize().w - 1;
    c.pointer(x, 0);
    return c.barrier();
}

// Makes the monitor under `to` the selected one by moving the pointer there
// from two places on another monitor (the first motion after start-up is only
// recorded). `to` must be in the work area: the pointer entering a client or
// moving over the root selects the monitor.
inline bool pointat(Connection &c, Spot from1, Spot from2, Spot to)
{
    c.pointer(from1.x, from1.y);
    c.pointer(from2.x, from2.y);
    c.pointer(to.x, to.y);
    return c.barrier();
}

// A window asking for this outer rectangle, optionally with a WM_CLASS.
inline WindowSpec at(Rect r)
{
    WindowSpec s;
    s.rect = r;
    return s;
}

inline WindowSpec classed(Rect r, const char *instance, const char *cls)
{
    WindowSpec s = at(r);
    s.wmclass = {{instance, cls}};
    return s;
}

// WM_NORMAL_HINTS written as a chain: Hints().withmin(10, 10).withinc(10, 0).
struct Hints : SizeHints {
    Hints &withmin(int w, int h)
    {
        min = Size{w, h};
        return *this;
    }
    Hints &withmax(int w, int h)
    {
        max = Size{w, h};
        return *this;
    }
    Hints &withbase(int w, int h)
    {
        base = Size{w, h};
        return *this;
    }
    Hints &withinc(int w, int h)
    {
        inc = Size{w, h};
        return *this;
    }
    // Minimum aspect minx:miny, maximum aspect maxx:maxy.
    Hints &withaspect(int minx, int miny, int maxx, int maxy)
    {
        aspect = std::array<int, 4>{minx, miny, maxx, maxy};
        return *this;
    }
};

// Where a floating window with this outer rectangle is: the manager's border
// of 1 around the requested size.
inline Geometry floating(Rect r)
{
    return {r.x, r.y, r.w, r.h, 1};
}

// A client that fills the work area under tile (alone) or monocle.
inline Geometry filling(Rect work)
{
    return {work.x, work.y, work.w - 2, work.h - 2, 1};
}

// The work area of a monitor with the bar at its top.
inline Rect workarea(Rect screen, int bh)
{
    return {screen.x, screen.y + bh, screen.w, screen.h - bh};
}

// WM_STATE as the manager wrote it: both items and the property's type.
inline std::vector<long> wmstateitems(Connection &c, Window w)
{
    Property p = c.prop(w, "WM_STATE");
    if (p.type != c.atom("WM_STATE") || p.format != 32) return {};
    return p.items;
}

inline bool urgencyflag(Connection &c, Window w)
{
    XWMHints *h = XGetWMHints(c.dpy, w);
    if (!h) return false;
    bool urgent = (h->flags & XUrgencyHint) != 0;
    XFree(h);
    return urgent;
}

// A ConfigureWindow as an application sends it for its own top-level window.
inline void configurewindow(Connection &c, Window w, unsigned int mask, XWindowChanges changes)
{
    XConfigureWindow(c.dpy, w, mask, &changes);
    XFlush(c.dpy);
}

// The ICCCM withdrawal notice: a synthetic UnmapNotify sent to the root.
inline void sendsyntheticunmap(Connection &c, Window w)
{
    XEvent e{};
    e.xunmap.type = UnmapNotify;
    e.xunmap.event = c.root;
    e.xunmap.window = w;
    e.xunmap.from_configure = False;
    XSendEvent(c.dpy, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(c.dpy);
}

// The pixels of the bar at (barx, bary), columns [from, to), all bar rows:
// enough to compare what two clients' titles look like.
inline std::vector<unsigned long> barpixels(Connection &c, int from, int to, int barx = 0,
                                            int bary = 0)
{
    int bh = barheight(c);
    Screenshot shot = c.screenshot();
    std::vector<unsigned long> px;
    for (int y = bary; y < bary + bh; ++y)
        for (int x = barx + from; x < barx + to; ++x) px.push_back(shot.pixel(x, y));
    return px;
}

constexpr Rect screen1024{0, 0, 1024, 768};

// The default screen with the bar height and work area known and the pointer
// parked where no client will be: where most of these tests start.
class OnScreen : public SingleScreen
{
  protected:
    void SetUp() override
    {
        SingleScreen::SetUp();
        if (HasFatalFailure()) return;
        bh = barheight(x);
        ASSERT_GT(bh, 2);
        work = workarea(screen1024, bh);
        ASSERT_TRUE(parkpointer(x));
    }

    bool press(KeySym sym, unsigned int mods = Mod4Mask)
    {
        x.key(sym, mods);
        return x.barrier();
    }

    int bh = 0;
    Rect work;
};

} // namespace lifecycle

using namespace lifecycle;
