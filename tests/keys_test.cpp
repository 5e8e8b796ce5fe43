// Key bindings: every row of the key table fires in each Caps Lock and Num
// Lock state with the effect its command promises, Shift rows match the
// unshifted keysym, a held mouse button does not stop a binding, and the Num
// Lock modifier follows the modifier map.

#include "commands_util.h"

#include <X11/XKBlib.h>

#include <functional>
#include <map>

namespace
{

using namespace commands;

struct Binding {
    std::string name;
    unsigned int mods;
    KeySym sym;
};

// The key table as the manual lists it.
std::vector<Binding> bindings()
{
    std::vector<Binding> b = {
        {"Mod1+q", Mod1Mask, XK_q},
        {"Mod1+Return", Mod1Mask, XK_Return},
        {"Mod1+Shift+Return", Mod1Mask | ShiftMask, XK_Return},
        {"Mod4+b", Mod4Mask, XK_b},
        {"Mod4+j", Mod4Mask, XK_j},
        {"Mod4+k", Mod4Mask, XK_k},
        {"Mod4+i", Mod4Mask, XK_i},
        {"Mod4+d", Mod4Mask, XK_d},
        {"Mod4+h", Mod4Mask, XK_h},
        {"Mod4+l", Mod4Mask, XK_l},
        {"Mod4+Return", Mod4Mask, XK_Return},
        {"Mod4+Tab", Mod4Mask, XK_Tab},
        {"Mod4+c", Mod4Mask, XK_c},
        {"Mod4+Shift+a", Mod4Mask | ShiftMask, XK_a},
        {"Mod4+0", Mod4Mask, XK_0},
        {"Mod4+Shift+0", Mod4Mask | ShiftMask, XK_0},
        {"Mod4+comma", Mod4Mask, XK_comma},
        {"Mod4+period", Mod4Mask, XK_period},
        {"Mod4+Shift+comma", Mod4Mask | ShiftMask, XK_comma},
        {"Mod4+Shift+period", Mod4Mask | ShiftMask, XK_period},
    };
    const std::pair<const char *, unsigned int> tagrows[] = {
        {"Mod4+", Mod4Mask},
        {"Mod4+Control+", Mod4Mask | ControlMask},
        {"Mod4+Shift+", Mod4Mask | ShiftMask},
        {"Mod4+Control+Shift+", Mod4Mask | ControlMask | ShiftMask},
    };
    for (int n = 1; n <= 9; ++n)
        for (auto [prefix, mods] : tagrows)
            b.push_back({prefix + std::to_string(n), mods, static_cast<KeySym>(XK_1 + n - 1)});
    b.push_back({"Mod4+Shift+e", Mod4Mask | ShiftMask, XK_e});
    return b;
}

// The arguments a stand-in program was run with, from its run line.
std::string arguments(const std::string &run)
{
    auto space = run.find(' ');
    return space == std::string::npos ? "" : run.substr(space + 1);
}

class KeyTable : public SingleScreen, public ::testing::WithParamInterface<Locks>
{
  protected:
    // Presses a binding, remembers that it was pressed and runs the check of
    // what it must have done.
    void step(const std::string &name, KeySym sym, unsigned int mods,
              const std::function<void()> &check)
    {
        SCOPED_TRACE(name);
        pressed[{mods, sym}]++;
        ASSERT_TRUE(press(x, sym, mods));
        check();
    }
    std::map<std::pair<unsigned int, KeySym>, int> pressed;
};

TEST_P(KeyTable, EveryRowDoesItsCommand)
{
    const int bh = barheight(x);
    const int workh = 768 - bh;
    // Tile with mfact 0.55: the master column is 563 pixels wide.
    const Geometry master{0, bh, 561, workh - 2, 1};
    const Geometry stack{563, bh, 459, workh - 2, 1};

    // Tag 2 holds c2, tag 1 holds a and b (b the master); the previous tag
    // set is {2}.
    ASSERT_TRUE(press(x, XK_2, Mod4Mask));
    Window c2 = x.open(named("c2"));
    ASSERT_TRUE(press(x, XK_1, Mod4Mask));
    Window a = x.open(named("a"));
    Window b = x.open(named("b", {"WM_DELETE_WINDOW"}));
    shelter(x, {1023, 767, 1, 1});
    x.pointer(1023, 767);
    ASSERT_TRUE(setlocks(x, GetParam()));
    ASSERT_EQ(x.focus(), b);
    ASSERT_EQ(x.geometry(b), master);
    Window bar = x.bars().at(0);
    const std::vector<Window> abc = {a, b, c2};
    const std::vector<Window> ab = {a, b};
    auto focused = [&](Window w) {
        EXPECT_EQ(x.focus(), w);
        EXPECT_EQ(x.activewindow(), std::optional<Window>(w));
    };
    auto unchanged = [&] {
        focused(b);
        EXPECT_EQ(x.geometry(b), master);
        EXPECT_EQ(x.geometry(a), stack);
        EXPECT_EQ(x.clientlist(), (std::vector<Window>{c2, a, b}));
    };

    step("Mod1+q runs the launcher", XK_q, Mod1Mask, [&] { EXPECT_TRUE(waitran("pikra_run")); });
    step("Mod1+Return runs termite -e fish", XK_Return, Mod1Mask, [&] {
        ASSERT_TRUE(waitran("termite"));
        EXPECT_EQ(arguments(runs("termite").at(0)), "-e fish");
    });
    step("Mod1+Shift+Return runs tirn", XK_Return, Mod1Mask | ShiftMask,
         [&] { EXPECT_TRUE(waitran("tirn")); });
    step("Mod4+b hides the bar", XK_b, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(bar).y, -bh);
        EXPECT_EQ(x.geometry(b), (Geometry{0, 0, 561, 766, 1}));
    });
    step("Mod4+b shows it again", XK_b, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(bar).y, 0);
        EXPECT_EQ(x.geometry(b), master);
    });
    step("Mod4+j focuses the next client", XK_j, Mod4Mask, [&] { focused(a); });
    step("Mod4+k focuses the previous client", XK_k, Mod4Mask, [&] { focused(b); });
    step("Mod4+i makes two masters", XK_i, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(a), (Geometry{0, bh + workh / 2, 1022, workh - workh / 2 - 2, 1}));
    });
    step("Mod4+d makes one master", XK_d, Mod4Mask, [&] { EXPECT_EQ(x.geometry(a), stack); });
    step("Mod4+h narrows the master", XK_h, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(b), (Geometry{0, bh, 510, workh - 2, 1}));
    });
    step("Mod4+l widens it", XK_l, Mod4Mask, [&] { EXPECT_EQ(x.geometry(b), master); });
    step("Mod4+Return makes the second client the master", XK_Return, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(a), master);
        focused(a);
    });
    step("Mod4+Return swaps them back", XK_Return, Mod4Mask, [&] {
        EXPECT_EQ(x.geometry(b), master);
        focused(b);
    });
    step("Mod4+Tab views the previous tags", XK_Tab, Mod4Mask, [&] {
        EXPECT_EQ(shown(x, abc), (std::vector<Window>{c2}));
        focused(c2);
    });
    step("Mod4+Tab returns", XK_Tab, Mod4Mask, [&] {
        EXPECT_EQ(shown(x, abc), ab);
        focused(b);
    });
    step("Mod4+c asks the client to close", XK_c, Mod4Mask, [&] {
        EXPECT_EQ(x.protocolmessages(b, "WM_DELETE_WINDOW"), 1);
        EXPECT_EQ(x.clientlist().size(), 3u);
    });
    step("Mod4+Shift+a floats the client", XK_a, Mod4Mask | ShiftMask, [&] {
        EXPECT_EQ(x.geometry(b), master);
        EXPECT_EQ(x.geometry(a), (Geometry{0, bh, 1022, workh - 2, 1}));
        EXPECT_TRUE(x.above(b, a));
    });
    step("Mod4+Shift+a tiles it again", XK_a, Mod4Mask | ShiftMask, [&] { unchanged(); });
    step("Mod4+0 views all tags", XK_0, Mod4Mask, [&] {
        EXPECT_EQ(shown(x, abc), abc);
        focused(b);
    });
    step("Mod4+Shift+0 puts the client on all tags", XK_0, Mod4Mask | ShiftMask,
         [&] { EXPECT_EQ(shown(x, abc), abc); });
    step("Mod4+Tab back to tag 1", XK_Tab, Mod4Mask, [&] { EXPECT_EQ(shown(x, abc), ab); });
    step("Mod4+2 shows the client on tag 2 too", XK_2, Mod4Mask, [&] {
        EXPECT_EQ(shown(x, abc), (std::vector<Window>{b, c2}));
        focused(b);
    });
    step("Mod4+Shift+1 puts it back on tag 1 alone", XK_1, Mod4Mask | ShiftMask, [&] {
        EXPECT_EQ(shown(x, abc), (std::vector<Window>{c2}));
        focused(c2);
    });
    step("Mod4+1", XK_1, Mod4Mask, [&] {
        EXPECT_EQ(shown(x, abc), ab);
        unchanged();
    });
    // One monitor: nothing to focus or send to.
    step("Mod4+comma", XK_comma, Mod4Mask, unchanged);
    step("Mod4+period", XK_period, Mod4Mask, unchanged);
    step("Mod4+Shift+comma", XK_comma, Mod4Mask | ShiftMask, unchanged);
    step("Mod4+Shift+period", XK_period, Mod4Mask | ShiftMask, unchanged);

    // The tag rows, over nine clients t[n] on tag n alone; the walk starts
    // viewing tag 9 and, for each n with m the tag after it, ends viewing n.
    for (Window w : abc) ASSERT_TRUE(x.destroy(w));
    std::vector<Window> t(10, None);
    for (int n = 1; n <= 9; ++n) {
        ASSERT_TRUE(press(x, XK_1 + n - 1, Mod4Mask));
        std::string name = "t";
        name += std::to_string(n);
        t[n] = x.open(named(name));
    }
    const std::vector<Window> all(t.begin() + 1, t.end());
    auto expect = [&](std::initializer_list<int> on, int focus) {
        std::vector<Window> want;
        for (int n = 1; n <= 9; ++n)
            if (std::find(on.begin(), on.end(), n) != on.end()) want.push_back(t[n]);
        EXPECT_EQ(shown(x, all), want);
        focused(t[focus]);
    };
    for (int n = 1; n <= 9; ++n) {
        const int m = n % 9 + 1;
        const KeySym kn = XK_1 + n - 1, km = XK_1 + m - 1;
        const std::string sn = std::to_string(n), sm = std::to_string(m);
        step("Mod4+" + sn + " views tag " + sn, kn, Mod4Mask, [&] { expect({n}, n); });
        step("Mod4+Control+" + sm + " adds tag " + sm, km, Mod4Mask | ControlMask, [&] {
            expect({n, m}, n);
        });
        step("Mod4+Control+" + sn + " removes tag " + sn, kn, Mod4Mask | ControlMask,
             [&] { expect({m}, m); });
        step("Mod4+Control+Shift+" + sn + " adds tag " + sn + " to t" + sm, kn,
             Mod4Mask | ControlMask | ShiftMask, [&] { expect({m}, m); });
        step("Mod4+" + sn + " shows t" + sm + " on tag " + sn, kn, Mod4Mask, [&] {
            expect({n, m}, m);
        });
        step("Mod4+Shift+" + sm + " puts t" + sm + " back on tag " + sm, km, Mod4Mask | ShiftMask,
             [&] { expect({n}, n); });
    }

    {
        SCOPED_TRACE("Mod4+Shift+e quits");
        pressed[{Mod4Mask | ShiftMask, XK_e}]++;
        x.key(XK_e, Mod4Mask | ShiftMask);
        EXPECT_EQ(waitmanagerexit(), 0);
    }
    EXPECT_EQ(runs("pikra_run").size(), 1u);
    EXPECT_EQ(runs("termite").size(), 1u);
    EXPECT_EQ(runs("tirn").size(), 1u);
    ASSERT_EQ(bindings().size(), 57u);
    for (const Binding &k : bindings())
        EXPECT_GT(pressed[std::make_pair(k.mods, k.sym)], 0) << k.name << " was never pressed";
}

std::string lockname(const ::testing::TestParamInfo<Locks> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Locks, KeyTable, ::testing::ValuesIn(lockstates), lockname);

// The monitor rows need a second monitor to show what they do.
class MonitorKeys : public SideBySide, public ::testing::WithParamInterface<Locks>
{
};

TEST_P(MonitorKeys, FocusAndSendToTheOtherMonitor)
{
    ASSERT_TRUE(parkpointer(x, 700));
    Window l1 = x.open(named("l1"));
    Window l2 = x.open(named("l2"));
    ASSERT_TRUE(press(x, XK_period, Mod4Mask));
    Window r = x.open(named("r"));
    ASSERT_TRUE(press(x, XK_comma, Mod4Mask));
    ASSERT_EQ(x.focus(), l2);
    ASSERT_TRUE(setlocks(x, GetParam()));
    auto onright = [&](Window w) { return x.geometry(w).x >= right.x; };

    struct Row {
        const char *name;
        KeySym sym;
        unsigned int mods;
        Window focus;
    };
    const Row rows[] = {
        {"Mod4+period focuses the right monitor", XK_period, Mod4Mask, r},
        {"Mod4+comma focuses the left one", XK_comma, Mod4Mask, l2},
        {"Mod4+comma wraps to the right one", XK_comma, Mod4Mask, r},
        {"Mod4+period wraps to the left one", XK_period, Mod4Mask, l2},
        {"Mod4+Shift+period sends l2 right", XK_period, Mod4Mask | ShiftMask, l1},
        {"Mod4+Shift+comma sends l1 right, wrapping", XK_comma, Mod4Mask | ShiftMask, x.root},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(press(x, row.sym, row.mods));
        EXPECT_EQ(x.focus(), row.focus);
    }
    EXPECT_TRUE(onright(l1));
    EXPECT_TRUE(onright(l2));
    EXPECT_TRUE(onright(r));
    EXPECT_FALSE(x.activewindow().has_value());
}

INSTANTIATE_TEST_SUITE_P(Locks, MonitorKeys, ::testing::ValuesIn(lockstates), lockname);

class Keys : public SingleScreen
{
};

TEST_F(Keys, HeldMouseButtonDoesNotStopABinding)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    // Pressed over a window of the test that does not take presses, the
    // button reaches the manager on the root: a click on no region.
    shelter(x, {1000, 700, 20, 20});
    x.pointer(1010, 710);
    for (unsigned int button : {Button1, Button2, Button3}) {
        SCOPED_TRACE("button " + std::to_string(button));
        x.buttondown(button);
        ASSERT_TRUE(x.barrier());
        ASSERT_TRUE(press(x, XK_j, Mod4Mask));
        EXPECT_EQ(x.focus(), a);
        ASSERT_TRUE(press(x, XK_k, Mod4Mask));
        EXPECT_EQ(x.focus(), b);
        x.buttonup(button);
        ASSERT_TRUE(x.barrier());
    }
}

// Replaces the modifier map: the keycodes of each modifier, in modifier order.
bool setmodifiers(Connection &c, const std::vector<std::vector<KeyCode>> &mods)
{
    std::size_t most = 1;
    for (const auto &keys : mods) most = std::max(most, keys.size());
    XModifierKeymap *map = XNewModifiermap(static_cast<int>(most));
    std::fill(map->modifiermap, map->modifiermap + 8 * most, KeyCode{0});
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = 0; j < mods[i].size(); ++j)
            map->modifiermap[i * most + j] = mods[i][j];
    int result = XSetModifierMapping(c.dpy, map);
    XFreeModifiermap(map);
    return result == MappingSuccess && c.barrier();
}

// The modifier map as it is now.
std::vector<std::vector<KeyCode>> modifiers(Connection &c)
{
    std::vector<std::vector<KeyCode>> mods(8);
    XModifierKeymap *map = XGetModifierMapping(c.dpy);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < map->max_keypermod; ++j)
            if (KeyCode k = map->modifiermap[i * map->max_keypermod + j])
                mods[static_cast<std::size_t>(i)].push_back(k);
    XFreeModifiermap(map);
    return mods;
}

// Gives a spare keycode a keysym: a change of the keyboard mapping, which
// makes the manager grab its keys again.
bool changekeyboard(Connection &c, KeyCode code, KeySym sym)
{
    XChangeKeyboardMapping(c.dpy, code, 1, &sym, 1);
    return c.barrier();
}

// Keycodes that produce nothing on the current keyboard, highest first.
std::vector<KeyCode> sparekeycodes(Connection &c, std::size_t count)
{
    std::vector<KeyCode> found;
    int min, max;
    XDisplayKeycodes(c.dpy, &min, &max);
    for (int code = max; code >= min && found.size() < count; --code)
        if (XkbKeycodeToKeysym(c.dpy, static_cast<KeyCode>(code), 0, 0) == NoSymbol)
            found.push_back(static_cast<KeyCode>(code));
    return found;
}

constexpr int mod2index = 4, mod3index = 5, mod4index = 6, mod5index = 7;

// Num Lock moved to another modifier: the bindings work with Num Lock on
// there. (The server reports a change of the Num Lock key's modifier as a
// keyboard change too, which renews the grabs.)
TEST_F(Keys, NumLockMovedToAnotherModifier)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    const KeyCode numlock = XKeysymToKeycode(x.dpy, XK_Num_Lock);
    ASSERT_NE(numlock, 0);
    std::vector<std::vector<KeyCode>> mods = modifiers(x);
    ASSERT_EQ(mods[mod2index], std::vector<KeyCode>{numlock}) << "Num Lock is not on Mod2";
    ASSERT_TRUE(mods[mod3index].empty());

    mods[mod2index].clear();
    mods[mod3index] = {numlock};
    ASSERT_TRUE(setmodifiers(x, mods));
    x.tap(XK_Num_Lock);
    ASSERT_TRUE(x.barrier());
    ASSERT_EQ(modifierstate(x) & (Mod2Mask | Mod3Mask), Mod3Mask);
    ASSERT_TRUE(press(x, XK_j, Mod4Mask));
    EXPECT_EQ(x.focus(), a);
    x.tap(XK_Caps_Lock);
    ASSERT_TRUE(press(x, XK_k, Mod4Mask));
    EXPECT_EQ(x.focus(), b);
}

// Without a Num Lock key, XKeysymToKeycode gives 0, which every free slot of
// the modifier map holds: the last modifier with a free slot counts as Num
// Lock. That makes a change of the modifier map alone move the lock bit,
// which shows when the manager takes it up: not for a modifier change
// (no new grabs), at the next button grabs (the next focus change) for the
// matching, and at a keyboard change for the grabs.
TEST_F(Keys, ModifierChangesReachTheLockBitOnlyAtTheNextGrab)
{
    Window a = x.open(named("a"));
    Window b = x.open(named("b"));
    const KeyCode numlock = XKeysymToKeycode(x.dpy, XK_Num_Lock);
    std::vector<KeyCode> spare = sparekeycodes(x, 3);
    ASSERT_NE(numlock, 0);
    ASSERT_EQ(spare.size(), 3u);
    std::vector<std::vector<KeyCode>> mods = modifiers(x);
    XModifierKeymap *map = XGetModifierMapping(x.dpy);
    const std::size_t slots = static_cast<std::size_t>(map->max_keypermod);
    XFreeModifiermap(map);
    ASSERT_EQ(mods[mod4index].size(), slots) << "Mod4 has a free slot on this server";
    ASSERT_EQ(mods[mod5index].size(), slots - 2) << "Mod5 has not two free slots";
    ASSERT_TRUE(mods[mod3index].empty());

    struct Step {
        const char *name;
        unsigned int mods;
        KeySym sym;
        Window focus;
    };
    auto walk = [&](const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            SCOPED_TRACE(s.name);
            ASSERT_TRUE(press(x, s.sym, s.mods));
            EXPECT_EQ(x.focus(), s.focus);
        }
    };

    walk({{"Mod5 is a modifier of its own", Mod4Mask | Mod5Mask, XK_j, b}});
    // No key makes Num Lock now: Mod5, the last modifier with a free slot,
    // is taken for it.
    ASSERT_TRUE(changekeyboard(x, numlock, XK_F33));
    walk({{"Mod5 counts as the lock", Mod4Mask | Mod5Mask, XK_j, a}});
    x.tap(XK_Caps_Lock);
    walk({{"and Caps Lock on", Mod4Mask | Mod5Mask, XK_k, b},
          {"Mod4+j with Caps Lock", Mod4Mask, XK_j, a}});
    x.tap(XK_Caps_Lock);

    // Mod5 full: Mod3 is now the last modifier with a free slot.
    mods[mod5index].push_back(spare[1]);
    mods[mod5index].push_back(spare[2]);
    ASSERT_TRUE(setmodifiers(x, mods));
    walk({{"grabs and matching still take Mod5 for the lock", Mod4Mask | Mod5Mask, XK_k, b},
          {"the focus change took up Mod3", Mod4Mask | Mod5Mask, XK_j, b}});
    ASSERT_TRUE(changekeyboard(x, spare[0], XK_F35));
    walk({{"new grabs: Mod5 is not grabbed", Mod4Mask | Mod5Mask, XK_j, b},
          {"plain Mod4+j", Mod4Mask, XK_j, a}});
}

} // namespace
