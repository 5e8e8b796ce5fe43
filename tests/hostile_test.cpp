// Misbehaving applications: broken size hints, titles and classes, transient
// loops, windows that vanish mid-request, bogus messages, absurd configure
// requests and malformed properties. Every row of one table runs against a
// fresh manager with a few well-behaved clients already open, and the same
// oracle follows each: the manager lives and answers, the well-behaved
// clients are still managed where their layout puts them, every mapped
// top-level window is managed and every managed one exists; once the
// misbehaving application is gone, everything is as it was before it came.

#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xproto.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{

// Where a kept hostile window ends up in its monitor's arrangement, which
// decides where the tiled bystanders go.
enum Place {
    Tiled,      // tiled and visible, newer than the bystanders: ahead of them in the list
    TiledOlder, // tiled and visible, older than the bystanders: after them
    Floating,   // floating, fullscreen, hidden or on another monitor: no effect on tiling
};

struct Kept {
    Window w;
    Place place;
};

class Scene;

// One misbehaviour. `before` runs on a display without a manager (for what
// the start-up adoption finds); `act` runs once the bystanders are open.
struct Case {
    const char *name;
    void (*act)(Scene &);
    void (*before)(Scene &) = nullptr;
    bool twomonitors = false;
};

// What an act works with: the test's connection (barrier, input, reading
// back), the misbehaving application's connection, and the bystanders.
class Scene
{
  public:
    Scene(Connection &x, Connection &h, std::function<Connection &()> connect, std::string display,
          Rect monitor)
        : x(x), h(h), display(std::move(display)), monitor(monitor), connect(std::move(connect))
    {
    }

    Connection &x;
    Connection &h;
    std::string display;
    Rect monitor; // the bystanders' monitor
    Window a = None, b = None, f = None, t = None;
    std::vector<Kept> kept;
    std::vector<Connection *> others; // further connections of the hostile application

    Connection &another()
    {
        others.push_back(&connect());
        return *others.back();
    }
    // A hostile window that must still be managed when the act is over.
    void keep(Window w, Place p)
    {
        kept.push_back({w, p});
    }
    // Opens a window of the hostile application and waits until it is managed.
    Window open(const WindowSpec &desc = {})
    {
        return h.open(desc);
    }
    Window opentiled(WindowSpec desc = {})
    {
        Window w = open(desc);
        keep(w, Tiled);
        return w;
    }

  private:
    std::function<Connection &()> connect;
};

// ---------------------------------------------------------------------------
// Tools of the acts

constexpr long allhints = USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize |
                          PResizeInc | PAspect | PBaseSize | PWinGravity;

void rawhints(Connection &c, Window w, XSizeHints sh)
{
    XSetWMNormalHints(c.dpy, w, &sh);
    XFlush(c.dpy);
}

XSizeHints hints(long flags)
{
    XSizeHints sh{};
    sh.flags = flags;
    return sh;
}

// WM_NORMAL_HINTS as raw longs: flags, then the 17 fields of the ICCCM layout.
void rawnormalhints(Connection &c, Window w, const char *type, int format,
                    const std::vector<long> &longs)
{
    if (format == 32) {
        c.setprop(w, "WM_NORMAL_HINTS", type, 32, longs.data(), static_cast<int>(longs.size()));
        return;
    }
    std::string bytes;
    for (long l : longs) bytes.append(reinterpret_cast<const char *>(&l), sizeof l);
    int unit = format / 8;
    c.setprop(w, "WM_NORMAL_HINTS", type, format, bytes.data(),
              static_cast<int>(bytes.size()) / unit);
}

// Items in a property of this format: Xlib hands format 32 data over as longs.
int units(int format, const std::string &bytes)
{
    std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    return static_cast<int>(bytes.size() / unit);
}

void settitle(Connection &c, Window w, const char *prop, const char *type, const std::string &bytes)
{
    c.setprop(w, prop, type, 8, bytes.data(), static_cast<int>(bytes.size()));
}

// Keys and clicks that make the manager re-arrange, re-read the size hints
// and run every layout over the hostile client: view tag 2 and back, float
// the selected client and tile it again, and go once round the layouts.
void layoutcell(Scene &s, int &x, int &y)
{
    XftFont *font = XftFontOpenName(s.x.dpy, s.x.screen, "monospace:size=10");
    x = s.monitor.x, y = s.monitor.y + 2;
    if (!font) return;
    int pad = font->ascent + font->descent;
    for (const char *tag : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        XGlyphInfo ext;
        XftTextExtentsUtf8(s.x.dpy, font, reinterpret_cast<const FcChar8 *>(tag), 1, &ext);
        x += ext.xOff + pad;
    }
    x += 3;
    XftFontClose(s.x.dpy, font);
}

// A click on the layout cell of the bystanders' bar: Button1 steps to the
// next layout, Button3 back. A hostile window (a huge border, say) may cover
// the bar, so the bar is raised first.
void clicklayout(Scene &s, unsigned button)
{
    std::vector<Window> bars = s.x.bars();
    if (!bars.empty()) XRaiseWindow(s.x.dpy, bars.front());
    int cx, cy;
    layoutcell(s, cx, cy);
    s.x.click(cx, cy, button);
    EXPECT_TRUE(s.x.barrier());
}

void parkpointer(Scene &s)
{
    // The bar's top right corner: no client is ever there, so no crossing
    // moves the focus behind the test's back.
    s.x.pointer(s.monitor.x + s.monitor.w - 1, s.monitor.y);
    EXPECT_TRUE(s.x.barrier());
}

void exercise(Scene &s)
{
    s.x.key(XK_2, Mod4Mask);
    s.x.key(XK_1, Mod4Mask);
    EXPECT_TRUE(s.x.barrier());
    s.x.key(XK_a, Mod4Mask | ShiftMask);
    EXPECT_TRUE(s.x.barrier());
    s.x.key(XK_a, Mod4Mask | ShiftMask);
    EXPECT_TRUE(s.x.barrier());
    for (int i = 0; i < 3; ++i) clicklayout(s, Button1);
    parkpointer(s);
}

// A hostile window with these size hints, then every layout over it.
void withhints(Scene &s, const XSizeHints &sh, Place p = Tiled)
{
    Window w = s.h.create();
    rawhints(s.h, w, sh);
    EXPECT_TRUE(s.h.map(w));
    s.keep(w, p);
    exercise(s);
}

void withrawhints(Scene &s, const char *type, int format, const std::vector<long> &longs,
                  Place p = Tiled)
{
    Window w = s.h.create();
    rawnormalhints(s.h, w, type, format, longs);
    EXPECT_TRUE(s.h.map(w));
    s.keep(w, p);
    exercise(s);
}

// A hostile window that changes its hints while it is managed.
void changehints(Scene &s, const XSizeHints &sh)
{
    Window w = s.opentiled();
    rawhints(s.h, w, sh);
    exercise(s);
}

// A title property set before the map and changed while the window is
// selected, so the bar draws it both ways.
void withtitle(Scene &s, const char *prop, const char *type, int format, const std::string &bytes)
{
    Window w = s.h.create();
    s.h.setprop(w, prop, type, format, bytes.data(), units(format, bytes));
    EXPECT_TRUE(s.h.map(w));
    s.keep(w, Tiled);
    std::string other = bytes;
    std::reverse(other.begin(), other.end());
    s.h.setprop(w, prop, type, format, other.data(), units(format, other));
    s.h.setprop(w, prop, type, format, bytes.data(), units(format, bytes));
    EXPECT_TRUE(s.h.barrier());
}

void withclass(Scene &s, const std::string &bytes, const char *type = "STRING", int format = 8)
{
    Window w = s.h.create();
    s.h.setprop(w, "WM_CLASS", type, format, bytes.data(), units(format, bytes));
    EXPECT_TRUE(s.h.map(w));
    s.keep(w, Tiled);
}

std::string repeat(const std::string &piece, std::size_t bytes)
{
    std::string s;
    while (s.size() < bytes) s += piece;
    return s;
}

// A UTF-8 encoding of a code point, also of those UTF-8 forbids.
std::string utf8(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xc0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xe0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    }
    return s;
}

void transientfor(Connection &c, Window w, Window owner)
{
    c.setprop(w, "WM_TRANSIENT_FOR", "WINDOW", 32, &owner, 1);
}

// A top-level window of the client with an id of its choosing: any id of its
// range not in use, also one it has just freed.
Window createwithid(Connection &c, XID id, bool inputonly = false)
{
    static XID chosen;
    chosen = id;
    _XPrivDisplay d = reinterpret_cast<_XPrivDisplay>(c.dpy);
    XID (*alloc)(Display *) = d->resource_alloc;
    d->resource_alloc = [](Display *) { return chosen; };
    XSetWindowAttributes wa{};
    wa.event_mask = StructureNotifyMask;
    Window w = inputonly ? XCreateWindow(c.dpy, c.root, 10, 10, 150, 100, 0, 0, InputOnly,
                                         CopyFromParent, CWEventMask, &wa)
                         : XCreateWindow(c.dpy, c.root, 10, 10, 150, 100, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWEventMask, &wa);
    d->resource_alloc = alloc;
    return w;
}

// True while a client, the manager above all, holds or freezes the pointer.
bool pointerheld(Connection &c)
{
    int r = XGrabPointer(c.dpy, c.root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime);
    if (r == GrabSuccess) XUngrabPointer(c.dpy, CurrentTime);
    c.sync();
    return r != GrabSuccess;
}

// A window that is certainly not there: one made and destroyed at once.
Window goner(Connection &c)
{
    Window w = c.create();
    XDestroyWindow(c.dpy, w);
    c.sync();
    return w;
}

void sendstate(Scene &s, Window w, long action, const std::string &first,
               const std::string &second = "")
{
    s.x.sendmessage(w, "_NET_WM_STATE",
                    {action, static_cast<long>(first.empty() ? None : s.x.atom(first)),
                     static_cast<long>(second.empty() ? None : s.x.atom(second)), 1, 0});
}

void fullscreen(Scene &s, Window w, long action)
{
    sendstate(s, w, action, "_NET_WM_STATE_FULLSCREEN");
}

// A raw ConfigureWindow of the hostile application.
void configure(Connection &c, Window w, unsigned mask, int x, int y, int width, int height,
               int border = 0, Window sibling = None, int stack = Above)
{
    XWindowChanges wc{};
    wc.x = x, wc.y = y, wc.width = width, wc.height = height;
    wc.border_width = border, wc.sibling = sibling, wc.stack_mode = stack;
    XConfigureWindow(c.dpy, w, mask, &wc);
    XFlush(c.dpy);
}

constexpr unsigned geometrymask = CWX | CWY | CWWidth | CWHeight;

// Wholly outside the root window: where a hidden window must be and a shown
// one never is.
bool offscreen(Scene &s, Window w)
{
    Geometry g = s.x.geometry(w);
    Size root = s.x.rootsize();
    return g.x + g.w + 2 * g.border <= 0 || g.y + g.h + 2 * g.border <= 0 || g.x >= root.w ||
           g.y >= root.h;
}

// The bystanders' tag viewed again: every window of theirs is shown or
// hidden anew, and floating ones are fitted again.
void reviewtag(Scene &s)
{
    s.x.key(XK_2, Mod4Mask);
    s.x.key(XK_1, Mod4Mask);
    EXPECT_TRUE(s.x.barrier());
}

// Every shape of absurd request, against one window.
void absurdconfigures(Scene &s, Window w)
{
    struct Request {
        unsigned mask;
        int x, y, width, height, border;
    };
    const Request requests[] = {
        {geometrymask, -32768, -32768, 1, 1, 0},
        {geometrymask, 32767, 32767, 65535, 65535, 0},
        {geometrymask, -1, -1, 65535, 1, 0},
        {CWX | CWY, -30000, 30000, 0, 0, 0},
        {CWWidth, 0, 0, 0, 0, 0},
        {CWHeight, 0, 0, 0, 0, 0},
        {CWWidth | CWHeight, 0, 0, 0, 0, 0},
        {CWWidth | CWHeight, 0, 0, 65535, 65535, 0},
        {CWX | CWWidth, -32768, 0, 65535, 0, 0},
        {CWBorderWidth, 0, 0, 0, 0, 65535},
        {geometrymask | CWBorderWidth, 10, 10, 65535, 65535, 65535},
        {CWBorderWidth, 0, 0, 0, 0, 0},
        {geometrymask, 50, 60, 100, 80, 0},
    };
    for (const Request &r : requests)
        configure(s.h, w, r.mask, r.x, r.y, r.width, r.height, r.border);
    // Stacking relative to a bystander and to a window of its own.
    configure(s.h, w, CWSibling | CWStackMode, 0, 0, 0, 0, 0, s.a, Above);
    configure(s.h, w, CWSibling | CWStackMode, 0, 0, 0, 0, 0, s.b, Opposite);
    configure(s.h, w, CWStackMode, 0, 0, 0, 0, 0, None, BottomIf);
    EXPECT_TRUE(s.h.barrier());
}

// A forged event, sent to the root the way the manager listens there.
void forge(Connection &c, XEvent e, long mask)
{
    e.xany.send_event = True;
    XSendEvent(c.dpy, c.root, False, mask, &e);
    XFlush(c.dpy);
}

void forgemaprequest(Connection &c, Window w)
{
    XEvent e{};
    e.xmaprequest.type = MapRequest;
    e.xmaprequest.parent = c.root;
    e.xmaprequest.window = w;
    forge(c, e, SubstructureRedirectMask);
}

void forgeconfigurerequest(Connection &c, Window w, unsigned long mask, int x, int y, int width,
                           int height, int border, Window above, int detail)
{
    XEvent e{};
    XConfigureRequestEvent &r = e.xconfigurerequest;
    r.type = ConfigureRequest;
    r.parent = c.root;
    r.window = w;
    r.value_mask = mask;
    r.x = x, r.y = y, r.width = width, r.height = height;
    r.border_width = border, r.above = above, r.detail = detail;
    forge(c, e, SubstructureRedirectMask);
}

// The manager's own windows: the check window and the bars.
std::vector<Window> managerwindows(Connection &c)
{
    std::vector<Window> own = c.bars();
    if (std::optional<Window> check = c.window(c.root, "_NET_SUPPORTING_WM_CHECK"))
        own.push_back(*check);
    return own;
}

// After forged events: the manager still manages a new window as it should.
void stillmanages(Scene &s)
{
    Window w = s.opentiled();
    EXPECT_EQ(s.x.activewindow(), w) << "a window mapped after the forged events is not focused";
}

// An application in a process of its own, so that it can die in ways that
// would take the test's own connections with it. It reports its progress
// by writing bytes to `ready`; it waits on `go` for the test's signal.
struct Child {
    pid_t pid = -1;
    int ready = -1; // read end
    int go = -1;    // write end
};

using ChildBody = std::function<void(Display *, int ready, int go)>;

Child forkclient(const std::string &display, const ChildBody &body)
{
    int up[2], down[2];
    Child c;
    if (pipe2(up, O_CLOEXEC) != 0) return c;
    if (pipe2(down, O_CLOEXEC) != 0) {
        ::close(up[0]), ::close(up[1]);
        return c;
    }
    c.pid = fork();
    if (c.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(up[0]);
        ::close(down[1]);
        XSetIOErrorHandler([](Display *) -> int { _exit(0); });
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        Display *d = XOpenDisplay(display.c_str());
        if (d) body(d, up[1], down[0]);
        _exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    c.ready = up[0];
    c.go = down[1];
    return c;
}

void report(int fd, Window w = None)
{
    unsigned long v = w;
    if (write(fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) _exit(1);
}

void awaitgo(int fd)
{
    char ch;
    if (read(fd, &ch, 1) != 1) _exit(0);
}

// The next report of the child; nothing when it ends or the deadline passes.
std::optional<Window> heard(Child &c, Deadline until = deadline())
{
    pollfd p{c.ready, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return std::nullopt;
    unsigned long v;
    if (read(c.ready, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return std::nullopt;
    return static_cast<Window>(v);
}

void signalgo(Child &c)
{
    if (write(c.go, "g", 1) != 1) ADD_FAILURE() << "the child is gone";
}

// Waits until the child has ended and reaps it.
bool reaped(Child &c, Deadline until = deadline())
{
    ::close(c.go);
    c.go = -1;
    bool ended = false;
    for (;;) {
        pollfd p{c.ready, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) break;
        char buf[64];
        if (read(c.ready, buf, sizeof buf) <= 0) {
            ended = true;
            break;
        }
    }
    ::close(c.ready);
    c.ready = -1;
    if (!ended) kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    return ended;
}

// In a child: maps a window and waits until it is shown.
Window childwindow(Display *d, int x = 0, int y = 0, bool map = true)
{
    XSetWindowAttributes wa{};
    wa.event_mask = StructureNotifyMask;
    wa.background_pixel = 0x208020;
    Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, 150, 100, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &wa);
    XStoreName(d, w, "child");
    if (!map) return w;
    XMapWindow(d, w);
    XEvent e;
    do XWindowEvent(d, w, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    return w;
}

// ---------------------------------------------------------------------------
// The table

const Case cases[] = {
    // Size hints.
    {"IncrementsZero",
     [](Scene &s) {
         XSizeHints sh = hints(PResizeInc);
         withhints(s, sh);
     }},
    {"IncrementsLargerThanTheScreen",
     [](Scene &s) {
         XSizeHints sh = hints(PResizeInc | PBaseSize);
         sh.width_inc = sh.height_inc = 5000;
         sh.base_width = sh.base_height = 7;
         withhints(s, sh);
     }},
    {"IncrementsNegative",
     [](Scene &s) {
         XSizeHints sh = hints(PResizeInc | PMinSize);
         sh.width_inc = -7, sh.height_inc = -1;
         sh.min_width = 30, sh.min_height = 40;
         withhints(s, sh);
     }},
    {"IncrementsAtTheEndsOfTheRange",
     [](Scene &s) {
         XSizeHints sh = hints(PResizeInc);
         sh.width_inc = INT_MIN, sh.height_inc = INT_MAX;
         withhints(s, sh);
     }},
    {"AspectAllZero",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         withhints(s, sh);
     }},
    {"AspectDenominatorsZero",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         sh.min_aspect = {0, 3}, sh.max_aspect = {4, 0};
         withhints(s, sh);
     }},
    {"AspectNumeratorsZero",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect | PBaseSize | PMinSize);
         sh.min_aspect = {3, 0}, sh.max_aspect = {0, 4};
         sh.base_width = sh.min_width = 10;
         withhints(s, sh);
     }},
    {"AspectOneSideInfinite",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         sh.min_aspect = {0, 5}, sh.max_aspect = {1, 1};
         withhints(s, sh);
     }},
    {"AspectNegative",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         sh.min_aspect = {-1, 2}, sh.max_aspect = {3, -4};
         withhints(s, sh);
     }},
    {"AspectExtreme",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         sh.min_aspect = {1, INT_MAX}, sh.max_aspect = {INT_MAX, 1};
         withhints(s, sh);
     }},
    {"MinimumAspectAboveMaximum",
     [](Scene &s) {
         XSizeHints sh = hints(PAspect);
         sh.min_aspect = {1, 4}, sh.max_aspect = {1, 4};
         withhints(s, sh);
     }},
    {"MinimumSizeAboveMaximum",
     [](Scene &s) {
         XSizeHints sh = hints(PMinSize | PMaxSize);
         sh.min_width = sh.min_height = 800;
         sh.max_width = sh.max_height = 100;
         withhints(s, sh);
     }},
    {"MinimumSizeNearIntMax",
     [](Scene &s) {
         XSizeHints sh = hints(PMinSize);
         sh.min_width = INT_MAX, sh.min_height = INT_MAX - 1;
         withhints(s, sh);
     }},
    {"FixedSizeIntMax",
     [](Scene &s) {
         XSizeHints sh = hints(PMinSize | PMaxSize);
         sh.min_width = sh.max_width = INT_MAX;
         sh.min_height = sh.max_height = INT_MAX;
         withhints(s, sh, Floating);
     }},
    {"AllSizesIntMin",
     [](Scene &s) {
         XSizeHints sh = hints(PMinSize | PMaxSize | PBaseSize | PResizeInc);
         sh.min_width = sh.min_height = sh.max_width = sh.max_height = INT_MIN;
         sh.base_width = sh.base_height = sh.width_inc = sh.height_inc = INT_MIN;
         withhints(s, sh, Floating);
     }},
    {"MaximumSizeNegative",
     [](Scene &s) {
         XSizeHints sh = hints(PMaxSize);
         sh.max_width = -100, sh.max_height = INT_MIN;
         withhints(s, sh);
     }},
    {"BaseSizeNegative",
     [](Scene &s) {
         XSizeHints sh = hints(PBaseSize | PMinSize | PResizeInc);
         sh.base_width = -500, sh.base_height = INT_MIN;
         sh.min_width = 5, sh.min_height = 5;
         sh.width_inc = sh.height_inc = 3;
         withhints(s, sh);
     }},
    {"BaseSizeNearIntMaxWithIncrements",
     [](Scene &s) {
         XSizeHints sh = hints(PBaseSize | PResizeInc | PAspect);
         sh.base_width = INT_MAX, sh.base_height = INT_MAX;
         sh.width_inc = sh.height_inc = 9;
         sh.min_aspect = {1, 1}, sh.max_aspect = {1, 1};
         withhints(s, sh);
     }},
    {"EverythingAtOnce",
     [](Scene &s) {
         XSizeHints sh = hints(allhints);
         sh.min_width = INT_MAX, sh.min_height = -1;
         sh.max_width = 0, sh.max_height = INT_MIN;
         sh.width_inc = 0, sh.height_inc = -5;
         sh.base_width = INT_MIN, sh.base_height = INT_MAX;
         sh.min_aspect = {0, 0}, sh.max_aspect = {INT_MIN, -1};
         withhints(s, sh);
     }},
    {"HintsTurnAbsurdWhileTiled",
     [](Scene &s) {
         XSizeHints sh = hints(PMinSize | PResizeInc | PAspect);
         sh.min_width = sh.min_height = INT_MAX;
         sh.width_inc = sh.height_inc = -3;
         sh.min_aspect = {0, 1}, sh.max_aspect = {1, 0};
         changehints(s, sh);
     }},
    {"NormalHintsOneLong",
     [](Scene &s) { withrawhints(s, "WM_SIZE_HINTS", 32, {allhints}); }},
    {"NormalHintsFourteenLongs",
     [](Scene &s) { withrawhints(s, "WM_SIZE_HINTS", 32, std::vector<long>(14, -1)); }},
    {"NormalHintsFifteenLongsOfGarbage",
     [](Scene &s) {
         std::vector<long> longs(15, INT_MIN);
         longs[0] = -1; // every flag; minimum and maximum equal: a fixed size
         withrawhints(s, "WM_SIZE_HINTS", 32, longs, Floating);
     }},
    {"NormalHintsSeventeenLongs",
     [](Scene &s) {
         std::vector<long> longs(17, 0);
         longs[0] = PResizeInc | PAspect | PMinSize;
         withrawhints(s, "WM_SIZE_HINTS", 32, longs);
     }},
    {"NormalHintsOfTypeString",
     [](Scene &s) { withrawhints(s, "STRING", 8, std::vector<long>(18, -1)); }},
    {"NormalHintsOfTypeCardinal",
     [](Scene &s) { withrawhints(s, "CARDINAL", 32, std::vector<long>(18, INT_MAX)); }},
    {"NormalHintsOfFormat16",
     [](Scene &s) { withrawhints(s, "WM_SIZE_HINTS", 16, std::vector<long>(18, -1)); }},
    {"NormalHintsOfFormat8",
     [](Scene &s) { withrawhints(s, "WM_SIZE_HINTS", 8, std::vector<long>(18, -1)); }},
    {"NormalHintsLongerThanTheLayout",
     [](Scene &s) {
         std::vector<long> longs(4096, INT_MIN);
         longs[0] = -1;
         withrawhints(s, "WM_SIZE_HINTS", 32, longs, Floating);
     }},

    // Titles and classes.
    {"TitleInvalidUtf8",
     [](Scene &s) {
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8,
                   "\xff\xfe\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xf8\xa1\xa1\xa1\xa1"
                   "\xc0\xaf\xed\xa0\x80\xef\xbf\xbf");
     }},
    {"TitleSurrogatesAndOverlongForms",
     [](Scene &s) {
         std::string t;
         for (unsigned cp : {0xd800u, 0xdfffu, 0x110000u, 0x1fffffu, 0xfffeu}) t += utf8(cp);
         t += "\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf";
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, t);
     }},
    {"TitleCutInsideACharacter",
     [](Scene &s) {
         // 254 bytes, then a three-byte character: the cut at 255 splits it.
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, std::string(254, 'a') + utf8(0x20ac));
     }},
    {"TitleOfOneMegabyte",
     [](Scene &s) { withtitle(s, "WM_NAME", "STRING", 8, repeat("title ", 1 << 20)); }},
    {"NetTitleOfOneMegabyteOfMultibyteText",
     [](Scene &s) {
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, repeat(utf8(0x4e2d) + utf8(0x1f600), 1 << 20));
     }},
    {"TitleWithEmbeddedNuls",
     [](Scene &s) {
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, std::string("ab\0cd\0\0ef", 9));
         withtitle(s, "WM_NAME", "STRING", 8, std::string("\0\0\0", 3));
     }},
    {"TitleOfColourEmojiAndRareScripts",
     [](Scene &s) {
         std::string t;
         for (unsigned cp : {0x1f600u, 0x1f680u, 0x2764u, 0xfe0fu, 0x1f1e9u, 0x1f1eau, 0x10900u,
                             0x1d11eu, 0x0f00u, 0x13000u, 0x200du, 0x202eu})
             t += utf8(cp);
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, t);
     }},
    {"TitleOfManyCharactersNoFontHas",
     [](Scene &s) {
         // More distinct misses than the drawing library remembers.
         std::string t;
         for (unsigned cp = 0xe000; t.size() < 250; ++cp) t += utf8(cp);
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 8, t);
     }},
    {"TitleInCompoundText",
     [](Scene &s) {
         withtitle(s, "WM_NAME", "COMPOUND_TEXT", 8,
                   "plain \x1b-A\xe9t\xe9 \x1b$)A\xd6\xd0 \x1b%G\xe2\x82\xac\x1b%@ end");
     }},
    {"TitleInBrokenCompoundText",
     [](Scene &s) {
         withtitle(s, "WM_NAME", "COMPOUND_TEXT", 8, "\x1b\x1b\x1b$\x1b%\x9b\x9b\xff\x1b(");
     }},
    {"TitleInUnknownEncodings",
     [](Scene &s) {
         withtitle(s, "WM_NAME", "ZQ_NO_SUCH_ENCODING", 8, "abc\xff");
         withtitle(s, "WM_NAME", "TEXT", 8, "\xe9t\xe9");
         withtitle(s, "WM_NAME", "C_STRING", 8, "\x1b\xff");
     }},
    {"NetTitleOfTypeString",
     [](Scene &s) { withtitle(s, "_NET_WM_NAME", "STRING", 8, "caf\xe9 \xff\xfe"); }},
    {"TitleOfTypeCardinalFormat32",
     [](Scene &s) {
         std::vector<long> longs{0x41414141, -1, 0, INT_MIN};
         std::string bytes(reinterpret_cast<const char *>(longs.data()), 4 * sizeof(long));
         withtitle(s, "WM_NAME", "CARDINAL", 32, bytes);
         withtitle(s, "_NET_WM_NAME", "UTF8_STRING", 32, bytes);
     }},
    {"TitleOfFormat16",
     [](Scene &s) { withtitle(s, "WM_NAME", "STRING", 16, std::string("a\0b\0\xff\xff", 6)); }},
    {"TitleEmptyInBothProperties",
     [](Scene &s) {
         Window w = s.h.create();
         settitle(s.h, w, "_NET_WM_NAME", "UTF8_STRING", "");
         settitle(s.h, w, "WM_NAME", "STRING", "");
         EXPECT_TRUE(s.h.map(w));
         s.keep(w, Tiled);
     }},
    {"TitleFloodWhileSelected",
     [](Scene &s) {
         Window w = s.opentiled();
         for (int i = 0; i < 2000; ++i)
             settitle(s.h, w, i % 2 ? "WM_NAME" : "_NET_WM_NAME", "UTF8_STRING",
                      std::to_string(i) + repeat(utf8(0x3b1 + i % 20), static_cast<std::size_t>(i % 300)));
         EXPECT_TRUE(s.h.barrier());
     }},
    {"ClassWithoutNuls", [](Scene &s) { withclass(s, "noterminators"); }},
    {"ClassWithoutTheLastNul", [](Scene &s) { withclass(s, std::string("inst\0Cls", 8)); }},
    {"ClassWithOnePartOnly", [](Scene &s) { withclass(s, std::string("onlyinstance\0", 13)); }},
    {"ClassEmpty", [](Scene &s) { withclass(s, ""); }},
    {"ClassOfNulsOnly", [](Scene &s) { withclass(s, std::string("\0\0\0\0", 4)); }},
    {"ClassOfOneMegabyte",
     [](Scene &s) { withclass(s, repeat("G", 1 << 20) + '\0' + repeat("i", 1 << 19)); }},
    {"ClassOfTypeCardinalFormat32",
     [](Scene &s) {
         long longs[] = {0x706d6947, 0, -1, 0};
         withclass(s, std::string(reinterpret_cast<const char *>(longs), sizeof longs), "CARDINAL",
                   32);
     }},
    {"ClassOfFormat16",
     [](Scene &s) { withclass(s, std::string("G\0i\0m\0p\0", 8), "STRING", 16); }},

    // Transients.
    {"TransientForItself",
     [](Scene &s) {
         Window w = s.h.create();
         transientfor(s.h, w, w);
         EXPECT_TRUE(s.h.map(w));
         s.keep(w, Floating);
         // And a tiled client that becomes transient for itself later.
         Window later = s.opentiled();
         transientfor(s.h, later, later);
         s.kept.back().place = Floating;
         EXPECT_TRUE(s.h.barrier());
     }},
    {"TransientForTheRoot",
     [](Scene &s) {
         s.keep(s.open({.transientfor = s.h.root}), Floating);
     }},
    {"TransientForNone",
     [](Scene &s) {
         // Succeeds with None: neither a transient nor an owner.
         s.keep(s.open({.transientfor = None}), Tiled);
     }},
    {"TransientForAWindowThatNeverExisted",
     [](Scene &s) {
         s.keep(s.open({.transientfor = 0x7ffffff0}), Floating);
     }},
    {"TransientForADestroyedWindow",
     [](Scene &s) { s.keep(s.open({.transientfor = goner(s.h)}), Floating); }},
    {"TransientForAWindowDestroyedWhileManaged",
     [](Scene &s) {
         Window owner = s.open();
         Window w = s.open({.transientfor = owner});
         s.keep(w, Floating);
         EXPECT_TRUE(s.h.destroy(owner));
         // The dialog points at nothing now; its changes must still be harmless.
         transientfor(s.h, w, owner);
         settitle(s.h, w, "WM_NAME", "STRING", "orphan");
         EXPECT_TRUE(s.h.barrier());
     }},
    {"TransientForAnOverrideRedirectWindow",
     [](Scene &s) {
         Window menu = s.h.create({.overrideredirect = true});
         s.h.mapnowait(menu);
         s.keep(s.open({.transientfor = menu}), Floating);
     }},
    {"TransientForABystanderOnAHiddenTag",
     [](Scene &s) {
         // Joins the bystander's tag 9: managed, but not shown.
         s.keep(s.open({.transientfor = s.t}), Floating);
     }},
    {"TransientForPropertyMalformed",
     [](Scene &s) {
         // Unreadable as a transient hint: plain tiled clients, before the map
         // and after.
         long bystander = static_cast<long>(s.b);
         struct Form {
             const char *type;
             int format;
             int items;
         };
         const Form forms[] = {{"STRING", 8, 4}, {"CARDINAL", 32, 1}, {"WINDOW", 16, 2},
                               {"WINDOW", 32, 0}};
         for (const Form &f : forms) {
             Window w = s.h.create();
             s.h.setprop(w, "WM_TRANSIENT_FOR", f.type, f.format, &bystander, f.items);
             EXPECT_TRUE(s.h.map(w));
             s.keep(w, Tiled);
         }
         Window later = s.opentiled();
         for (const Form &f : forms)
             s.h.setprop(later, "WM_TRANSIENT_FOR", f.type, f.format, &bystander, f.items);
         EXPECT_TRUE(s.h.barrier());
     }},
    {"TransientCycleOfTwo",
     [](Scene &s) {
         Window p = s.h.create(), q = s.h.create();
         transientfor(s.h, p, q);
         transientfor(s.h, q, p);
         EXPECT_TRUE(s.h.map(p));
         EXPECT_TRUE(s.h.map(q));
         s.keep(p, Floating), s.keep(q, Floating);
         exercise(s);
     }},
    {"TransientCycleOfThree",
     [](Scene &s) {
         Window w[3];
         for (Window &i : w) i = s.h.create();
         for (int i = 0; i < 3; ++i) transientfor(s.h, w[i], w[(i + 1) % 3]);
         for (Window i : w) EXPECT_TRUE(s.h.map(i)), s.keep(i, Floating);
         exercise(s);
     }},
    {"TransientCycleMadeWhileTiled",
     [](Scene &s) {
         Window p = s.open(), q = s.open();
         transientfor(s.h, p, q);
         transientfor(s.h, q, p);
         s.keep(p, Floating), s.keep(q, Floating);
         exercise(s);
     }},
    {"TransientCycleAtStartUp",
     [](Scene &) {},
     [](Scene &s) {
         // Mapped before the manager runs: the adoption's second pass takes them.
         Window w[3];
         for (Window &i : w) i = s.h.create();
         for (int i = 0; i < 3; ++i) transientfor(s.h, w[i], w[(i + 1) % 3]);
         transientfor(s.h, w[0], w[0]);
         for (Window i : w) s.h.mapnowait(i), s.keep(i, Floating);
         s.h.sync();
     }},

    // Races.
    {"DestroyedRightAfterTheMapRequest",
     [](Scene &s) {
         for (int i = 0; i < 50; ++i) {
             Window w = s.h.create({.name = "short-lived"});
             XMapWindow(s.h.dpy, w);
             XDestroyWindow(s.h.dpy, w);
         }
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
     }},
    {"MappedByOneConnectionDestroyedByAnother",
     [](Scene &s) {
         Connection &other = s.another();
         for (int i = 0; i < 100; ++i) {
             Window w = s.h.create({.wmhints = WmHints{.urgent = true}});
             s.h.sync();
             XMapWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
             XDestroyWindow(other.dpy, w);
             XFlush(other.dpy);
         }
         EXPECT_TRUE(s.h.barrier());
         EXPECT_TRUE(other.barrier());
     }},
    {"ShownAndUnmappedAfterItsMapRequest",
     [](Scene &s) {
         // Its map request is read after the window was shown (here as an
         // override-redirect window, as a map of ours for an earlier request
         // would) and unmapped by its client: the client's last word.
         Window w = s.open();
         XSetWindowAttributes wa{};
         XGrabServer(s.h.dpy);
         XUnmapWindow(s.h.dpy, w);
         XMapWindow(s.h.dpy, w);
         wa.override_redirect = True;
         XChangeWindowAttributes(s.h.dpy, w, CWOverrideRedirect, &wa);
         XMapWindow(s.h.dpy, w);
         XUnmapWindow(s.h.dpy, w);
         wa.override_redirect = False;
         XChangeWindowAttributes(s.h.dpy, w, CWOverrideRedirect, &wa);
         XUngrabServer(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         EXPECT_FALSE(s.x.viewable(w)) << "shown, though its client unmapped it last";
         std::vector<Window> list = s.x.clientlist();
         EXPECT_EQ(std::find(list.begin(), list.end(), w), list.end());
     }},
    {"IdReusedBeforeTheMapRequestIsRead",
     [](Scene &s) {
         // The map request is the old window's: the new one never asked.
         Window old = s.h.create();
         XGrabServer(s.h.dpy);
         XMapWindow(s.h.dpy, old);
         XDestroyWindow(s.h.dpy, old);
         Window reused = createwithid(s.h, old);
         XUngrabServer(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         EXPECT_FALSE(s.x.viewable(reused)) << "mapped, though its client never asked";
         stillmanages(s);
     }},
    {"InputOnlyWindowTakesTheIdOfTheSelectedClient",
     [](Scene &s) {
         // Managing the new window unfocuses the selected client before the
         // manager reads that it is gone: its border goes to the newcomer.
         Window selected = s.open();
         Window next = s.h.create();
         XGrabServer(s.h.dpy);
         XMapWindow(s.h.dpy, next);
         XDestroyWindow(s.h.dpy, selected);
         createwithid(s.h, selected, true);
         XUngrabServer(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         s.keep(next, Tiled);
     }},
    {"DestroyedDuringManage",
     [](Scene &s) {
         // The manager's first synthetic ConfigureNotify comes early in
         // managing; the window is destroyed the moment it arrives.
         for (int i = 0; i < 30; ++i) {
             Window w = s.h.create({.protocols = {"WM_TAKE_FOCUS"}});
             s.h.mapnowait(w);
             s.h.waitfor([w](const XEvent &e) {
                 return e.type == ConfigureNotify && e.xconfigure.send_event &&
                        e.xconfigure.window == w;
             });
             XDestroyWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
         }
         EXPECT_TRUE(s.h.barrier());
     }},
    {"DestroyedWhenWmStateIsSet",
     [](Scene &s) {
         Atom wmstate = s.h.atom("WM_STATE");
         for (int i = 0; i < 30; ++i) {
             Window w = s.h.create();
             s.h.mapnowait(w);
             s.h.waitfor([w, wmstate](const XEvent &e) {
                 return e.type == PropertyNotify && e.xproperty.window == w &&
                        e.xproperty.atom == wmstate;
             });
             XDestroyWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
         }
         EXPECT_TRUE(s.h.barrier());
     }},
    {"UnmappedDuringManage",
     [](Scene &s) {
         // Unmapped at the first synthetic ConfigureNotify, which may be before
         // the manager maps it (the unmap is then a no-op and the window stays
         // shown and managed) or after; unmapped at its MapNotify, while the
         // manager still focuses it. Either way managed exactly when shown.
         std::vector<Window> all;
         for (int i = 0; i < 20; ++i) {
             Window w = s.h.create();
             s.h.mapnowait(w);
             s.h.waitfor([w, i](const XEvent &e) {
                 if (i % 2) return e.type == MapNotify && e.xmap.window == w;
                 return e.type == ConfigureNotify && e.xconfigure.send_event &&
                        e.xconfigure.window == w;
             });
             XUnmapWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
             all.push_back(w);
         }
         EXPECT_TRUE(s.h.barrier());
         for (Window w : all)
             if (s.x.viewable(w)) s.keep(w, Tiled);
     }},
    {"DestroyedDuringAMoveDrag",
     [](Scene &s) {
         Window w = s.open({.rect = {0, 0, 300, 200}, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         Geometry g = s.x.geometry(w);
         s.x.pointer(g.x + 20, g.y + 20);
         s.x.keydown(XK_Super_L);
         s.x.buttondown(Button1);
         EXPECT_TRUE(s.x.barrier());
         for (int i = 0; i < 20; ++i) s.x.pointer(g.x + 20 + 7 * i, g.y + 20 + 3 * i);
         XDestroyWindow(s.h.dpy, w);
         XFlush(s.h.dpy);
         for (int i = 0; i < 20; ++i) s.x.pointer(g.x + 200 - 5 * i, g.y + 100 + 9 * i);
         // A new window while the drag is on.
         Window late = s.h.create();
         s.h.mapnowait(late);
         EXPECT_TRUE(s.x.barrier());
         s.x.buttonup(Button1);
         s.x.keyup(XK_Super_L);
         EXPECT_TRUE(s.x.barrier());
         EXPECT_TRUE(s.h.barrier());
         s.keep(late, Tiled);
         parkpointer(s);
     }},
    {"DestroyedDuringAResizeDrag",
     [](Scene &s) {
         Window w = s.open();
         Geometry g = s.x.geometry(w);
         s.x.pointer(g.x + 20, g.y + 20);
         s.x.keydown(XK_Super_L);
         s.x.buttondown(Button3);
         EXPECT_TRUE(s.x.barrier());
         for (int i = 0; i < 20; ++i) s.x.pointer(g.x + 300 - 11 * i, g.y + 300 - 7 * i);
         XDestroyWindow(s.h.dpy, w);
         XFlush(s.h.dpy);
         for (int i = 0; i < 20; ++i) s.x.pointer(g.x + 50 + 13 * i, g.y + 40 + 5 * i);
         EXPECT_TRUE(s.x.barrier());
         s.x.buttonup(Button3);
         s.x.keyup(XK_Super_L);
         EXPECT_TRUE(s.x.barrier());
         parkpointer(s);
     }},
    {"ButtonReleasedBeforeTheDragGrabsThePointer",
     [](Scene &s) {
         // Press, unmap and release come before the manager reads the
         // press: the release went elsewhere while the drag had no grab.
         Window w = s.open({.rect = {0, 0, 300, 200}, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         Geometry g = s.x.geometry(w);
         s.x.pointer(g.x + 20, g.y + 20);
         s.x.keydown(XK_Super_L);
         EXPECT_TRUE(s.x.barrier());
         XGrabServer(s.h.dpy);
         s.h.buttondown(Button1);
         XUnmapWindow(s.h.dpy, w);
         s.h.buttonup(Button1);
         XUngrabServer(s.h.dpy);
         s.h.sync();
         s.x.keyup(XK_Super_L);
         EXPECT_TRUE(s.x.barrier());
         EXPECT_FALSE(pointerheld(s.x)) << "the drag still holds the pointer";
         parkpointer(s);
     }},
    {"PressOnAClientReparentedAwayBeforeTheManagerReadsIt",
     [](Scene &s) {
         // The catch-all grab of an unfocused client freezes the pointer at
         // the press; the window is no client by the time the press is read.
         Window w = s.open();
         s.opentiled();
         Geometry g = s.x.geometry(w);
         Window frame = s.h.create({.rect = {g.x, g.y, 100, 100}, .overrideredirect = true});
         s.h.mapnowait(frame);
         s.h.sync();
         s.x.pointer(g.x + 20, g.y + 20);
         EXPECT_TRUE(s.x.barrier());
         XGrabServer(s.h.dpy);
         XReparentWindow(s.h.dpy, w, frame, 0, 0);
         s.h.buttondown(Button1);
         s.h.buttonup(Button1);
         XUngrabServer(s.h.dpy);
         s.h.sync();
         EXPECT_TRUE(s.x.barrier());
         EXPECT_FALSE(pointerheld(s.x)) << "the pointer stays frozen";
         parkpointer(s);
     }},
    {"ConfigureAndMapRequestsDuringADrag",
     [](Scene &s) {
         Window w = s.open({.rect = {0, 0, 300, 200}, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         Geometry g = s.x.geometry(w);
         s.x.pointer(g.x + 20, g.y + 20);
         s.x.keydown(XK_Super_L);
         s.x.buttondown(Button1);
         EXPECT_TRUE(s.x.barrier());
         std::vector<Window> news;
         for (int i = 0; i < 10; ++i) {
             s.x.pointer(g.x + 20 + 9 * i, g.y + 20 + 4 * i);
             absurdconfigures(s, w);
             Window n = s.h.create();
             s.h.mapnowait(n);
             news.push_back(n);
             if (i % 2) XDestroyWindow(s.h.dpy, n);
         }
         EXPECT_TRUE(s.x.barrier());
         s.x.buttonup(Button1);
         s.x.keyup(XK_Super_L);
         EXPECT_TRUE(s.x.barrier());
         EXPECT_TRUE(s.h.barrier());
         for (std::size_t i = 0; i < news.size(); i += 2) s.keep(news[i], Tiled);
         parkpointer(s);
     }},
    {"DestroyedWithTakeFocusInFlight",
     [](Scene &s) {
         for (int i = 0; i < 30; ++i) {
             Window w = s.h.create(
                 {.wmhints = WmHints{.input = i % 2 == 0}, .protocols = {"WM_TAKE_FOCUS"}});
             s.h.mapnowait(w);
             s.h.waitfor([w](const XEvent &e) { return e.type == MapNotify && e.xmap.window == w; });
             XDestroyWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
         }
         EXPECT_TRUE(s.h.barrier());
     }},
    {"DestroyedWithDeleteWindowInFlight",
     [](Scene &s) {
         for (int i = 0; i < 20; ++i) {
             Window w = s.open({.protocols = {"WM_DELETE_WINDOW", "WM_TAKE_FOCUS"}});
             if (s.x.activewindow() != w) {
                 ADD_FAILURE() << "the new window is not selected";
                 return;
             }
             s.x.key(XK_c, Mod4Mask);
             XDestroyWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
             s.x.key(XK_c, Mod4Mask);
         }
         EXPECT_TRUE(s.x.barrier());
         EXPECT_TRUE(s.h.barrier());
     }},
    {"KilledWhileItsOtherWindowsAreManaged",
     [](Scene &s) {
         // No WM_DELETE_WINDOW: the manager kills the whole connection.
         Child c = forkclient(s.display, [](Display *d, int ready, int go) {
             for (int i = 0; i < 3; ++i) childwindow(d, 40 * i, 40 * i);
             Window last = childwindow(d);
             XSync(d, False);
             report(ready, last);
             awaitgo(go);
             for (;;) {
                 XEvent e;
                 XNextEvent(d, &e);
             }
         });
         std::optional<Window> last = heard(c);
         ASSERT_TRUE(last.has_value());
         ASSERT_TRUE(s.x.barrier());
         ASSERT_EQ(s.x.activewindow(), *last) << "the child's window is not selected";
         signalgo(c);
         s.x.key(XK_c, Mod4Mask);
         EXPECT_TRUE(reaped(c)) << "the client was not killed";
         EXPECT_TRUE(s.x.barrier());
     }},
    {"MappedAndUnmappedAThousandTimes",
     [](Scene &s) {
         Window w = s.h.create({.name = "flicker", .protocols = {"WM_TAKE_FOCUS"}});
         for (int i = 0; i < 1000; ++i) {
             XMapWindow(s.h.dpy, w);
             XUnmapWindow(s.h.dpy, w);
         }
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         // Then a last map that certainly lands, and an unmap that does too.
         if (s.x.viewable(w)) {
             EXPECT_TRUE(s.h.unmap(w));
         }
         EXPECT_TRUE(s.h.map(w));
         std::vector<Window> list = s.x.clientlist();
         EXPECT_NE(std::find(list.begin(), list.end(), w), list.end());
         EXPECT_TRUE(s.h.unmap(w));
     }},
    {"WithdrawnBySyntheticUnmapsOnly",
     [](Scene &s) {
         Window w = s.opentiled();
         for (int i = 0; i < 200; ++i) {
             XEvent e{};
             e.xunmap.type = UnmapNotify;
             e.xunmap.event = s.h.root;
             e.xunmap.window = w;
             XSendEvent(s.h.dpy, s.h.root, False,
                        SubstructureRedirectMask | SubstructureNotifyMask, &e);
         }
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
     }},
    {"ReparentedAwayWhileManaged",
     [](Scene &s) {
         Window frame = s.h.create({.overrideredirect = true});
         Window w = s.open();
         XReparentWindow(s.h.dpy, w, frame, 5, 5);
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         // And a child window brought to the top level and mapped there.
         Window inner = s.h.create();
         XReparentWindow(s.h.dpy, inner, frame, 0, 0);
         XReparentWindow(s.h.dpy, inner, s.h.root, 30, 30);
         EXPECT_TRUE(s.h.map(inner));
         s.keep(inner, Tiled);
     }},
    {"ReparentedAwayBeforeTheMapRequestIsRead",
     [](Scene &s) {
         Window frame = s.opentiled();
         Window w = s.h.create();
         XGrabServer(s.h.dpy);
         XMapWindow(s.h.dpy, w);
         XReparentWindow(s.h.dpy, w, frame, 10, 10);
         XUngrabServer(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         std::vector<Window> list = s.x.clientlist();
         EXPECT_EQ(std::count(list.begin(), list.end(), w), 0) << "managed inside another window";
     }},
    {"ReparentedAwayAndBackBeforeTheMapRequestIsRead",
     [](Scene &s) {
         // The manager maps it at the top level, then reads that it went
         // away and releases it, mapped.
         Window frame = s.h.create({.overrideredirect = true});
         Window w = s.h.create();
         XGrabServer(s.h.dpy);
         XMapWindow(s.h.dpy, w);
         XReparentWindow(s.h.dpy, w, frame, 10, 10);
         XReparentWindow(s.h.dpy, w, s.h.root, 10, 10);
         XUngrabServer(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         s.keep(w, Tiled);
     }},
    {"ReparentedAwayWhileBeingManaged",
     [](Scene &s) {
         // At the first synthetic ConfigureNotify, before the manager maps
         // it, or after: either way no client once it is inside the frame.
         Window frame = s.opentiled();
         std::vector<Window> all;
         for (int i = 0; i < 20; ++i) {
             Window w = s.h.create();
             s.h.mapnowait(w);
             s.h.waitfor([w](const XEvent &e) {
                 return e.type == ConfigureNotify && e.xconfigure.send_event &&
                        e.xconfigure.window == w;
             });
             XReparentWindow(s.h.dpy, w, frame, 5 * i, 5 * i);
             XFlush(s.h.dpy);
             all.push_back(w);
         }
         EXPECT_TRUE(s.h.barrier());
         std::vector<Window> list = s.x.clientlist();
         for (Window w : all)
             EXPECT_EQ(std::count(list.begin(), list.end(), w), 0) << "window " << w << " is still managed";
     }},
    {"PropertiesDeletedBeforeTheManagerReadsThem",
     [](Scene &s) {
         Window w = s.opentiled();
         XSizeHints sh = hints(PMinSize | PMaxSize);
         sh.min_width = sh.max_width = 100, sh.min_height = sh.max_height = 100;
         for (int i = 0; i < 200; ++i) {
             settitle(s.h, w, "WM_NAME", "STRING", "now you see it");
             settitle(s.h, w, "_NET_WM_NAME", "UTF8_STRING", "now you see it");
             s.h.setwmhints(w, {.input = false, .urgent = true});
             rawhints(s.h, w, sh);
             transientfor(s.h, w, s.h.root);
             s.h.setatoms(w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_NORMAL"});
             s.h.setatoms(w, "_NET_WM_STATE", {"_NET_WM_STATE_ABOVE"});
             for (const char *p : {"WM_NAME", "_NET_WM_NAME", "WM_HINTS", "WM_NORMAL_HINTS",
                                   "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE"})
                 XDeleteProperty(s.h.dpy, w, s.h.atom(p));
         }
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         exercise(s);
     }},
    {"ConnectionDiesMidRequest",
     [](Scene &s) {
         Child c = forkclient(s.display, [](Display *d, int ready, int) {
             Window w[3];
             for (int i = 0; i < 3; ++i) w[i] = childwindow(d, 20 * i, 20 * i);
             XSync(d, False);
             report(ready);
             // Requests queued and sent, then half of one, then the socket goes.
             std::string big(1 << 16, 'x');
             for (int i = 0; i < 50; ++i) {
                 XStoreName(d, w[i % 3], big.c_str());
                 XMoveResizeWindow(d, w[i % 3], i, i, 100 + static_cast<unsigned>(i), 100);
                 XMapWindow(d, childwindow(d, 0, 0, false));
             }
             XFlush(d);
             xChangePropertyReq req{};
             req.reqType = X_ChangeProperty;
             req.mode = PropModeReplace;
             req.length = 1000;
             req.window = static_cast<CARD32>(w[0]);
             req.property = XA_WM_NAME;
             req.type = XA_STRING;
             req.format = 8;
             req.nUnits = 3984;
             if (write(ConnectionNumber(d), &req, sizeof req) < 0) _exit(1);
             if (write(ConnectionNumber(d), "half a title", 12) < 0) _exit(1);
             ::close(ConnectionNumber(d));
             _exit(0);
         });
         EXPECT_TRUE(heard(c).has_value());
         EXPECT_TRUE(reaped(c));
         EXPECT_TRUE(s.x.barrier());
     }},
    {"ConnectionDiesWithMapRequestsPending",
     [](Scene &s) {
         Child c = forkclient(s.display, [](Display *d, int, int) {
             std::vector<Window> windows;
             for (int i = 0; i < 40; ++i) windows.push_back(childwindow(d, i, i, false));
             for (Window w : windows) XMapWindow(d, w);
             XFlush(d);
             ::close(ConnectionNumber(d));
             _exit(0);
         });
         EXPECT_TRUE(reaped(c));
         EXPECT_TRUE(s.x.barrier());
     }},

    // Client messages.
    {"FullscreenWithBogusActions",
     [](Scene &s) {
         Window w = s.opentiled();
         for (long action : {-1L, 3L, 7L, static_cast<long>(INT_MAX), LONG_MIN, 1L, 256L, 2L, 2L, 1L, 9L})
             fullscreen(s, w, action);
         EXPECT_TRUE(s.x.barrier());
     }},
    {"NetWmStateWithBogusAtoms",
     [](Scene &s) {
         Window w = s.opentiled();
         for (long action : {0L, 1L, 2L, -5L}) {
             s.x.sendmessage(w, "_NET_WM_STATE", {action, -1, 0x7fffffff, 0, 0});
             s.x.sendmessage(w, "_NET_WM_STATE", {action, 0, 0, 0, 0});
             sendstate(s, w, action, "ZQ_NO_SUCH_STATE", "_NET_WM_STATE_ABOVE");
             sendstate(s, w, action, "_NET_WM_STATE", "WM_STATE");
         }
         EXPECT_TRUE(s.x.barrier());
     }},
    {"FullscreenToggledAThousandTimes",
     [](Scene &s) {
         Window w = s.opentiled();
         for (int i = 0; i < 1000; ++i) fullscreen(s, w, 2);
         EXPECT_TRUE(s.x.barrier());
     }},
    {"FullscreenForAClientOnAHiddenTag",
     [](Scene &s) {
         // The rule puts "Firefox" on tag 9.
         Window w = s.open({.wmclass = {{"hidden", "Firefox"}}});
         s.keep(w, Floating);
         fullscreen(s, w, 1);
         EXPECT_TRUE(s.x.barrier());
         s.x.key(XK_2, Mod4Mask);
         s.x.key(XK_1, Mod4Mask);
         fullscreen(s, w, 0);
         EXPECT_TRUE(s.x.barrier());
     }},
    {"FullscreenForUnmanagedWindows",
     [](Scene &s) {
         Window unmapped = s.h.create();
         Window menu = s.h.create({.overrideredirect = true});
         s.h.mapnowait(menu);
         s.h.sync();
         for (Window w : {unmapped, menu, s.x.root, static_cast<Window>(None),
                          static_cast<Window>(0x7ffffff0)})
             for (long action : {1L, 2L, 0L}) fullscreen(s, w, action);
         EXPECT_TRUE(s.x.barrier());
     }},
    {"FullscreenForDestroyedWindows",
     [](Scene &s) {
         for (int i = 0; i < 30; ++i) {
             Window w = s.open();
             fullscreen(s, w, 1);
             XDestroyWindow(s.h.dpy, w);
             XFlush(s.h.dpy);
             fullscreen(s, w, 2);
         }
         fullscreen(s, goner(s.h), 1);
         EXPECT_TRUE(s.x.barrier());
         EXPECT_TRUE(s.h.barrier());
     }},
    {"FullscreenForAClientOnTheOtherMonitor",
     [](Scene &s) {
         // The pointer picks the monitor a new client lands on.
         s.x.pointer(900, 300);
         EXPECT_TRUE(s.x.barrier());
         Window w = s.open();
         s.keep(w, Floating);
         // Back to the bystanders' monitor, whose work area the pointer must cross.
         s.x.pointer(s.monitor.w / 2, s.monitor.h / 2);
         parkpointer(s);
         for (long action : {1L, 2L, 2L, 1L, 0L, 1L}) fullscreen(s, w, action);
         EXPECT_TRUE(s.x.barrier());
         s.x.key(XK_2, Mod4Mask);
         s.x.key(XK_1, Mod4Mask);
         fullscreen(s, w, 0);
         EXPECT_TRUE(s.x.barrier());
         parkpointer(s);
     },
     nullptr, true},
    {"ActiveWindowStorm",
     [](Scene &s) {
         Window mine = s.opentiled();
         Window later = s.opentiled();
         Window unmapped = s.h.create();
         Window gone = goner(s.h);
         for (int i = 0; i < 3000; ++i) {
             Window targets[] = {mine, later, unmapped, gone, s.x.root, None, s.a, s.t};
             s.x.sendmessage(targets[i % std::size(targets)], "_NET_ACTIVE_WINDOW", {2, 0, 0, 0, 0});
         }
         EXPECT_TRUE(s.x.barrier());
     }},
    {"UnknownMessageTypes",
     [](Scene &s) {
         Window w = s.opentiled();
         Atom types[] = {s.x.atom("ZQ_NO_SUCH_MESSAGE"), s.x.atom("WM_PROTOCOLS"),
                         s.x.atom("WM_CHANGE_STATE"), s.x.atom("_NET_CLOSE_WINDOW"),
                         s.x.atom("_NET_WM_MOVERESIZE"), None, 0x7fffffff};
         for (int format : {8, 16, 32})
             for (Atom type : types)
                 for (Window target : {w, s.x.root, static_cast<Window>(None)}) {
                     XEvent e{};
                     e.xclient.type = ClientMessage;
                     e.xclient.window = target;
                     e.xclient.message_type = type;
                     e.xclient.format = format;
                     for (long &l : e.xclient.data.l) l = -1;
                     XSendEvent(s.x.dpy, s.x.root, False,
                                SubstructureRedirectMask | SubstructureNotifyMask, &e);
                 }
         XFlush(s.x.dpy);
         EXPECT_TRUE(s.x.barrier());
     }},

    // Configure requests.
    {"AbsurdConfigureOfAFloatingClient",
     [](Scene &s) {
         Window w = s.open({.type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         absurdconfigures(s, w);
         exercise(s);
     }},
    {"AbsurdConfigureOfATiledClient",
     [](Scene &s) {
         Window w = s.opentiled();
         absurdconfigures(s, w);
         exercise(s);
     }},
    {"AbsurdBorderOfATiledClient",
     [](Scene &s) {
         Window w = s.opentiled();
         configure(s.h, w, CWBorderWidth, 0, 0, 0, 0, 65535);
         exercise(s);
         configure(s.h, w, CWBorderWidth, 0, 0, 0, 0, 0);
         exercise(s);
     }},
    {"AbsurdConfigureOfAnUnmanagedWindow",
     [](Scene &s) {
         Window w = s.h.create();
         absurdconfigures(s, w);
     }},
    {"AbsurdConfigureUnderTheFloatingLayout",
     [](Scene &s) {
         Window w = s.opentiled();
         clicklayout(s, Button1); // floating layout
         absurdconfigures(s, w);
         clicklayout(s, Button3); // back to tiling
         parkpointer(s);
     }},
    {"AbsurdConfigureOfAClientOnAHiddenTag",
     [](Scene &s) {
         Window w = s.open({.wmclass = {{"hidden", "Firefox"}},
                            .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         absurdconfigures(s, w);
     }},
    {"ConfigureFlood",
     [](Scene &s) {
         Window floating = s.open({.type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         Window tiled = s.opentiled();
         Window unmanaged = s.h.create();
         s.keep(floating, Floating);
         unsigned seed = 1;
         auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
         for (int i = 0; i < 3000; ++i) {
             Window w = i % 3 == 0 ? floating : i % 3 == 1 ? tiled : unmanaged;
             configure(s.h, w, next() & 0x1f, static_cast<short>(next()), static_cast<short>(next()),
                       1 + next() % 4000, 1 + next() % 4000, static_cast<int>(next() % 3));
         }
         EXPECT_TRUE(s.h.barrier());
         configure(s.h, tiled, CWBorderWidth, 0, 0, 0, 0, 1);
         exercise(s);
     }},
    {"ResizedWhileHidden",
     [](Scene &s) {
         // A dialog asks for another size while tag 2 is viewed; the bar
         // toggled off and on arranges tag 2 in between.
         Window w = s.open({.rect = {100, 100, 600, 200}, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         auto view = [&s](KeySym tag) {
             s.x.key(tag, Mod4Mask);
             EXPECT_TRUE(s.x.barrier());
         };
         view(XK_2);
         configure(s.h, w, CWWidth, 0, 0, 100, 0);
         EXPECT_TRUE(s.h.barrier());
         s.x.key(XK_b, Mod4Mask);
         s.x.key(XK_b, Mod4Mask);
         EXPECT_TRUE(s.x.barrier());
         EXPECT_TRUE(offscreen(s, w)) << "hidden by a width it does not have";
         view(XK_1);
         EXPECT_EQ(s.x.geometry(w).w, 100) << "shown without the size it asked for";
         view(XK_2);
         configure(s.h, w, CWHeight, 0, 0, 0, 65535);
         EXPECT_TRUE(s.h.barrier());
         view(XK_1);
         EXPECT_FALSE(offscreen(s, w)) << "shown wholly off screen";
         view(XK_2);
         EXPECT_TRUE(offscreen(s, w)) << "on screen on a tag that is not viewed";
         view(XK_1);
     }},
    {"HiddenAtWidthsTwiceOfWhichExceed16Bits",
     [](Scene &s) {
         // On tag 9, hidden from the start: twice their width is beyond X's
         // 16-bit coordinates.
         for (int width : {32716, 40000}) {
             Window w = s.open({.rect = {0, 0, width, 100}, .wmclass = {{"wide", "Firefox"}}});
             s.keep(w, Floating);
             EXPECT_TRUE(offscreen(s, w)) << width << " wide, on screen on a tag not viewed";
         }
     }},
    {"BorderWidthRequestedByAFloatingClient",
     [](Scene &s) {
         Window w = s.open({.rect = {100, 100, 300, 318}, .type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         configure(s.h, w, CWBorderWidth, 0, 0, 0, 0, 1000);
         // Beyond the bottom: centred by its outer height.
         configure(s.h, w, CWY, 0, 32767, 0, 0);
         EXPECT_TRUE(s.h.barrier());
         EXPECT_FALSE(offscreen(s, w)) << "placed by a border it does not have";
         reviewtag(s);
         EXPECT_FALSE(offscreen(s, w));
         EXPECT_EQ(s.x.geometry(w).border, 1) << "a border the manager does not draw";
     }},
    {"CentredAtTheLargestHeightWithAHugeBorder",
     [](Scene &s) {
         Window w = s.open({.type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         s.keep(w, Floating);
         configure(s.h, w, CWBorderWidth, 0, 0, 0, 0, 1000);
         configure(s.h, w, CWHeight, 0, 0, 0, 65535);
         EXPECT_TRUE(s.h.barrier());
         reviewtag(s);
         EXPECT_FALSE(offscreen(s, w)) << "shown wholly off screen";
     }},
    {"PulledBackFromBeyondTheEdgesAtTheLargestSize",
     [](Scene &s) {
         // Not floating itself, under the floating layout it is not centred;
         // brought back by its outer size, it starts 65537 left of and above
         // the screen's far edges, beyond 16 bits.
         Window w = s.opentiled();
         clicklayout(s, Button1);
         configure(s.h, w, geometrymask, 32767, 32767, 65535, 65535);
         EXPECT_TRUE(s.h.barrier());
         reviewtag(s);
         Geometry g = s.x.geometry(w);
         const Rect &m = s.monitor;
         EXPECT_TRUE(g.x <= m.x && g.y <= m.y && g.x + g.w + 2 * g.border >= m.x + m.w &&
                     g.y + g.h + 2 * g.border >= m.y + m.h)
             << "does not cover the monitor: " << g;
         clicklayout(s, Button3);
         parkpointer(s);
     }},
    {"MovedBeyond16BitsOnTheRightMonitor",
     [](Scene &s) {
         // The right monitor starts at x 800: its x 32767 is beyond 16 bits
         // in root coordinates. Under the floating layout there, a client that
         // does not float itself is placed where it asks.
         s.x.pointer(900, 300);
         EXPECT_TRUE(s.x.barrier());
         Window w = s.open();
         s.keep(w, Floating);
         std::vector<Window> bars = s.x.bars();
         ASSERT_EQ(bars.size(), 2u);
         int cx, cy;
         layoutcell(s, cx, cy);
         s.x.click(cx + 800, cy, Button1);
         EXPECT_TRUE(s.x.barrier());
         configure(s.h, w, CWX, 32767, 0, 0, 0);
         EXPECT_TRUE(s.h.barrier());
         // Where the border's outside is: its inside, one further, is beyond 16 bits.
         EXPECT_GE(s.x.attributes(w).x, 800) << "wrapped round to the left";
         s.x.click(cx + 800, cy, Button3);
         s.x.pointer(s.monitor.w / 2, s.monitor.h / 2);
         parkpointer(s);
     },
     nullptr, true},

    // The root's name and other properties.
    {"RootNameFlood",
     [](Scene &s) {
         for (int i = 0; i < 3000; ++i)
             settitle(s.h, s.h.root, "WM_NAME", i % 3 ? "STRING" : "UTF8_STRING",
                      "status " + std::to_string(i) + repeat("\xe2\x96\x88", static_cast<std::size_t>(i % 400)));
         EXPECT_TRUE(s.h.barrier());
     }},
    {"RootNameOversizedAndMalformed",
     [](Scene &s) {
         settitle(s.h, s.h.root, "WM_NAME", "STRING", repeat("status ", 1 << 20));
         settitle(s.h, s.h.root, "WM_NAME", "UTF8_STRING", repeat(utf8(0x1f600) + "\xff", 1 << 20));
         settitle(s.h, s.h.root, "WM_NAME", "COMPOUND_TEXT", "\x1b\x1b$(\xff");
         long longs[] = {-1, 0, INT_MIN};
         s.h.setprop(s.h.root, "WM_NAME", "CARDINAL", 32, longs, 3);
         s.h.setprop(s.h.root, "WM_NAME", "STRING", 16, "a\0b\0", 2);
         settitle(s.h, s.h.root, "WM_NAME", "STRING", "");
         s.h.deleteprop(s.h.root, "WM_NAME");
         EXPECT_TRUE(s.h.barrier());
         // Clicks on the bar measure the status text.
         int cx, cy;
         layoutcell(s, cx, cy);
         s.x.click(s.monitor.w - 5, cy, Button1);
         s.x.click(cx + 200, cy, Button1);
         EXPECT_TRUE(s.x.barrier());
         parkpointer(s);
     }},
    {"WmStateOfFormat8AtStartUp",
     [](Scene &) {},
     [](Scene &s) {
         // Unmapped with a one-byte WM_STATE: not iconic, so not adopted.
         Window unmapped = s.h.create();
         s.h.setprop(unmapped, "WM_STATE", "WM_STATE", 8, "\x03", 1);
         Window shortstate = s.h.create();
         s.h.setprop(shortstate, "WM_STATE", "WM_STATE", 16, "\x03\x00", 1);
         Window wrongtype = s.h.create();
         long iconic = IconicState;
         s.h.setprop(wrongtype, "WM_STATE", "CARDINAL", 32, &iconic, 1);
         // Mapped with the same state: adopted as it is viewable.
         Window mapped = s.h.create();
         s.h.setprop(mapped, "WM_STATE", "WM_STATE", 8, "\x03", 1);
         s.h.mapnowait(mapped);
         s.h.sync();
         s.keep(mapped, TiledOlder);
     }},
    {"AdoptionOfHostileWindows",
     [](Scene &) {},
     [](Scene &s) {
         Window hinted = s.h.create();
         XSizeHints sh = hints(allhints);
         sh.min_width = sh.max_width = sh.base_width = INT_MIN;
         sh.min_height = sh.max_height = INT_MIN;
         sh.min_aspect = {0, 0}, sh.max_aspect = {0, 0};
         rawhints(s.h, hinted, sh);
         Window titled = s.h.create();
         settitle(s.h, titled, "_NET_WM_NAME", "UTF8_STRING", repeat("\xff\xc3", 1 << 16));
         Window iconic = s.h.create();
         long state[] = {IconicState, None};
         s.h.setprop(iconic, "WM_STATE", "WM_STATE", 32, state, 2);
         s.h.setprop(iconic, "_NET_WM_STATE", "ATOM", 8, "\x01\x02", 2);
         Window selfish = s.h.create();
         transientfor(s.h, selfish, selfish);
         for (Window w : {hinted, titled, selfish}) s.h.mapnowait(w);
         s.h.sync();
         s.keep(hinted, Floating); // all sizes equal: fixed
         s.keep(titled, TiledOlder);
         s.keep(iconic, TiledOlder);
         s.keep(selfish, Floating);
     }},
    {"AtomPropertiesOfFormats8And16",
     [](Scene &s) {
         Window w = s.h.create();
         s.h.setprop(w, "_NET_WM_STATE", "ATOM", 8, "\x01\x02\x03", 3);
         s.h.setprop(w, "_NET_WM_WINDOW_TYPE", "ATOM", 16, "\x01\x02\x03\x04", 2);
         EXPECT_TRUE(s.h.map(w));
         s.keep(w, Tiled);
         // A change of the window type re-reads both.
         for (int format : {8, 16, 32}) {
             long junk[] = {-1, -1};
             s.h.setprop(w, "_NET_WM_STATE", "ATOM", format, junk, 1);
             s.h.setprop(w, "_NET_WM_WINDOW_TYPE", "ATOM", format, junk, 1);
             s.h.setprop(w, "_NET_WM_WINDOW_TYPE", "CARDINAL", format, junk, 1);
             s.h.setprop(w, "_NET_WM_WINDOW_TYPE", "ATOM", format, junk, 0);
         }
         EXPECT_TRUE(s.h.barrier());
     }},
    {"WmHintsShortOrMalformed",
     [](Scene &s) {
         Window w = s.h.create();
         long one = -1;
         s.h.setprop(w, "WM_HINTS", "WM_HINTS", 32, &one, 1);
         EXPECT_TRUE(s.h.map(w));
         s.keep(w, Tiled);
         std::vector<long> eight(8, -1), nine(9, -1);
         nine[0] = eight[0] = InputHint | XUrgencyHint | StateHint | IconPixmapHint |
                              IconWindowHint | WindowGroupHint | IconMaskHint;
         std::vector<long> huge(1000, 0x7fffffff);
         for (int i = 0; i < 50; ++i) {
             s.h.setprop(w, "WM_HINTS", "WM_HINTS", 32, eight.data(), 8);
             s.h.setprop(w, "WM_HINTS", "WM_HINTS", 32, nine.data(), 9);
             s.h.setprop(w, "WM_HINTS", "WM_HINTS", 32, huge.data(), 1000);
             s.h.setprop(w, "WM_HINTS", "WM_HINTS", 8, "\xff\xff\xff", 3);
             s.h.setprop(w, "WM_HINTS", "STRING", 32, nine.data(), 9);
             s.h.setprop(w, "WM_HINTS", "WM_HINTS", 32, &one, 1);
         }
         EXPECT_TRUE(s.h.barrier());
         // An urgent window that is not selected, then focused.
         Window urgent = s.h.create();
         s.h.setprop(urgent, "WM_HINTS", "WM_HINTS", 32, nine.data(), 9);
         EXPECT_TRUE(s.h.map(urgent));
         s.keep(urgent, Tiled);
         s.x.sendmessage(w, "_NET_ACTIVE_WINDOW", {1, 0, 0, 0, 0});
         s.x.key(XK_j, Mod4Mask);
         s.x.key(XK_k, Mod4Mask);
         EXPECT_TRUE(s.x.barrier());
     }},

    // Windows the protocol allows but few make.
    {"InputOnlyTopLevelWindow",
     [](Scene &s) {
         // No border, no pixels: an input-only window mapped like any other.
         XSetWindowAttributes wa{};
         wa.event_mask = StructureNotifyMask;
         Window w = XCreateWindow(s.h.dpy, s.h.root, 10, 10, 100, 100, 0, 0, InputOnly,
                                  CopyFromParent, CWEventMask, &wa);
         XStoreName(s.h.dpy, w, "input only");
         s.h.mapnowait(w);
         EXPECT_TRUE(s.h.barrier());
         EXPECT_TRUE(s.x.viewable(w)) << "the input-only window was not mapped";
         std::vector<Window> list = s.x.clientlist();
         if (std::find(list.begin(), list.end(), w) != list.end()) s.keep(w, Tiled);
         stillmanages(s);
     }},
    {"InputOnlyTopLevelWindowAtStartUp",
     [](Scene &s) { stillmanages(s); },
     [](Scene &s) {
         XSetWindowAttributes wa{};
         Window w = XCreateWindow(s.h.dpy, s.h.root, 10, 10, 100, 100, 0, 0, InputOnly,
                                  CopyFromParent, 0, &wa);
         s.h.mapnowait(w);
         s.h.sync();
     }},

    // Forged events: anyone may send the manager an event that looks like
    // the server's own.
    {"ForgedMapRequests",
     [](Scene &s) {
         Window unmapped = s.h.create();
         Window menu = s.h.create({.overrideredirect = true});
         for (Window w : managerwindows(s.x)) forgemaprequest(s.h, w);
         for (Window w : {s.h.root, unmapped, menu, s.a, goner(s.h), static_cast<Window>(None)})
             forgemaprequest(s.h, w);
         EXPECT_TRUE(s.h.barrier());
         if (s.x.viewable(unmapped)) s.keep(unmapped, Tiled);
         stillmanages(s);
     }},
    {"ForgedConfigureRequests",
     [](Scene &s) {
         Window floating = s.open({.type = {"_NET_WM_WINDOW_TYPE_DIALOG"}});
         Window tiled = s.opentiled();
         Window unmapped = s.h.create();
         s.keep(floating, Floating);
         std::vector<Window> targets{floating, tiled, unmapped, s.h.root, goner(s.h), None};
         for (Window w : managerwindows(s.x)) targets.push_back(w);
         struct Request {
             unsigned long mask;
             int x, y, width, height, border, detail;
         };
         const Request requests[] = {
             {CWWidth | CWHeight, 0, 0, 0, 0, 0, Above},
             {CWWidth, 0, 0, -5, 10, 0, Above},
             {CWX | CWY | CWWidth | CWHeight, INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, Above},
             {CWBorderWidth, 0, 0, 0, 0, -1, Above},
             {CWBorderWidth, 0, 0, 0, 0, INT_MAX, Above},
             {CWStackMode, 0, 0, 0, 0, 0, 99},
             {CWSibling | CWStackMode, 0, 0, 0, 0, 0, Above},
             {CWSibling, 0, 0, 0, 0, 0, Above},
             {~0ul, -1, -1, 0, 0, 0, -1},
         };
         for (Window w : targets)
             for (const Request &r : requests)
                 forgeconfigurerequest(s.h, w, r.mask, r.x, r.y, r.width, r.height, r.border, s.a,
                                       r.detail);
         EXPECT_TRUE(s.h.barrier());
         // Sane values again for the clients, so that the bystanders' layout shows.
         forgeconfigurerequest(s.h, tiled, CWBorderWidth, 0, 0, 0, 0, 1, None, Above);
         exercise(s);
         stillmanages(s);
     }},
    {"ForgedDestroyAndUnmapNotifies",
     [](Scene &s) {
         Window w = s.opentiled();
         for (Window target : {s.a, s.b, s.f, s.t, w, s.h.root, static_cast<Window>(None)}) {
             XEvent e{};
             e.xdestroywindow.type = DestroyNotify;
             e.xdestroywindow.event = s.h.root;
             e.xdestroywindow.window = target;
             forge(s.h, e, SubstructureNotifyMask);
         }
         EXPECT_TRUE(s.h.barrier());
         stillmanages(s);
     }},
    {"ForgedRootConfigureNotifies",
     [](Scene &s) {
         Size real = s.x.rootsize();
         const Size sizes[] = {{0, 0}, {0, real.h}, {real.w, 0}, {65535, 65535}, {1, 1},
                               {300, 200}};
         for (Size size : sizes) {
             XEvent e{};
             e.xconfigure.type = ConfigureNotify;
             e.xconfigure.event = e.xconfigure.window = s.h.root;
             e.xconfigure.width = size.w, e.xconfigure.height = size.h;
             forge(s.h, e, StructureNotifyMask);
             EXPECT_TRUE(s.h.barrier());
         }
         // No true-size event follows: what is checked is what the forged ones left.
         stillmanages(s);
         std::vector<Window> bars = s.x.bars();
         ASSERT_EQ(bars.size(), 1u);
         EXPECT_EQ(s.x.geometry(bars[0]).w, real.w) << "the bar follows a forged screen size";
         // Repainted for the new window: the clock at the right end has the
         // layout cell's background, as far as the drawing surface reaches.
         int cx, cy;
         layoutcell(s, cx, cy);
         Screenshot shot = s.x.screenshot();
         EXPECT_EQ(shot.pixel(real.w - 1, 0), shot.pixel(cx, 0))
             << "the bar is not painted to the right end of the screen";
     }},
    {"ForgedPropertyNotifies",
     [](Scene &s) {
         Window w = s.opentiled();
         for (const char *name : {"WM_NAME", "_NET_WM_NAME", "WM_HINTS", "WM_NORMAL_HINTS",
                                  "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE", "WM_CLASS"})
             for (Window target : {w, s.a, s.h.root, static_cast<Window>(None)}) {
                 XEvent e{};
                 e.xproperty.type = PropertyNotify;
                 e.xproperty.window = target;
                 e.xproperty.atom = s.h.atom(name);
                 e.xproperty.state = PropertyNewValue;
                 forge(s.h, e, PropertyChangeMask);
                 XSendEvent(s.h.dpy, target, False, PropertyChangeMask, &e);
             }
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         exercise(s);
     }},
    {"ForgedMappingNotifyWithAKeyboardChangePending",
     [](Scene &s) {
         // A keycode range of its own, read by the manager together with a
         // real change: keys 53 to 269, which no keyboard has.
         int lo, hi, per;
         XDisplayKeycodes(s.h.dpy, &lo, &hi);
         KeySym *syms = XGetKeyboardMapping(s.h.dpy, static_cast<KeyCode>(hi), 1, &per);
         XEvent e{};
         e.xmapping.type = MappingNotify;
         e.xmapping.request = MappingKeyboard;
         e.xmapping.first_keycode = 53;
         e.xmapping.count = 217;
         XGrabServer(s.h.dpy);
         forge(s.h, e, PropertyChangeMask);
         XChangeKeyboardMapping(s.h.dpy, hi, per, syms, 1);
         forge(s.h, e, PropertyChangeMask);
         XUngrabServer(s.h.dpy);
         XFree(syms);
         EXPECT_TRUE(s.h.barrier());
         stillmanages(s);
         exercise(s);
     }},

    // Protocol lists, a fight over the focus, a keyboard map that keeps changing.
    {"ProtocolsMalformed",
     [](Scene &s) {
         Window w = s.opentiled();
         s.opentiled(); // somewhere for the focus to go
         Atom take = s.h.atom("WM_TAKE_FOCUS"), del = s.h.atom("WM_DELETE_WINDOW");
         std::vector<long> many(100000, static_cast<long>(s.h.atom("ZQ_NOT_A_PROTOCOL")));
         many.push_back(static_cast<long>(take));
         many.push_back(static_cast<long>(del));
         long junk[] = {static_cast<long>(take), -1};
         for (int round = 0; round < 4; ++round) {
             switch (round) {
             case 0: settitle(s.h, w, "WM_PROTOCOLS", "STRING", "WM_TAKE_FOCUS"); break;
             case 1: s.h.setprop(w, "WM_PROTOCOLS", "ATOM", 16, junk, 2); break;
             case 2: s.h.setprop(w, "WM_PROTOCOLS", "CARDINAL", 32, junk, 2); break;
             default:
                 s.h.setprop(w, "WM_PROTOCOLS", "ATOM", 32, many.data(),
                             static_cast<int>(many.size()));
             }
             // Focus moves to and from it: WM_TAKE_FOCUS is looked up each time.
             s.x.key(XK_j, Mod4Mask);
             s.x.key(XK_k, Mod4Mask);
             EXPECT_TRUE(s.x.barrier());
         }
     }},
    {"FocusStealer",
     [](Scene &s) {
         Window thief = s.opentiled();
         Window selected = s.opentiled();
         for (int i = 0; i < 500; ++i) XSetInputFocus(s.h.dpy, thief, RevertToParent, CurrentTime);
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         EXPECT_TRUE(s.x.barrier());
         EXPECT_EQ(s.x.focus(), selected) << "the thief kept the focus";
     }},
    {"KeyboardMappingChurn",
     [](Scene &s) {
         // A key code nothing is bound to gets a symbol and loses it again,
         // each time a MappingNotify that makes the manager grab its keys anew.
         int lo, hi, per;
         XDisplayKeycodes(s.h.dpy, &lo, &hi);
         KeySym *map = XGetKeyboardMapping(s.h.dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
         int spare = -1;
         for (int k = hi; k >= lo && spare < 0; --k) {
             bool empty = true;
             for (int i = 0; i < per; ++i) empty = empty && map[(k - lo) * per + i] == NoSymbol;
             if (empty) spare = k;
         }
         XFree(map);
         ASSERT_GE(spare, 0) << "no unused key code";
         std::vector<KeySym> some(static_cast<std::size_t>(per), NoSymbol), none = some;
         some[0] = XK_F35;
         for (int i = 0; i < 100; ++i) {
             XChangeKeyboardMapping(s.h.dpy, spare, per, (i % 2 ? none : some).data(), 1);
         }
         XChangeKeyboardMapping(s.h.dpy, spare, per, none.data(), 1);
         XFlush(s.h.dpy);
         EXPECT_TRUE(s.h.barrier());
         s.opentiled();
         exercise(s);
     }},

    // The root's client list, rewritten by someone else in a form the
    // manager cannot append to.
    {"ClientListRewrittenAsText",
     [](Scene &s) {
         settitle(s.h, s.h.root, "_NET_CLIENT_LIST", "STRING", "not a list of windows");
         stillmanages(s);
     }},
    {"ClientListRewrittenAsCardinals",
     [](Scene &s) {
         long junk[] = {1, 2, 3};
         s.h.setprop(s.h.root, "_NET_CLIENT_LIST", "CARDINAL", 32, junk, 3);
         stillmanages(s);
     }},
    {"ClientListRewrittenInFormat16",
     [](Scene &s) {
         s.h.setprop(s.h.root, "_NET_CLIENT_LIST", "WINDOW", 16, "\x01\x00\x02\x00", 2);
         stillmanages(s);
     }},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// ---------------------------------------------------------------------------
// The oracle

// Where tile puts client i of n (no size hints, border 1, one master at 0.55).
Geometry tileslot(Rect work, int n, int i)
{
    int masterw = n > 1 ? static_cast<int>(static_cast<float>(work.w) * 0.55f) : work.w;
    if (i == 0) return {work.x, work.y, masterw - 2, work.h - 2, 1};
    int used = 0;
    for (int j = 1; j < i; ++j) used += (work.h - used) / (n - j);
    int share = (work.h - used) / (n - i);
    return {work.x + masterw, work.y + used, work.w - masterw - 2, share - 2, 1};
}

std::string hex(Window w)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", w);
    return buf;
}

template <class Server> class HostileOn : public Server, public ::testing::WithParamInterface<Case>
{
  protected:
    bool startsmanager() const override
    {
        return GetParam().before == nullptr;
    }

    // Every mapped top-level window that shows something and is not
    // override-redirect.
    std::set<Window> shown()
    {
        Connection &x = this->x;
        std::set<Window> found;
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (XQueryTree(x.dpy, x.root, &r, &p, &kids, &n))
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes wa{};
                if (XGetWindowAttributes(x.dpy, kids[i], &wa) && wa.map_state == IsViewable &&
                    !wa.override_redirect && wa.c_class == InputOutput)
                    found.insert(kids[i]);
            }
        if (kids) XFree(kids);
        return found;
    }

    // The client list holds exactly the mapped top-level windows, once each.
    void expectconsistentlist(const char *when)
    {
        SCOPED_TRACE(when);
        std::vector<Window> list = this->x.clientlist();
        std::set<Window> listed(list.begin(), list.end());
        EXPECT_EQ(listed.size(), list.size()) << "a window is in _NET_CLIENT_LIST twice";
        std::set<Window> mapped = shown();
        for (Window w : listed)
            EXPECT_TRUE(mapped.count(w)) << hex(w) << " is listed but not a mapped window";
        for (Window w : mapped)
            EXPECT_TRUE(listed.count(w)) << hex(w) << " is mapped but was lost by the manager";
    }

    void expectbystanders(const Scene &s, const std::vector<Geometry> &before, int newer, int n,
                          const char *when)
    {
        SCOPED_TRACE(when);
        Connection &x = this->x;
        std::vector<Window> list = x.clientlist();
        const Window all[] = {s.a, s.b, s.f, s.t};
        const char *names[] = {"tiled A", "tiled B", "floating F", "hidden T"};
        for (std::size_t i = 0; i < std::size(all); ++i) {
            EXPECT_NE(std::find(list.begin(), list.end(), all[i]), list.end())
                << names[i] << " is no longer managed";
            EXPECT_EQ(x.wmstate(all[i]), NormalState) << names[i];
        }
        EXPECT_EQ(x.geometry(s.b), tileslot(work, n, newer)) << names[1];
        EXPECT_EQ(x.geometry(s.a), tileslot(work, n, newer + 1)) << names[0];
        EXPECT_EQ(x.geometry(s.f), before[2]) << names[2];
        EXPECT_EQ(x.geometry(s.t), before[3]) << names[3];
    }

    // Waits until _NET_CLIENT_LIST holds exactly these windows, then passes
    // the barrier so that the change that wrote it has been carried out.
    bool waitlist(const std::set<Window> &want)
    {
        Connection &x = this->x;
        Atom name = x.atom("_NET_CLIENT_LIST");
        Deadline until = deadline();
        for (;;) {
            x.clearevents();
            std::vector<Window> list = x.clientlist();
            if (std::set<Window>(list.begin(), list.end()) == want) return x.barrier();
            auto changed = x.waitfor(
                [name, &x](const XEvent &e) {
                    return e.type == PropertyNotify && e.xproperty.window == x.root &&
                           e.xproperty.atom == name;
                },
                until);
            if (!changed) return false;
        }
    }

    void run()
    {
        const Case &c = GetParam();
        Connection &x = this->x;
        Connection &h = this->connect();
        Scene s(
            x, h, [this]() -> Connection & { return this->connect(); }, this->server.display, home);
        if (c.before) {
            c.before(s);
            ASSERT_TRUE(this->startmanager());
        }
        bh = barheight(x);
        ASSERT_GT(bh, 2);
        work = {home.x, home.y + bh, home.w, home.h - bh};
        parkpointer(s);

        // The bystanders: two tiled, one floating (the "Gimp" rule), one on
        // tag 9 (the "Firefox" rule), all on a connection the act leaves alone.
        // They take WM_DELETE_WINDOW, so that a Mod4+c that races with a
        // hostile window's end and lands on one of them kills nothing.
        const std::vector<std::string> protocols{"WM_DELETE_WINDOW"};
        s.a = x.open({.wmclass = {{"a", "Bystander"}}, .name = "A", .protocols = protocols});
        s.b = x.open({.wmclass = {{"b", "Bystander"}}, .name = "B", .protocols = protocols});
        s.f = x.open({.rect = {300, 300, 200, 150},
                      .wmclass = {{"f", "Gimp"}},
                      .name = "F",
                      .protocols = protocols});
        s.t = x.open({.wmclass = {{"t", "Firefox"}}, .name = "T", .protocols = protocols});
        ASSERT_TRUE(x.barrier());
        int older = 0;
        for (const Kept &k : s.kept) older += k.place == TiledOlder;
        std::vector<Geometry> before;
        for (Window w : {s.a, s.b, s.f, s.t}) before.push_back(x.geometry(w));
        ASSERT_EQ(before[1], tileslot(work, 2 + older, 0)) << "B before the act";
        ASSERT_EQ(before[0], tileslot(work, 2 + older, 1)) << "A before the act";
        ASSERT_EQ(before[2], (Geometry{300, 300, 200, 150, 1})) << "F before the act";
        ASSERT_LT(before[3].x, 0) << "T before the act";

        c.act(s);
        if (this->HasFatalFailure()) return;

        // Alive, and quick again once the act's backlog is worked off.
        ASSERT_TRUE(x.barrier()) << "the manager did not answer after the act";
        // A quarter of the suite's patience: five seconds unless it is stretched.
        ASSERT_TRUE(x.barrier(deadline(patience() / 4)))
            << "the manager answers slowly after the act";
        ASSERT_TRUE(h.barrier()) << "the hostile connection is not answered";

        int newer = 0;
        older = 0;
        std::vector<Window> list = x.clientlist();
        for (const Kept &k : s.kept) {
            EXPECT_NE(std::find(list.begin(), list.end(), k.w), list.end())
                << "hostile window " << hex(k.w) << " was released";
            newer += k.place == Tiled;
            older += k.place == TiledOlder;
        }
        expectconsistentlist("after the act");
        expectbystanders(s, before, newer, 2 + newer + older, "after the act");

        // The hostile application goes away: all as it was before it came.
        // Its windows vanish when the server gets round to it, so the test
        // waits for the client list to show that.
        h.close();
        for (Connection *other : s.others) other->close();
        EXPECT_TRUE(waitlist({s.a, s.b, s.f, s.t}))
            << "the hostile application's windows are still managed";
        expectconsistentlist("after the hostile application is gone");
        expectbystanders(s, before, 0, 2, "after the hostile application is gone");
        std::optional<Window> active = x.activewindow();
        EXPECT_TRUE(active == s.a || active == s.b || active == s.f)
            << "_NET_ACTIVE_WINDOW is " << (active ? hex(*active) : "missing");
        EXPECT_EQ(x.focus(), active.value_or(None));

        // The fixture fails the test on any line here as well; this names the two
        // that matter most.
        std::string err = this->managerstderr();
        EXPECT_EQ(err.find("fatal error"), std::string::npos) << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    }

    Rect home; // the bystanders' monitor
    Rect work;
    int bh = 0;
};

class Hostile : public HostileOn<SingleScreen>
{
  protected:
    void SetUp() override
    {
        home = {0, 0, 1024, 768};
        HostileOn<SingleScreen>::SetUp();
    }
};

class HostileTwoMonitors : public HostileOn<SideBySide>
{
  protected:
    void SetUp() override
    {
        home = left;
        HostileOn<SideBySide>::SetUp();
    }
};

TEST_P(Hostile, ManagerSurvivesAndLosesNoWindow)
{
    run();
}

TEST_P(HostileTwoMonitors, ManagerSurvivesAndLosesNoWindow)
{
    run();
}

std::vector<Case> rows(bool twomonitors)
{
    std::vector<Case> found;
    for (const Case &c : cases)
        if (c.twomonitors == twomonitors) found.push_back(c);
    return found;
}

std::string rowname(const ::testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Clients, Hostile, ::testing::ValuesIn(rows(false)), rowname);
INSTANTIATE_TEST_SUITE_P(Clients, HostileTwoMonitors, ::testing::ValuesIn(rows(true)), rowname);

// The manager stops right before it first changes a window it is taking
// under management, or before it next holds the server, until the test lets
// it go on.
class HeldInManage : public SingleScreen
{
  protected:
    std::vector<std::string> managerenv() const override
    {
        return {"ZQ_HOLD_DIR=" + dir};
    }
    std::vector<std::string> managerpreload() const override
    {
        return {ZQ_PRELOAD_HOLDWINDOW};
    }
    void SetUp() override
    {
        SingleScreen::SetUp();
        const std::string held = dir + "/held", go = dir + "/go";
        ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
        // Read-write ends: neither side's open waits for the other's.
        hold.ready = open(held.c_str(), O_RDWR | O_CLOEXEC);
        hold.go = open(go.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(hold.ready, 0);
        ASSERT_GE(hold.go, 0);
    }
    void TearDown() override
    {
        if (hold.ready >= 0) ::close(hold.ready);
        if (hold.go >= 0) ::close(hold.go);
        SingleScreen::TearDown();
    }
    // The manager goes on, never to stop again.
    void letgo()
    {
        signalgo(hold);
        ::close(hold.ready);
        ::close(hold.go);
        hold.ready = hold.go = -1;
    }
    // The reused window is no client, with nothing of the manager's on it.
    void expectuntouched(Window reused)
    {
        EXPECT_EQ(x.attributes(reused).map_state, IsUnmapped)
            << "mapped, though its client never asked";
        EXPECT_EQ(x.wmstate(reused), -1);
        EXPECT_EQ(x.geometry(reused).border, 0);
        std::vector<Window> list = x.clientlist();
        EXPECT_EQ(std::find(list.begin(), list.end(), reused), list.end());
    }

    Child hold;
};

TEST_F(HeldInManage, IdReusedMeanwhileIsNeitherShownNorManaged)
{
    Connection &h = connect();
    Window old = h.create();
    std::ofstream(dir + "/window") << old << "\n";
    h.mapnowait(old);
    ASSERT_EQ(heard(hold), std::optional<Window>(old)) << "the manager never took the window";
    // Nothing waits for these: a manager that holds the server until the
    // window is mapped gets them only then.
    XDestroyWindow(h.dpy, old);
    Window reused = createwithid(h, old);
    XFlush(h.dpy);
    letgo();

    ASSERT_TRUE(h.barrier());
    expectuntouched(reused);
}

// Its unmap read before its destruction is, a window is given back as
// withdrawn only if it is still there: not one that took its id meanwhile.
TEST_F(HeldInManage, IdReusedAfterTheUnmapIsReadGetsNothingBack)
{
    Connection &h = connect();
    Window old = h.open({.border = 5}), other = h.open();
    std::ofstream(dir + "/grab").flush();
    h.unmapnowait(old);
    ASSERT_EQ(heard(hold), std::optional<Window>(None)) << "the manager never held the server";
    XDestroyWindow(h.dpy, old);
    Window reused = createwithid(h, old);
    h.sync();
    letgo();

    ASSERT_TRUE(h.barrier());
    expectuntouched(reused);
    EXPECT_EQ(x.clientlist(), (std::vector<Window>{other}));
}

// A run left open for more of a burst, while the mark sent at the end of the
// last one is on its way, still ends before any other event is handled: a
// barrier that comes meanwhile is answered after the closes before it.
TEST_F(HeldInManage, ARunLeftOpenForMoreEndsBeforeABarrier)
{
    Connection &h = connect();
    // Neither closed window has the focus or the pointer: no focus or
    // crossing notice ends a run early.
    x.pointer(1, 1);
    Window first = h.open(), second = h.open(), last = h.open(), probe = h.create();
    ASSERT_TRUE(x.barrier());
    const std::string idle = dir + "/idle";
    std::ofstream(idle).flush();
    const Window waiting = ~0ul;

    // While we hold the server, it does nothing the manager asks: the mark of
    // the first close's run stays on its way.
    XGrabServer(h.dpy);
    h.destroynowait(first);
    h.sync();
    ASSERT_EQ(heard(hold), std::optional<Window>(waiting)) << "no wait after the first close";
    h.destroynowait(second);
    h.sync();
    signalgo(hold);
    ASSERT_EQ(heard(hold), std::optional<Window>(waiting)) << "no wait after the second close";
    h.clearevents();
    XWindowChanges wc{};
    wc.x = 7;
    XConfigureWindow(h.dpy, probe, CWX, &wc);
    h.sync();
    std::remove(idle.c_str());
    letgo();
    XUngrabServer(h.dpy);
    h.flush();

    ASSERT_TRUE(h.waitfor([probe](const XEvent &e) {
        return e.type == ConfigureNotify && e.xconfigure.window == probe && e.xconfigure.x == 7;
    })) << "the barrier was never answered";
    std::vector<XEvent> told = h.received([last](const XEvent &e) {
        return e.type == ConfigureNotify && e.xconfigure.window == last;
    });
    ASSERT_TRUE(h.barrier());
    Geometry now = x.geometry(last);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&now](const XEvent &e) {
        return Geometry{e.xconfigure.x, e.xconfigure.y, e.xconfigure.width, e.xconfigure.height,
                        e.xconfigure.border_width} == now;
    })) << "answered before the survivor was tiled alone";
}

} // namespace
