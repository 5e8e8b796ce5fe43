// Moving and resizing with Mod4 and the mouse: floating clients follow the
// pointer and snap to the work area, tiled ones turn floating only past the
// snapping distance, the interactive clamp, the pointer warps of a resize,
// a drop on another monitor, and the requests served while a drag lasts.
//
// The manager handles a motion event only when it comes more than 16 ms after
// the last one it handled, by the server's timestamps, which XTest cannot set.
// The first motion of a drag is always handled; a later one is made to come
// 20 ms after the one before by asking the server to hold it back that long.
// How far apart two motions really came, the test reads from XInput's raw
// motion events: they carry the same timestamps and reach every client that
// asks for them, during the manager's grab too.
//
// The cursors are read back with XFixes and compared with the cursor-font
// shapes the test shows itself.

#include "bar_util.h"

#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <functional>
#include <optional>

namespace
{

struct Point {
    int x = 0, y = 0;
};

template <class Base> class Dragging : public WithBarFont<Base>
{
  protected:
    using Base::x;

    // Presses Mod4 and the button with the pointer at p; returns once the
    // manager runs its drag (it answers the barrier from inside the drag).
    void press(Point p, unsigned int button)
    {
        x.pointer(p.x, p.y);
        x.keydown(XK_Super_L);
        x.buttondown(button);
        ASSERT_TRUE(x.barrier());
    }
    // As press, but the pointer is at `seen` by the time the manager reads
    // its position: the test holds the server while it presses and moves, so
    // the manager's query comes after both. Moves from there reach places
    // that a pointer confined to the screen cannot reach otherwise.
    void pressfrom(Point p, Point seen, unsigned int button)
    {
        x.pointer(p.x, p.y);
        x.keydown(XK_Super_L);
        x.sync();
        XGrabServer(x.dpy);
        x.buttondown(button);
        x.pointer(seen.x, seen.y);
        XUngrabServer(x.dpy);
        x.sync();
        ASSERT_TRUE(x.barrier());
    }
    // The first motion of a drag, always handled.
    void moveto(Point q)
    {
        x.pointer(q.x, q.y);
        ASSERT_TRUE(x.barrier());
    }
    // A motion that the server holds back for 20 ms first, so that its
    // timestamp is past the throttle of any motion before it: after the
    // first one, or after the motion that the warp of a resize causes.
    void movelater(Point q)
    {
        XTestFakeMotionEvent(x.dpy, -1, q.x, q.y, 20);
        XFlush(x.dpy);
        ASSERT_TRUE(x.barrier());
    }
    void release(unsigned int button)
    {
        x.buttonup(button);
        x.keyup(XK_Super_L);
        ASSERT_TRUE(settle(x));
    }
    // True while someone, the manager during a drag, holds the pointer.
    bool pointergrabbed()
    {
        int r = XGrabPointer(x.dpy, x.root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(x.dpy, CurrentTime);
        x.sync();
        return r == AlreadyGrabbed;
    }
    Point pointerat()
    {
        Window r, c;
        int rx = 0, ry = 0, wx, wy;
        unsigned int mask;
        XQueryPointer(x.dpy, x.root, &r, &c, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
    bool hidden(Window w)
    {
        Geometry g = x.geometry(w);
        return g.x + g.w + 2 * g.border <= 0;
    }
    WindowSpec dialog(Rect r, const char *name = "dialog")
    {
        return {.rect = r, .name = name, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}};
    }
};

// The server timestamps of the pointer motions, from XInput's raw events on a
// connection of their own.
class MotionStamps
{
  public:
    explicit MotionStamps(Connection &c) : c(c)
    {
        int event, error, major = 2, minor = 2;
        if (!XQueryExtension(c.dpy, "XInputExtension", &opcode, &event, &error) ||
            XIQueryVersion(c.dpy, &major, &minor) != Success)
            return;
        unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(c.dpy, c.root, &mask, 1);
        c.sync();
        ok = true;
    }
    // The timestamps of the motions since the last call, oldest first.
    std::vector<Time> take()
    {
        c.sync();
        std::vector<Time> stamps;
        while (XPending(c.dpy)) {
            XEvent e;
            XNextEvent(c.dpy, &e);
            if (e.type != GenericEvent || e.xcookie.extension != opcode ||
                !XGetEventData(c.dpy, &e.xcookie))
                continue;
            if (e.xcookie.evtype == XI_RawMotion)
                stamps.push_back(static_cast<XIRawEvent *>(e.xcookie.data)->time);
            XFreeEventData(c.dpy, &e.xcookie);
        }
        return stamps;
    }
    bool ok = false;

  private:
    Connection &c;
    int opcode = 0;
};

// A cursor as the server shows it: its size, hot spot and pixels.
struct CursorImage {
    int w = 0, h = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> px;
    bool operator==(const CursorImage &) const = default;
};

std::ostream &operator<<(std::ostream &os, const CursorImage &c)
{
    return os << c.w << "x" << c.h << " hot spot " << c.xhot << "," << c.yhot;
}

CursorImage showncursor(Connection &c)
{
    CursorImage shown;
    if (XFixesCursorImage *img = XFixesGetCursorImage(c.dpy)) {
        shown = {img->width, img->height, img->xhot, img->yhot, {}};
        shown.px.assign(img->pixels, img->pixels + img->width * img->height);
        XFree(img);
    }
    return shown;
}

class Drag : public Dragging<SingleScreen>
{
  protected:
    static constexpr int sw = 1024, sh = 768;
    int masterw()
    {
        return static_cast<int>(static_cast<float>(sw) * 0.55f);
    }
};

TEST_F(Drag, FloatingClientFollowsThePointerAndSnapsToTheWorkArea)
{
    const int bh = font->bh, workh = sh - bh;
    // Outer sizes 202 x 102 at (300, 200) unless a case needs another shape.
    struct Case {
        const char *name;
        Rect rect;
        Point to; // where the outer corner would go without snapping
        Point expected;
    };
    const Rect usual{300, 200, 200, 100};
    const Case cases[] = {
        {"free", usual, {400, 300}, {400, 300}},
        {"31 from the left edge snaps", usual, {31, 300}, {0, 300}},
        {"32 from the left edge stays", usual, {32, 300}, {32, 300}},
        {"31 from the right edge snaps", usual, {sw - 31 - 202, 300}, {sw - 202, 300}},
        {"32 from the right edge stays", usual, {sw - 32 - 202, 300}, {sw - 32 - 202, 300}},
        {"31 below the top snaps", usual, {400, bh + 31}, {400, bh}},
        {"32 below the top stays", usual, {400, bh + 32}, {400, bh + 32}},
        {"31 above the bottom snaps", usual, {400, sh - 31 - 102}, {400, sh - 102}},
        {"32 above the bottom stays", usual, {400, sh - 32 - 102}, {400, sh - 32 - 102}},
        // 4 pixels from the left and 20 from the right edge.
        {"left edge wins", {20, 200, sw - 26, 100}, {4, 300}, {0, 300}},
        // 4 pixels from the top and 4 from the bottom edge.
        {"top edge wins", {300, bh + 10, 200, workh - 10}, {400, bh + 4}, {400, bh}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(dialog(c.rect));
        Geometry start = x.geometry(w);
        ASSERT_EQ(start, (Geometry{c.rect.x, c.rect.y, c.rect.w, c.rect.h, 1}));
        const Point grip{start.x + 10, start.y + 10};
        press(grip, Button1);
        moveto({grip.x + c.to.x - start.x, grip.y + c.to.y - start.y});
        Geometry moved{c.expected.x, c.expected.y, c.rect.w, c.rect.h, 1};
        EXPECT_EQ(x.geometry(w), moved) << "during the drag";
        EXPECT_TRUE(pointergrabbed());
        release(Button1);
        EXPECT_FALSE(pointergrabbed());
        EXPECT_EQ(x.geometry(w), moved);
        EXPECT_EQ(x.focus(), w);
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Drag, LaterMotionsOfADragAreHandledToo)
{
    Window w = x.open(dialog({300, 200, 200, 100}));
    press({350, 250}, Button1);
    moveto({400, 300});
    EXPECT_EQ(x.geometry(w), (Geometry{350, 250, 200, 100, 1}));
    movelater({500, 320});
    EXPECT_EQ(x.geometry(w), (Geometry{450, 270, 200, 100, 1}));
    movelater({380, 260});
    EXPECT_EQ(x.geometry(w), (Geometry{330, 210, 200, 100, 1}));
    release(Button1);
    EXPECT_EQ(x.geometry(w), (Geometry{330, 210, 200, 100, 1}));
}

TEST_F(Drag, MotionsUpTo16msAfterTheLastHandledOneAreSkipped)
{
    MotionStamps stamps(connect());
    ASSERT_TRUE(stamps.ok) << "no XInput 2.2";
    struct Case {
        const char *name;
        unsigned long delay; // for the second motion, in ms
        std::function<bool(Time)> wanted;
    };
    const Case cases[] = {
        {"at once", 0, [](Time gap) { return gap <= 16; }},
        {"16 ms later", 16, [](Time gap) { return gap == 16; }},
        {"17 ms later", 17, [](Time gap) { return gap >= 17; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server chooses the timestamps; a busy machine may stretch a
        // gap, and then the case is tried again.
        bool seen = false;
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            Window w = x.open(dialog({300, 200, 200, 100}));
            press({350, 250}, Button1);
            stamps.take();
            // The first motion of a drag is handled whenever it comes.
            XTestFakeMotionEvent(x.dpy, -1, 390, 280, 0);
            XTestFakeMotionEvent(x.dpy, -1, 430, 310, c.delay);
            XFlush(x.dpy);
            ASSERT_TRUE(x.barrier());
            const std::vector<Time> t = stamps.take();
            ASSERT_EQ(t.size(), 2u);
            const Time gap = t[1] - t[0];
            const Geometry moved = x.geometry(w);
            release(Button1);
            const Geometry expected =
                gap <= 16 ? Geometry{340, 230, 200, 100, 1} : Geometry{380, 260, 200, 100, 1};
            EXPECT_EQ(moved, expected) << "motions " << gap << " ms apart";
            seen = c.wanted(gap);
            ASSERT_TRUE(x.destroy(w));
        }
        EXPECT_TRUE(seen) << "the server never stamped the motions as the case needs";
    }
}

TEST_F(Drag, CursorsOfTheRootAndOfEachDrag)
{
    int event, error;
    ASSERT_TRUE(XFixesQueryExtension(x.dpy, &event, &error));
    int major = 1, minor = 0;
    XFixesQueryVersion(x.dpy, &major, &minor);
    // Each shape as the server shows it over a window of the test's own.
    auto reference = [&](unsigned int shape) {
        XSetWindowAttributes wa{};
        wa.override_redirect = True;
        wa.cursor = XCreateFontCursor(x.dpy, shape);
        Window w = XCreateWindow(x.dpy, x.root, 900, 600, 50, 50, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWCursor, &wa);
        XMapRaised(x.dpy, w);
        x.pointer(925, 625);
        x.sync();
        CursorImage img = showncursor(x);
        XDestroyWindow(x.dpy, w);
        XFreeCursor(x.dpy, wa.cursor);
        x.sync();
        return img;
    };
    const CursorImage pointer = reference(XC_left_ptr), fleur = reference(XC_fleur),
                      sizing = reference(XC_sizing);
    ASSERT_NE(pointer, fleur);
    ASSERT_NE(pointer, sizing);
    ASSERT_NE(fleur, sizing);

    Window w = x.open(dialog({300, 200, 200, 100}));
    struct Case {
        const char *name;
        unsigned int button; // Mod4 and this button on the client, or 0
        const CursorImage &shown;
    };
    const Case cases[] = {
        {"over the root", 0, pointer},
        {"moving", Button1, fleur},
        {"resizing", Button3, sizing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.button) {
            press({350, 250}, c.button);
        } else {
            x.pointer(700, 500);
            ASSERT_TRUE(x.barrier());
        }
        EXPECT_EQ(showncursor(x), c.shown);
        if (c.button) release(c.button);
    }
    (void)w;
}

TEST_F(Drag, InteractiveClampKeepsAPartOnScreen)
{
    // The pointer cannot leave the screen, so the manager is made to read its
    // position at one edge and the drag runs to the other.
    struct Case {
        const char *name;
        Point seen, to;
        int expectedx;
    };
    const Case cases[] = {
        {"just at the right edge of the screen stays", {0, 300}, {724, 300}, sw},
        {"beyond the right edge: right outer edge at the screen's", {0, 300}, {725, 300}, sw - 202},
        {"wholly beyond the left edge: at 0", {sw - 1, 300}, {0, 300}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(dialog({300, 200, 200, 100}));
        pressfrom({350, 250}, c.seen, Button1);
        moveto(c.to);
        release(Button1);
        EXPECT_EQ(x.geometry(w), (Geometry{c.expectedx, 200, 200, 100, 1}));
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Drag, TiledClientLeavesItsTileOnlyPastTheSnappingDistance)
{
    const int bh = font->bh, workh = sh - bh;
    struct Case {
        const char *name;
        int dx, dy;
        bool floats;
    };
    const Case cases[] = {
        {"32 to the left stays", -32, 0, false},
        {"33 to the left floats", -33, 0, true},
        {"32 down stays", 0, 32, false},
        {"33 down floats", 0, 33, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window stack = x.open({.name = "stack"});
        Window master = x.open({.name = "master"});
        const Geometry tile{masterw(), bh, sw - masterw() - 2, workh - 2, 1};
        ASSERT_EQ(x.geometry(stack), tile);
        const Point grip{tile.x + 100, tile.y + 100};
        press(grip, Button1);
        moveto({grip.x + c.dx, grip.y + c.dy});
        Geometry moved = tile;
        if (c.floats) moved.x += c.dx, moved.y += c.dy;
        EXPECT_EQ(x.geometry(stack), moved) << "during the drag";
        release(Button1);
        EXPECT_EQ(x.geometry(stack), moved);
        // The master fills the work area once it is the only tiled client.
        EXPECT_EQ(x.geometry(master).w, c.floats ? sw - 2 : masterw() - 2);
        ASSERT_TRUE(x.destroy(stack));
        ASSERT_TRUE(x.destroy(master));
    }
}

// A window mapped during the drag becomes the selected client; the dragged
// one still leaves its tile, once, and the new window keeps its own.
TEST_F(Drag, DraggedClientFloatsThoughAWindowMappedMeanwhileIsSelected)
{
    const int bh = font->bh, workh = sh - bh;
    Window stack = x.open({.name = "stack"});
    Window master = x.open({.name = "master"});
    const Geometry tile = x.geometry(stack);
    ASSERT_EQ(tile.x, masterw());
    const Point grip{tile.x + 100, tile.y + 100};
    press(grip, Button1);
    Connection &other = connect();
    Window late = other.create({.name = "late"});
    ASSERT_TRUE(other.map(late));

    // Both clients left tiled share the work area: the new one as master.
    const Geometry left{0, bh, masterw() - 2, workh - 2, 1};
    const Geometry right{masterw(), bh, sw - masterw() - 2, workh - 2, 1};
    for (int dx : {100, 150}) {
        SCOPED_TRACE("dragged " + std::to_string(dx) + " to the right");
        if (dx == 100)
            moveto({grip.x + dx, grip.y});
        else
            movelater({grip.x + dx, grip.y});
        Geometry g = x.geometry(stack);
        EXPECT_EQ(g.x, tile.x + dx);
        EXPECT_EQ(g.y, bh);
        EXPECT_EQ(x.geometry(late), left);
        EXPECT_EQ(x.geometry(master), right);
    }
    release(Button1);
    EXPECT_EQ(x.geometry(stack).x, tile.x + 150);
    EXPECT_EQ(x.geometry(late), left);
}

TEST_F(Drag, ResizeFollowsTheBottomRightCorner)
{
    const int bh = font->bh, workh = sh - bh;
    struct Case {
        const char *name;
        bool tiled;
        int dw, dh;          // pointer motion from the corner
        Size expected;       // size afterwards
        bool floats = false; // a tiled client made floating
    };
    const Case cases[] = {
        {"floating: grows with the pointer", false, 100, 150, {300, 250}},
        {"floating: shrinks with the pointer", false, -120, -40, {80, 60}},
        {"floating: past the top left corner, at least the bar height",
         false,
         -260,
         -160,
         {bh, bh}},
        {"tiled: 32 narrower stays", true, -32, 0, {sw - masterw() - 2, workh - 2}},
        {"tiled: 33 narrower floats", true, -33, 0, {sw - masterw() - 2 - 33, workh - 2}, true},
        {"tiled: 33 lower floats", true, 0, -33, {sw - masterw() - 2, workh - 2 - 33}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Window> master;
        Window w;
        if (c.tiled) {
            w = x.open({.name = "stack"});
            master = x.open({.name = "master"});
        } else {
            w = x.open(dialog({300, 200, 200, 100}));
        }
        const Geometry start = x.geometry(w);
        press({start.x + 20, start.y + 20}, Button3);
        // The pointer sits on the last pixel of the border, right and bottom.
        const Point corner{start.x + start.w + 1, start.y + start.h + 1};
        EXPECT_EQ(pointerat().x, corner.x);
        EXPECT_EQ(pointerat().y, corner.y);
        movelater({corner.x + c.dw, corner.y + c.dh});
        release(Button3);
        Geometry g = x.geometry(w);
        EXPECT_EQ((Geometry{g.x, g.y, g.w, g.h, g.border}),
                  (Geometry{start.x, start.y, c.expected.w, c.expected.h, 1}));
        // Afterwards the pointer is on the corner of the new size.
        EXPECT_EQ(pointerat().x, start.x + g.w + 1);
        EXPECT_EQ(pointerat().y, start.y + g.h + 1);
        if (master) {
            EXPECT_EQ(x.geometry(*master).w, c.floats ? sw - 2 : masterw() - 2);
            ASSERT_TRUE(x.destroy(*master));
        }
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Drag, FurtherButtonsAreIgnoredAndAnyReleaseEndsTheDrag)
{
    Window w = x.open(dialog({300, 200, 200, 100}));
    press({350, 250}, Button1);
    moveto({450, 300});
    ASSERT_EQ(x.geometry(w), (Geometry{400, 250, 200, 100, 1}));
    x.buttondown(Button2);
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(pointergrabbed()) << "a second press ended the drag";
    EXPECT_EQ(x.geometry(w), (Geometry{400, 250, 200, 100, 1}));
    x.buttonup(Button2);
    ASSERT_TRUE(x.barrier());
    EXPECT_FALSE(pointergrabbed()) << "releasing the other button did not end the drag";
    release(Button1);
    EXPECT_EQ(x.geometry(w), (Geometry{400, 250, 200, 100, 1}));
}

TEST_F(Drag, FullscreenClientIsNeitherMovedNorResized)
{
    Window w = x.open({.name = "full", .state = {"_NET_WM_STATE_FULLSCREEN"}});
    ASSERT_EQ(x.geometry(w), (Geometry{0, 0, sw, sh, 0}));
    for (unsigned int button : {Button1, Button3}) {
        SCOPED_TRACE("button " + std::to_string(button));
        press({500, 400}, button);
        EXPECT_EQ(pointerat().x, 500) << "the pointer was warped";
        movelater({600, 500});
        release(button);
        EXPECT_EQ(x.geometry(w), (Geometry{0, 0, sw, sh, 0}));
    }
}

// While the button is held the manager still maps windows, answers configure
// requests and repaints exposed bars.
TEST_F(Drag, RequestsAreServedDuringADrag)
{
    Window w = x.open(dialog({300, 200, 200, 100}));
    Connection &other = connect();
    Window floating = other.open(dialog({600, 400, 150, 80}, "other"));
    ASSERT_TRUE(settle(x));
    Window bar = x.bars().at(0);
    // Tag and layout cells: the title changes with the window mapped below.
    const int barw = titlestart();
    Pixels painted = region(x.screenshot(), 0, 0, barw, font->bh);

    press({350, 250}, Button1);
    ASSERT_TRUE(pointergrabbed());

    Window late = other.create({.name = "late"});
    ASSERT_TRUE(other.map(late)) << "not managed during the drag";
    EXPECT_EQ(x.clientlist().size(), 3u);

    XMoveResizeWindow(other.dpy, floating, 620, 420, 160, 90);
    ASSERT_TRUE(other.barrier());
    EXPECT_EQ(other.geometry(floating), (Geometry{620, 420, 160, 90, 1}));

    XClearArea(x.dpy, bar, 0, 0, 0, 0, True);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(differences(region(x.screenshot(), 0, 0, barw, font->bh), painted), "")
        << "the bar was not repainted while the pointer was held";

    EXPECT_TRUE(pointergrabbed());
    release(Button1);
    EXPECT_TRUE(x.viewable(late));
    (void)w;
}

class DragTwoMonitors : public Dragging<SideBySide>
{
};

TEST_F(DragTwoMonitors, DropOnAnotherMonitorMovesTheClientThere)
{
    // Selects the left monitor, the right one viewing tag 4.
    x.pointer(1000, 300);
    x.pointer(150, 150);
    x.key(XK_period, Mod4Mask);
    x.key(XK_4, Mod4Mask);
    x.key(XK_comma, Mod4Mask);
    Window d = x.open(dialog({100, 100, 200, 100}));
    ASSERT_EQ(x.focus(), d);

    press({150, 150}, Button1);
    moveto({950, 150});
    release(Button1);
    Screenshot shot = x.screenshot();

    EXPECT_EQ(x.geometry(d), (Geometry{900, 100, 200, 100, 1}));
    EXPECT_FALSE(hidden(d)) << "the client did not take the tags of its new monitor";
    EXPECT_EQ(x.focus(), d);
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 2u);
    Geometry left = x.geometry(bars[0]), right = x.geometry(bars[1]);
    EXPECT_GT(clockstart(shot, right), 0) << "the new monitor is not selected";
    EXPECT_EQ(viewedtags(shot, right), 0b1000u);
    // Filled: a tag of the selected client on the selected monitor.
    EXPECT_EQ(square(shot, right.x + font->tagedge(3) + font->inset, font->inset, font->size),
              (Square{selfg, selfg}));
    // The old monitor has nothing left: no mark, a plain title area.
    EXPECT_EQ(square(shot, left.x + font->inset, font->inset, font->size), (Square{selbg, selbg}));
    EXPECT_EQ(rowruns(shot, font->bh / 2, left.x + titlestart(), left.x + left.w),
              colorruns({{left.w - titlestart(), normbg}}));
}

TEST_F(DragTwoMonitors, TiledResizeWithTheCornerOffItsMonitorStaysTiled)
{
    const int bh = font->bh;
    x.pointer(1000, 300);
    x.pointer(150, 150);
    Window stack = x.open({.name = "stack"});
    Window master = x.open({.name = "master"});
    const int masterw = static_cast<int>(800.0f * 0.55f);
    ASSERT_EQ(x.geometry(master), (Geometry{0, bh, masterw - 2, 600 - bh - 2, 1}));

    // 600 pixels wider: more than the snapping distance, but the corner
    // would lie beyond the left monitor's work area.
    press({50, 100}, Button3);
    const Point corner{masterw - 1, 600 - 1};
    ASSERT_EQ(pointerat().x, corner.x);
    movelater({corner.x + 600, corner.y - 200});
    release(Button3);
    EXPECT_EQ(x.geometry(master), (Geometry{0, bh, masterw - 2, 600 - bh - 2, 1}));
    EXPECT_EQ(x.geometry(stack).x, masterw);

    // Within the work area the same drag length of 40 makes it float.
    press({50, 100}, Button3);
    movelater({corner.x + 40, corner.y});
    release(Button3);
    EXPECT_EQ(x.geometry(master), (Geometry{0, bh, masterw - 2 + 40, 600 - bh - 2, 1}));
    EXPECT_EQ(x.geometry(stack).x, 0);
}

// Two monitors of equal height side by side, 512 wide each: a window can lie
// on both with equal overlaps.
class DragEqualMonitors : public Dragging<FakeScreens>
{
  protected:
    // Selects a monitor by the pointer: the first motion the manager sees
    // only tells it where the pointer is, the next one across selects.
    void selectmonitor(int px)
    {
        x.pointer(px < 512 ? px + 512 : px - 512, 400);
        x.pointer(px, 400);
        ASSERT_TRUE(x.barrier());
    }
    // Whether a bar marks its viewed tag as some client's.
    bool marks(const Screenshot &shot, const Geometry &bar, int tag)
    {
        return square(shot, bar.x + font->tagedge(tag) + font->inset, font->inset, font->size) !=
               Square{selbg, selbg};
    }
};

TEST_F(DragEqualMonitors, EqualOverlapsGoToTheFirstMonitor)
{
    struct Case {
        const char *name;
        int from; // the dialog's x before the drag, on the monitor it starts on
    };
    const Case cases[] = {
        {"from the first monitor", 100},
        {"from the second monitor", 700},
    };
    // The second monitor views tag 4, so that each monitor marks its own tag.
    selectmonitor(768);
    x.key(XK_4, Mod4Mask);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectmonitor(c.from + 20);
        Window d = x.open(dialog({c.from, 300, 200, 100}));
        ASSERT_EQ(x.geometry(d).x, c.from);
        // To x 412: 100 columns on either side of x 512, far from any snap.
        press({c.from + 20, 320}, Button1);
        moveto({432, 320});
        release(Button1);
        ASSERT_EQ(x.geometry(d), (Geometry{412, 300, 200, 100, 1}));
        Screenshot shot = x.screenshot();
        std::vector<Window> bars = x.bars();
        ASSERT_EQ(bars.size(), 2u);
        EXPECT_TRUE(marks(shot, x.geometry(bars[0]), 0)) << "not on the first monitor";
        EXPECT_FALSE(marks(shot, x.geometry(bars[1]), 3)) << "on the second monitor";
        ASSERT_TRUE(x.destroy(d));
    }
}

} // namespace
