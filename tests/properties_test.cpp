// Client properties and requests: titles as the bar shows them, size hints,
// WM_HINTS urgency and input, window type, fullscreen state and messages,
// _NET_ACTIVE_WINDOW, ConfigureRequests, WM_TRANSIENT_FOR changes and deleted
// properties.

#include "manage_util.h"

#include <functional>

namespace
{

constexpr Rect screen1024{0, 0, 1024, 768};
// The border is 0 here, while a tiled or floating client has 1, so comparing against this value
// also checks that fullscreen takes the border away.
constexpr Geometry wholescreen{0, 0, 1024, 768, 0};

// Fixture for the single-monitor tests, which run on a 1024 x 768 screen. A typical test opens a
// client, changes a property or sends a request, waits on the barrier and compares geometry, focus
// or bar pixels. The barrier has to come before the comparison, or the test could look before the
// manager has acted.
class Props : public OnScreen
{
  protected:
    void SetUp() override
    {
        OnScreen::SetUp();
        // 1024 * 0.55 is 563.2 and the cast drops the fraction, so the master column is 563 pixels
        // wide and leaves 461 for the stack column, borders included.
        masterw = static_cast<int>(1024 * 0.55f);
    }

    // The left part of the bar, where the selected client's title is drawn
    // (the clock at the right edge changes by itself).
    std::vector<unsigned long> titlepixels()
    {
        // Stops at 600 of the 1024 columns, well short of the clock, so two readings taken at
        // different times can be compared for equality.
        return barpixels(x, 0, 600);
    }

    // The bar while a client made by `prepare` is the only, selected one.
    std::vector<unsigned long> titleof(const std::function<void(Window)> &prepare)
    {
        // The window is created unmapped so that `prepare` can set its properties before the
        // manager takes it. It is destroyed before returning, which leaves the next call's client
        // alone again. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        Window w = x.create();
        prepare(w);
        EXPECT_TRUE(x.map(w));
        std::vector<unsigned long> px = titlepixels();
        EXPECT_TRUE(x.destroy(w));
        return px;
    }

    bool fullscreenmessage(Window w, long action, const char *first, const char *second = nullptr)
    {
        // Follows the _NET_WM_STATE message layout: the action (0 removes, 1 adds, 2 toggles), up
        // to two state atoms, then 1 for a request from an ordinary application. A null name is
        // sent as atom 0, which lets a case fill just one of the two slots.
        x.sendmessage(
            w, "_NET_WM_STATE",
            {action, first ? long(x.atom(first)) : 0L, second ? long(x.atom(second)) : 0L, 1, 0});
        return x.barrier();
    }

    // Outer width of the master column, and so also the x at which the stack column starts.
    int masterw = 0;
};

// Takes the size of the tile with borders and returns the geometry the server reports, whose width
// and height exclude them. A stack tile 461 wide gives a client 459 wide with a border of 1.
Geometry tiled(int x, int y, int outerw, int outerh)
{
    return {x, y, outerw - 2, outerh - 2, 1};
}

// Wholly outside the 1024 x 768 screen.
bool offscreen(const Geometry &g)
{
    // Counts both borders, because x and y name the outer corner. A window 300 wide with border 1
    // is out on the left from x -302 on, and a borderless fullscreen one from x -1024 on. On the
    // right, x 1024 is already outside, since the last column is 1023.
    return g.x + g.w + 2 * g.border <= 0 || g.y + g.h + 2 * g.border <= 0 || g.x >= 1024 ||
           g.y >= 768;
}

// Builds a `prepare` step for titleof. A null name leaves that property unset, whereas an empty
// string is still written, and the title cases need both.
std::function<void(Window)> named(Connection &x, const char *wmname, const char *netname = nullptr,
                                  const char *nettype = "UTF8_STRING")
{
    // The connection is captured by reference and the names as bare pointers, so both must outlive
    // the returned function. String literals and the fixture's connection do.
    return [&x, wmname, netname, nettype](Window w) {
        if (wmname) x.settext(w, "WM_NAME", "STRING", wmname);
        if (netname) x.settext(w, "_NET_WM_NAME", nettype, netname);
    };
}

TEST_F(Props, TitlesAsTheBarShowsThem)
{
    // Titles are compared as pictures of the bar, with these two as the references. The second is
    // a client really named "broken", which looks the same as the text shown when no usable title
    // is found.
    std::vector<unsigned long> alpha = titleof(named(x, "alpha"));
    std::vector<unsigned long> broken = titleof(named(x, "broken"));
    // Guards the rest of the test: if the bar drew no titles, all the pictures would be equal and
    // the cases below would pass without proving anything.
    ASSERT_NE(alpha, titleof(named(x, "beta"))) << "the bar does not show the title";

    struct Case {
        const char *name;
        std::function<void(Window)> prepare;
        // Refers to one of the two pictures above instead of copying it; both live until the test
        // ends.
        const std::vector<unsigned long> &looks;
    };
    // In the unconvertible case WM_NAME holds a perfectly good "alpha", yet "broken" is expected.
    // Only an absent or empty _NET_WM_NAME lets WM_NAME through.
    const Case cases[] = {
        {"_NET_WM_NAME before WM_NAME", named(x, "beta", "alpha"), alpha},
        {"an empty _NET_WM_NAME leaves WM_NAME", named(x, "alpha", ""), alpha},
        {"an unconvertible _NET_WM_NAME is broken, WM_NAME unused",
         named(x, "alpha", "alpha", "ZQ_NO_SUCH_ENCODING"), broken},
        {"no title at all", named(x, nullptr), broken},
        {"an empty WM_NAME", named(x, ""), broken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titleof(c.prepare), c.looks);
    }

    // A new title of the selected client is drawn at once.
    Window w = x.open();
    // The window was opened without a title, so the picture can match only if the property change
    // itself makes the bar redraw.
    x.settext(w, "WM_NAME", "STRING", "alpha");
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(titlepixels(), alpha);
}

TEST_F(Props, WindowTypeAndSizeHintsDecideFloating)
{
    Rect r{100, 120, 300, 200};
    struct Case {
        const char *name;
        std::vector<std::string> type;
        std::optional<SizeHints> hints;
        bool floats;
    };
    // Of several window types just the first one counts, so a dialog listed second is tiled. A
    // client is fixed in size when its minimum equals its maximum in both directions, and a
    // maximum of 0 means no maximum, which is why 300 x 0 does not qualify.
    const Case cases[] = {
        {"plain window", {}, std::nullopt, false},
        {"dialog", {"_NET_WM_WINDOW_TYPE_DIALOG"}, std::nullopt, true},
        {"dialog as the second type",
         {"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"},
         std::nullopt,
         false},
        {"fixed size", {}, Hints().withmin(300, 200).withmax(300, 200), true},
        {"maximum height 0 is not fixed", {}, Hints().withmin(300, 0).withmax(300, 0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec desc = at(r);
        desc.type = c.type;
        desc.normalhints = c.hints;
        Window w = x.open(desc);
        Geometry g = x.geometry(w);
        if (c.floats) {
            EXPECT_EQ(g, floating(r));
        } else {
            // Only the corner is checked, because the case with a maximum width of 300 need not
            // fill its tile. The corner is proof enough: the window asked for 100, 120.
            EXPECT_EQ(g.x, 0);
            EXPECT_EQ(g.y, bh);
        }
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Props, MissingBaseOrMinimumIsTakenFromTheOther)
{
    // Minimum only: the increments count from it.
    WindowSpec minonly;
    // The tile leaves 1022 pixels of width. Counted from the minimum, (1022 - 105) / 10 is 91
    // whole steps, so the width is 105 + 910 = 1015. Counting from 0 would give 1020 and fail the
    // test.
    minonly.normalhints = Hints().withmin(105, 55).withinc(10, 10);
    Window a = x.open(minonly);
    EXPECT_EQ(x.geometry(a),
              (Geometry{0, bh, 105 + (1022 - 105) / 10 * 10, 55 + (work.h - 2 - 55) / 10 * 10, 1}));
    ASSERT_TRUE(x.destroy(a));

    // Base only: nothing smaller than it.
    WindowSpec baseonly = classed({100, 100, 50, 30}, "gimp", "Gimp");
    // The client asks for 50 x 30, and with no minimum set the base takes its place, raising the
    // size to 105 x 55. The class makes it float, so no tile size hides the effect.
    baseonly.normalhints = Hints().withbase(105, 55);
    Window b = x.open(baseonly);
    EXPECT_EQ(x.geometry(b), (Geometry{100, 100, 105, 55, 1}));
}

TEST_F(Props, SizeHintsAreReadAgainAtTheNextResize)
{
    Window a = x.open();
    ASSERT_EQ(x.geometry(a), filling(work));
    // Changing the hints alone must not resize the client. They are merely noted as stale and take
    // effect when the manager next computes a size.
    x.setsizehints(a, Hints().withinc(100, 100));
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(a), filling(work)) << "not before the next resize";

    // With steps of 100 the 1022 available pixels shrink to 1000, and the height is rounded down
    // in the same way.
    Geometry stepped{0, bh, 1000, (work.h - 2) / 100 * 100, 1};
    // A floating client takes no tile, but its arrival arranges the monitor again. That resizes a
    // within an unchanged tile and so brings in the new hints.
    Window g = x.open(classed({600, 300, 200, 150}, "gimp", "Gimp"));
    EXPECT_EQ(x.geometry(a), stepped);

    // Deleting the hints is not a change: the ones read stay in force.
    x.deleteprop(a, "WM_NORMAL_HINTS");
    // Destroying the floating client forces another arrangement. Had the deletion dropped the
    // hints, a would grow back to 1022 here.
    ASSERT_TRUE(x.destroy(g));
    EXPECT_EQ(x.geometry(a), stepped);
}

TEST_F(Props, UrgencyIsClearedForTheSelectedClient)
{
    WmHints urgent;
    urgent.input = true;
    urgent.urgent = true;
    WmHints calm;
    calm.input = true;

    WindowSpec desc;
    desc.wmhints = calm;
    // The client opened last is the selected one, so b is selected and a is not. Both carry
    // WM_HINTS from the start, which gives the manager a property to clear the flag in.
    Window a = x.open(desc), b = x.open(desc);

    // The selected client cannot be urgent: the flag is taken away again.
    x.setwmhints(b, urgent);
    ASSERT_TRUE(x.barrier());
    EXPECT_FALSE(urgencyflag(x, b));

    // Another client keeps it until it is focused.
    x.setwmhints(a, urgent);
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(urgencyflag(x, a));
    // Moves the selection from b to a, and gaining the focus is what clears a's flag.
    ASSERT_TRUE(press(XK_j));
    EXPECT_EQ(x.focus(), a);
    EXPECT_FALSE(urgencyflag(x, a));
}

TEST_F(Props, ClientRefusingInputIsSelectedButNotGivenTheFocus)
{
    Window a = x.open();
    ASSERT_EQ(x.focus(), a);
    WindowSpec desc;
    WmHints noinput;
    noinput.input = false;
    desc.wmhints = noinput;
    // Refusing input while offering WM_TAKE_FOCUS asks the manager to send a message and leave the
    // focus to the client. This window never answers, so the focus must stay where it was.
    desc.protocols = {"WM_TAKE_FOCUS"};
    Window b = x.open(desc);

    EXPECT_EQ(x.focus(), a);
    EXPECT_EQ(x.activewindow(), a);
    // At least one, not exactly one: the manager may offer the focus more than once while it takes
    // the window.
    EXPECT_GE(x.protocolmessages(b, "WM_TAKE_FOCUS"), 1);
    Geometry ga = x.geometry(a), gb = x.geometry(b);
    Screenshot shot = x.screenshot();
    // Selection and input focus differ here, and the border colour follows the selection. Since x
    // names the outer corner, the pixel at gb.x lies in the one-pixel left border, and half the
    // height keeps it away from the corners.
    EXPECT_EQ(shot.pixel(gb.x, gb.y + gb.h / 2), 0xff0000u) << "selected border";
    EXPECT_EQ(shot.pixel(ga.x, ga.y + ga.h / 2), 0x444444u) << "normal border";
}

TEST_F(Props, FullscreenStateAtMapUsesTheFirstAtomOnly)
{
    WindowSpec first;
    // The property is set before the map, so no message is involved: the manager must find the
    // state when it takes the window.
    first.state = {"_NET_WM_STATE_FULLSCREEN"};
    Window f = x.open(first);
    EXPECT_EQ(x.geometry(f), wholescreen);
    EXPECT_EQ(x.atomnames(f, "_NET_WM_STATE"),
              (std::vector<std::string>{"_NET_WM_STATE_FULLSCREEN"}));
    EXPECT_TRUE(x.above(f, x.bars().front()));
    ASSERT_TRUE(x.destroy(f));

    WindowSpec second;
    // Fullscreen is present but second, and the window is tiled as if it had not been named.
    second.state = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN"};
    Window s = x.open(second);
    EXPECT_EQ(x.geometry(s), filling(work));
}

TEST_F(Props, FullscreenPropertyIsOnlyReadWithTheWindowType)
{
    Window w = x.open();
    // Writes the property directly, which is not the way to ask for fullscreen once mapped; that
    // takes a client message. The manager therefore leaves the window tiled.
    x.setatoms(w, "_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"});
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(w), filling(work));

    // Even the plain type is enough: a change of this property makes the manager read type and
    // state together, and it then finds the state written earlier.
    x.setatoms(w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(w), wholescreen);
}

TEST_F(Props, FullscreenMessages)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    struct Case {
        const char *name;
        bool before;
        long action;
        const char *first, *second;
        bool after;
    };
    // Either atom slot may name fullscreen. While fullscreen, any action other than add leaves it,
    // so the meaningless action 7 acts like remove. In the "named second" case the property ends
    // up holding fullscreen alone, since the other state is not recorded.
    const Case cases[] = {
        {"add", false, 1, fs, nullptr, true},
        {"add, named second", false, 1, "_NET_WM_STATE_ABOVE", fs, true},
        {"toggle", false, 2, fs, nullptr, true},
        {"remove", false, 0, fs, nullptr, false},
        {"add other states only", false, 1, "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_VERT",
         false},
        {"remove while fullscreen", true, 0, fs, nullptr, false},
        {"toggle while fullscreen", true, 2, nullptr, fs, false},
        {"unknown action while fullscreen", true, 7, fs, nullptr, false},
        {"add while fullscreen", true, 1, fs, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open();
        if (c.before) {
            ASSERT_TRUE(fullscreenmessage(w, 1, fs));
            ASSERT_EQ(x.geometry(w), wholescreen);
        }
        ASSERT_TRUE(fullscreenmessage(w, c.action, c.first, c.second));
        // Read once after the message, so that its existence and its contents are judged from the
        // same answer.
        Property state = x.prop(w, "_NET_WM_STATE");
        if (c.after) {
            EXPECT_EQ(x.geometry(w), wholescreen);
            EXPECT_EQ(x.atomnames(w, "_NET_WM_STATE"), (std::vector<std::string>{fs}));
        } else {
            EXPECT_EQ(x.geometry(w), filling(work));
            // Left: the property stays, empty; never entered: none.
            EXPECT_EQ(state.exists, c.before);
            EXPECT_TRUE(state.items.empty());
        }
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Props, LeavingFullscreenRestoresTheClient)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    Rect r{100, 100, 300, 200};
    Window g = x.open(classed(r, "gimp", "Gimp"));
    // Asking twice must not overwrite what is restored.
    ASSERT_TRUE(fullscreenmessage(g, 1, fs));
    ASSERT_TRUE(fullscreenmessage(g, 1, fs));
    EXPECT_EQ(x.geometry(g), wholescreen);
    EXPECT_TRUE(x.above(g, x.bars().front()));
    ASSERT_TRUE(fullscreenmessage(g, 0, fs));
    EXPECT_EQ(x.geometry(g), floating(r));

    // A new tiled client arranges the monitor. If leaving fullscreen had lost g's floating state,
    // g would be pulled into a tile now.
    Window t = x.open();
    EXPECT_EQ(x.geometry(g), floating(r)) << "still floating";
    ASSERT_TRUE(fullscreenmessage(t, 2, fs));
    EXPECT_EQ(x.geometry(t), wholescreen);
    ASSERT_TRUE(fullscreenmessage(t, 2, fs));
    EXPECT_EQ(x.geometry(t), filling(work));
    // The newest client takes the master column at x 0 and pushes t to the stack column at x 563.
    // A t that had become floating would have stayed where it was.
    Window u = x.open();
    EXPECT_EQ(x.geometry(u).x, 0);
    EXPECT_EQ(x.geometry(t).x, masterw) << "still tiled";
}

// Whatever changes the arrangement while a client is fullscreen, leaving
// fullscreen puts it back into the tiling.
TEST_F(Props, LeavingFullscreenArrangesAgain)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    Window a = x.open(), b = x.open();
    // b was opened last and is the master, so this is a's place in the stack column, saved to
    // compare with at the end.
    Geometry stack = x.geometry(a);
    ASSERT_TRUE(fullscreenmessage(b, 1, fs));
    // Leaving the tag and coming back arranges it while b is fullscreen. b takes no tile then, and
    // a gets the whole work area.
    ASSERT_TRUE(press(XK_2));
    ASSERT_TRUE(press(XK_1));
    ASSERT_EQ(x.geometry(a), filling(work)) << "alone in the tiling while b is fullscreen";
    // Restoring only b's old geometry would leave a spread over the whole work area beneath it.
    // Both expectations hold only if the monitor is arranged again as well.
    ASSERT_TRUE(fullscreenmessage(b, 0, fs));
    EXPECT_EQ(x.geometry(b), tiled(0, bh, masterw, work.h));
    EXPECT_EQ(x.geometry(a), stack);
}

TEST_F(Props, FullscreenOnAHiddenTagWaitsForTheTag)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    Window t = x.open({.wmclass = {{"t", "Firefox"}}}); // tag 9
    Window bar = x.bars().front();
    ASSERT_TRUE(offscreen(x.geometry(t)));
    ASSERT_TRUE(fullscreenmessage(t, 1, fs));
    // The state is recorded at once although the window stays hidden, so the client sees its
    // request granted. Only the geometry waits for the tag.
    EXPECT_EQ(x.atomnames(t, "_NET_WM_STATE"), (std::vector<std::string>{fs}));
    EXPECT_TRUE(offscreen(x.geometry(t))) << "shown on a tag that is not viewed";

    ASSERT_TRUE(press(XK_9));
    EXPECT_EQ(x.geometry(t), wholescreen);
    EXPECT_TRUE(x.above(t, bar));
    // Hiding has to work for a fullscreen window too, which needs a shift of at least its full
    // 1024 pixels to the left to be out of sight.
    ASSERT_TRUE(press(XK_1));
    EXPECT_TRUE(offscreen(x.geometry(t)));
}

// A fullscreen client is told where it is and stays so; what it asked for
// is not what leaving fullscreen returns to.
TEST_F(Props, ConfigureRequestsWhileFullscreen)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    Rect r{100, 100, 300, 200};
    struct Case {
        const char *name;
        unsigned int mask;
        Rect asked;
        int border;
    };
    const Case cases[] = {
        {"a smaller size", CWWidth | CWHeight, {0, 0, 640, 480}, 0},
        {"the screen's size, as players do", CWX | CWY | CWWidth | CWHeight, {0, 0, 1024, 768}, 0},
        {"a move", CWX | CWY, {40, 50, 0, 0}, 0},
        {"a border", CWBorderWidth, {}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(classed(r, "gimp", "Gimp"));
        ASSERT_TRUE(fullscreenmessage(w, 1, fs));
        // Going fullscreen may itself have produced notifications. Dropping them makes the count
        // below cover the request alone.
        x.clearevents();
        XWindowChanges wc{};
        // Fields whose bit is missing from the mask are ignored by the request, so the zeros left
        // in a case have no effect.
        wc.x = c.asked.x, wc.y = c.asked.y, wc.width = c.asked.w, wc.height = c.asked.h;
        wc.border_width = c.border;
        configurewindow(x, w, c.mask, wc);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(w), wholescreen);
        std::vector<XConfigureEvent> told = x.configurenotifies(w);
        // The window does not change, so the server reports nothing by itself. The client learns
        // the outcome from one notification sent by the manager, which must carry the real
        // geometry and not the one asked for.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(
            (Geometry{told[0].x, told[0].y, told[0].width, told[0].height, told[0].border_width}),
            wholescreen);
        EXPECT_EQ(x.atomnames(w, "_NET_WM_STATE"), (std::vector<std::string>{fs}));
        ASSERT_TRUE(fullscreenmessage(w, 0, fs));
        EXPECT_EQ(x.geometry(w), floating(r));
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Props, OwnBorderWidthSurvivesAFullscreenRoundTrip)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    WindowSpec desc = at({100, 100, 300, 200});
    // Three widths are in play: 7 is the client's own, 1 the manager's and 0 that of fullscreen.
    // Neither of the last two may replace the remembered 7, which comes back when the unmap
    // releases the window.
    desc.border = 7;
    Window w = x.open(desc);
    ASSERT_EQ(x.geometry(w).border, 1);
    ASSERT_TRUE(fullscreenmessage(w, 1, fs));
    ASSERT_TRUE(fullscreenmessage(w, 0, fs));
    EXPECT_EQ(x.geometry(w).border, 1);
    ASSERT_TRUE(x.unmap(w));
    EXPECT_EQ(x.geometry(w).border, 7) << "its own border width is given back at release";
}

TEST_F(Props, ActiveWindowRequestOnlyMarksUrgent)
{
    WindowSpec desc;
    WmHints calm;
    calm.input = true;
    desc.wmhints = calm;
    // `bare` has no WM_HINTS at all, while a and b have them without the urgency flag. b is opened
    // last and is the selected client.
    Window bare = x.open(), a = x.open(desc), b = x.open(desc);
    Geometry ga = x.geometry(a);
    std::vector<Window> order = x.stacking();

    x.sendmessage(a, "_NET_ACTIVE_WINDOW", {1, CurrentTime, 0, 0, 0});
    x.sendmessage(b, "_NET_ACTIVE_WINDOW", {1, CurrentTime, 0, 0, 0});
    x.sendmessage(bare, "_NET_ACTIVE_WINDOW", {1, CurrentTime, 0, 0, 0});
    ASSERT_TRUE(x.barrier());
    EXPECT_TRUE(urgencyflag(x, a));
    EXPECT_FALSE(urgencyflag(x, b)) << "the selected client";
    EXPECT_FALSE(x.prop(bare, "WM_HINTS").exists) << "nothing to mark";
    EXPECT_EQ(x.focus(), b);
    EXPECT_EQ(x.activewindow(), b);
    EXPECT_EQ(x.geometry(a), ga);
    EXPECT_EQ(x.stacking(), order);

    // Focused, the urgency goes, and nothing is written where nothing was.
    ASSERT_TRUE(press(XK_j));
    EXPECT_EQ(x.focus(), a);
    EXPECT_FALSE(urgencyflag(x, a));
    ASSERT_TRUE(press(XK_j));
    EXPECT_EQ(x.focus(), bare);
    EXPECT_FALSE(x.prop(bare, "WM_HINTS").exists);
}

TEST_F(Props, FloatingClientConfigureRequests)
{
    Rect r{100, 100, 300, 200};
    struct Case {
        const char *name;
        unsigned int mask;
        XWindowChanges changes;
        Geometry result;
        bool told; // a synthetic ConfigureNotify follows
    };
    auto changes = [](int x, int y, int w, int h, int bw) {
        XWindowChanges wc{};
        wc.x = x, wc.y = y, wc.width = w, wc.height = h, wc.border_width = bw;
        return wc;
    };
    // A resize is reported by the server itself, so only a pure move needs the manager's own
    // notification. A request reaching past the screen is centred, borders included: 100 + 1000
    // exceeds 1024, so x becomes (1024 - 1002) / 2 = 11. Likewise 600 + 500 exceeds 768, and y
    // becomes (768 - 502) / 2 = 133. A mask with the border width in it is answered for that
    // alone, so the move to 300 is dropped.
    const Case cases[] = {
        {"move", CWX | CWY, changes(40, 60, 0, 0, 0), {40, 60, 300, 200, 1}, true},
        {"resize", CWWidth | CWHeight, changes(0, 0, 400, 250, 0), {100, 100, 400, 250, 1}, false},
        {"too wide is centred",
         CWX | CWWidth,
         changes(100, 0, 1000, 0, 0),
         {11, 100, 1000, 200, 1},
         false},
        {"too tall is centred",
         CWY | CWHeight,
         changes(0, 600, 0, 500, 0),
         {100, 133, 300, 500, 1},
         false},
        {"border width only, even with a move",
         CWBorderWidth | CWX,
         changes(300, 0, 0, 0, 5),
         {100, 100, 300, 200, 1},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(classed(r, "gimp", "Gimp"));
        x.clearevents();
        configurewindow(x, w, c.mask, c.changes);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(w), c.result);
        std::vector<XConfigureEvent> told = x.configurenotifies(w);
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        // The size check above does not stop the test, so an empty list has to be ruled out before
        // back() is used.
        if (c.told && !told.empty()) {
            EXPECT_EQ(told.back().x, c.result.x);
            EXPECT_EQ(told.back().y, c.result.y);
        }
        ASSERT_TRUE(x.destroy(w));
    }
}

// A hidden client's request changes where it will be, not what is shown.
TEST_F(Props, HiddenFloatingClientRequestWaitsForItsTag)
{
    Rect r{100, 100, 300, 200};
    struct Case {
        const char *name;
        unsigned int mask;
        Rect asked;
        Geometry shown;
    };
    // The resize case keeps 100, 100: the off-screen position at which a hidden window is parked
    // must not be mistaken for its place.
    const Case cases[] = {
        {"move", CWX | CWY, {40, 60, 0, 0}, {40, 60, 300, 200, 1}},
        {"resize", CWWidth | CWHeight, {0, 0, 120, 80}, {100, 100, 120, 80, 1}},
        {"move and resize",
         CWX | CWY | CWWidth | CWHeight,
         {40, 60, 500, 300},
         {40, 60, 500, 300, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(classed(r, "gimp", "Gimp"));
        // Viewing tag 2 hides the client, which belongs to tag 1. The request then arrives while
        // it is off the screen.
        ASSERT_TRUE(press(XK_2));
        XWindowChanges wc{};
        wc.x = c.asked.x, wc.y = c.asked.y, wc.width = c.asked.w, wc.height = c.asked.h;
        configurewindow(x, w, c.mask, wc);
        ASSERT_TRUE(x.barrier());
        EXPECT_TRUE(offscreen(x.geometry(w))) << "shown on a tag that is not viewed";
        ASSERT_TRUE(press(XK_1));
        EXPECT_EQ(x.geometry(w), c.shown);
        ASSERT_TRUE(x.destroy(w));
    }
}

// A window type that makes the client float counts for leaving fullscreen
// too, whether it came with the map or while fullscreen: a floating client
// leaves the tiling to the other one.
TEST_F(Props, LeavingFullscreenKeepsWhatTheWindowTypeDecided)
{
    const char *fs = "_NET_WM_STATE_FULLSCREEN";
    const char *dialog = "_NET_WM_WINDOW_TYPE_DIALOG";
    struct Case {
        const char *name;
        std::vector<std::string> typeatmap, stateatmap;
        const char *typewhilefullscreen;
        bool floats;
    };
    const Case cases[] = {
        {"plain window", {}, {}, nullptr, false},
        {"dialog type set while fullscreen", {}, {}, dialog, true},
        {"mapped fullscreen as a dialog", {dialog}, {fs}, nullptr, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window other = x.open();
        WindowSpec desc = at({100, 100, 300, 200});
        desc.type = c.typeatmap;
        desc.state = c.stateatmap;
        Window w = x.open(desc);
        // A case that maps its window fullscreen is there already, and the message is needed only
        // for the others.
        if (c.stateatmap.empty()) {
            ASSERT_TRUE(fullscreenmessage(w, 1, fs));
        }
        ASSERT_EQ(x.geometry(w), wholescreen);
        if (c.typewhilefullscreen) {
            x.setatoms(w, "_NET_WM_WINDOW_TYPE", {c.typewhilefullscreen});
            ASSERT_TRUE(x.barrier());
            ASSERT_EQ(x.geometry(w), wholescreen);
        }
        ASSERT_TRUE(fullscreenmessage(w, 0, fs));
        // Whether w floats is read from its neighbour: a floating w takes no tile and `other`
        // fills the work area, a tiled one makes them share it.
        EXPECT_EQ(x.geometry(other) == filling(work), c.floats);
        ASSERT_TRUE(x.destroy(w));
        ASSERT_TRUE(x.destroy(other));
    }
}

TEST_F(Props, DialogTypeChangeArrangesTheMonitor)
{
    Window a = x.open(), b = x.open();
    Geometry master = x.geometry(b);
    x.setatoms(b, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
    ASSERT_TRUE(x.barrier());
    // Becoming a dialog makes b float where it stands, without moving it. Only a changes, taking
    // the whole work area beneath b.
    EXPECT_EQ(x.geometry(b), master);
    EXPECT_EQ(x.geometry(a), filling(work)) << "the dialog's tile is left empty";
}

// Points in the monitors' work areas; the right monitor starts at x 800.
class TwoMonitorProps : public SideBySide
{
};

TEST_F(TwoMonitorProps, FloatingPositionIsRelativeToTheMonitor)
{
    // Leaves the right monitor selected.
    ASSERT_TRUE(pointat(x, {400, 300}, {410, 300}, {1100, 300}));
    Window w = x.open(classed({850, 100, 200, 100}, "gimp", "Gimp"));
    ASSERT_EQ(x.geometry(w), floating({850, 100, 200, 100}));
    XWindowChanges wc{};
    wc.x = 10;
    wc.y = 20;
    configurewindow(x, w, CWX | CWY, wc);
    ASSERT_TRUE(x.barrier());
    // The request's 10, 20 counts from the monitor's corner, not the screen's: with the right
    // monitor at x 800 the window lands at 810, 20. Taken as screen coordinates it would jump to
    // the left monitor.
    EXPECT_EQ(x.geometry(w), floating({right.x + 10, 20, 200, 100}));
}

// Under its own monitor's layout, whichever monitor is selected.
TEST_F(TwoMonitorProps, RequestIsServedByTheClientsOwnMonitor)
{
    struct Case {
        const char *name;
        int floatingbarx; // the bar whose monitor gets the floating layout
        Geometry result;
    };
    const int bh = barheight(x);
    const Geometry tile{right.x, bh, right.w - 2, right.h - bh - 2, 1};
    // The request is the same in both cases, 200 x 100 at 10, 20. In the first the client's own
    // monitor tiles, so the tile stands although the selected monitor floats. In the second it
    // floats, and the request is granted relative to that monitor.
    const Case cases[] = {
        {"the selected monitor floats, the client's tiles", left.x, tile},
        {"the client's monitor floats, the selected one tiles",
         right.x,
         {right.x + 10, 20, 200, 100, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pointat(x, {400, 300}, {410, 300}, {1100, 300}));
        Window w = x.open();
        ASSERT_EQ(x.geometry(w), tile);
        ASSERT_TRUE(clicklayout(x, Button1, c.floatingbarx));
        // Selects the left monitor, so that the selected monitor and the client's differ when the
        // request arrives.
        ASSERT_TRUE(pointat(x, {1100, 300}, {1110, 300}, {400, 300}));
        XWindowChanges wc{};
        wc.x = 10, wc.y = 20, wc.width = 200, wc.height = 100;
        configurewindow(x, w, CWX | CWY | CWWidth | CWHeight, wc);
        ASSERT_TRUE(x.barrier());
        EXPECT_EQ(x.geometry(w), c.result);
        // Puts the tiling layout back, which the next case relies on when it expects its new
        // window in the tile.
        ASSERT_TRUE(clicklayout(x, Button3, c.floatingbarx));
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Props, TiledClientIsOnlyToldItsGeometry)
{
    Window a = x.open();
    Geometry g = x.geometry(a);
    x.clearevents();
    XWindowChanges wc{};
    wc.x = wc.y = 5;
    wc.width = wc.height = 50;
    configurewindow(x, a, CWX | CWY | CWWidth | CWHeight, wc);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(a), g);
    std::vector<XConfigureEvent> told = x.configurenotifies(a);
    // A refused request still gets an answer. Without it the client could not tell that it kept
    // its old size.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ((Geometry{told[0].x, told[0].y, told[0].width, told[0].height, told[0].border_width}),
              g);
}

// The border is the manager's: a request for another width changes nothing,
// neither at once nor at the next resize.
TEST_F(Props, BorderWidthRequestIsIgnored)
{
    Window a = x.open();
    XWindowChanges wc{};
    wc.border_width = 5;
    configurewindow(x, a, CWBorderWidth, wc);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(a), filling(work));

    x.open(); // a moves to the stack column, with the manager's border
    // a is resized to 459 pixels inside its 461 pixel column. A remembered request for 5 would
    // show up here as a different border.
    EXPECT_EQ(x.geometry(a), tiled(masterw, bh, 1024 - masterw, work.h));
}

TEST_F(Props, NonFloatingClientUnderTheFloatingLayoutIsNotCentred)
{
    Window a = x.open();
    // Switches to the floating layout without making the client itself floating, so requests are
    // granted although it keeps its tiled state.
    ASSERT_TRUE(clicklayout(x, Button1));
    XWindowChanges wc{};
    wc.x = 100;
    wc.width = 1000;
    configurewindow(x, a, CWX | CWWidth, wc);
    ASSERT_TRUE(x.barrier());
    // 100 + 1000 reaches past the screen, which would centre a floating client at x 11, but this
    // one gets the x it asked for. What was not asked for, y and height, stays as the tile left
    // it.
    EXPECT_EQ(x.geometry(a), (Geometry{100, bh, 1000, work.h - 2, 1}));
}

TEST_F(Props, UnmanagedWindowRequestIsPassedOn)
{
    // Created but never mapped, so the manager has not taken it. The request goes through whole,
    // including the border width of 6 that a client would be refused.
    Window w = x.create();
    XWindowChanges wc{};
    wc.x = 30, wc.y = 40, wc.width = 123, wc.height = 45, wc.border_width = 6;
    wc.stack_mode = Above;
    configurewindow(x, w, CWX | CWY | CWWidth | CWHeight | CWBorderWidth | CWStackMode, wc);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(w), (Geometry{30, 40, 123, 45, 6}));
    EXPECT_TRUE(x.clientlist().empty());
}

TEST_F(Props, TransientForChangeOfATiledClient)
{
    Window stranger = x.create();
    Window a = x.open(), b = x.open();
    // b, opened last, is the master, and a is in the stack column.
    Geometry master = x.geometry(b), stack = x.geometry(a);

    // Pointing at an unmanaged window changes nothing.
    x.settransientfor(b, stranger);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(b), master);
    EXPECT_EQ(x.geometry(a), stack);

    // Pointing at a client makes it float: a is left alone in the tile.
    x.settransientfor(b, a);
    ASSERT_TRUE(x.barrier());
    // b floats from now on but is not moved, so the change shows in a, which spreads over the work
    // area below b.
    EXPECT_EQ(x.geometry(b), master);
    EXPECT_EQ(x.geometry(a), filling(work));
    EXPECT_TRUE(x.above(b, a));
}

// Only a tiled client is made floating by WM_TRANSIENT_FOR; one that floats
// already keeps floating whatever the property names.
TEST_F(Props, TransientForChangeOfAFloatingClientIsIgnored)
{
    Window stranger = x.create();
    Window a = x.open();
    const Rect r{100, 100, 300, 200};
    struct Case {
        const char *name;
        WindowSpec desc;
        bool togglefloating;
        Window owner;
    };
    const Case cases[] = {
        {"a dialog, for an unmanaged window",
         {.rect = r, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}},
         false,
         stranger},
        {"a dialog, for the root",
         {.rect = r, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}},
         false,
         x.root},
        {"a client made floating, for an unmanaged window", {.rect = r}, true, stranger},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(c.desc);
        // This case has no type that would make it float, so the key toggles it. The state must
        // survive the property change whichever way it came about.
        if (c.togglefloating) {
            ASSERT_TRUE(press(XK_a, Mod4Mask | ShiftMask));
        }
        const Geometry floats = x.geometry(w);
        // If w were tiled, a would have to share the work area with it. Stopping here keeps the
        // later comparison from passing for the wrong reason.
        ASSERT_EQ(x.geometry(a), filling(work)) << "w does not float";

        x.settransientfor(w, c.owner);
        // The previous tag set, also tag 1: arranged again, as it would
        // have been tiled then.
        ASSERT_TRUE(press(XK_Tab));
        EXPECT_EQ(x.geometry(w), floats);
        EXPECT_EQ(x.geometry(a), filling(work));
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Props, DeletedPropertiesChangeNothing)
{
    WindowSpec desc;
    desc.name = "alpha";
    desc.netname = "alpha";
    // 300 x 200 is already a whole number of steps of 100, so these hints leave the requested size
    // alone.
    desc.normalhints = Hints().withinc(100, 100);
    WmHints calm;
    calm.input = true;
    desc.wmhints = calm;
    desc.type = {"_NET_WM_WINDOW_TYPE_DIALOG"};
    desc.transientfor = x.root;
    Rect r{100, 100, 300, 200};
    desc.rect = r;
    Window w = x.open(desc);
    Geometry g{100, 100, 300, 200, 1};
    ASSERT_EQ(x.geometry(w), g);
    // Taken before the deletions, with both title properties set to "alpha". The same picture
    // afterwards shows that the title read earlier is kept and does not turn into "broken".
    std::vector<unsigned long> bar = titlepixels();

    for (const char *prop : {"WM_NAME", "_NET_WM_NAME", "WM_NORMAL_HINTS", "WM_HINTS",
                             "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR", "WM_CLASS"})
        x.deleteprop(w, prop);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(titlepixels(), bar);
    // Still floating and with the hints read before: a new tiled client
    // arranges the monitor without moving it.
    Window t = x.open();
    EXPECT_EQ(x.geometry(w), g);
    EXPECT_EQ(x.geometry(t), filling(work));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{w, t}));
}

} // namespace
