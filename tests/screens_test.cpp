// Screen changes: a root window that really changes size, and a Xinerama
// screen list that gains, loses, mirrors or drops all its screens while the
// manager runs; a screen notification that changes nothing does nothing.

#include "bar_util.h"

#include <ctime>
#include <functional>

namespace
{

// The geometry tile gives the n-th tiled client (0 the master) of two on a
// monitor whose work area is wa, with the default mfact and border 1.
Geometry tiled(const Rect &wa, int n)
{
    int masterw = static_cast<int>(static_cast<float>(wa.w) * 0.55f);
    if (n == 0) return {wa.x, wa.y, masterw - 2, wa.h - 2, 1};
    return {wa.x + masterw, wa.y, wa.w - masterw - 2, wa.h - 2, 1};
}

class Screens : public WithBarFont<ResizableRoot>
{
  protected:
    // Right after a resize Xephyr reads back black for a few milliseconds,
    // although every Expose has been handled and nothing else is drawn: the
    // picture settles by itself. Looks again after each barrier until then.
    bool settles(const std::function<bool(const Screenshot &)> &ok)
    {
        for (Deadline until = deadline(); Clock::now() < until;) {
            if (ok(x.screenshot())) return true;
            if (!x.barrier(until)) break;
        }
        return false;
    }
};

TEST_F(Screens, RootResizeUpdatesTheMonitorBarAndClients)
{
    // The fullscreen client waits on tag 2, so that it hides neither the bar
    // nor the others; it is refitted all the same.
    Window full = x.open({.name = "full", .state = {"_NET_WM_STATE_FULLSCREEN"}});
    ASSERT_EQ(x.geometry(full), (Geometry{0, 0, 800, 600, 0}));
    x.key(XK_2, Mod4Mask | ShiftMask);
    Window older = x.open({.name = "older"});
    Window newer = x.open({.name = "newer"});

    const Size sizes[] = {{1000, 700}, {640, 480}, {1280, 720}};
    for (const Size &s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        ASSERT_TRUE(resizeroot(s.w, s.h));
        ASSERT_EQ(x.rootsize(), s);

        const int bh = font->bh;
        std::vector<Window> bars = x.bars();
        ASSERT_EQ(bars.size(), 1u);
        Geometry bar = x.geometry(bars[0]);
        EXPECT_EQ(bar, (Geometry{0, 0, s.w, bh, 0}));
        const Rect wa{0, bh, s.w, s.h - bh};
        EXPECT_EQ(x.geometry(newer), tiled(wa, 0));
        EXPECT_EQ(x.geometry(older), tiled(wa, 1));
        // Painted to the new right edge: the drawing surface grew with the root.
        EXPECT_TRUE(settles([&](const Screenshot &shot) { return clockstart(shot, bar) > 0; }))
            << "no clock at the right end of the resized bar";

        x.key(XK_2, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(full), (Geometry{0, 0, s.w, s.h, 0}));
        x.key(XK_1, Mod4Mask);
        ASSERT_TRUE(x.barrier());
    }
}

class ScreenList : public WithBarFont<FakeScreens>
{
  protected:
    static constexpr Rect leftscreen{0, 0, 512, 768}, rightscreen{512, 0, 512, 768};

    Rect workarea(const Rect &screen)
    {
        return {screen.x, screen.y + font->bh, screen.w, screen.h - font->bh};
    }
    std::vector<Geometry> bargeometries()
    {
        std::vector<Geometry> all;
        for (Window w : x.bars()) all.push_back(x.geometry(w));
        return all;
    }
    Geometry bargeometry(const Rect &screen)
    {
        return {screen.x, screen.y, screen.w, font->bh, 0};
    }
    bool hidden(Window w)
    {
        Geometry g = x.geometry(w);
        return g.x + g.w + 2 * g.border <= 0;
    }
    // Puts the pointer on the left screen with that monitor selected: the
    // first motion the manager sees only tells it where the pointer is, the
    // next one that crosses to another monitor selects that monitor.
    void selectleft()
    {
        x.pointer(768, 400);
        x.pointer(256, 400);
        ASSERT_TRUE(x.barrier());
    }
};

class ScreenAdded : public ScreenList
{
  protected:
    std::vector<Rect> initialscreens() const override
    {
        return {{0, 0, 1024, 768}};
    }
};

TEST_F(ScreenAdded, NewScreenGetsAMonitorWithBarAndArrangement)
{
    selectleft();
    Window a = x.open({.name = "a"});
    Window b = x.open({.name = "b"});
    ASSERT_EQ(bargeometries(), (std::vector<Geometry>{bargeometry({0, 0, 1024, 768})}));

    ASSERT_TRUE(setscreens({leftscreen, rightscreen}));
    EXPECT_EQ(bargeometries(),
              (std::vector<Geometry>{bargeometry(leftscreen), bargeometry(rightscreen)}));
    // The first monitor's clients follow its new, narrower area.
    EXPECT_EQ(x.geometry(b), tiled(workarea(leftscreen), 0));
    EXPECT_EQ(x.geometry(a), tiled(workarea(leftscreen), 1));

    // The new monitor starts with the defaults: tag 1, tiling; its bar is painted.
    Screenshot shot = x.screenshot();
    Geometry right = bargeometry(rightscreen);
    EXPECT_EQ(viewedtags(shot, right), 1u);
    EXPECT_EQ(symbolshown(shot, right, {"[]=", "><>", "[M]"}), "[]=");

    // And it arranges what is sent there.
    x.key(XK_period, Mod4Mask | ShiftMask);
    ASSERT_TRUE(x.barrier());
    Rect wa = workarea(rightscreen);
    EXPECT_EQ(x.geometry(b), (Geometry{wa.x, wa.y, wa.w - 2, wa.h - 2, 1}));
    EXPECT_EQ(x.geometry(a), (Geometry{0, font->bh, 1024 / 2 - 2, 768 - font->bh - 2, 1}));
}

TEST_F(ScreenList, RemovedScreenHandsItsClientsToTheFirstMonitor)
{
    selectleft();
    Window a = x.open({.name = "a"});
    x.key(XK_period, Mod4Mask);
    Window b = x.open({.name = "b"});
    Window c = x.open({.name = "c"});
    x.key(XK_2, Mod4Mask | ShiftMask);
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(x.focus(), b) << "the removed monitor is the selected one";
    ASSERT_EQ(x.geometry(b), (Geometry{512, font->bh, 510, 768 - font->bh - 2, 1}));

    ASSERT_TRUE(setscreens({leftscreen}));
    EXPECT_EQ(bargeometries(), (std::vector<Geometry>{bargeometry(leftscreen)}));
    // At the head of the first monitor's list, in reverse order: b is master now.
    Rect wa = workarea(leftscreen);
    EXPECT_EQ(x.geometry(b), tiled(wa, 0));
    EXPECT_EQ(x.geometry(a), tiled(wa, 1));
    EXPECT_EQ(x.focus(), b) << "the moved clients top the focus stack";
    // c keeps tag 2: hidden until that tag is viewed.
    EXPECT_TRUE(hidden(c));
    x.key(XK_2, Mod4Mask);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(c), (Geometry{wa.x, wa.y, wa.w - 2, wa.h - 2, 1}));
    EXPECT_EQ(x.focus(), c);
    EXPECT_EQ(x.clientlist().size(), 3u);
}

// Nothing else changes here, so nothing is arranged; the selection still has
// to leave the monitor that is gone.
TEST_F(ScreenList, RemovedEmptyScreenHandsTheSelectionToTheFirstMonitor)
{
    selectleft();
    Window a = x.open({.name = "a"});
    x.key(XK_period, Mod4Mask);
    ASSERT_TRUE(x.barrier());
    ASSERT_NE(x.focus(), a);

    ASSERT_TRUE(setscreens({leftscreen}));
    ASSERT_EQ(bargeometries(), (std::vector<Geometry>{bargeometry(leftscreen)}));
    Window b = x.open({.name = "b"});
    EXPECT_EQ(x.focus(), b);
    EXPECT_EQ(x.geometry(b), tiled(workarea(leftscreen), 0));
    EXPECT_EQ(x.geometry(a), tiled(workarea(leftscreen), 1));
}

TEST_F(ScreenList, MirroredOrMissingScreensLeaveOneMonitor)
{
    struct Case {
        const char *name;
        std::vector<Rect> screens;
    };
    const Case cases[] = {
        {"two screens showing the same area", {{0, 0, 1024, 768}, {0, 0, 1024, 768}}},
        {"Xinerama active without any screen", {}},
    };
    const Rect whole{0, 0, 1024, 768};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        ASSERT_TRUE(setscreens({leftscreen, rightscreen}));
        selectleft();
        Window a = x.open({.name = "a"});
        x.key(XK_period, Mod4Mask);
        Window b = x.open({.name = "b"});
        ASSERT_EQ(bargeometries().size(), 2u);

        ASSERT_TRUE(setscreens(cs.screens));
        EXPECT_EQ(bargeometries(), (std::vector<Geometry>{bargeometry(whole)}));
        EXPECT_EQ(x.geometry(b), tiled(workarea(whole), 0));
        EXPECT_EQ(x.geometry(a), tiled(workarea(whole), 1));
        ASSERT_TRUE(x.destroy(a));
        ASSERT_TRUE(x.destroy(b));
    }
}

// A screen notification after which every monitor looks as before changes
// nothing: no repaint, no focus, no arrangement. The removal of a monitor
// without clients is such a case too. Moving a screen is not.
TEST_F(ScreenList, NotificationWithoutChangeDoesNothing)
{
    struct Case {
        const char *name;
        std::vector<Rect> screens;
        bool changes;
    };
    const Case cases[] = {
        {"the same screens", {leftscreen, rightscreen}, false},
        {"the second screen moved", {leftscreen, {512, 0, 512, 700}}, true},
        {"the second, empty screen removed", {leftscreen}, false},
        {"the second screen back", {leftscreen, rightscreen}, true},
    };
    selectleft();
    Window a = x.open({.name = "a", .protocols = {"WM_TAKE_FOCUS"}});
    ASSERT_EQ(x.focus(), a);
    const Atom active = x.atom("_NET_ACTIVE_WINDOW");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settle(x));
        Window firstbar = x.bars().at(0);
        // Short of the clock, which may have moved on since.
        const int w = titlestart() + 40;
        Pixels painted = region(x.screenshot(), 0, 0, w, font->bh);
        XClearArea(x.dpy, firstbar, 0, 0, 0, 0, False);
        ASSERT_TRUE(x.barrier());
        ASSERT_NE(differences(region(x.screenshot(), 0, 0, w, font->bh), painted), "");
        Geometry before = x.geometry(a);
        x.clearevents();

        ASSERT_TRUE(setscreens(c.screens));
        ASSERT_EQ(x.bars().size(), c.screens.size());
        bool repainted = differences(region(x.screenshot(), 0, 0, w, font->bh), painted).empty();
        bool focused = !x.received([&](const XEvent &e) {
                             return e.type == PropertyNotify && e.xproperty.window == x.root &&
                                    e.xproperty.atom == active;
                         }).empty();
        EXPECT_EQ(repainted, c.changes) << "repaint";
        EXPECT_EQ(focused, c.changes) << "_NET_ACTIVE_WINDOW written";
        EXPECT_EQ(x.protocolmessages(a, "WM_TAKE_FOCUS") > 0, c.changes) << "WM_TAKE_FOCUS sent";
        EXPECT_TRUE(x.configurenotifies(a).empty());
        EXPECT_EQ(x.geometry(a), before);
        // Whatever the case, the bar is whole again afterwards.
        XClearArea(x.dpy, firstbar, 0, 0, 0, 0, True);
        ASSERT_TRUE(x.barrier());
    }
}

// Leaving fullscreen returns to the client's own geometry, whatever the
// screens did meanwhile: kept on a monitor that is still there.
TEST_F(ScreenList, FullscreenClientKeepsItsOwnGeometryThroughScreenChanges)
{
    struct Case {
        const char *name;
        std::vector<Rect> before, after;
        Rect own;     // where the floating client asks to be, on the monitor it lands on
        Geometry got; // where it is after leaving fullscreen
    };
    const Rect lower{512, 0, 512, 700};
    const Case cases[] = {
        {"its monitor removed",
         {leftscreen, rightscreen},
         {leftscreen},
         {600, 100, 300, 200},
         {512 - 302, 100, 300, 200, 1}},
        {"another screen added",
         {leftscreen},
         {leftscreen, rightscreen},
         {100, 100, 300, 200},
         {100, 100, 300, 200, 1}},
        {"another screen resized",
         {leftscreen, rightscreen},
         {leftscreen, lower},
         {100, 100, 300, 200},
         {100, 100, 300, 200, 1}},
    };
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setscreens(c.before));
        // The pointer on the monitor the client is to land on.
        x.pointer(c.own.x < 512 ? 768 : 256, 400);
        x.pointer(c.own.x < 512 ? 256 : 768, 400);
        ASSERT_TRUE(x.barrier());
        Window w = x.open({.rect = c.own, .wmclass = {{"gimp", "Gimp"}}});
        ASSERT_EQ(x.geometry(w), (Geometry{c.own.x, c.own.y, c.own.w, c.own.h, 1}));
        x.sendmessage(w, "_NET_WM_STATE", {1, static_cast<long>(x.atom(fs)), 0, 1, 0});
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.geometry(w).border, 0);

        ASSERT_TRUE(setscreens(c.after));
        x.sendmessage(w, "_NET_WM_STATE", {0, static_cast<long>(x.atom(fs)), 0, 1, 0});
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(w), c.got);
        ASSERT_TRUE(x.destroy(w));
    }
}

// Screens smaller than the bar: nothing breaks, and the clients on them get
// at least the bar height in each direction.
TEST_F(ScreenList, ScreensSmallerThanTheBar)
{
    selectleft();
    x.open({.name = "a"});
    x.key(XK_period, Mod4Mask);
    Window b = x.open({.name = "b"});
    Window c = x.open({.name = "c"});
    const Rect big{0, 0, 1024, 768};
    const std::vector<Rect> cases[] = {
        {big, {600, 0, 40, 10}},
        {big, {600, 0, 1, 1}},
        {{0, 0, 1, 1}},
    };
    for (const std::vector<Rect> &screens : cases) {
        SCOPED_TRACE(std::to_string(screens.back().w) + "x" + std::to_string(screens.back().h) +
                     " last");
        ASSERT_TRUE(setscreens(screens));
        x.key(XK_Return, Mod4Mask);
        x.key(XK_b, Mod4Mask);
        x.key(XK_b, Mod4Mask);
        ASSERT_TRUE(settle(x));
        ASSERT_EQ(x.bars().size(), screens.size());
        for (Window w : {b, c}) {
            Geometry g = x.geometry(w);
            EXPECT_GE(g.w, font->bh);
            EXPECT_GE(g.h, font->bh);
        }
    }
}

} // namespace
