// Focus: the border colors, the input focus and _NET_ACTIVE_WINDOW of the
// selected client, urgency, clients that refuse the input focus, clients that
// take it for themselves, focus following the pointer across clients and
// monitors, and the focusstack and focusmon bindings.

#include "commands_util.h"

#include <algorithm>

namespace
{

using namespace commands;

// The tests below lean on one order: a new client goes to the head of the client list and is
// selected, so after opening a and then b the list is b, a. Mod4+j walks towards the older
// clients, Mod4+k back to the newer ones.
class Focus : public SingleScreen
{
  protected:
    // The focused client as every observer sees it.
    void expectfocused(Window w, const std::vector<Window> &others)
    {
        // Input focus, root property and border are separate pieces of state that can drift apart,
        // so all three are compared. EXPECT rather than ASSERT lets one failure still report the
        // others.
        EXPECT_EQ(x.focus(), w);
        EXPECT_EQ(x.activewindow(), std::optional<Window>(w));
        EXPECT_EQ(borderpixel(x, w), selectedborder);
        for (Window o : others) EXPECT_EQ(borderpixel(x, o), normalborder) << "window " << o;
    }
};

TEST_F(Focus, SelectedClientHasTheSelectedBorderTheInputFocusAndIsActive)
{
    Window a = x.open(named("a", {"WM_TAKE_FOCUS"}));
    Window b = x.open(named("b"));
    {
        SCOPED_TRACE("the new client");
        expectfocused(b, {a});
        // The one message dates from a's own opening; handing the selection over to b must not
        // send a another.
        EXPECT_EQ(x.protocolmessages(a, "WM_TAKE_FOCUS"), 1);
    }
    {
        SCOPED_TRACE("Mod4+j");
        ASSERT_TRUE(press(x, XK_j, Mod4Mask));
        expectfocused(a, {b});
        // More than one: the focus events of the key grab, which ends on
        // the old client, make the manager hand the focus to a again.
        EXPECT_GE(x.protocolmessages(a, "WM_TAKE_FOCUS"), 2);
    }
    {
        SCOPED_TRACE("Mod4+k");
        ASSERT_TRUE(press(x, XK_k, Mod4Mask));
        expectfocused(b, {a});
    }
}

// The selection becomes empty in two ways here: by viewing a tag without clients and by destroying
// the last client. Both must give the focus to the root and delete the property, not leave it
// naming the old window.
TEST_F(Focus, WithoutVisibleClientsTheRootHasTheFocus)
{
    Window a = x.open(named("a"));
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    EXPECT_EQ(x.focus(), x.root);
    EXPECT_FALSE(x.prop(x.root, "_NET_ACTIVE_WINDOW").exists);
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    expectfocused(a, {});
    ASSERT_TRUE(x.destroy(a));
    EXPECT_EQ(x.focus(), x.root);
    EXPECT_FALSE(x.prop(x.root, "_NET_ACTIVE_WINDOW").exists);
}

TEST_F(Focus, FocusClearsTheUrgencyFlag)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    // An unfocused client keeps its flag until it gets the focus.
    WmHints urgent;
    urgent.input = true;
    urgent.urgent = true;
    x.setwmhints(a, urgent);
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(wmhintsflags(x, a) & XUrgencyHint);
    ASSERT_TRUE(press(x, XK_j, Mod4Mask));
    EXPECT_EQ(x.focus(), a);
    EXPECT_FALSE(wmhintsflags(x, a) & XUrgencyHint);
    // The manager has to read the hints, clear the urgency bit alone and write the rest back.
    // Writing fresh hints would drop InputHint, which was set together with the urgency.
    EXPECT_TRUE(wmhintsflags(x, a) & InputHint) << "the other hints were lost";
    // The focused client loses it at once.
    x.setwmhints(a, urgent);
    ASSERT_TRUE(x.barrier());
    EXPECT_FALSE(wmhintsflags(x, a) & XUrgencyHint);
    EXPECT_EQ(x.focus(), a);
    (void)b;
}

TEST_F(Focus, ClientRefusingInputIsSelectedWithoutTheInputFocus)
{
    struct Case {
        const char *name;
        std::vector<std::string> protocols;
        // A client with input false never gets the focus from the manager directly. If it lists
        // WM_TAKE_FOCUS it is told that it may take the focus itself; otherwise nothing is sent.
        bool offered; // WM_TAKE_FOCUS messages
    };
    const Case cases[] = {
        {"listing WM_TAKE_FOCUS", {"WM_TAKE_FOCUS"}, true},
        {"without protocols", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window other = x.open(named("other"));
        WindowSpec ws = named("nofocus", c.protocols);
        ws.wmhints = WmHints();
        ws.wmhints->input = false;
        Window nofocus = x.open(ws);

        // Selected and bordered, but the focus and _NET_ACTIVE_WINDOW stay.
        EXPECT_EQ(borderpixel(x, nofocus), selectedborder);
        EXPECT_EQ(borderpixel(x, other), normalborder);
        EXPECT_EQ(x.focus(), other);
        EXPECT_EQ(x.activewindow(), std::optional<Window>(other));
        // Kept as the baseline for the second selection below. Without the protocol it is 0, and
        // the later check 0 > 0 is false as expected; with it, coming back by Mod4+k has to raise
        // the count.
        const int offers = x.protocolmessages(nofocus, "WM_TAKE_FOCUS");
        EXPECT_EQ(offers > 0, c.offered);

        ASSERT_TRUE(press(x, XK_j, Mod4Mask));
        EXPECT_EQ(x.focus(), other);
        EXPECT_EQ(borderpixel(x, other), selectedborder);
        EXPECT_EQ(borderpixel(x, nofocus), normalborder);
        ASSERT_TRUE(press(x, XK_k, Mod4Mask));
        EXPECT_EQ(borderpixel(x, nofocus), selectedborder);
        EXPECT_EQ(x.focus(), other);
        EXPECT_EQ(x.activewindow(), std::optional<Window>(other));
        EXPECT_EQ(x.protocolmessages(nofocus, "WM_TAKE_FOCUS") > offers, c.offered);

        // Both clients go, so that the next case starts from an empty list and its own "other" is
        // the one that holds the focus.
        ASSERT_TRUE(x.destroy(nofocus));
        ASSERT_TRUE(x.destroy(other));
    }
}

// When the new selection takes no input, the keyboard stays where it was
// only while that window is on screen; else the root takes it.
TEST_F(Focus, KeysNeverReachAHiddenWindow)
{
    // Each act returns only the client with the keyboard, so every window is also noted here for
    // the cleanup at the end of a case.
    std::vector<Window> opened;
    auto open = [&](bool input) {
        WindowSpec ws = named(input ? "typing" : "nofocus");
        ws.wmhints = WmHints();
        ws.wmhints->input = input;
        // Without this mask the test would get no KeyPress for the window, and a key that did
        // reach a hidden client would go unnoticed.
        ws.eventmask |= KeyPressMask;
        opened.push_back(x.open(ws));
        return opened.back();
    };
    struct Case {
        const char *name;
        // Opens the client that has the keyboard and one that takes no
        // input beside it, and acts; returns the first.
        std::function<Window()> act;
        bool shown; // whether the client with the keyboard stays on screen
    };
    const Case cases[] = {
        {"it is tagged away",
         [&] {
             // The client without input is opened first, so that the typing one ends up selected
             // with the keyboard. Tagging it away then lets the selection fall to a client that
             // cannot take the keyboard over.
             open(false);
             Window typing = open(true);
             x.key(XK_2, Mod4Mask | ShiftMask);
             return typing;
         },
         false},
        {"a tag is viewed where only the other is",
         [&] {
             // The client without input lives on tag 2 and the typing one on tag 1. Viewing tag 2
             // therefore hides the keyboard's owner and selects a client that refuses it.
             x.key(XK_2, Mod4Mask);
             open(false);
             x.key(XK_1, Mod4Mask);
             Window typing = open(true);
             x.key(XK_2, Mod4Mask);
             return typing;
         },
         false},
        {"hidden, it takes the focus for itself",
         [&] {
             open(false);
             Window typing = open(true);
             x.key(XK_2, Mod4Mask | ShiftMask);
             // The manager must have hidden the client before the focus is taken, or the case
             // would test a visible one. EXPECT is used because ASSERT returns without a value,
             // which a lambda returning a Window does not allow.
             EXPECT_TRUE(x.barrier());
             XSetInputFocus(x.dpy, typing, RevertToPointerRoot, CurrentTime);
             return typing;
         },
         false},
        {"the other is selected beside it",
         [&] {
             open(false);
             Window typing = open(true);
             x.key(XK_j, Mod4Mask);
             return typing;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window typing = c.act();
        ASSERT_TRUE(x.barrier());
        if (c.shown) {
            EXPECT_EQ(x.focus(), typing);
            EXPECT_EQ(x.activewindow(), std::optional<Window>(typing));
        } else {
            EXPECT_EQ(x.focus(), x.root);
            EXPECT_FALSE(x.activewindow().has_value());
        }
        // Drops what arrived during the act, so that only the key pressed next can count as having
        // reached the window.
        x.clearevents();
        ASSERT_TRUE(press(x, XK_a));
        const bool reached = !x.received([typing](const XEvent &e) {
                                   return e.type == KeyPress && e.xkey.window == typing;
                               }).empty();
        EXPECT_EQ(reached, c.shown);

        for (Window w : opened) ASSERT_TRUE(x.destroy(w));
        opened.clear();
        // The second case ends on tag 2; the next one expects to open its clients on tag 1.
        ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    }
}

TEST_F(Focus, ActiveWindowNeverNamesAReleasedWindow)
{
    struct Case {
        const char *name;
        std::vector<bool> takesfocus;  // the clients, in the order they are opened
        std::vector<std::size_t> gone; // destroyed in one write
        // An index into the clients, or empty when the property must be absent. So {} and 0
        // differ: 0 expects the client opened first to be named.
        std::optional<std::size_t> active;
    };
    // The last client opened is selected. In the last case client 2 is selected, but client 1 has
    // the focus and is the one named; with 2 and then 1 gone the selection falls to client 0,
    // which takes no input, so nothing may be named any more.
    const Case cases[] = {
        {"the focused client goes, the focus falls to one that takes none", {false, true}, {1}, {}},
        {"the window named goes after the focus moved to one that takes none",
         {true, false},
         {0},
         {}},
        {"the focused client goes, the focus falls to one that takes it", {true, true}, {1}, 0},
        {"a client that takes none goes with the one the focus falls to, then it falls to "
         "another that takes none",
         {false, true, false},
         {2, 1},
         {}},
    };
    // Windows vanishing under the pointer would move the focus between the releases.
    ASSERT_TRUE(parkpointer(x, x.rootsize().w - 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Window> clients;
        for (bool takes : c.takesfocus) {
            WindowSpec ws = named("client");
            ws.wmhints = WmHints();
            ws.wmhints->input = takes;
            clients.push_back(x.open(ws));
        }
        // The destructions go out together, so client 1 may already be gone while the manager
        // still handles the end of client 2 and tries to pass the focus on to it.
        x.hold();
        for (std::size_t i : c.gone) x.destroynowait(clients[i]);
        x.release();
        ASSERT_TRUE(x.barrier());
        std::optional<Window> expected;
        if (c.active) expected = clients[*c.active];
        EXPECT_EQ(x.activewindow(), expected);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            // Only the survivors are destroyed here; the others no longer exist.
            if (std::find(c.gone.begin(), c.gone.end(), i) == c.gone.end()) {
                ASSERT_TRUE(x.destroy(clients[i]));
            }
        }
    }
}

TEST_F(Focus, ClientTakingTheFocusLosesItToTheSelectedOne)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b", {"WM_TAKE_FOCUS"}));
    Window outside = shelter(x, {1000, 700, 10, 10});
    ASSERT_EQ(x.focus(), b);
    const int offers = x.protocolmessages(b, "WM_TAKE_FOCUS");

    XSetInputFocus(x.dpy, a, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.focus(), b);
    // Exactly one more: giving the focus back to b also sends its WM_TAKE_FOCUS once. The count
    // must then stay the same when b takes the focus from the outside window by itself.
    EXPECT_EQ(x.protocolmessages(b, "WM_TAKE_FOCUS"), offers + 1);

    // A window that is not a client keeps what it took; the selected
    // client taking the focus back changes nothing.
    XSetInputFocus(x.dpy, outside, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.focus(), outside);
    XSetInputFocus(x.dpy, b, RevertToPointerRoot, CurrentTime);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.focus(), b);
    EXPECT_EQ(x.protocolmessages(b, "WM_TAKE_FOCUS"), offers + 1);
}

TEST_F(Focus, PointerEnteringAClientFocusesIt)
{
    const int bh = barheight(x);
    // c the master on the left, b above a on the right; b has a subwindow
    // in its top left corner.
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    Window c = x.open(named("c"));
    // The subwindow covers the first 100 by 50 pixels of b. With b starting at x 563 just under
    // the bar, (600, bh + 20) lies inside it and (800, bh + 100) in b proper.
    Window inner = XCreateSimpleWindow(x.dpy, b, 0, 0, 100, 50, 0, 0, 0x808080);
    XMapWindow(x.dpy, inner);
    x.sync();
    ASSERT_EQ(x.geometry(b).x, 563);
    ASSERT_LT(x.geometry(b).y, x.geometry(a).y);

    struct Step {
        const char *name;
        std::function<void()> act;
        Window focus;
    };
    // The coordinates are copied because the returned closure outlives this call; x is a member of
    // the fixture and is bound by reference.
    auto moveto = [&](int px, int py) { return [&x = x, px, py] { x.pointer(px, py); }; };
    // Each step starts from the state the one before left. Mod4+j moves the focus from b to a with
    // the pointer still over b, so a crossing that is wrongly obeyed would show as the focus
    // jumping back to b.
    const Step steps[] = {
        {"into b's subwindow", moveto(600, bh + 20), b},
        {"Mod4+j", [&] { x.key(XK_j, Mod4Mask); }, a},
        {"out of the subwindow into b", moveto(800, bh + 100), a},
        {"a pointer grab of the test on c",
         [&] {
             // Starting and ending a grab makes the server report crossings as if the pointer had
             // jumped to c and back, marked with the modes NotifyGrab and NotifyUngrab. The
             // pointer never moved, so a must keep the focus.
             XGrabPointer(x.dpy, c, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                          None, CurrentTime);
         },
         a},
        {"the grab ends over b", [&] { XUngrabPointer(x.dpy, CurrentTime); }, a},
        {"into c", moveto(100, 300), c},
        {"back into b", moveto(800, bh + 100), b},
        {"within b", moveto(810, bh + 110), b},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.focus(), s.focus);
    }
}

TEST_F(Focus, FocusstackWalksTheClientListAndWraps)
{
    Window c1 = x.open(named("c1"));
    // Opened on tag 2 between c1 and c2, this client sits in the middle of the list, where the
    // walk on tag 1 has to step over it.
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    Window hidden = x.open(named("hidden"));
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    Window c2 = x.open(named("c2"));
    WindowSpec gimp = named("c3");
    gimp.rect = {100, 100, 300, 200};
    gimp.wmclass = {{"gimp", "Gimp"}};
    Window c3 = x.open(gimp); // floating
    // The list: c3, c2, hidden, c1.
    ASSERT_EQ(x.focus(), c3);

    struct Step {
        KeySym sym;
        Window focus;
    };
    // From c3, Mod4+j gives c2, then c1 past the hidden client, then wraps from the tail to c3.
    // Mod4+k wraps from the head to c1 and returns by c2 to c3, so the floating client takes part
    // like the tiled ones.
    const Step steps[] = {
        {XK_j, c2}, {XK_j, c1}, {XK_j, c3}, {XK_k, c1}, {XK_k, c2}, {XK_k, c3},
    };
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(++i));
        ASSERT_TRUE(press(x, s.sym, Mod4Mask));
        EXPECT_EQ(x.focus(), s.focus);
    }

    // A single visible client stays focused.
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    ASSERT_EQ(x.focus(), hidden);
    for (KeySym sym : {XK_j, XK_k}) {
        ASSERT_TRUE(press(x, sym, Mod4Mask));
        EXPECT_EQ(x.focus(), hidden);
    }
}

TEST_F(Focus, FullscreenClientKeepsTheFocus)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    Atom fullscreen = x.atom("_NET_WM_STATE_FULLSCREEN");
    // In _NET_WM_STATE the first value is the action, 1 to add and 0 to remove; then come two
    // properties, the second unused here, and the source, 1 for an application.
    x.sendmessage(b, "_NET_WM_STATE", {1, static_cast<long>(fullscreen), 0, 1, 0});
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(x.geometry(b), (Geometry{0, 0, 1024, 768, 0}));
    for (KeySym sym : {XK_j, XK_k}) {
        ASSERT_TRUE(press(x, sym, Mod4Mask));
        EXPECT_EQ(x.focus(), b);
    }
    x.sendmessage(b, "_NET_WM_STATE", {0, static_cast<long>(fullscreen), 0, 1, 0});
    ASSERT_TRUE(x.barrier());
    // The same key works again once the state is removed, which shows that fullscreen alone was
    // holding the focus on b.
    ASSERT_TRUE(press(x, XK_j, Mod4Mask));
    EXPECT_EQ(x.focus(), a);
}

class FocusTwoMonitors : public SideBySide
{
};

TEST_F(FocusTwoMonitors, FocusmonReachesTheOtherMonitorBothWays)
{
    // The pointer rests on the left monitor, so the right one can only become selected through the
    // key binding.
    ASSERT_TRUE(parkpointer(x, 700));
    Window l = x.open(named("l"));
    {
        SCOPED_TRACE("to the empty right monitor");
        ASSERT_TRUE(press(x, XK_period, Mod4Mask));
        EXPECT_EQ(x.focus(), x.root);
        EXPECT_FALSE(x.activewindow().has_value());
        EXPECT_EQ(borderpixel(x, l), normalborder);
    }
    Window r = x.open(named("r"));
    ASSERT_GE(x.geometry(r).x, right.x) << "the new client is not on the right monitor";

    struct Step {
        const char *name;
        KeySym sym;
        Window focus, other;
    };
    // The walk starts on r. With two monitors either key reaches the other one, so pressing the
    // same key twice in a row includes a wrap: comma gives l and then r, period gives l and then r
    // again.
    const Step steps[] = {
        {"Mod4+comma", XK_comma, l, r},
        {"Mod4+comma wraps", XK_comma, r, l},
        {"Mod4+period wraps", XK_period, l, r},
        {"Mod4+period", XK_period, r, l},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(press(x, s.sym, Mod4Mask));
        EXPECT_EQ(x.focus(), s.focus);
        EXPECT_EQ(x.activewindow(), std::optional<Window>(s.focus));
        EXPECT_EQ(borderpixel(x, s.focus), selectedborder);
        EXPECT_EQ(borderpixel(x, s.other), normalborder);
    }
}

TEST_F(FocusTwoMonitors, PointerSelectsTheMonitor)
{
    Window l = x.open(named("l"));
    // Motion inside l reaches the test only; motion inside `span`, which
    // lies across both monitors, reaches the manager without any crossing.
    x.selectinput(l, x.attributes(l).your_event_mask | PointerMotionMask);
    shelter(x, {700, 300, 200, 100});
    Window r = None;

    struct Step {
        const char *name;
        std::function<void()> act;
        // A function and not a Window, since r is None while the table is built and is only set by
        // a later step. `is` keeps a reference, so the value is read when the step is checked.
        std::function<Window()> focus;
    };
    auto moveto = [&](int px, int py) { return [&x = x, px, py] { x.pointer(px, py); }; };
    auto is = [](const Window &w) { return [&w] { return w; }; };
    Window root = x.root;
    // The manager acts on motion only when the monitor differs from the one of the last motion.
    // After Mod4+comma selects l, that record still says right from x 850, so moving to 860
    // changes nothing. The last step, at x 1000, is beyond the end of `span` at 900 and reaches
    // the root by a crossing instead.
    const Step steps[] = {
        {"the first motion is only recorded", moveto(850, 350), is(l)},
        {"motion onto the left monitor", moveto(750, 350), is(l)},
        {"motion onto the empty right monitor", moveto(850, 350), is(root)},
        {"a new client opens there", [&] { r = x.open(named("r")); }, is(r)},
        {"Mod4+comma", [&] { x.key(XK_comma, Mod4Mask); }, is(l)},
        {"motion within the recorded monitor", moveto(860, 350), is(l)},
        {"Mod4+period", [&] { x.key(XK_period, Mod4Mask); }, is(r)},
        {"entering a client of the other monitor", moveto(300, 300), is(l)},
        {"the right monitor empties", [&] { x.destroy(r); }, is(l)},
        {"entering the root on the right monitor", moveto(1000, 300), is(root)},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.focus(), s.focus());
    }
    // A new client opens on the selected monitor, so its position tells that entering the root
    // moved the selection and not just the input focus.
    Window r2 = x.open(named("r2"));
    EXPECT_GE(x.geometry(r2).x, right.x) << "the right monitor is not the selected one";
}

} // namespace
