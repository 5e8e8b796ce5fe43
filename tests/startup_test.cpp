// Start-up: the command line, refusing to run beside another window manager,
// what the manager publishes on the root window, and one bar per monitor.

#include "harness.h"

#include <X11/Xatom.h>

#include <map>
#include <sstream>

namespace
{

// Tests that look at the display before the manager starts, or run it to its end.
class BeforeManager : public SingleScreen
{
  protected:
    // With no manager started by the fixture, each test body prepares the display first and then
    // calls startmanager() or runmanager() itself.
    bool startsmanager() const override
    {
        return false;
    }

    // Every root property with its type, format and value, as text to compare.
    std::map<std::string, std::string> rootproperties()
    {
        // Keyed by name, so two snapshots compare equal whatever order the server lists the
        // properties in.
        std::map<std::string, std::string> all;
        int n = 0;
        Atom *names = XListProperties(x.dpy, x.root, &n);
        for (int i = 0; i < n; ++i) {
            std::string name = x.atomname(names[i]);
            Property p = x.prop(x.root, name);
            std::ostringstream value;
            // Type and format go into the text too, so a property rewritten with the same value
            // but another type still counts as changed.
            value << x.atomname(p.type) << "/" << p.format << ":" << p.bytes;
            for (long item : p.items) value << " " << item;
            all[name] = value.str();
        }
        // XListProperties returns null with a count of 0 when the window has no properties; the
        // loop is then skipped and there is nothing to free.
        if (names) XFree(names);
        return all;
    }
};

TEST_F(BeforeManager, VersionFlagPrintsVersionAndFails)
{
    Finished run = runmanager({"-v"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zolt-quov-6.3\n");
}

TEST_F(BeforeManager, AnyOtherCommandLinePrintsUsage)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    };
    // Only a single argument that is exactly -v prints the version. An empty argument still counts
    // as one, and a valid -v does not excuse a second argument.
    const Case cases[] = {
        {"unknown flag", {"-x"}},
        {"long version flag", {"--version"}},
        {"empty argument", {""}},
        {"version flag twice", {"-v", "-v"}},
        {"version flag and another", {"-v", "x"}},
        {"two plain words", {"a", "b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Finished run = runmanager(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "usage: zolt-quov [-v]\n");
    }
    EXPECT_TRUE(runs("tikker").empty());
}

TEST_F(BeforeManager, RefusesToRunBesideAnotherWindowManager)
{
    Connection &other = connect();
    // The X server lets one client at a time select SubstructureRedirectMask on a window, so
    // holding it on the root makes this connection pass for a running window manager.
    other.selectinput(other.root, SubstructureRedirectMask);
    Window gone = 0x1234567;
    // A manager that cleared the client list before noticing the other one would delete this
    // entry, and the comparison of snapshots below would show it.
    other.setprop(other.root, "_NET_CLIENT_LIST", "WINDOW", 32, &gone, 1);
    // The snapshot is read over a different connection, so the server must have handled these
    // requests before it is taken.
    other.sync();
    std::map<std::string, std::string> before = rootproperties();

    Finished run = runmanager();

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zolt-quov: another window manager is already running\n");
    EXPECT_EQ(rootproperties(), before);
    // Anything it had started would be ours to reap now.
    EXPECT_TRUE(orphans().empty()) << "the manager left a process behind";
    EXPECT_TRUE(runs("tikker").empty()) << "the autostart program ran";
}

TEST_F(BeforeManager, StartsTheAutostartProgramOnce)
{
    ASSERT_TRUE(startmanager());
    ASSERT_TRUE(waitran("tikker"));
    EXPECT_EQ(runs("tikker").size(), 1u);
}

TEST_F(BeforeManager, ClearsStaleClientListAndActiveWindow)
{
    // Root properties outlive the client that wrote them, so values from an earlier manager can
    // still be there at start-up.
    Window gone = 0x1234567;
    x.setprop(x.root, "_NET_CLIENT_LIST", "WINDOW", 32, &gone, 1);
    x.setprop(x.root, "_NET_ACTIVE_WINDOW", "WINDOW", 32, &gone, 1);

    ASSERT_TRUE(startmanager());

    // The property must be absent, not merely present with an empty list.
    EXPECT_FALSE(x.prop(x.root, "_NET_CLIENT_LIST").exists);
    EXPECT_FALSE(x.prop(x.root, "_NET_ACTIVE_WINDOW").exists);
    EXPECT_EQ(x.focus(), x.root);
}

TEST_F(SingleScreen, PublishesCheckWindowAndSupportedAtoms)
{
    std::optional<Window> check = x.window(x.root, "_NET_SUPPORTING_WM_CHECK");
    ASSERT_TRUE(check.has_value());
    // The check window names itself in the same property, which lets clients tell a live manager
    // from a stale value on the root.
    EXPECT_EQ(x.window(*check, "_NET_SUPPORTING_WM_CHECK"), check);
    EXPECT_FALSE(x.viewable(*check));

    Property name = x.prop(*check, "_NET_WM_NAME");
    EXPECT_EQ(x.atomname(name.type), "UTF8_STRING");
    EXPECT_EQ(name.format, 8);
    EXPECT_EQ(name.bytes, "zolt-quov");

    Property supported = x.prop(x.root, "_NET_SUPPORTED");
    EXPECT_EQ(supported.type, XA_ATOM);
    EXPECT_EQ(supported.format, 32);
    // The vectors compare element by element, so the order of the atoms matters as well as the
    // set.
    EXPECT_EQ(x.atomnames(x.root, "_NET_SUPPORTED"),
              (std::vector<std::string>{"_NET_SUPPORTED", "_NET_WM_NAME", "_NET_WM_STATE",
                                        "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE_FULLSCREEN",
                                        "_NET_ACTIVE_WINDOW", "_NET_WM_WINDOW_TYPE",
                                        "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_CLIENT_LIST"}));
}

TEST_F(SingleScreen, SelectsTheRootEvents)
{
    // With the test's own selection gone, what is left is the manager's.
    x.selectinput(x.root, 0);
    x.sync();
    // all_event_masks joins the selections of all clients on the window, and the comparison is
    // exact: an extra event fails as much as a missing one.
    EXPECT_EQ(x.attributes(x.root).all_event_masks,
              SubstructureRedirectMask | SubstructureNotifyMask | ButtonPressMask |
                  PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                  PropertyChangeMask);
}

// One bar per monitor: at the top of the monitor, across its width, bh high.
void expectbars(Connection &x, const std::vector<Rect> &monitors)
{
    int bh = barheight(x);
    ASSERT_GT(bh, 2);
    std::vector<Window> bars = x.bars();
    // Stops before the loop on a mismatch, since bars and monitors are paired by index below.
    ASSERT_EQ(bars.size(), monitors.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE("monitor " + std::to_string(i));
        const Rect &m = monitors[i];
        EXPECT_EQ(x.geometry(bars[i]), (Geometry{m.x, m.y, m.w, bh, 0}));
        EXPECT_TRUE(x.viewable(bars[i]));
    }
}

TEST_F(SingleScreen, OneBarAcrossTheScreen)
{
    expectbars(x, {{0, 0, 1024, 768}});
}

TEST_F(SideBySide, OneBarPerMonitor)
{
    expectbars(x, {left, right});
}

TEST_F(Mirrored, IdenticalScreensMakeOneMonitor)
{
    // Bars for both screens would cover each other exactly, so the count in expectbars is what
    // tells one from two.
    expectbars(x, {screen});
}

// The repeat is the third screen, not next to the first it equals, so comparing each screen only
// with the one before it would yield three monitors instead of two.
class ThreeScreensTwoAlike : public FakeScreens
{
  protected:
    std::vector<Rect> initialscreens() const override
    {
        return {{0, 0, 512, 768}, {512, 0, 512, 400}, {0, 0, 512, 768}};
    }
};

TEST_F(ThreeScreensTwoAlike, RepeatedScreenIsCountedOnce)
{
    expectbars(x, {{0, 0, 512, 768}, {512, 0, 512, 400}});
}

} // namespace
