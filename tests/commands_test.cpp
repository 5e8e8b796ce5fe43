// User commands through their key bindings: the tag set history of view and
// toggleview, tag and toggletag, tagmon on two monitors, setmfact up to its
// bounds, incnmaster, zoom, togglefloating, togglebar and killclient.

#include "commands_util.h"

#include <sys/wait.h>

#include <cstring>
#include <span>

namespace
{

using namespace commands;

class Commands : public SingleScreen
{
  protected:
    void SetUp() override
    {
        SingleScreen::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(parkpointer(x, 1000));
        }
    }

    // Views tag n (1..9) and opens a client there.
    Window openon(int n, const std::string &name)
    {
        EXPECT_TRUE(press(x, XK_1 + n - 1, Mod4Mask));
        return x.open(named(name));
    }
};

struct KeyStep {
    const char *name;
    KeySym sym;
    unsigned int mods;
    std::vector<Window> shown;
};

TEST_F(Commands, ViewKeepsTheTagSetBeforeIt)
{
    Window t1 = openon(1, "t1");
    Window t2 = openon(2, "t2");
    Window t3 = openon(3, "t3");
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    const std::vector<Window> all = {t1, t2, t3};
    const KeyStep steps[] = {
        {"Mod4+2", XK_2, Mod4Mask, {t2}},
        {"Mod4+2 again changes nothing", XK_2, Mod4Mask, {t2}},
        {"Mod4+Tab returns to tag 1", XK_Tab, Mod4Mask, {t1}},
        {"Mod4+Tab alternates", XK_Tab, Mod4Mask, {t2}},
        {"Mod4+Tab alternates back", XK_Tab, Mod4Mask, {t1}},
        {"Mod4+0 views all tags", XK_0, Mod4Mask, all},
        {"Mod4+Tab leaves them", XK_Tab, Mod4Mask, {t1}},
        {"Mod4+Control+1 would leave no tag", XK_1, Mod4Mask | ControlMask, {t1}},
        {"Mod4+Tab: all tags are still the previous set", XK_Tab, Mod4Mask, all},
        {"Mod4+Control+3 takes tag 3 out of the view", XK_3, Mod4Mask | ControlMask, {t1, t2}},
        {"Mod4+Control+3 puts it back", XK_3, Mod4Mask | ControlMask, all},
        {"Mod4+Control+2 again", XK_2, Mod4Mask | ControlMask, {t1, t3}},
        {"Mod4+Tab: toggling left the previous set alone", XK_Tab, Mod4Mask, {t1}},
    };
    for (const KeyStep &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(press(x, s.sym, s.mods));
        EXPECT_EQ(shown(x, all), s.shown);
    }
}

TEST_F(Commands, TagsOfTheSelectedClient)
{
    Window other = openon(1, "other");
    Window c = x.open(named("c"));
    const std::vector<Window> both = {other, c};
    struct Step {
        const char *name;
        KeySym sym;
        unsigned int mods;
        std::vector<Window> shown;
        Window focus;
    };
    const Window root = x.root;
    const Step steps[] = {
        {"Mod4+Control+Shift+1 would leave no tag", XK_1, Mod4Mask | ControlMask | ShiftMask, both,
         c},
        {"Mod4+Shift+0 puts c on all tags", XK_0, Mod4Mask | ShiftMask, both, c},
        {"so Mod4+5 shows it", XK_5, Mod4Mask, {c}, c},
        {"Mod4+Control+Shift+5 takes tag 5 away",
         XK_5,
         Mod4Mask | ControlMask | ShiftMask,
         {},
         root},
        {"Mod4+Shift+1 with no selected client", XK_1, Mod4Mask | ShiftMask, {}, root},
        {"Mod4+9 shows c", XK_9, Mod4Mask, {c}, c},
        {"Mod4+Shift+2 moves it to tag 2 alone", XK_2, Mod4Mask | ShiftMask, {}, root},
        {"Mod4+1", XK_1, Mod4Mask, {other}, other},
        {"Mod4+Control+2", XK_2, Mod4Mask | ControlMask, both, other},
        {"Mod4+Control+Shift+3 adds tag 3 to other", XK_3, Mod4Mask | ControlMask | ShiftMask, both,
         other},
        {"Mod4+3", XK_3, Mod4Mask, {other}, other},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(press(x, s.sym, s.mods));
        EXPECT_EQ(shown(x, both), s.shown);
        EXPECT_EQ(x.focus(), s.focus);
    }
}

TEST_F(Commands, SetmfactStopsAtTheBounds)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    const int bh = barheight(x);
    // The master width, workw × mfact truncated, after each step of -0.05
    // or +0.05 in single precision from 0.55; the last step of each run
    // would leave the bounds and is refused.
    const int down[] = {512, 460, 409, 358, 307, 255, 204, 153, 102, 102};
    const int up[] = {153, 204, 255, 307, 358, 409, 460, 512, 563,
                      614, 665, 716, 768, 819, 870, 921, 921};
    auto run = [&](KeySym sym, std::span<const int> widths) {
        int i = 0;
        for (int w : widths) {
            SCOPED_TRACE(std::string(XKeysymToString(sym)) + " step " + std::to_string(++i));
            ASSERT_TRUE(press(x, sym, Mod4Mask));
            EXPECT_EQ(x.geometry(b), (Geometry{0, bh, w - 2, 768 - bh - 2, 1}));
            EXPECT_EQ(x.geometry(a).x, w);
        }
    };
    run(XK_h, down);
    run(XK_l, up);
}

TEST_F(Commands, SetmfactWaitsForALayoutWithAnArrangement)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    const int bh = barheight(x);
    ASSERT_TRUE(nextlayout(x)); // floating
    ASSERT_TRUE(press(x, XK_h, Mod4Mask));
    ASSERT_TRUE(press(x, XK_i, Mod4Mask));
    ASSERT_TRUE(nextlayout(x)); // monocle
    ASSERT_TRUE(press(x, XK_h, Mod4Mask));
    ASSERT_TRUE(nextlayout(x)); // tile
    // nmaster went to 2 under the floating layout: both clients are masters.
    EXPECT_EQ(x.geometry(a).x, 0);
    EXPECT_EQ(x.geometry(b).w, 1022);
    // mfact went to 0.5 under monocle, not further under the floating layout.
    ASSERT_TRUE(press(x, XK_d, Mod4Mask));
    EXPECT_EQ(x.geometry(b), (Geometry{0, bh, 510, 768 - bh - 2, 1}));
}

TEST_F(Commands, IncnmasterHasAFloorButNoCeiling)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    Window c = x.open(named("c"));
    const std::vector<Window> all = {c, b, a};
    // How many of the three share the left edge: the masters, or all of them
    // when there is no master column at all.
    auto masters = [&] {
        int n = 0;
        for (Window w : all) n += x.geometry(w).x == 0;
        return n;
    };
    struct Step {
        KeySym sym;
        int masters;
    };
    const Step steps[] = {
        {XK_d, 3},                                             // nmaster 0: one full-width stack
        {XK_d, 3},                                             // still 0
        {XK_i, 1}, {XK_i, 2}, {XK_i, 3}, {XK_i, 3}, {XK_i, 3}, // up to 5
        {XK_d, 3}, {XK_d, 3},                                  // 3
        {XK_d, 2},                                             // 2
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        ASSERT_TRUE(press(x, s.sym, Mod4Mask));
        EXPECT_EQ(masters(), s.masters);
    }
    // With no master the stack takes the whole width.
    ASSERT_TRUE(press(x, XK_d, Mod4Mask));
    ASSERT_TRUE(press(x, XK_d, Mod4Mask));
    ASSERT_TRUE(press(x, XK_d, Mod4Mask));
    for (Window w : all) EXPECT_EQ(x.geometry(w).w, 1022);
}

TEST_F(Commands, ZoomPromotesToMaster)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    Window c = x.open(named("c"));
    // The list is c, b, a: c the master, b above a in the stack.
    auto order = [&] {
        std::vector<Window> byplace = {a, b, c};
        std::sort(byplace.begin(), byplace.end(), [&](Window p, Window q) {
            Geometry g = x.geometry(p), h = x.geometry(q);
            return std::pair(g.x, g.y) < std::pair(h.x, h.y);
        });
        return byplace;
    };
    ASSERT_EQ(order(), (std::vector<Window>{c, b, a}));
    struct Step {
        const char *name;
        KeySym sym;
        unsigned int mods;
        std::vector<Window> order;
        Window focus;
    };
    const Step steps[] = {
        {"Mod4+k to a", XK_k, Mod4Mask, {c, b, a}, a},
        {"a from the stack becomes the master", XK_Return, Mod4Mask, {a, c, b}, a},
        {"the master swaps with the next tiled client", XK_Return, Mod4Mask, {c, a, b}, c},
        {"Mod4+j to a", XK_j, Mod4Mask, {c, a, b}, a},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(press(x, s.sym, s.mods));
        EXPECT_EQ(order(), s.order);
        EXPECT_EQ(x.focus(), s.focus);
    }
    // A floating client is not zoomed.
    ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
    const Geometry floating = x.geometry(a), master = x.geometry(c);
    ASSERT_TRUE(press(x, XK_Return, Mod4Mask));
    EXPECT_EQ(x.geometry(a), floating);
    EXPECT_EQ(x.geometry(c), master);
    EXPECT_EQ(x.focus(), a);
    // Nor moved in the list: tiled again, it is back in its place.
    ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
    EXPECT_EQ(order(), (std::vector<Window>{c, a, b}));
}

TEST_F(Commands, ZoomWithNothingToSwapDoesNothing)
{
    const int bh = barheight(x);
    Window a = x.open(named("a"));
    const Geometry alone{0, bh, 1022, 768 - bh - 2, 1};
    ASSERT_TRUE(press(x, XK_Return, Mod4Mask));
    EXPECT_EQ(x.geometry(a), alone);
    EXPECT_EQ(x.focus(), a);
    // Nothing selected at all.
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    ASSERT_TRUE(press(x, XK_Return, Mod4Mask));
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    EXPECT_EQ(x.geometry(a), alone);
}

TEST_F(Commands, TogglefloatingKeepsTheGeometryOfTheTile)
{
    const int bh = barheight(x);
    const int workh = 768 - bh;
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    const Geometry stack{563, bh, 459, workh - 2, 1};
    const Geometry master{0, bh, 561, workh - 2, 1};
    const Geometry alone{0, bh, 1022, workh - 2, 1};
    ASSERT_TRUE(press(x, XK_j, Mod4Mask));
    ASSERT_EQ(x.focus(), a);

    ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
    EXPECT_EQ(x.geometry(a), stack);
    EXPECT_EQ(x.geometry(b), alone);
    EXPECT_TRUE(x.above(a, b));
    ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
    EXPECT_EQ(x.geometry(a), stack);
    EXPECT_EQ(x.geometry(b), master);
}

TEST_F(Commands, TogglefloatingLeavesFixedAndFullscreenClientsAlone)
{
    const int bh = barheight(x);
    const int workh = 768 - bh;
    Window tiled = x.open(named("tiled"));
    // A fixed size: floating from the start, and it stays floating.
    WindowSpec ws = named("fixed");
    ws.rect = {300, 200, 240, 160};
    ws.normalhints = SizeHints{};
    ws.normalhints->min = Size{240, 160};
    ws.normalhints->max = Size{240, 160};
    Window fixed = x.open(ws);
    const Geometry fixedplace = x.geometry(fixed);
    ASSERT_EQ(x.geometry(tiled), (Geometry{0, bh, 1022, workh - 2, 1}));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("toggle " + std::to_string(i + 1));
        ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
        EXPECT_EQ(x.geometry(fixed), fixedplace);
        EXPECT_EQ(x.geometry(tiled), (Geometry{0, bh, 1022, workh - 2, 1}));
    }

    // Fullscreen: the binding does nothing, so the client neither floats
    // nor tiles while it covers the screen.
    ASSERT_TRUE(press(x, XK_j, Mod4Mask));
    ASSERT_EQ(x.focus(), tiled);
    Atom fullscreen = x.atom("_NET_WM_STATE_FULLSCREEN");
    x.sendmessage(tiled, "_NET_WM_STATE", {1, static_cast<long>(fullscreen), 0, 1, 0});
    ASSERT_TRUE(x.barrier());
    const Geometry whole{0, 0, 1024, 768, 0};
    ASSERT_EQ(x.geometry(tiled), whole);
    ASSERT_TRUE(press(x, XK_a, Mod4Mask | ShiftMask));
    EXPECT_EQ(x.geometry(tiled), whole);
    ASSERT_TRUE(press(x, XK_b, Mod4Mask)); // arranges again
    EXPECT_EQ(x.geometry(tiled), whole);
}

TEST_F(Commands, TogglebarMovesTheBarAboveTheScreen)
{
    const int bh = barheight(x);
    Window a = x.open(named("a"));
    Window bar = x.bars().at(0);
    ASSERT_TRUE(press(x, XK_b, Mod4Mask));
    EXPECT_EQ(x.geometry(bar), (Geometry{0, -bh, 1024, bh, 0}));
    EXPECT_EQ(x.geometry(a), (Geometry{0, 0, 1022, 766, 1}));
    ASSERT_TRUE(press(x, XK_b, Mod4Mask));
    EXPECT_EQ(x.geometry(bar), (Geometry{0, 0, 1024, bh, 0}));
    EXPECT_EQ(x.geometry(a), (Geometry{0, bh, 1022, 768 - bh - 2, 1}));
}

// A client of its own process, so that killing its connection leaves the
// test's alone: a window without WM_PROTOCOLS, waiting for events until the
// server closes the connection.
struct Victim {
    pid_t pid = -1;
    int status = -1;
};

Victim startvictim(const std::string &display)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    Victim v;
    v.pid = fork();
    if (v.pid == 0) {
        ::close(fds[0]);
        Display *d = XOpenDisplay(display.c_str());
        if (!d) _exit(2);
        XSetIOErrorHandler([](Display *) -> int { _exit(0); });
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0x205020);
        XClassHint ch = {const_cast<char *>("victim"), const_cast<char *>("Victim")};
        XSetClassHint(d, w, &ch);
        XMapWindow(d, w);
        XSync(d, False);
        if (write(fds[1], "ok", 2) != 2) _exit(3);
        for (;;) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    ::close(fds[1]);
    char buf[2];
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(patience().count())) <= 0 || read(fds[0], buf, 2) != 2)
        v.pid = -1;
    ::close(fds[0]);
    return v;
}

TEST_F(Commands, KillclientAsksPolitelyOrClosesTheConnection)
{
    Window polite = x.open(named("polite", {"WM_DELETE_WINDOW"}));
    ASSERT_TRUE(press(x, XK_c, Mod4Mask));
    EXPECT_EQ(x.protocolmessages(polite, "WM_DELETE_WINDOW"), 1);
    EXPECT_TRUE(x.viewable(polite));
    EXPECT_EQ(x.clientlist(), std::vector<Window>{polite});

    Victim v = startvictim(server.display);
    ASSERT_GT(v.pid, 0) << "the victim did not start";
    std::optional<Window> w = x.waitclient("victim");
    ASSERT_TRUE(w.has_value());
    ASSERT_EQ(x.focus(), *w);
    x.selectinput(*w, StructureNotifyMask);
    ASSERT_TRUE(press(x, XK_c, Mod4Mask));
    EXPECT_TRUE(x.waitfor(
        [&](const XEvent &e) { return e.type == DestroyNotify && e.xdestroywindow.window == *w; }));
    ASSERT_TRUE(waitended(v.pid));
    int status = -1;
    ASSERT_EQ(waitpid(v.pid, &status, 0), v.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the victim's connection was not closed by the server";
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.clientlist(), std::vector<Window>{polite});
    EXPECT_EQ(x.focus(), polite);
    EXPECT_EQ(x.protocolmessages(polite, "WM_DELETE_WINDOW"), 1);
}

class CommandsTwoMonitors : public SideBySide
{
};

TEST_F(CommandsTwoMonitors, TagmonSendsTheClientToTheOtherMonitorsTags)
{
    ASSERT_TRUE(parkpointer(x, 700));
    const int bh = barheight(x);
    // The right monitor views tag 3 with r on it; the left one has l1 and
    // l2, l2 focused.
    ASSERT_TRUE(press(x, XK_period, Mod4Mask));
    ASSERT_TRUE(press(x, XK_3, Mod4Mask));
    Window r = x.open(named("r"));
    ASSERT_TRUE(press(x, XK_comma, Mod4Mask));
    Window l1 = x.open(named("l1"));
    Window l2 = x.open(named("l2"));
    ASSERT_EQ(x.focus(), l2);

    ASSERT_TRUE(press(x, XK_period, Mod4Mask | ShiftMask));
    // At the head of the right monitor's list: its master.
    const int masterw = static_cast<int>(640 * 0.55f);
    EXPECT_EQ(x.geometry(l2), (Geometry{800, bh, masterw - 2, 480 - bh - 2, 1}));
    EXPECT_EQ(x.geometry(r).x, 800 + masterw);
    EXPECT_EQ(x.geometry(l1), (Geometry{0, bh, 798, 600 - bh - 2, 1}));
    // The focus stays on the left monitor, on its next client.
    EXPECT_EQ(x.focus(), l1);
    EXPECT_EQ(x.activewindow(), std::optional<Window>(l1));
    EXPECT_EQ(borderpixel(x, l2), normalborder);

    // l2 carries the right monitor's tag 3, not tag 1.
    ASSERT_TRUE(press(x, XK_period, Mod4Mask));
    ASSERT_EQ(x.focus(), l2);
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    EXPECT_FALSE(onscreen(x, l2));
    ASSERT_TRUE(press(x, XK_3, Mod4Mask));
    EXPECT_TRUE(onscreen(x, l2));

    // Backward wraps from the right monitor to the left one, whose tag 1
    // l2 now takes.
    ASSERT_EQ(x.focus(), l2);
    ASSERT_TRUE(press(x, XK_comma, Mod4Mask | ShiftMask));
    EXPECT_EQ(x.focus(), r);
    EXPECT_EQ(x.geometry(l2).x, 0);
    EXPECT_EQ(x.geometry(l1).x, static_cast<int>(800 * 0.55f));
}

// A fullscreen client sent over covers the other screen; leaving fullscreen
// there puts it where it was on the first, moved by the monitors' offset and
// kept on its new monitor.
TEST_F(CommandsTwoMonitors, TagmonTakesAFullscreenClientToTheOtherScreen)
{
    ASSERT_TRUE(parkpointer(x, 700));
    const int bh = barheight(x);
    const long fs = static_cast<long>(x.atom("_NET_WM_STATE_FULLSCREEN"));
    const std::vector<std::string> dialog = {"_NET_WM_WINDOW_TYPE_DIALOG"};
    struct Case {
        const char *name;
        Rect rect;
        std::vector<std::string> type;
        Geometry restored; // where leaving fullscreen puts it
    };
    const Case cases[] = {
        {"floating", {100, 100, 300, 200}, dialog, {900, 100, 300, 200, 1}},
        // Placed at 300,300 on the left: moved over it would reach past the
        // right monitor's right and bottom edges.
        {"floating, kept on the monitor", {400, 300, 500, 250}, dialog, {940, 230, 500, 250, 1}},
        {"tiled", {0, 0, 200, 100}, {}, {800, bh, 638, 480 - bh - 2, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec ws = named("fullscreen");
        ws.rect = c.rect;
        ws.type = c.type;
        Window w = x.open(ws);
        x.sendmessage(w, "_NET_WM_STATE", {1, fs, 0, 1, 0});
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.geometry(w), (Geometry{0, 0, 800, 600, 0}));

        ASSERT_TRUE(press(x, XK_period, Mod4Mask | ShiftMask));
        EXPECT_EQ(x.geometry(w), (Geometry{800, 0, 640, 480, 0}));
        EXPECT_TRUE(x.above(w, x.bars().back())) << "below the right monitor's bar";
        x.sendmessage(w, "_NET_WM_STATE", {0, fs, 0, 1, 0});
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(w), c.restored);
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(CommandsTwoMonitors, TogglebarActsOnTheSelectedMonitor)
{
    ASSERT_TRUE(parkpointer(x, 700));
    const int bh = barheight(x);
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 2u);
    ASSERT_TRUE(press(x, XK_period, Mod4Mask));
    ASSERT_TRUE(press(x, XK_b, Mod4Mask));
    EXPECT_EQ(x.geometry(bars[0]), (Geometry{0, 0, 800, bh, 0}));
    EXPECT_EQ(x.geometry(bars[1]), (Geometry{800, -bh, 640, bh, 0}));
    Window r = x.open(named("r"));
    EXPECT_EQ(x.geometry(r), (Geometry{800, 0, 638, 478, 1}));
}

} // namespace
