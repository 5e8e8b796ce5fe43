// Real programs from the distribution under the manager: xterm with its
// character increments, xclock and xeyes that refuse the input focus, and
// xmessage. Each is tiled, fitted to its hints, and released cleanly when it
// goes away.

#include "manage_util.h"

#include <X11/Xutil.h>

#include <signal.h>

namespace
{

class Programs : public OnScreen
{
  protected:
    // Starts the program and returns its top-level window once the manager
    // has taken it, watched so that its end can be waited for.
    Window start(const std::vector<std::string> &argv, const std::string &cls, Process **proc)
    {
        Process &p = run(argv);
        if (proc) *proc = &p;
        std::optional<Window> w = x.waitclient(cls);
        EXPECT_TRUE(w.has_value()) << argv[0] << " did not become a client";
        if (!w) return None;
        x.selectinput(*w, StructureNotifyMask);
        EXPECT_TRUE(x.barrier());
        // The server hands a new program the window ids of one that ended:
        // the record must not hold the old window's DestroyNotify.
        x.clearevents();
        return *w;
    }

    // Waits until the window is destroyed and the manager has seen it.
    bool gone(Window w)
    {
        auto destroyed = x.waitfor([w](const XEvent &e) {
            return e.type == DestroyNotify && e.xdestroywindow.window == w;
        });
        return destroyed && x.barrier();
    }
};

XSizeHints normalhints(Connection &x, Window w)
{
    XSizeHints h{};
    long supplied = 0;
    XGetWMNormalHints(x.dpy, w, &h, &supplied);
    return h;
}

// The size a tile of `room` leaves to a client with these hints: whole
// increments counted from the base, so a gap of less than one increment.
void expectstepped(int size, int room, int base, int inc)
{
    EXPECT_EQ((size - base) % inc, 0) << size << " is not base " << base << " + k * " << inc;
    EXPECT_LE(size, room);
    EXPECT_GT(size, room - inc);
}

TEST_F(Programs, XtermLeavesAGapOfLessThanOneCharacter)
{
    Process *xterm = nullptr;
    Window w = start({"xterm"}, "XTerm", &xterm);
    ASSERT_NE(w, None);

    XSizeHints h = normalhints(x, w);
    ASSERT_TRUE(h.flags & PResizeInc);
    ASSERT_TRUE(h.flags & PBaseSize);
    ASSERT_GT(h.width_inc, 1);
    ASSERT_GT(h.height_inc, 1);
    Geometry g = x.geometry(w);
    EXPECT_EQ(g.x, work.x);
    EXPECT_EQ(g.y, work.y);
    EXPECT_EQ(g.border, 1);
    expectstepped(g.w, work.w - 2, h.base_width, h.width_inc);
    expectstepped(g.h, work.h - 2, h.base_height, h.height_inc);
    EXPECT_EQ(x.focus(), w);
    EXPECT_EQ(x.activewindow(), w);

    // Mod4+c asks it to close through WM_DELETE_WINDOW.
    x.key(XK_c, Mod4Mask);
    ASSERT_TRUE(gone(w));
    EXPECT_TRUE(waitexit(*xterm, deadline()));
    EXPECT_TRUE(x.clientlist().empty());
    EXPECT_EQ(x.focus(), x.root);
    EXPECT_FALSE(x.activewindow().has_value());
}

TEST_F(Programs, SmallProgramsAreTiledAndReleased)
{
    struct Case {
        const char *name;
        std::vector<std::string> argv;
        const char *cls;
        bool takesfocus; // WM_HINTS input
        bool killed;     // ended by a signal rather than by Mod4+c
    };
    const Case cases[] = {
        {"xclock, closed by Mod4+c", {"xclock"}, "XClock", false, false},
        {"xeyes, killed", {"xeyes"}, "XEyes", false, true},
        {"xmessage, closed by Mod4+c",
         {"xmessage", "-buttons", "ok", "hello"},
         "Xmessage",
         true,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Process *p = nullptr;
        Window w = start(c.argv, c.cls, &p);
        ASSERT_NE(w, None);
        EXPECT_EQ(x.geometry(w), filling(work));
        EXPECT_EQ(x.clientlist(), (std::vector<Window>{w}));
        if (c.takesfocus) {
            EXPECT_EQ(x.focus(), w);
            EXPECT_EQ(x.activewindow(), w);
        } else {
            EXPECT_NE(x.focus(), w);
            EXPECT_FALSE(x.activewindow().has_value());
        }

        if (c.killed)
            kill(p->pid, SIGTERM);
        else
            x.key(XK_c, Mod4Mask);
        ASSERT_TRUE(gone(w));
        EXPECT_TRUE(waitexit(*p, deadline()));
        EXPECT_TRUE(x.clientlist().empty());
        EXPECT_EQ(x.focus(), x.root);
    }
}

TEST_F(Programs, SeveralProgramsShareTheTile)
{
    Window clock = start({"xclock"}, "XClock", nullptr);
    Window eyes = start({"xeyes"}, "XEyes", nullptr);
    Process *xterm = nullptr;
    Window term = start({"xterm"}, "XTerm", &xterm);
    ASSERT_NE(clock, None);
    ASSERT_NE(eyes, None);
    ASSERT_NE(term, None);
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{clock, eyes, term}));

    int masterw = static_cast<int>(1024 * 0.55f);
    int top = work.h / 2;
    XSizeHints h = normalhints(x, term);
    Geometry g = x.geometry(term);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, bh);
    expectstepped(g.w, masterw - 2, h.base_width, h.width_inc);
    expectstepped(g.h, work.h - 2, h.base_height, h.height_inc);
    EXPECT_EQ(x.geometry(eyes), (Geometry{masterw, bh, 1024 - masterw - 2, top - 2, 1}));
    EXPECT_EQ(x.geometry(clock),
              (Geometry{masterw, bh + top, 1024 - masterw - 2, work.h - top - 2, 1}));

    // xterm goes: the next client becomes the master.
    kill(xterm->pid, SIGTERM);
    ASSERT_TRUE(gone(term));
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{eyes, clock}));
    EXPECT_EQ(x.geometry(eyes), (Geometry{0, bh, masterw - 2, work.h - 2, 1}));
    EXPECT_EQ(x.geometry(clock), (Geometry{masterw, bh, 1024 - masterw - 2, work.h - 2, 1}));
}

} // namespace
