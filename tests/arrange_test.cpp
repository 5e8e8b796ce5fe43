// Arrangement: the tile and monocle layouts to the pixel, the floating layout,
// hiding clients off screen, the stacking order, and how size hints shape the
// geometry that a client gets.

#include "manage_util.h"

#include <algorithm>
#include <array>
#include <climits>

namespace
{

class Arrange : public OnScreen
{
};

Geometry tiled(int x, int y, int outerw, int outerh)
{
    return {x, y, outerw - 2, outerh - 2, 1};
}

TEST_F(Arrange, TileSplitsMasterAndStackOnTheDefaultScreen)
{
    Window a = x.open(), b = x.open(), c = x.open();
    // mfact 0.55 of the 1024 columns, in single precision, truncated: 563.
    int masterw = static_cast<int>(1024 * 0.55f);
    ASSERT_EQ(masterw, 563);
    int top = work.h / 2; // the stack's first share; the second gets the rest
    // The newest client is the master, the others follow in client-list order.
    EXPECT_EQ(x.geometry(c), tiled(0, bh, masterw, work.h));
    EXPECT_EQ(x.geometry(b), tiled(masterw, bh, 1024 - masterw, top));
    EXPECT_EQ(x.geometry(a), tiled(masterw, bh + top, 1024 - masterw, work.h - top));
}

// One monitor whose work area is 1920 x 1001 below the bar.
class WideScreen : public FakeScreens
{
  protected:
    std::vector<Rect> initialscreens() const override
    {
        return {{0, 0, 1024, 768}};
    }
    void SetUp() override
    {
        FakeScreens::SetUp();
        if (HasFatalFailure()) return;
        bh = barheight(x);
        ASSERT_GT(bh, 2);
        ASSERT_TRUE(setscreens({{0, 0, 1920, 1001 + bh}}));
        ASSERT_TRUE(parkpointer(x));
    }
    bool press(KeySym sym)
    {
        x.key(sym, Mod4Mask);
        return x.barrier();
    }
    int bh = 0;
};

TEST_F(WideScreen, TileFollowsNmaster)
{
    Window a = x.open(), b = x.open(), c = x.open();
    struct Case {
        const char *name;
        KeySym key; // Mod4 with it before the check; 0 for none
        Geometry c, b, a;
    };
    // Three rows of 1001: 333, 334 and 334 high.
    const Geometry row1{0, bh, 1918, 331, 1}, row2{0, bh + 333, 1918, 332, 1},
        row3{0, bh + 667, 1918, 332, 1};
    const Case cases[] = {
        {"nmaster 1",
         0,
         {0, bh, 1054, 999, 1},
         {1056, bh, 862, 498, 1},
         {1056, bh + 500, 862, 499, 1}},
        {"nmaster 0: everything in the stack column", XK_d, row1, row2, row3},
        {"nmaster 1 again",
         XK_i,
         {0, bh, 1054, 999, 1},
         {1056, bh, 862, 498, 1},
         {1056, bh + 500, 862, 499, 1}},
        {"nmaster 2",
         XK_i,
         {0, bh, 1054, 498, 1},
         {0, bh + 500, 1054, 499, 1},
         {1056, bh, 862, 999, 1}},
        {"nmaster 3, as many as clients: no stack column", XK_i, row1, row2, row3},
        {"nmaster 4, more than clients", XK_i, row1, row2, row3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.key) {
            ASSERT_TRUE(press(k.key));
        }
        EXPECT_EQ(x.geometry(c), k.c);
        EXPECT_EQ(x.geometry(b), k.b);
        EXPECT_EQ(x.geometry(a), k.a);
    }
}

TEST_F(WideScreen, StackHeightsFollowWhatClientsReallyTook)
{
    struct Case {
        const char *name;
        int minheight;  // of the upper stack client
        Geometry upper; // the upper stack client
        Geometry lower; // the client below it
    };
    const Case cases[] = {
        {"taller than its share: pushes the next one down",
         700,
         {1056, bh, 862, 700, 1},
         {1056, bh + 702, 862, 297, 1}},
        {"reaching the bottom exactly: the next one starts at the same y",
         999,
         {1056, bh, 862, 999, 1},
         {1056, bh, 862, 999, 1}},
        {"beyond the bottom: the next one starts at the same y",
         1000,
         {1056, bh, 862, 1000, 1},
         {1056, bh, 862, 999, 1}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WindowSpec tall;
        tall.normalhints = Hints().withmin(0, k.minheight);
        Window lower = x.open(), upper = x.open(tall), master = x.open();
        EXPECT_EQ(x.geometry(master), (Geometry{0, bh, 1054, 999, 1}));
        EXPECT_EQ(x.geometry(upper), k.upper);
        EXPECT_EQ(x.geometry(lower), k.lower);
        for (Window w : {master, upper, lower}) ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Arrange, MonocleGivesEveryTiledClientTheWorkArea)
{
    Rect r{600, 300, 200, 150};
    Window g = x.open(classed(r, "gimp", "Gimp"));
    Window a = x.open(), b = x.open();
    ASSERT_TRUE(clicklayout(x, Button3)); // back from tile wraps to monocle
    EXPECT_EQ(x.geometry(a), filling(work));
    EXPECT_EQ(x.geometry(b), filling(work));
    EXPECT_EQ(x.geometry(g), floating(r));
    EXPECT_TRUE(x.above(b, a)) << "the selected client is on top";

    ASSERT_TRUE(clicklayout(x, Button1)); // forward from monocle wraps to tile
    EXPECT_EQ(x.geometry(b).x, 0);
    EXPECT_GT(x.geometry(a).x, 0);
}

TEST_F(Arrange, FloatingLayoutLeavesGeometryAlone)
{
    Window a = x.open(), b = x.open();
    Geometry ga = x.geometry(a), gb = x.geometry(b);
    ASSERT_TRUE(clicklayout(x, Button1));
    EXPECT_EQ(x.geometry(a), ga);
    EXPECT_EQ(x.geometry(b), gb);

    Rect r{100, 100, 300, 200};
    Window c = x.open(at(r));
    EXPECT_EQ(x.geometry(c), floating(r));
    EXPECT_EQ(x.geometry(a), ga);
    EXPECT_EQ(x.geometry(b), gb);
}

TEST_F(Arrange, HiddenClientsWaitLeftOfTheScreen)
{
    Rect r{150, 120, 400, 100};
    Window g = x.open(classed(r, "gimp", "Gimp"));
    Window t = x.open();
    ASSERT_TRUE(press(XK_2));
    EXPECT_EQ(x.geometry(g), (Geometry{-804, 120, 400, 100, 1}));
    EXPECT_EQ(x.geometry(t), (Geometry{-2048, bh, 1022, work.h - 2, 1}));
    // Moved, not unmapped: still mapped and in NormalState.
    EXPECT_TRUE(x.viewable(g));
    EXPECT_EQ(x.wmstate(g), NormalState);

    ASSERT_TRUE(press(XK_1));
    EXPECT_EQ(x.geometry(g), floating(r));
    EXPECT_EQ(x.geometry(t), filling(work));
}

// The clients shown, from the top of the focus stack down, then the clients
// hidden, from the bottom up: the order of the moves each window is told of.
TEST_F(Arrange, ShowhideShowsTopDownThenHidesBottomUp)
{
    // Floating on tag 1 (the "Gimp" rule) and tiled on tag 9 (the "Firefox"
    // rule); opened in this order, the focus stack is g1 g2 f1 f2.
    Window f2 = x.open(classed({0, 0, 100, 100}, "f2", "Firefox"));
    Window g2 = x.open(classed({300, 100, 100, 100}, "g2", "Gimp"));
    Window f1 = x.open(classed({0, 0, 100, 100}, "f1", "Firefox"));
    Window g1 = x.open(classed({100, 100, 100, 100}, "g1", "Gimp"));
    struct Case {
        const char *name;
        KeySym key;
        std::vector<Window> order;
    };
    const Case cases[] = {
        {"tag 9 over the stack g1 g2 f1 f2", XK_9, {f1, f2, g2, g1}},
        {"tag 1 over the stack f1 g1 g2 f2", XK_1, {g1, g2, f2, f1}},
        {"tag 9 over the stack g1 f1 g2 f2", XK_9, {f1, f2, g2, g1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        x.clearevents();
        ASSERT_TRUE(press(c.key));
        const std::vector<Window> four{f1, f2, g1, g2};
        std::vector<Window> order;
        for (const XEvent &e : x.received([](const XEvent &e) {
                 return e.type == ConfigureNotify && !e.xconfigure.send_event;
             })) {
            Window w = e.xconfigure.window;
            if (std::count(four.begin(), four.end(), w) &&
                !std::count(order.begin(), order.end(), w))
                order.push_back(w);
        }
        EXPECT_EQ(order, c.order);
    }
}

TEST_F(Arrange, TiledClientsLieBelowTheBarInFocusOrder)
{
    Window a = x.open(), b = x.open(), c = x.open();
    Window g = x.open(classed({600, 300, 200, 150}, "gimp", "Gimp"));
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 1u);
    Window bar = bars.front();
    // The floating selected client is raised; the tiled ones follow the
    // focus stack down from the bar: c was focused last, a first.
    EXPECT_EQ(x.stacking(), (std::vector<Window>{a, b, c, bar, g}));

    ASSERT_TRUE(press(XK_k)); // backwards from the first client: the last one
    EXPECT_EQ(x.focus(), a);
    EXPECT_EQ(x.stacking(), (std::vector<Window>{b, c, a, bar, g}));

    // The floating layout raises the selected client and stacks nothing else.
    ASSERT_TRUE(clicklayout(x, Button1));
    EXPECT_EQ(x.stacking(), (std::vector<Window>{b, c, bar, g, a}));
}

TEST_F(Arrange, SizeHintsShapeTheGeometry)
{
    struct Case {
        const char *name;
        SizeHints hints;
        Size asked, got;
    };
    const Case cases[] = {
        {"base 4x4, minimum 10x10, width increment 10",
         Hints().withmin(10, 10).withbase(4, 4).withinc(10, 0),
         {105, 100},
         {104, 100}},
        {"aspect 1:1, base 50x0 equal to the minimum",
         Hints().withmin(50, 0).withbase(50, 0).withaspect(1, 1, 1, 1),
         {300, 200},
         {200, 200}},
        {"aspect 1:1, base 50x0, minimum 10x10",
         Hints().withmin(10, 10).withbase(50, 0).withaspect(1, 1, 1, 1),
         {300, 200},
         {250, 200}},
        // Minimum aspect 1:2 limits height / width to 2, maximum 16:9 limits
        // width / height to 16 / 9.
        {"aspect 1:2 to 16:9, too wide", Hints().withaspect(1, 2, 16, 9), {400, 100}, {178, 100}},
        {"aspect 1:2 to 16:9, too tall", Hints().withaspect(1, 2, 16, 9), {100, 400}, {100, 200}},
        {"increments counted from the base",
         Hints().withbase(4, 4).withinc(6, 13),
         {491, 321},
         {490, 316}},
        {"maximum size", Hints().withmax(150, 80), {300, 200}, {150, 80}},
        {"minimum size", Hints().withmin(400, 300), {300, 200}, {400, 300}},
        {"no hints, smaller than the bar height", {}, {5, 5}, {bh, bh}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rect r{100, 100, c.asked.w, c.asked.h};
        WindowSpec desc = classed(r, "gimp", "Gimp");
        desc.normalhints = c.hints;
        Window w = x.open(desc);
        EXPECT_EQ(x.geometry(w), (Geometry{100, 100, c.got.w, c.got.h, 1}));
        ASSERT_TRUE(x.destroy(w));
    }
}

// Outside a drag, a window at or beyond the far edge of the work area is
// pulled back inside by its outer size, one pixel less is kept; one wholly
// before the near edge goes to that edge.
TEST_F(Arrange, ClampPullsBackWhatLeavesTheWorkArea)
{
    // Under the floating layout a tiled client's request stands as it is
    // asked; the next arrangement clamps it.
    Window a = x.open();
    ASSERT_TRUE(clicklayout(x, Button1));
    constexpr int w = 200, h = 100, outerw = w + 2, outerh = h + 2;
    const int right = work.x + work.w, bottom = work.y + work.h;
    struct Case {
        const char *name;
        int x, y;
        int tox, toy; // after the arrangement
    };
    const Case cases[] = {
        {"x at the right edge", right, 300, right - outerw, 300},
        {"x one less", right - 1, 300, right - 1, 300},
        {"y at the bottom edge", 300, bottom, 300, bottom - outerh},
        {"y one less", 300, bottom - 1, 300, bottom - 1},
        {"right outer edge on the left edge", work.x - outerw, 300, work.x, 300},
        {"right outer edge one past the left edge", work.x - outerw + 1, 300, work.x - outerw + 1,
         300},
        {"bottom outer edge on the top edge", 300, work.y - outerh, 300, work.y},
        {"bottom outer edge one past the top edge", 300, work.y - outerh + 1, 300,
         work.y - outerh + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XWindowChanges wc{};
        wc.x = c.x, wc.y = c.y, wc.width = w, wc.height = h;
        configurewindow(x, a, CWX | CWY | CWWidth | CWHeight, wc);
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.geometry(a), (Geometry{c.x, c.y, w, h, 1})) << "the request as asked";
        ASSERT_TRUE(press(XK_Tab)); // the previous tag set, also tag 1: arranged again
        EXPECT_EQ(x.geometry(a), (Geometry{c.tox, c.toy, w, h, 1}));
    }
}

// A floating window asking for more than fits is centred by the size it
// asks for; its hints then cut that size, and the arrangement must keep the
// window it really has in reach.
TEST_F(Arrange, ClampCountsTheSizeTheHintsLeave)
{
    constexpr int w = 200, h = 100;
    WindowSpec desc = classed({100, 100, w, h}, "gimp", "Gimp");
    desc.normalhints = Hints().withmin(w, h).withmax(w, h);
    Window a = x.open(desc);
    struct Case {
        const char *name;
        int width, height;
    };
    const Case cases[] = {
        {"too wide", 40000, h},
        {"too tall", w, 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XWindowChanges wc{};
        wc.width = c.width, wc.height = c.height;
        configurewindow(x, a, CWWidth | CWHeight, wc);
        ASSERT_TRUE(x.barrier());
        ASSERT_TRUE(press(XK_Tab)); // the previous tag set, also tag 1: arranged again
        Geometry g = x.geometry(a);
        EXPECT_EQ(g.w, w);
        EXPECT_EQ(g.h, h);
        EXPECT_GT(g.x + w + 2, work.x) << "left of the work area";
        EXPECT_LT(g.x, work.x + work.w) << "right of the work area";
        EXPECT_GT(g.y + h + 2, work.y) << "above the work area";
        EXPECT_LT(g.y, work.y + work.h) << "below the work area";
    }
}

TEST_F(Arrange, UnchangedGeometrySendsNoConfigureNotify)
{
    Window a = x.open();
    Geometry before = x.geometry(a);
    x.clearevents();
    // Arranging again for a floating newcomer leaves the tiled client as it is.
    x.open(classed({600, 300, 200, 150}, "gimp", "Gimp"));
    EXPECT_EQ(x.geometry(a), before);
    EXPECT_TRUE(x.configurenotifies(a).empty());
}

// A client's real window, the last size it was told of and the layout agree.
void expecttold(Connection &c, Window w, const Geometry &layout, const char *name)
{
    SCOPED_TRACE(name);
    std::vector<XConfigureEvent> told = c.configurenotifies(w);
    ASSERT_FALSE(told.empty());
    const XConfigureEvent &e = told.back();
    EXPECT_EQ(c.geometry(w), (Geometry{e.x, e.y, e.width, e.height, e.border_width}))
        << "the window is not where its last ConfigureNotify said";
    EXPECT_EQ(c.geometry(w), layout);
}

// An application destroys a tiled window while, in the same write, a new
// window and a title change make the manager arrange and restack the others
// below the window already gone; a second new window then asks for the
// same sizes again. A floating window holds the focus, so that the one
// destroyed takes no focus change with it.
TEST_F(Arrange, ARestackBelowAWindowJustGoneLosesNoGeometry)
{
    const int masterw = static_cast<int>(1024 * 0.55f), half = work.h / 2;
    struct Case {
        const char *name;
        int nmaster;
        // new2, new1 and the oldest client as the layout places them
        std::array<Geometry, 3> layout;
    };
    const Case cases[] = {
        {"the oldest client shrinks in height",
         1,
         {tiled(0, bh, masterw, work.h), tiled(masterw, bh, 1024 - masterw, half),
          tiled(masterw, bh + half, 1024 - masterw, work.h - half)}},
        {"the oldest client shrinks in width, then is hidden",
         2,
         {tiled(0, bh, masterw, half), tiled(0, bh + half, masterw, work.h - half),
          tiled(masterw, bh, 1024 - masterw, work.h)}},
    };
    x.atom("WM_NAME"), x.atom("STRING");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 1; i < c.nmaster; ++i) ASSERT_TRUE(press(XK_i));
        Window oldest = x.open({.name = "oldest"});
        Window gone = x.open({.name = "gone"});
        Window floating = x.open(classed({600, 300, 200, 150}, "gimp", "Gimp"));
        Window new1 = x.create({.name = "new1"}), new2 = x.create({.name = "new2"});
        x.sync();
        x.hold();
        x.mapnowait(new1);
        x.settext(oldest, "WM_NAME", "STRING", "oldest, retitled");
        x.destroynowait(gone);
        x.mapnowait(new2);
        x.release();
        ASSERT_TRUE(x.barrier());
        // Rebuilt in client order when the window went, then appended to.
        ASSERT_EQ(x.clientlist(), (std::vector<Window>{new1, floating, oldest, new2}));
        expecttold(x, new2, c.layout[0], "new2");
        expecttold(x, new1, c.layout[1], "new1");
        expecttold(x, oldest, c.layout[2], "the oldest");

        // Hidden left of the screen by its recorded width: nothing of it shows.
        ASSERT_TRUE(press(XK_2));
        for (Window w : {new2, new1, oldest}) {
            Geometry g = x.geometry(w);
            EXPECT_LE(g.x + g.w + 2 * g.border, 0) << "window " << w << " shows at " << g;
        }
        ASSERT_TRUE(press(XK_1));
        for (Window w : {new2, new1, oldest, floating}) ASSERT_TRUE(x.destroy(w));
        for (int i = 1; i < c.nmaster; ++i) ASSERT_TRUE(press(XK_d));
    }
}

TEST_F(Arrange, HostileSizeHintsStillGiveAValidSize)
{
    struct Case {
        const char *name;
        SizeHints hints;
    };
    const Case cases[] = {
        {"negative maximum", Hints().withmax(-5, -5)},
        {"increment larger than the screen", Hints().withinc(100000, 100000)},
        {"negative increments", Hints().withinc(-7, -7)},
        {"base larger than the request", Hints().withmin(1, 1).withbase(5000, 5000)},
        {"base at the int limit", Hints().withbase(INT_MAX, INT_MAX)},
        {"minimum beyond 16 bits", Hints().withmin(100000, 100000)},
        {"negative minimum and base", Hints().withmin(-100000, -100000).withbase(-1, -1)},
        {"aspect 0/0: not a number", Hints().withaspect(0, 0, 0, 0)},
        {"aspect n/0: infinite", Hints().withaspect(0, 1, 1, 0)},
        {"aspect at the int limit", Hints().withaspect(1, INT_MAX, 1, 1)},
        {"aspect near zero", Hints().withaspect(INT_MAX, 1, 1, INT_MAX)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec desc;
        desc.normalhints = c.hints;
        Window w = x.open(desc);
        ASSERT_TRUE(x.barrier()) << "the manager did not survive";
        Geometry g = x.geometry(w);
        EXPECT_GE(g.w, 1);
        EXPECT_LE(g.w, 65535);
        EXPECT_GE(g.h, 1);
        EXPECT_LE(g.h, 65535);
        EXPECT_EQ(x.clientlist(), (std::vector<Window>{w}));
        ASSERT_TRUE(x.destroy(w));
    }
    EXPECT_TRUE(x.errors.empty());
}

} // namespace
