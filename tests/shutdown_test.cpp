// Shut-down through Mod4+Shift+e: the exit status, every client released on
// screen where the last arrangement put it with its own border width and
// WM_STATE withdrawn, the focus returned to PointerRoot, the root properties
// cleared and the manager's own windows gone; with two monitors each views
// all tags first.

#include "commands_util.h"

#include <map>

namespace
{

using namespace commands;

class Shutdown : public SingleScreen
{
  protected:
    void SetUp() override
    {
        SingleScreen::SetUp();
        if (!HasFatalFailure()) {
            ASSERT_TRUE(parkpointer(x, 1000));
        }
    }

    // Opens a client with its own border width on the viewed tags.
    Window open(const std::string &name, int border, const char *cls = nullptr)
    {
        WindowSpec ws = named(name);
        ws.border = border;
        ws.rect = {100, 120, 300, 200};
        if (cls) ws.wmclass = {{name, cls}};
        Window w = x.open(ws);
        borders[w] = border;
        return w;
    }

    // Quits and checks what every client and the root look like afterwards.
    void quitandexpect(const std::map<Window, Geometry> &places)
    {
        Window check = x.window(x.root, "_NET_SUPPORTING_WM_CHECK").value_or(None);
        ASSERT_NE(check, None);
        std::vector<Window> bars = x.bars();
        ASSERT_FALSE(bars.empty());

        x.key(XK_e, Mod4Mask | ShiftMask);
        ASSERT_EQ(waitmanagerexit(), 0);

        for (auto [w, g] : places) {
            SCOPED_TRACE("window " + x.text(w, "WM_NAME").value_or("?"));
            EXPECT_EQ(x.geometry(w), (Geometry{g.x, g.y, g.w, g.h, borders.at(w)}));
            EXPECT_TRUE(x.viewable(w));
            EXPECT_EQ(x.wmstate(w), WithdrawnState);
        }
        EXPECT_EQ(x.focus(), static_cast<Window>(PointerRoot));
        EXPECT_FALSE(x.prop(x.root, "_NET_ACTIVE_WINDOW").exists);
        EXPECT_TRUE(x.clientlist().empty());
        std::vector<Window> left = rootchildren(x.dpy, x.root);
        EXPECT_EQ(std::count(left.begin(), left.end(), check), 0) << "the check window is left";
        for (Window bar : bars)
            EXPECT_EQ(std::count(left.begin(), left.end(), bar), 0) << "a bar is left";
    }

    std::map<Window, int> borders;
};

TEST_F(Shutdown, ClientsStayWhereTheArrangementOfAllTagsPutThem)
{
    Window a = open("a", 0);
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    Window hidden = open("hidden", 5);
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    Window b = open("b", 3);
    Window floating = open("floating", 2, "Gimp");
    ASSERT_TRUE(press(x, XK_l, Mod4Mask)); // a master column of its own width

    // All tags viewed: where quitting puts every client.
    ASSERT_TRUE(press(x, XK_0, Mod4Mask));
    std::map<Window, Geometry> places;
    for (Window w : {a, hidden, b, floating}) places[w] = x.geometry(w);
    EXPECT_EQ(places[floating], (Geometry{100, 120, 300, 200, 1}));
    EXPECT_EQ(places[b].x, 0) << "b is not the master";
    // Back to tag 1: hidden is off screen when the manager quits.
    ASSERT_TRUE(press(x, XK_Tab, Mod4Mask));
    ASSERT_FALSE(onscreen(x, hidden));
    ASSERT_EQ(x.focus(), floating);

    quitandexpect(places);
}

TEST_F(Shutdown, QuitWithNothingSelected)
{
    Window a = open("a", 4);
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    ASSERT_EQ(x.focus(), x.root);
    ASSERT_TRUE(press(x, XK_0, Mod4Mask));
    std::map<Window, Geometry> places{{a, x.geometry(a)}};
    ASSERT_TRUE(press(x, XK_Tab, Mod4Mask));
    quitandexpect(places);
}

// Nothing on the root names the manager once it is gone.
TEST_F(Shutdown, RootPropertiesOfTheManagerAreDeleted)
{
    open("a", 0);
    for (const char *name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"})
        ASSERT_TRUE(x.prop(x.root, name).exists) << name;
    x.key(XK_e, Mod4Mask | ShiftMask);
    ASSERT_EQ(waitmanagerexit(), 0);
    for (const char *name :
         {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST"})
        EXPECT_FALSE(x.prop(x.root, name).exists) << name;
}

class ShutdownTwoMonitors : public SideBySide
{
};

TEST_F(ShutdownTwoMonitors, EveryMonitorViewsAllTags)
{
    ASSERT_TRUE(parkpointer(x, 700));
    // On each monitor one client on tag 1 and one on tag 2, tag 1 viewed;
    // the left monitor is the selected one.
    auto openpair = [&](const std::string &side) {
        Window one = x.open(named(side + "1"));
        EXPECT_TRUE(press(x, XK_2, Mod4Mask));
        Window two = x.open(named(side + "2"));
        EXPECT_TRUE(press(x, XK_1, Mod4Mask));
        return std::pair(one, two);
    };
    auto [l1, l2] = openpair("l");
    ASSERT_TRUE(press(x, XK_period, Mod4Mask));
    auto [r1, r2] = openpair("r");

    // All tags viewed on each monitor: where quitting puts every client.
    std::map<Window, Geometry> places;
    ASSERT_TRUE(press(x, XK_0, Mod4Mask));
    places[r1] = x.geometry(r1);
    places[r2] = x.geometry(r2);
    ASSERT_TRUE(press(x, XK_Tab, Mod4Mask));
    ASSERT_TRUE(press(x, XK_comma, Mod4Mask));
    ASSERT_TRUE(press(x, XK_0, Mod4Mask));
    places[l1] = x.geometry(l1);
    places[l2] = x.geometry(l2);
    ASSERT_TRUE(press(x, XK_Tab, Mod4Mask));
    ASSERT_FALSE(onscreen(x, l2));
    ASSERT_FALSE(onscreen(x, r2));
    ASSERT_EQ(x.focus(), l1);

    Window check = x.window(x.root, "_NET_SUPPORTING_WM_CHECK").value_or(None);
    x.key(XK_e, Mod4Mask | ShiftMask);
    ASSERT_EQ(waitmanagerexit(), 0);
    for (auto [w, g] : places) {
        SCOPED_TRACE("window " + x.text(w, "WM_NAME").value_or("?"));
        EXPECT_EQ(x.geometry(w), (Geometry{g.x, g.y, g.w, g.h, 0}));
        EXPECT_TRUE(onscreen(x, w));
        EXPECT_EQ(x.wmstate(w), WithdrawnState);
    }
    EXPECT_EQ(x.focus(), static_cast<Window>(PointerRoot));
    EXPECT_FALSE(x.prop(x.root, "_NET_ACTIVE_WINDOW").exists);
    std::vector<Window> left = rootchildren(x.dpy, x.root);
    EXPECT_EQ(std::count(left.begin(), left.end(), check), 0);
    EXPECT_TRUE(x.bars().empty());
}

} // namespace
