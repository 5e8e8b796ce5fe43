#pragma once

// The test harness: a private X server per test, the real manager on it, and a
// test connection that behaves like an application. A test picks the fixture
// of the server it needs (SingleScreen, SideBySide, Mirrored, ResizableRoot,
// FakeScreens), opens windows with the properties its case needs, acts, passes
// the barrier and reads back what an application would see.
//
//     TEST_F(SingleScreen, NewWindowBecomesMaster)
//     {
//         Window w = x.open({.wmclass = {{"xterm", "XTerm"}}});
//         EXPECT_EQ(x.focus(), w);
//     }
//
// After every test the fixture checks that the manager is still alive, that it
// answers the barrier and that its standard error holds nothing unexpected.

// gtest before any X header, whose macros (None, Bool, Status) it would trip
// over; then drw.h, which renames Xlib's Font while the X headers are read.
#include <gtest/gtest.h>

#include "drw.h"
#include "xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zq
{

struct Size {
    int w = 0, h = 0;
    bool operator==(const Size &) const = default;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &) const = default;
};

// A window as the manager placed it: the outer top-left corner in root
// coordinates (outside the border), the inner size and the border width.
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0, border = 0;
    bool operator==(const Geometry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Size &s);
std::ostream &operator<<(std::ostream &os, const Rect &r);
std::ostream &operator<<(std::ostream &os, const Geometry &g);

// WM_NORMAL_HINTS; each field that is set adds its flag.
struct SizeHints {
    std::optional<Size> min, max, base, inc;
    std::optional<std::array<int, 4>> aspect; // min x, min y, max x, max y
};

// WM_HINTS; each field that is set adds its flag.
struct WmHints {
    std::optional<bool> input;
    bool urgent = false;
    std::optional<int> initialstate; // NormalState, IconicState ...
};

// A top-level window and the properties it carries before it is mapped.
struct WindowSpec {
    Rect rect{0, 0, 200, 100};
    int border = 0;
    std::optional<std::pair<std::string, std::string>> wmclass; // instance, class
    std::optional<std::string> name;                            // WM_NAME, type STRING
    std::optional<std::string> netname;                         // _NET_WM_NAME, type UTF8_STRING
    std::optional<SizeHints> normalhints;
    std::optional<WmHints> wmhints;
    std::optional<Window> transientfor;
    std::vector<std::string> protocols; // WM_PROTOCOLS, e.g. "WM_DELETE_WINDOW"
    std::vector<std::string> state;     // _NET_WM_STATE atoms
    std::vector<std::string> type;      // _NET_WM_WINDOW_TYPE atoms
    bool overrideredirect = false;
    unsigned long background = 0x3060a0;
    // StructureNotifyMask is always added: map() waits for the MapNotify.
    long eventmask = StructureNotifyMask | PropertyChangeMask | FocusChangeMask;
};

// A property as XGetWindowProperty returns it. Format 32 items are in
// `items`, format 8 and 16 data in `bytes`.
struct Property {
    bool exists = false;
    Atom type = None;
    int format = 0;
    std::vector<long> items;
    std::string bytes;
};

// The root window read back pixel by pixel.
struct Screenshot {
    std::shared_ptr<XImage> image;
    int width = 0, height = 0;
    unsigned long pixel(int x, int y) const; // 0xRRGGBB
};

// One X client of the test, behaving like an application: it creates windows,
// sets properties, sends messages and input, and reads back what it sees.
class Connection
{
  public:
    Connection() = default;
    ~Connection();
    bool connect(const std::string &display);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Display *dpy = nullptr;
    int screen = 0;
    Window root = None;
    std::vector<XErrorEvent> errors; // X errors this connection received
    // The server closed the connection (KillClient, or the server ended):
    // every request is dropped from then on and every wait gives up.
    bool lost = false;
    // Every wait gives up at once when this descriptor becomes readable: the
    // fixture sets it to the manager's pidfd, so a dead manager fails fast.
    int stopfd = -1;

    bool ok() const
    {
        return dpy != nullptr;
    }
    Atom atom(const std::string &name);
    std::string atomname(Atom a);
    void sync();
    // Sends what Xlib has buffered, unless held: between hold() and release()
    // requests that need no reply stay in the buffer and reach the server
    // together, as an application's burst does, in one read.
    void flush();
    void hold();
    void release();

    // Windows.
    Window create(const WindowSpec &desc = {});
    void mapnowait(Window w);
    void unmapnowait(Window w);
    void destroynowait(Window w);
    // Maps the window and waits until the manager has handled the map.
    bool map(Window w);
    // create and map: the usual way a test opens a client.
    Window open(const WindowSpec &desc = {});
    // Unmaps or destroys the window and waits until the manager has seen it.
    bool unmap(Window w);
    bool destroy(Window w);
    void selectinput(Window w, long mask);
    // Closes the connection, as an application that exits.
    void close();

    // Properties, written as an application writes them.
    void setprop(Window w, const std::string &prop, const std::string &type, int format,
                 const void *data, int nitems);
    void setatoms(Window w, const std::string &prop, const std::vector<std::string> &names);
    void settext(Window w, const std::string &prop, const std::string &type,
                 const std::string &text);
    void setclass(Window w, const std::string &instance, const std::string &cls);
    void setsizehints(Window w, const SizeHints &hints);
    void setwmhints(Window w, const WmHints &hints);
    void settransientfor(Window w, Window owner);
    void setprotocols(Window w, const std::vector<std::string> &names);
    void deleteprop(Window w, const std::string &prop);

    // Properties and state, read back.
    Property prop(Window w, const std::string &name);
    std::vector<Atom> atoms(Window w, const std::string &prop);
    std::vector<std::string> atomnames(Window w, const std::string &prop);
    std::vector<Window> windows(Window w, const std::string &prop);     // type WINDOW
    std::optional<Window> window(Window w, const std::string &prop);    // first WINDOW item
    std::optional<std::string> text(Window w, const std::string &prop); // format 8 bytes
    std::optional<std::pair<std::string, std::string>> wmclass(Window w);
    long wmstate(Window w); // -1 without WM_STATE
    std::vector<Window> clientlist()
    {
        return windows(root, "_NET_CLIENT_LIST");
    }
    std::optional<Window> activewindow()
    {
        return window(root, "_NET_ACTIVE_WINDOW");
    }
    Geometry geometry(Window w);
    XWindowAttributes attributes(Window w);
    bool viewable(Window w);
    Window focus(); // the input focus window, or None / PointerRoot
    // Mapped children of the root, bottom first.
    std::vector<Window> stacking();
    bool above(Window upper, Window lower);
    // Waits until a client whose WM_CLASS instance or class is `name` is in
    // _NET_CLIENT_LIST: how a test finds the window of a real program.
    std::optional<Window> waitclient(const std::string &name, Deadline until = deadline());
    // The manager's bar windows (override-redirect, class "zolt-quov"), left to right.
    std::vector<Window> bars();
    Size rootsize();

    // True once the manager has handled everything this connection sent
    // before, as long as it is alive: a dead manager's server answers directly.
    bool barrier(Deadline until = deadline());

    // Events. Everything this connection receives is recorded until
    // clearevents(); waitfor looks at the record first and then reads on
    // until the deadline.
    std::optional<XEvent> waitfor(const std::function<bool(const XEvent &)> &match,
                                  Deadline until = deadline());
    // Like waitfor, but only for an event that had not arrived before the call.
    std::optional<XEvent> waitnew(const std::function<bool(const XEvent &)> &match,
                                  Deadline until = deadline());
    std::vector<XEvent> received(const std::function<bool(const XEvent &)> &match) const;
    void clearevents();
    // Synthetic ConfigureNotify events the manager sent to w.
    std::vector<XConfigureEvent> configurenotifies(Window w) const;
    // WM_PROTOCOLS client messages carrying this protocol that w received.
    int protocolmessages(Window w, const std::string &protocol);
    // A client message about w sent to the root, as pagers and applications do.
    void sendmessage(Window w, const std::string &type, std::array<long, 5> data);
    // A synthetic ConfigureNotify of the root with its current size: tells the
    // manager to look at the screens again.
    void sendrootconfigure();

    // Input through XTest. Modifiers are masks: ShiftMask, ControlMask,
    // Mod1Mask, Mod4Mask (Super_L). With `warps` set, pointer() and click()
    // place the pointer with XWarpPointer: XTest takes a position on the
    // screen the pointer is on, and on Xephyr's several screens that is not
    // always the whole root.
    bool warps = false;
    void key(KeySym sym, unsigned int modifiers = 0);
    void keydown(KeySym sym);
    void keyup(KeySym sym);
    // Press and release, e.g. XK_Caps_Lock or XK_Num_Lock to toggle the lock.
    void tap(KeySym sym)
    {
        keydown(sym), keyup(sym);
    }
    void pointer(int x, int y);
    void buttondown(unsigned int button);
    void buttonup(unsigned int button);
    void click(int x, int y, unsigned int button = Button1, unsigned int modifiers = 0);
    unsigned int lockstate(); // LockMask and Mod2Mask (Num Lock) as now set

    Screenshot screenshot();

  private:
    std::optional<XEvent> next(const std::function<bool(const XEvent &)> &match, Deadline until,
                               bool onlynew);
    void record(const XEvent &e);
    void modifiers(unsigned int mask, bool down);

    Window barrierwin = None;
    int barriercount = 0;
    bool held = false;
    std::deque<XEvent> events;
};

// The children of the root, bottom first, mapped or not.
std::vector<Window> rootchildren(Display *dpy, Window root);

// The height the manager's bars must have on this display: the height of its
// font plus 2.
int barheight(Connection &c);

struct Finished {
    int status = -1; // exit status, -1 when killed or still running at the deadline
    std::string err; // everything it wrote on standard error
};

// Base of the fixtures: one kind of server per subclass.
class WmTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // What each fixture provides: its kind of server, started into s with
    // the server's output in logdir.
    virtual bool startserver(XServer &s, const std::string &logdir) = 0;
    // Fixtures for tests that prepare the display first return false.
    virtual bool startsmanager() const
    {
        return true;
    }
    // Extra environment and preload libraries of the manager.
    virtual std::vector<std::string> managerenv() const
    {
        return {};
    }
    virtual std::vector<std::string> managerpreload() const
    {
        return {};
    }
    // What runs the manager: its binary, or a launcher that execs it.
    virtual std::string managerprogram() const
    {
        return ZQ_BINARY;
    }

    // The manager: started and waited for until it runs its event loop.
    bool startmanager(const std::vector<std::string> &args = {});
    // Runs the manager to its end (command-line errors, refusing to start).
    Finished runmanager(const std::vector<std::string> &args = {});
    // After a test made the manager quit: its exit status, and no failure
    // at tear-down for it being gone.
    int waitmanagerexit(Deadline until = deadline());
    std::string managerstderr() const;
    // Waits until the manager's standard error holds `text`.
    bool waitstderr(const std::string &text, Deadline until = deadline());
    void allowstderr(const std::string &substring);

    // A fake program first in the manager's PATH. Each run appends a line with
    // its pid and arguments to ranfile(name), read back by runs(name), and then
    // runs the shell body. SetUp fakes every program the tables start.
    void fakeprogram(const std::string &name, const std::string &body = "");
    std::string ranfile(const std::string &name) const;
    std::vector<std::string> runs(const std::string &name) const;
    bool waitran(const std::string &name, Deadline until = deadline());

    // Another application connection, closed at tear-down.
    Connection &connect();
    // A real program (xterm, xclock ...) on the test's display, killed at tear-down.
    Process &run(const std::vector<std::string> &argv);

    // Processes the manager left behind that are still ours to reap.
    std::vector<pid_t> orphans();

    // A second server of the fixture's kind with a manager of its own and a
    // connection to it, for a test that runs the same steps on two displays
    // and compares what they show; `program` runs there instead of the
    // fixture's manager when given. Tear-down checks its manager as it checks
    // the fixture's own. Null when it does not come up.
    struct Twin {
        XServer server;
        Connection x;
        Process manager;
        std::string dir; // the output of its server and its manager
    };
    Twin *starttwin(const std::string &program = "");

    XServer server;
    Connection x; // the test's own connection, open from SetUp on
    Process manager;
    std::string dir;    // private directory of the test
    std::string bindir; // first in the manager's PATH

  private:
    bool launch(Connection &c, Process &p, const std::string &program, const std::string &display,
                const std::string &logdir, const std::vector<std::string> &args);
    bool stderrclean(const std::string &err, std::string &report) const;
    void forgetmanager();
    void endtwins();
    std::vector<std::string> environment(const std::string &display) const;
    std::vector<std::string> allowed;
    std::deque<Twin> twins;
    std::vector<std::unique_ptr<Connection>> connections;
    std::deque<Process> programs;
    bool managerended = false;
    bool setupdone = false;
};

// 1024x768, one screen.
class SingleScreen : public WmTest
{
  protected:
    bool startserver(XServer &s, const std::string &logdir) override;
};

// Two monitors side by side under Xinerama: 800x600 at 0,0 and 640x480 at 800,0.
class SideBySide : public WmTest
{
  protected:
    bool startserver(XServer &s, const std::string &logdir) override;
    static constexpr Rect left{0, 0, 800, 600};
    static constexpr Rect right{800, 0, 640, 480};
};

// Two Xinerama screens showing the same 800x600 area: one monitor.
class Mirrored : public WmTest
{
  protected:
    bool startserver(XServer &s, const std::string &logdir) override;
    static constexpr Rect screen{0, 0, 800, 600};
};

// One 800x600 screen without Xinerama whose root window can be resized at run time.
class ResizableRoot : public WmTest
{
  protected:
    bool startserver(XServer &s, const std::string &logdir) override;
    // Resizes the root to w x h and waits until the manager has handled it.
    bool resizeroot(int w, int h);
};

// A 1024x768 screen whose Xinerama screen list the test sets at run time: the
// manager runs with a preloaded library that reads the list from a file.
class FakeScreens : public WmTest
{
  protected:
    bool startserver(XServer &s, const std::string &logdir) override;
    std::vector<std::string> managerenv() const override;
    std::vector<std::string> managerpreload() const override;
    // The list the manager finds at start-up.
    virtual std::vector<Rect> initialscreens() const
    {
        return {{0, 0, 512, 768}, {512, 0, 512, 768}};
    }
    // Replaces the list, tells the manager and waits until it has handled it.
    bool setscreens(const std::vector<Rect> &screens);
    std::string screensfile;

  private:
    void writescreens(const std::vector<Rect> &screens);
};

} // namespace zq

using namespace zq;
