// Taking windows under management and releasing them: where a new window is
// put, its border, WM_STATE and first ConfigureNotify, the root's client list,
// the rules, transients, withdrawal, and the adoption of windows that exist
// before the manager starts.

#include "manage_util.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{

class Manage : public OnScreen
{
  protected:
    bool view(KeySym digit)
    {
        return press(digit);
    }
};

// Where a hidden client is parked: left of the screen by twice its outer width.
Geometry hidden(Rect r, int y)
{
    return {-2 * (r.w + 2), y, r.w, r.h, 1};
}

// A window as it asks to be placed, and where the fit onto its monitor puts it.
struct Fit {
    const char *name;
    Rect asked, placed;
};

// Floating windows keep the fitted geometry, so the fit itself shows.
void expectfitted(Connection &x, const std::vector<Fit> &cases)
{
    for (const Fit &c : cases) {
        SCOPED_TRACE(c.name);
        Window w = x.open(classed(c.asked, "gimp", "Gimp"));
        EXPECT_EQ(x.geometry(w), floating(c.placed));
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Manage, FitsNewWindowsOntoTheMonitor)
{
    expectfitted(
        x, {
               {"inside the screen", {100, 100, 300, 200}, {100, 100, 300, 200}},
               {"wider than the monitor", {100, 50, 1200, 100}, {0, 50, 1200, 100}},
               {"past the right edge", {900, 200, 300, 100}, {724, 200, 300, 100}},
               {"past the bottom edge", {100, 700, 200, 100}, {100, 668, 200, 100}},
               {"taller than the monitor", {100, 100, 200, 900}, {100, bh, 200, 900}},
               {"left of and above the screen", {-50, -30, 200, 100}, {0, bh, 200, 100}},
               {"at the top, centre over the work area", {100, 0, 200, 100}, {100, bh, 200, 100}},
               {"at the top, centre beyond the work area", {0, 0, 2100, 100}, {0, 0, 2100, 100}},
           });
}

// Until its first arrangement a new window waits off screen, right of the
// fitted position by twice the root's width, so that it never shows where it
// does not belong: the server's ConfigureNotify events tell where it went
// before it was mapped.
TEST_F(Manage, NewWindowsWaitRightOfTheScreenUntilArranged)
{
    constexpr int sw = 1024;
    struct Case {
        const char *name;
        WindowSpec desc;
        Rect fitted;
    };
    const Case cases[] = {
        {"floating, inside the screen",
         classed({100, 100, 300, 200}, "gimp", "Gimp"),
         {100, 100, 300, 200}},
        {"floating, fitted back from the right edge",
         classed({900, 200, 300, 100}, "gimp", "Gimp"),
         {724, 200, 300, 100}},
        {"tiled", at({30, 40, 200, 100}), {30, 40, 200, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        x.clearevents();
        Window w = x.open(c.desc);
        std::vector<XEvent> seen = x.received([&](const XEvent &e) {
            return (e.type == ConfigureNotify && !e.xconfigure.send_event &&
                    e.xconfigure.window == w) ||
                   (e.type == MapNotify && e.xmap.window == w);
        });
        const Geometry parked{c.fitted.x + 2 * sw, c.fitted.y, c.fitted.w, c.fitted.h, 1};
        auto at = std::find_if(seen.begin(), seen.end(), [&](const XEvent &e) {
            const XConfigureEvent &ce = e.xconfigure;
            return e.type == ConfigureNotify &&
                   Geometry{ce.x, ce.y, ce.width, ce.height, ce.border_width} == parked;
        });
        ASSERT_NE(at, seen.end()) << "never at " << parked;
        auto mapped = std::find_if(seen.begin(), seen.end(),
                                   [](const XEvent &e) { return e.type == MapNotify; });
        EXPECT_LT(at, mapped) << "parked only after it was mapped";
        ASSERT_TRUE(x.destroy(w));
    }
}

// Two monitors: one on the left, and one on the right that starts lower down.
class StaggeredScreens : public FakeScreens
{
  protected:
    std::vector<Rect> initialscreens() const override
    {
        return {{0, 0, 512, 768}, {512, 200, 512, 568}};
    }
};

TEST_F(StaggeredScreens, BarBoundIsAbsoluteOnALowerMonitor)
{
    int bh = barheight(x);
    ASSERT_GT(bh, 2);
    // The right monitor is selected: new windows land there.
    ASSERT_TRUE(pointat(x, {100, 300}, {110, 300}, {900, 500}));
    Window probe = x.open();
    EXPECT_EQ(x.geometry(probe), filling(workarea({512, 200, 512, 568}, bh)));
    ASSERT_TRUE(x.destroy(probe));

    // The bound is the bar height itself, not the monitor's top plus it.
    expectfitted(x, {
                        {"centre over the work area", {600, 0, 200, 400}, {600, bh, 200, 400}},
                        {"centre beyond the work area", {520, 0, 1100, 300}, {512, 200, 1100, 300}},
                    });
}

TEST_F(Manage, NewClientGetsBorderStateAndConfigureNotify)
{
    Rect asked{30, 40, 200, 100};
    WindowSpec desc = at(asked);
    desc.border = 3;
    Window a = x.open(desc);

    EXPECT_EQ(wmstateitems(x, a), (std::vector<long>{NormalState, None}));
    EXPECT_EQ(x.geometry(a), filling(work));
    std::vector<XConfigureEvent> told = x.configurenotifies(a);
    ASSERT_FALSE(told.empty());
    // First the fitted geometry with the new border, last where tile put it.
    EXPECT_EQ((Geometry{told.front().x, told.front().y, told.front().width, told.front().height,
                        told.front().border_width}),
              floating(asked));
    EXPECT_EQ((Geometry{told.back().x, told.back().y, told.back().width, told.back().height,
                        told.back().border_width}),
              x.geometry(a));

    Window b = x.open();
    Geometry ga = x.geometry(a), gb = x.geometry(b);
    Screenshot shot = x.screenshot();
    EXPECT_EQ(shot.pixel(ga.x, ga.y + ga.h / 2), 0x444444u) << "unfocused border";
    EXPECT_EQ(shot.pixel(gb.x, gb.y + gb.h / 2), 0xff0000u) << "focused border";

    // Released: withdrawn, with the border width it came with.
    ASSERT_TRUE(x.unmap(a));
    EXPECT_EQ(wmstateitems(x, a), (std::vector<long>{WithdrawnState, None}));
    EXPECT_EQ(x.geometry(a).border, 3);
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{b}));
    EXPECT_EQ(x.geometry(b), filling(work));
}

TEST_F(Manage, ClientListIsAppendedThenRebuiltInClientOrder)
{
    Window a = x.open(), b = x.open(), c = x.open();
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{a, b, c}));

    // New clients go to the head of the client list, and the rebuilt
    // property follows that list.
    ASSERT_TRUE(x.destroy(b));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{c, a}));
    ASSERT_TRUE(x.unmap(c));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{a}));
    ASSERT_TRUE(x.destroy(a));
    EXPECT_TRUE(x.clientlist().empty());
    EXPECT_EQ(x.focus(), x.root);
}

// The requests of one client that a protocol recorder sees, in the order the
// server carried them out: maps by window, copies by destination.
struct Carried {
    int opcode = 0;
    Window window = None;
    bool operator==(const Carried &) const = default;
};

struct Recorder {
    Connection &control;
    Display *data = nullptr;
    XRecordContext context = 0;
    bool started = false, ended = false;
    std::vector<Carried> carried;
};

void intercepted(XPointer closure, XRecordInterceptData *d)
{
    Recorder &r = *reinterpret_cast<Recorder *>(closure);
    if (d->category == XRecordStartOfData) r.started = true;
    if (d->category == XRecordEndOfData) r.ended = true;
    if (d->category == XRecordFromClient) {
        std::size_t length = d->data_len * 4u;
        Carried c{d->data[0]};
        if (xResourceReq map; c.opcode == X_MapWindow && length >= sizeof map) {
            std::memcpy(&map, d->data, sizeof map);
            c.window = map.id;
        }
        if (xCopyAreaReq copy; c.opcode == X_CopyArea && length >= sizeof copy) {
            std::memcpy(&copy, d->data, sizeof copy);
            c.window = copy.dstDrawable;
        }
        r.carried.push_back(c);
    }
    XRecordFreeData(d);
}

// Reads what the recorder was sent until `done`.
bool readrecorder(Recorder &r, bool Recorder::*done)
{
    Deadline until = deadline();
    while (!(r.*done)) {
        XRecordProcessReplies(r.data);
        if (r.*done) break;
        pollfd p{ConnectionNumber(r.data), POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    return true;
}

// Records the maps and copies of the client that created `resource`.
bool startrecording(Recorder &r, Window resource)
{
    XRecordRange *ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
    ranges[0]->core_requests = {X_MapWindow, X_MapWindow};
    ranges[1]->core_requests = {X_CopyArea, X_CopyArea};
    XRecordClientSpec client = resource;
    r.context = XRecordCreateContext(r.control.dpy, 0, &client, 1, ranges, 2);
    XFree(ranges[0]);
    XFree(ranges[1]);
    r.control.sync();
    r.data = XOpenDisplay(DisplayString(r.control.dpy));
    if (!r.context || !r.data) return false;
    if (!XRecordEnableContextAsync(r.data, r.context, intercepted, reinterpret_cast<XPointer>(&r)))
        return false;
    return readrecorder(r, &Recorder::started);
}

bool stoprecording(Recorder &r)
{
    XRecordDisableContext(r.control.dpy, r.context);
    r.control.sync();
    bool ended = readrecorder(r, &Recorder::ended);
    XRecordFreeContext(r.control.dpy, r.context);
    XCloseDisplay(r.data);
    return ended;
}

// What a pager reads at a new window's MapNotify: the client list names it,
// and the bar shows its title already. Reads alone race with what the
// manager sends after the map; the order of the events and of the manager's
// requests as the server carried them out tell what came first.
TEST_F(Manage, ANewWindowIsListedAndTitledByItsMapNotify)
{
    x.open({.name = "first"});
    Window bar = x.bars().at(0);
    Window w = x.create({.name = "second"});
    const int from = layoutcellx(x), to = 600; // the layout symbol and the title
    Atom list = x.atom("_NET_CLIENT_LIST");
    x.sync();
    Recorder recorder{x};
    ASSERT_TRUE(startrecording(recorder, bar));
    x.clearevents();

    x.mapnowait(w);
    ASSERT_TRUE(
        x.waitnew([&](const XEvent &e) { return e.type == MapNotify && e.xmap.window == w; }));
    std::vector<unsigned long> titled = barpixels(x, from, to);
    std::vector<Window> listed = x.clientlist();
    ASSERT_TRUE(x.barrier());
    ASSERT_TRUE(stoprecording(recorder));

    EXPECT_NE(std::find(listed.begin(), listed.end(), w), listed.end())
        << "not in _NET_CLIENT_LIST at its MapNotify";
    std::vector<XEvent> order = x.received([&](const XEvent &e) {
        return (e.type == MapNotify && e.xmap.window == w) ||
               (e.type == PropertyNotify && e.xproperty.window == x.root &&
                e.xproperty.atom == list);
    });
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front().type, PropertyNotify) << "the list changed only after the map";
    EXPECT_TRUE(titled == barpixels(x, from, to)) << "the bar changed after the MapNotify";

    auto map = std::find(recorder.carried.begin(), recorder.carried.end(), Carried{X_MapWindow, w});
    ASSERT_NE(map, recorder.carried.end());
    bool paintedfirst = std::find(recorder.carried.begin(), map, Carried{X_CopyArea, bar}) != map;
    EXPECT_TRUE(paintedfirst) << "the bar was painted only after the map";
}

class TwoMonitors : public SideBySide
{
  protected:
    // Points in the monitors' work areas: on a bar the pointer's motion is
    // not reported to the root window by this server.
    bool onleft()
    {
        return pointat(x, {1100, 300}, {1110, 300}, {400, 300});
    }
    bool onright()
    {
        return pointat(x, {400, 300}, {410, 300}, {1100, 300});
    }
};

TEST_F(TwoMonitors, ClientListIsRebuiltMonitorByMonitor)
{
    ASSERT_TRUE(onright());
    Window r1 = x.open();
    EXPECT_EQ(x.geometry(r1).x, right.x);
    ASSERT_TRUE(onleft());
    Window l1 = x.open();
    ASSERT_TRUE(onright());
    Window r2 = x.open();
    ASSERT_TRUE(onleft());
    Window l2 = x.open(), extra = x.open();
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{r1, l1, r2, l2, extra}));

    ASSERT_TRUE(x.destroy(extra));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{l2, l1, r2, r1}));
}

TEST_F(TwoMonitors, TransientOnTheOtherMonitorIsSelectedThereOnly)
{
    ASSERT_TRUE(onright());
    Window parent = x.open();
    ASSERT_TRUE(onleft());
    Window here = x.open();
    ASSERT_EQ(x.focus(), here);

    WindowSpec desc = at({900, 100, 200, 100});
    desc.transientfor = parent;
    Window t = x.open(desc);
    EXPECT_EQ(x.geometry(t), floating({900, 100, 200, 100}));
    // The selected monitor keeps its focused client.
    EXPECT_EQ(x.focus(), here);
    Screenshot shot = x.screenshot();
    Geometry gh = x.geometry(here), gt = x.geometry(t);
    EXPECT_EQ(shot.pixel(gh.x, gh.y + gh.h / 2), 0xff0000u);
    EXPECT_EQ(shot.pixel(gt.x, gt.y + gt.h / 2), 0x444444u);

    // On its own monitor the transient is the selected client.
    x.key(XK_period, Mod4Mask);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.focus(), t);
}

TEST_F(Manage, RulesChooseFloatingAndTags)
{
    Rect r{100, 120, 300, 200};
    struct Case {
        const char *name;
        std::optional<std::pair<std::string, std::string>> wmclass;
        bool floats, shown;
    };
    const Case cases[] = {
        {"class Gimp floats", {{"gimp", "Gimp"}}, true, true},
        {"class containing Gimp floats", {{"x", "Gimp-2.10"}}, true, true},
        {"instance Gimp is not matched", {{"Gimp", "Other"}}, false, true},
        {"class gimp in lower case is not matched", {{"gimp", "gimp"}}, false, true},
        {"class Firefox goes to tag 9 alone", {{"Navigator", "Firefox"}}, false, false},
        // Both rows: the later one decides floating, the tags add up.
        {"class matching both rows", {{"x", "GimpFirefox"}}, false, false},
        {"no WM_CLASS matches nothing", std::nullopt, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec desc = at(r);
        desc.wmclass = c.wmclass;
        Window w = x.open(desc);
        EXPECT_EQ(x.clientlist(), (std::vector<Window>{w}));
        if (!c.shown) {
            EXPECT_EQ(x.geometry(w), hidden(r, r.y));
            EXPECT_EQ(x.focus(), x.root);
            ASSERT_TRUE(view(XK_9));
        }
        EXPECT_EQ(x.geometry(w), c.floats ? floating(r) : filling(work));
        EXPECT_EQ(x.focus(), w);
        if (!c.shown) {
            ASSERT_TRUE(view(XK_1));
            EXPECT_LT(x.geometry(w).x, 0);
        }
        ASSERT_TRUE(x.destroy(w));
    }
}

TEST_F(Manage, UnclassedWindowTakesTheViewedTags)
{
    ASSERT_TRUE(view(XK_2));
    Window w = x.open();
    EXPECT_EQ(x.geometry(w), filling(work));
    ASSERT_TRUE(view(XK_1));
    EXPECT_LT(x.geometry(w).x, 0);
    ASSERT_TRUE(view(XK_2));
    EXPECT_EQ(x.geometry(w), filling(work));
}

TEST_F(Manage, TransientOfAClientTakesItsTagsFloatsAndIsRaised)
{
    ASSERT_TRUE(view(XK_3));
    Window parent = x.open();
    ASSERT_TRUE(view(XK_1));

    // No rule either: the Firefox class would otherwise send it to tag 9.
    Rect r{200, 150, 300, 200};
    WindowSpec desc = classed(r, "Navigator", "Firefox");
    desc.transientfor = parent;
    Window t = x.open(desc);
    EXPECT_EQ(x.geometry(t), hidden(r, r.y)) << "on tag 3 with its parent";

    ASSERT_TRUE(view(XK_3));
    EXPECT_EQ(x.geometry(t), floating(r));
    EXPECT_EQ(x.geometry(parent), filling(work)) << "the only tiled client";
    EXPECT_TRUE(x.above(t, parent));
}

TEST_F(Manage, TransientOfAnUnmanagedWindowFollowsTheRulesAndFloats)
{
    Window stranger = x.create(); // never mapped, so never a client
    Rect r{200, 150, 300, 200};
    struct Case {
        const char *name;
        Window owner;
        std::optional<std::pair<std::string, std::string>> wmclass;
        bool shown;
    };
    const Case cases[] = {
        {"transient for the root, class Firefox", x.root, {{"Navigator", "Firefox"}}, false},
        {"transient for an unmanaged window, no class", stranger, std::nullopt, true},
    };
    Window tiled = x.open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec desc = at(r);
        desc.wmclass = c.wmclass;
        desc.transientfor = c.owner;
        Window t = x.open(desc);
        if (!c.shown) {
            EXPECT_LT(x.geometry(t).x, 0);
            ASSERT_TRUE(view(XK_9));
        }
        EXPECT_EQ(x.geometry(t), floating(r));
        EXPECT_TRUE(x.above(t, tiled));
        if (!c.shown) {
            ASSERT_TRUE(view(XK_1));
        }
        EXPECT_EQ(x.geometry(tiled), filling(work));
        ASSERT_TRUE(x.destroy(t));
    }
}

TEST_F(Manage, SyntheticUnmapWithdrawsButKeepsTheClient)
{
    Window a = x.open(), b = x.open();
    Geometry before = x.geometry(a);

    sendsyntheticunmap(x, a);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(wmstateitems(x, a), (std::vector<long>{WithdrawnState, None}));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{a, b}));
    EXPECT_EQ(x.geometry(a), before);

    ASSERT_TRUE(x.unmap(a));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{b}));
    EXPECT_EQ(x.geometry(b), filling(work));
}

// What a client sends right after withdrawing a window finds the window
// given back: a map makes it a client again, a border it sets stays, and a
// barrier is answered after the WM_STATE change has been told.
TEST_F(Manage, WhatFollowsAWithdrawalAtOnceFindsItDone)
{
    const struct {
        const char *name;
        void (*then)(Connection &, Window);
        long state;
        int border;
        bool listed;
    } cases[] = {
        {"nothing", [](Connection &, Window) {}, WithdrawnState, 3, false},
        {"mapped again", [](Connection &c, Window w) { XMapWindow(c.dpy, w); }, NormalState, 1,
         true},
        {"its border set",
         [](Connection &c, Window w) {
             XWindowChanges wc{};
             wc.border_width = 7;
             XConfigureWindow(c.dpy, w, CWBorderWidth, &wc);
         },
         WithdrawnState, 7, false},
    };
    const Atom wmstate = x.atom("WM_STATE");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WindowSpec desc;
        desc.border = 3;
        Window a = x.open(desc), b = x.open();
        x.clearevents();
        x.unmapnowait(a);
        c.then(x, a);
        ASSERT_TRUE(x.barrier());
        EXPECT_FALSE(x.received([a, wmstate](const XEvent &e) {
                          return e.type == PropertyNotify && e.xproperty.window == a &&
                                 e.xproperty.atom == wmstate;
                      }).empty())
            << "the barrier was answered before WM_STATE changed";
        EXPECT_EQ(x.wmstate(a), c.state);
        EXPECT_EQ(x.geometry(a).border, c.border);
        std::vector<Window> list = x.clientlist();
        EXPECT_EQ(std::find(list.begin(), list.end(), a) != list.end(), c.listed);
        ASSERT_TRUE(x.destroy(a));
        ASSERT_TRUE(x.destroy(b));
    }
}

TEST_F(Manage, AlreadyManagedWindowIsNotManagedTwice)
{
    Window a = x.open();
    XEvent e{};
    e.xmaprequest.type = MapRequest;
    e.xmaprequest.parent = x.root;
    e.xmaprequest.window = a;
    XSendEvent(x.dpy, x.root, False, SubstructureRedirectMask, &e);
    XMapWindow(x.dpy, a);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{a}));

    // Withdrawn and mapped again, it is a new client, once.
    ASSERT_TRUE(x.unmap(a));
    ASSERT_TRUE(x.map(a));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{a}));
    EXPECT_EQ(wmstateitems(x, a), (std::vector<long>{NormalState, None}));
}

// Windows that exist before the manager starts.
class Adoption : public SingleScreen
{
  protected:
    bool startsmanager() const override
    {
        return false;
    }
    void setstate(Window w, long state)
    {
        long items[] = {state, None};
        x.setprop(w, "WM_STATE", "WM_STATE", 32, items, 2);
    }
};

TEST_F(Adoption, ViewableAndIconicWindowsAreAdoptedTransientsLast)
{
    Rect r{200, 150, 300, 200};
    // The transient lies lowest, so one pass from the bottom would meet it
    // before its parent, whose class puts it on tag 9.
    Window parent = x.create(classed({0, 0, 300, 200}, "Navigator", "Firefox"));
    WindowSpec desc = at(r);
    desc.transientfor = parent;
    Window transient = x.create(desc);
    XRaiseWindow(x.dpy, parent);
    Window iconic = x.create(), withdrawn = x.create(), stateless = x.create();
    WindowSpec popupspec;
    popupspec.overrideredirect = true;
    Window popup = x.create(popupspec);
    Window highbits = x.create(), cardinal = x.create(), bytes = x.create();
    setstate(iconic, IconicState);
    setstate(withdrawn, WithdrawnState);
    // Only the low 8 bits of the state count, and only a 32-bit WM_STATE
    // of type WM_STATE is one.
    setstate(highbits, 0x100 | IconicState);
    long iconicstate[] = {IconicState, None};
    x.setprop(cardinal, "WM_STATE", "CARDINAL", 32, iconicstate, 2);
    unsigned char iconicbytes[] = {IconicState, 0, 0, 0, 0, 0, 0, 0};
    x.setprop(bytes, "WM_STATE", "WM_STATE", 8, iconicbytes, 8);
    ASSERT_TRUE(x.map(parent));
    ASSERT_TRUE(x.map(transient));
    ASSERT_TRUE(x.map(popup));

    ASSERT_TRUE(startmanager());
    int bh = barheight(x);
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{parent, iconic, highbits, transient}));
    EXPECT_EQ(x.geometry(transient), hidden(r, r.y)) << "on its parent's tag 9";
    EXPECT_TRUE(x.viewable(iconic));
    EXPECT_EQ(wmstateitems(x, iconic), (std::vector<long>{NormalState, None}));
    EXPECT_FALSE(x.viewable(withdrawn));
    EXPECT_FALSE(x.viewable(stateless));
    EXPECT_EQ(x.wmstate(stateless), -1);
    EXPECT_FALSE(x.viewable(cardinal));
    EXPECT_FALSE(x.viewable(bytes));

    ASSERT_TRUE(parkpointer(x));
    x.key(XK_9, Mod4Mask);
    ASSERT_TRUE(x.barrier());
    EXPECT_EQ(x.geometry(transient), floating(r));
    EXPECT_EQ(x.geometry(parent), filling(workarea(screen1024, bh)));
}

TEST_F(Adoption, OverrideRedirectTransientIsLeftAlone)
{
    Window owner = x.create(at({0, 0, 300, 200}));
    WindowSpec popupspec = at({50, 60, 100, 80});
    popupspec.overrideredirect = true;
    popupspec.transientfor = owner;
    Window popup = x.create(popupspec);
    ASSERT_TRUE(x.map(owner));
    ASSERT_TRUE(x.map(popup));

    ASSERT_TRUE(startmanager());
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{owner}));
    EXPECT_EQ(x.wmstate(popup), -1);
    EXPECT_EQ(x.geometry(popup), (Geometry{50, 60, 100, 80, 0}));
    EXPECT_EQ(x.focus(), owner);
}

// An application that makes its window a transient the moment it sees the
// window adopted, while the manager is still looking at the other windows.
TEST_F(Adoption, WindowTurnedTransientDuringAdoptionIsManagedOnce)
{
    Window w = x.create(at({100, 100, 300, 200}));
    ASSERT_TRUE(x.map(w));
    // Windows above it, each read in the first pass: the application's
    // answer lands long before the second pass comes back to w.
    for (int i = 0; i < 300; ++i) x.create();
    x.sync();

    Display *app = XOpenDisplay(server.display.c_str());
    ASSERT_NE(app, nullptr);
    XSelectInput(app, w, PropertyChangeMask);
    XSync(app, False);
    const Atom wmstate = XInternAtom(app, "WM_STATE", False);
    bool answered = false;
    std::thread watcher([&] {
        Deadline until = deadline();
        pollfd p{ConnectionNumber(app), POLLIN, 0};
        while (!answered && Clock::now() < until) {
            while (!answered && XPending(app)) {
                XEvent e;
                XNextEvent(app, &e);
                if (e.type != PropertyNotify || e.xproperty.atom != wmstate) continue;
                Window owner = DefaultRootWindow(app);
                XChangeProperty(app, w, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(&owner), 1);
                XFlush(app);
                answered = true;
            }
            poll(&p, 1, 100);
        }
    });
    bool started = startmanager();
    watcher.join();
    XCloseDisplay(app);
    ASSERT_TRUE(started);
    ASSERT_TRUE(answered) << "the window was not adopted";

    EXPECT_EQ(x.clientlist(), (std::vector<Window>{w}));
    EXPECT_EQ(x.focus(), w);
}

} // namespace
