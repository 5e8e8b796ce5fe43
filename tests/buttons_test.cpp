// Clicks: on the tag cells, the layout cell, the title and the status zone of
// the bar, on another monitor's bar, and on client windows with and without
// the Mod4 bindings; Caps Lock, Num Lock and held buttons do not get in the
// way of a match.

#include "bar_util.h"
#include "commands_util.h"

#include <unistd.h>

#include <functional>
#include <optional>

namespace
{

class Buttons : public WithBarFont<SingleScreen>
{
  protected:
    static constexpr int workw = 1024;

    int middle()
    {
        return font->bh / 2;
    }
    Geometry bar()
    {
        return x.geometry(x.bars().at(0));
    }
    bool hidden(Window w)
    {
        Geometry g = x.geometry(w);
        return g.x + g.w + 2 * g.border <= 0;
    }
    // The client at the master position of the work area.
    std::optional<Window> master(std::initializer_list<Window> windows)
    {
        for (Window w : windows)
            if (Geometry g = x.geometry(w); g.x == 0 && g.y == font->bh && !hidden(w)) return w;
        return std::nullopt;
    }
    // Forgets earlier runs of a stand-in program, so that waitran sees the next one.
    void forgetruns(const std::string &name)
    {
        unlink(ranfile(name).c_str());
    }
};

TEST_F(Buttons, TagCellClicksViewToggleAndTag)
{
    Window w = x.open({.name = "tagged"});
    struct Case {
        const char *name;
        unsigned int button, modifiers;
        unsigned int viewed, marked; // tags of the view and tags with clients afterwards
        bool visible;
        // Pressed below the cell while button 2, held on the bar, keeps the
        // pointer grabbed for the bar: the press is reported to the bar.
        bool below = false;
    };
    const Case cases[] = {
        {"Button1 views the tag", Button1, 0, 0b100, 0b001, false},
        {"Button3 toggles the tag in the view", Button3, 0, 0b101, 0b001, true},
        {"Mod4+Button1 moves the client to the tag", Button1, Mod4Mask, 0b001, 0b100, false},
        {"Mod4+Button3 toggles the tag on the client", Button3, Mod4Mask, 0b001, 0b101, true},
        {"Button1 below the bar views nothing", Button1, 0, 0b001, 0b001, true, true},
        {"Mod4+Button1 below the bar tags nothing", Button1, Mod4Mask, 0b001, 0b001, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The client alone on tag 1, tag 1 viewed and the client focused.
        x.key(XK_0, Mod4Mask);
        x.key(XK_1, Mod4Mask | ShiftMask);
        x.key(XK_1, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.focus(), w);

        // The third cell stands for tag 3, mask 4.
        if (c.below) {
            x.pointer(font->tagcentre(0), middle());
            x.buttondown(Button2);
            x.click(font->tagcentre(2), 3 * font->bh, c.button, c.modifiers);
            x.buttonup(Button2);
        } else {
            x.click(font->tagcentre(2), middle(), c.button, c.modifiers);
        }
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        EXPECT_EQ(viewedtags(shot, bar()), c.viewed);
        EXPECT_EQ(markedtags(shot, bar()), c.marked);
        EXPECT_EQ(hidden(w), !c.visible);
    }
}

TEST_F(Buttons, ACellBoundaryBelongsToTheNextCell)
{
    struct Case {
        const char *name;
        int x;
        int tag; // index of the tag that the click views
    };
    const Case cases[] = {
        {"first pixel of the bar", 0, 0},
        {"last pixel of the first cell", font->tagedge(1) - 1, 0},
        {"right boundary of the first cell", font->tagedge(1), 1},
        {"right boundary of the third cell", font->tagedge(3), 3},
        {"last pixel of the last cell", font->tagedge(9) - 1, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        x.key(XK_5, Mod4Mask);
        x.click(c.x, middle());
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(viewedtags(x.screenshot(), bar()), 1u << c.tag);
    }
}

TEST_F(Buttons, LayoutCellCyclesForwardAndBackward)
{
    Window a = x.open({.name = "a"});
    Window b = x.open({.name = "b"});
    const int first = font->tagedge(9); // the first pixel after the tag cells
    const int last = first + font->cellwidth("[]=") - 1;
    struct Step {
        unsigned int button;
        int x;
        const char *symbol; // monocle shows the number of clients
    };
    const Step steps[] = {
        {Button1, first, "><>"}, {Button1, last, "[2]"},  {Button1, first, "[]="},
        {Button3, last, "[2]"},  {Button3, first, "><>"}, {Button3, last, "[]="},
    };
    const int masterw = static_cast<int>(static_cast<float>(workw) * 0.55f) - 2;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.button == Button1 ? "Button1" : "Button3") + " to " + s.symbol +
                     " at x " + std::to_string(s.x));
        x.click(s.x, middle(), s.button);
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        EXPECT_EQ(symbolshown(shot, bar(), {"[]=", "><>", "[2]", "[M]"}), s.symbol);
        EXPECT_EQ(viewedtags(shot, bar()), 1u) << "a tag cell took the click";
        std::string symbol = s.symbol;
        if (symbol == "[2]") {
            EXPECT_EQ(x.geometry(a).w, workw - 2);
            EXPECT_EQ(x.geometry(b).w, workw - 2);
        } else if (symbol == "[]=") {
            EXPECT_EQ(x.geometry(b).w, masterw);
            EXPECT_EQ(x.geometry(a).w, workw - masterw - 4);
        }
    }
}

TEST_F(Buttons, StatusZoneIsSizedByTheStatusText)
{
    Window a = x.open({.name = "a"});
    Window b = x.open({.name = "b"});
    ASSERT_EQ(master({a, b}), b);
    struct Case {
        const char *name;
        std::optional<std::string> status; // the root's WM_NAME, or none
        std::string stext;                 // what the zone is measured from
    };
    const Case cases[] = {
        {"a short status", "load 0.1", "load 0.1"},
        {"no status: the version stands in", std::nullopt, "zolt-quov-6.3"},
        {"a longer status", "wlan up | bat 97% | vol 40%", "wlan up | bat 97% | vol 40%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status)
            x.settext(x.root, "WM_NAME", "STRING", *c.status);
        else
            x.deleteprop(x.root, "WM_NAME");
        ASSERT_TRUE(x.barrier());
        const int boundary = workw - font->cellwidth(c.stext);
        ASSERT_GT(boundary, titlestart());

        // On the boundary: the title, where Button2 zooms.
        std::optional<Window> before = master({a, b});
        x.click(boundary, middle(), Button2);
        ASSERT_TRUE(x.barrier());
        std::optional<Window> after = master({a, b});
        ASSERT_TRUE(before && after);
        EXPECT_NE(*after, *before) << "Button2 at x " << boundary << " did not zoom";

        // One pixel to the right: the status zone, where Button2 starts a terminal.
        forgetruns("tirn");
        x.click(boundary + 1, middle(), Button2);
        ASSERT_TRUE(x.barrier());
        EXPECT_TRUE(waitran("tirn")) << "Button2 at x " << boundary + 1 << " started nothing";
        EXPECT_EQ(master({a, b}), after) << "the status zone zoomed";
    }

    // A status wider than the bar makes the whole title area its zone.
    x.settext(x.root, "WM_NAME", "STRING", std::string(300, 'W'));
    ASSERT_TRUE(x.barrier());
    forgetruns("tirn");
    std::optional<Window> before = master({a, b});
    x.click(titlestart(), middle(), Button2);
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(waitran("tirn"));
    EXPECT_EQ(master({a, b}), before);
}

TEST_F(Buttons, ClickOnAnUnfocusedClientFocusesRaisesAndReachesIt)
{
    // The pointer is there before the windows: moving it in would focus the
    // window it enters, and a focused window takes its clicks itself.
    x.pointer(120, 120);
    const WindowSpec dialog{.rect = {100, 100, 300, 200},
                            .name = "lower",
                            .type = {"_NET_WM_WINDOW_TYPE_DIALOG"},
                            .eventmask = StructureNotifyMask | ButtonPressMask};
    Window lower = x.open(dialog);
    WindowSpec upper = dialog;
    upper.rect = {200, 150, 300, 200};
    upper.name = "upper";
    Window top = x.open(upper);
    ASSERT_EQ(x.focus(), top);
    ASSERT_TRUE(x.above(top, lower));

    x.click(120, 120);
    auto press = x.waitfor(
        [&](const XEvent &e) { return e.type == ButtonPress && e.xbutton.window == lower; });
    ASSERT_TRUE(press.has_value()) << "the click was not passed on to the application";
    EXPECT_EQ(press->xbutton.button, static_cast<unsigned>(Button1));
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.focus(), lower);
    EXPECT_TRUE(x.above(lower, top)) << "the clicked floating client was not raised";
}

TEST_F(Buttons, Mod4ClicksOnClientsRunTheBindingAndAreNotPassedOn)
{
    const long mask = StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
    Window a = x.open({.name = "a", .eventmask = mask});
    Window b = x.open({.name = "b", .eventmask = mask});
    const int masterw = static_cast<int>(static_cast<float>(workw) * 0.55f) - 2;
    struct Case {
        const char *name;
        unsigned int button;
        int masterwidth; // of b, which tells whether a still tiles
    };
    const Case cases[] = {
        {"Mod4+Button2 makes it float", Button2, workw - 2},
        {"Mod4+Button2 again makes it tile", Button2, masterw},
        {"Mod4+Button1 moves it (without motion nothing moves)", Button1, masterw},
        {"Mod4+Button3 resizes it (without motion nothing changes)", Button3, masterw},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geometry gb = x.geometry(b);
        x.click(gb.x + 20, gb.y + 20);
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.focus(), b);
        Geometry ga = x.geometry(a);
        x.clearevents();

        x.click(ga.x + 20, ga.y + 20, c.button, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.focus(), a);
        EXPECT_EQ(x.geometry(b).w, c.masterwidth);
        EXPECT_EQ(x.geometry(a), ga);
        EXPECT_TRUE(x.received([&](const XEvent &e) {
                         return (e.type == ButtonPress || e.type == ButtonRelease) &&
                                e.xbutton.window == a;
                     }).empty())
            << "the application saw the click";
    }
}

TEST_F(Buttons, LocksAndHeldButtonsDoNotPreventAMatch)
{
    Window w = x.open({.name = "locked"});
    struct Case {
        const char *name;
        std::vector<KeySym> taps; // lock keys toggled before the clicks
        unsigned int locks;       // the lock state they give
    };
    const Case cases[] = {
        {"Caps Lock", {XK_Caps_Lock}, LockMask},
        {"Caps Lock and Num Lock", {XK_Num_Lock}, LockMask | Mod2Mask},
        {"Num Lock", {XK_Caps_Lock}, Mod2Mask},
        {"no lock", {XK_Num_Lock}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (KeySym k : c.taps) x.tap(k);
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.lockstate(), c.locks);

        x.click(font->tagcentre(3), middle());
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(viewedtags(x.screenshot(), bar()), 0b1000u) << "tag click";

        // Held Button1 on tag 3, Button3 pressed on tag 5: the state carries
        // Button1Mask and toggleview still matches.
        x.pointer(font->tagcentre(2), middle());
        x.buttondown(Button1);
        x.pointer(font->tagcentre(4), middle());
        x.buttondown(Button3);
        x.buttonup(Button3);
        x.buttonup(Button1);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(viewedtags(x.screenshot(), bar()), 0b10100u) << "click with a button held";

        x.key(XK_1, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        ASSERT_EQ(x.focus(), w);
        Geometry g = x.geometry(w);
        x.click(g.x + 30, g.y + 30, Button2, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        Screenshot shot = x.screenshot();
        EXPECT_EQ(square(shot, titlestart() + font->inset, font->inset, font->size),
                  (Square{selfg, selbg}))
            << "Mod4+Button2 did not make the client float";
        x.click(g.x + 30, g.y + 30, Button2, Mod4Mask);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(square(x.screenshot(), titlestart() + font->inset, font->inset, font->size),
                  (Square{selbg, selbg}))
            << "Mod4+Button2 did not make the client tile again";
    }
}

// Num Lock moves to another modifier bit in the same write that maps a new
// window: its grabs must be made with the bit now in force.
TEST_F(Buttons, GrabsOfAWindowMappedAsNumLockMovesTakeTheNewBit)
{
    KeyCode numlock = XKeysymToKeycode(x.dpy, XK_Num_Lock);
    ASSERT_NE(numlock, 0);
    XModifierKeymap *map = XGetModifierMapping(x.dpy);
    for (int i = 0; i < map->max_keypermod; ++i)
        ASSERT_EQ(map->modifiermap[Mod3MapIndex * map->max_keypermod + i], 0)
            << "Mod3 is taken already";
    map = XDeleteModifiermapEntry(map, numlock, Mod2MapIndex);
    map = XInsertModifiermapEntry(map, numlock, Mod3MapIndex);

    const long mask = StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
    Window w = x.create({.name = "mapped", .eventmask = mask});
    x.sync();
    x.hold();
    x.mapnowait(w);
    // Waits for its reply: the map leaves with it, in one write.
    int status = XSetModifierMapping(x.dpy, map);
    x.release();
    XFreeModifiermap(map);
    ASSERT_EQ(status, MappingSuccess);
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(x.focus(), w);

    x.tap(XK_Num_Lock);
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(commands::modifierstate(x) & (Mod2Mask | Mod3Mask),
              static_cast<unsigned int>(Mod3Mask))
        << "Num Lock did not lock Mod3";

    x.clearevents();
    Geometry g = x.geometry(w);
    x.click(g.x + 30, g.y + 30, Button2, Mod4Mask);
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(x.received([&](const XEvent &e) {
                     return (e.type == ButtonPress || e.type == ButtonRelease) &&
                            e.xbutton.window == w;
                 }).empty())
        << "the application saw Mod4+Button2";
    EXPECT_EQ(square(x.screenshot(), titlestart() + font->inset, font->inset, font->size),
              (Square{selfg, selbg}))
        << "Mod4+Button2 did not make the client float";
}

class ButtonsTwoMonitors : public WithBarFont<SideBySide>
{
};

// The layout zone of a bar is as wide as that bar's own symbol, whichever bar
// was painted last: monocle's "[10]" on the left, "[]=" on the right.
TEST_F(ButtonsTwoMonitors, LayoutZoneIsMeasuredFromTheClickedBarsOwnSymbol)
{
    x.pointer(400, 300);
    for (int i = 0; i < 10; ++i) x.open({.name = "left"});
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 2u);
    const Geometry left = x.geometry(bars[0]), right = x.geometry(bars[1]);
    const int cellx = font->tagedge(9), y = font->bh / 2;
    const int wide = font->cellwidth("[10]"), narrow = font->cellwidth("[]=");
    ASSERT_GT(wide, narrow);
    const std::vector<std::string> symbols{"[]=", "><>", "[10]", "[M]"};

    struct Case {
        const char *name;
        std::function<void()> paintlast; // leaves the other bar painted last
        Geometry clicked;
        int x;                         // in bar coordinates
        std::string leftnow, rightnow; // the symbols after a Button1 click there
    };
    const Case cases[] = {
        // The click moves the selection to the left monitor, which repaints
        // both bars, the right one last.
        {"last pixel of the wider cell", [] {}, left, cellx + wide - 1, "[]=", "[]="},
        {"first pixel after the narrower cell",
         [&] {
             XClearArea(x.dpy, bars[0], 0, 0, 0, 0, True);
             ASSERT_TRUE(x.barrier());
         },
         right, cellx + narrow, "[10]", "[]="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Monocle on the left (back from tile wraps to it), the right monitor selected.
        if (symbolshown(x.screenshot(), left, symbols) != "[10]")
            x.click(left.x + cellx, y, Button3);
        x.key(XK_period, Mod4Mask);
        ASSERT_TRUE(settle(x));
        Screenshot before = x.screenshot();
        ASSERT_EQ(symbolshown(before, left, symbols), "[10]");
        ASSERT_EQ(symbolshown(before, right, symbols), "[]=");
        ASSERT_GT(clockstart(before, right), 0) << "the right monitor is not selected";
        c.paintlast();

        x.click(c.clicked.x + c.x, c.clicked.y + y, Button1);
        ASSERT_TRUE(settle(x));
        Screenshot after = x.screenshot();
        EXPECT_EQ(symbolshown(after, left, symbols), c.leftnow);
        EXPECT_EQ(symbolshown(after, right, symbols), c.rightnow);
    }
}

TEST_F(ButtonsTwoMonitors, ClickOnAnotherMonitorsBarSelectsThatMonitorFirst)
{
    x.pointer(400, 300);
    Window a = x.open({.name = "left"});
    ASSERT_EQ(x.focus(), a);
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 2u);
    Geometry left = x.geometry(bars[0]), right = x.geometry(bars[1]);

    // Moving onto a bar selects nothing: the bar lies outside every work area.
    const int px = right.x + font->tagcentre(1), py = right.y + font->bh / 2;
    x.pointer(px, py);
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(x.focus(), a);

    x.click(px, py);
    ASSERT_TRUE(x.barrier());
    Screenshot shot = x.screenshot();
    EXPECT_EQ(viewedtags(shot, right), 0b10u) << "the click was not classified on its own bar";
    EXPECT_EQ(viewedtags(shot, left), 0b1u);
    EXPECT_GT(clockstart(shot, right), 0) << "the clicked monitor is not selected";
    EXPECT_EQ(clockstart(shot, left), -1);
    EXPECT_NE(x.focus(), a);
    EXPECT_TRUE(x.geometry(a).x >= 0) << "the left monitor's client was hidden";
}

} // namespace
