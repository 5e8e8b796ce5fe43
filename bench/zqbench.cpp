// zqbench: drives whatever window manager runs on $DISPLAY through the X protocol only and
// prints one line of key=value figures per run. It never decides pass or fail.
//
//   zqbench [options] --pid PID          measure a manager that is already running
//   zqbench [options] -- COMMAND ARGS    start the manager itself (adds the start-up figures)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;
using Tick = Clock::time_point;

static constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();

struct Options {
    int n = 100;         // windows per burst
    int m = 1000;        // title changes
    double idle = 10;    // idle seconds, 0 skips
    int adopt = 50;      // windows present at the second start-up, 0 skips it
    double timeout = 30; // per phase
    std::string tagaway; // e.g. "Super+2"; empty skips the tag switch
    std::string tagback; // e.g. "Super+1"
    std::string label = "wm";
    std::string readyprop; // root property the manager's own start-up script sets when done
    int round = 0;
    int settle = 3; // barriers in a row that mean "nothing left to do"
    pid_t pid = 0;
    pid_t xserver = 0; // the X server, whose CPU time is reported beside the manager's
    char **command = nullptr;
    bool mapburst = true, destroyburst = true; // off only to profile one phase at a time
    // What the manager's _NET_CLIENT_LIST can tell: "full" (it names the managed windows),
    // "grows" (it names new ones but keeps closed ones), "none" (there is no list).
    std::string clientlist = "full";
    std::vector<int> single; // window counts for the single-operation latencies
    int samples = 20;        // of each single operation per run; the run reports their median
    // The log of the manager's preloaded counter of blocking waits (tests/preload/roundtrips.cpp):
    // the single operations then report how many each needed.
    std::string roundtrips;
};

struct Manager {
    pid_t pid = 0;
    int pidfd = -1;
    bool ours = false; // started by us, so stopped by us
    bool dead = false;
};

struct Rss {
    long rss = -1, pss = -1, priv = -1, anon = -1; // kB
};

static Options opt;
static Manager wm;
static Display *dpy;
static Window root;
static Window barrierwin;
static int barriercount;
static Atom clientlistatom, netwmname, utf8string, activewindow, readyatom, roundtripsatom;
static int xerrors;
static bool debug = getenv("ZQBENCH_DEBUG");
// The manager's _NET_CLIENT_LIST names every new window / drops every closed one: known from
// opt, or found out.
static bool listgrows, listshrinks;
static bool timedout; // a phase took longer than opt.timeout: its figures are missing

// One line of output, filled as the phases run, in the order they run.
static std::vector<std::pair<std::string, std::string>> figures;

static void put(const char *key, double v, const char *fmt = "%.3f")
{
    char buf[64];
    if (std::isnan(v))
        snprintf(buf, sizeof buf, "nan");
    else
        snprintf(buf, sizeof buf, fmt, v);
    figures.emplace_back(key, buf);
}

static void putlong(const char *key, long v)
{
    figures.emplace_back(key, v < 0 ? "nan" : std::to_string(v));
}

static double msbetween(Tick a, Tick b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

static int xerror(Display *, XErrorEvent *ee)
{
    if (xerrors++ < 5)
        fprintf(stderr, "zqbench: X error: request %d, error %d\n", ee->request_code,
                ee->error_code);
    return 0;
}

// ---- the manager process, read from outside ----

static int pidfdopen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// User plus system time of all the manager's threads, in nanosecond resolution. /proc/PID/stat
// counts in clock ticks (10 ms), too coarse for a burst of a few milliseconds.
static double cpums(pid_t pid)
{
    clockid_t clk;
    timespec ts;
    if (clock_getcpuclockid(pid, &clk) == 0 && clock_gettime(clk, &ts) == 0)
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = fopen(path, "r");
    if (!f) return nan_;
    char buf[1024];
    size_t len = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[len] = 0;
    const char *p = strrchr(buf, ')'); // the command name may hold spaces
    unsigned long ut = 0, st = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2)
        return nan_;
    return (ut + st) * 1e3 / sysconf(_SC_CLK_TCK);
}

static double xcpums()
{
    return opt.xserver > 0 ? cpums(opt.xserver) : nan_;
}

// Voluntary plus involuntary context switches summed over the manager's threads: each one is a
// wake-up (or a preemption while awake).
static long wakeups()
{
    char path[96];
    snprintf(path, sizeof path, "/proc/%d/task", wm.pid);
    std::vector<long> tids;
    if (DIR *d = opendir(path)) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') tids.push_back(atol(e->d_name));
        closedir(d);
    }
    long total = 0;
    for (long t : tids) {
        snprintf(path, sizeof path, "/proc/%d/task/%ld/status", wm.pid, t);
        FILE *f = fopen(path, "r");
        if (!f) continue;
        char line[256];
        long v;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 ||
                sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
                total += v;
        fclose(f);
    }
    return tids.empty() ? -1 : total;
}

static Rss rss()
{
    Rss r;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", wm.pid);
    char line[256];
    long v;
    if (FILE *f = fopen(path, "r")) {
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "VmRSS: %ld", &v) == 1) r.rss = v;
        fclose(f);
    }
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", wm.pid);
    if (FILE *f = fopen(path, "r")) {
        long pc = 0, pd = 0;
        while (fgets(line, sizeof line, f)) {
            if (sscanf(line, "Pss: %ld", &v) == 1) r.pss = v;
            if (sscanf(line, "Private_Clean: %ld", &v) == 1) pc = v;
            if (sscanf(line, "Private_Dirty: %ld", &v) == 1) pd = v;
            if (sscanf(line, "Anonymous: %ld", &v) == 1) r.anon = v;
        }
        r.priv = pc + pd;
        fclose(f);
    }
    return r;
}

static void startmanager()
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        perror("zqbench: fork");
        exit(1);
    }
    if (pid == 0) {
        setpgid(0, 0); // so that stopping it reaches the helpers its start-up script runs
        dup2(2, 1);    // our standard output carries the figures only
        execvp(opt.command[0], opt.command);
        fprintf(stderr, "zqbench: cannot run %s: %s\n", opt.command[0], strerror(errno));
        _exit(127);
    }
    setpgid(pid, pid);
    wm = {pid, pidfdopen(pid), true, false};
}

static void stopmanager()
{
    if (!wm.ours || wm.pid <= 0) return;
    kill(-wm.pid, SIGTERM);
    pollfd p{wm.pidfd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) kill(-wm.pid, SIGKILL);
    waitpid(wm.pid, nullptr, 0);
    close(wm.pidfd);
    wm = {};
}

// ---- waiting for events ----

// Hands every event to onevent until it returns true; ondrained runs whenever the queue is empty
// (at least every periodms when that is positive) and may end the wait too. False on timeout or
// when the manager has died.
template <typename OnEvent, typename OnDrained>
static bool pump(OnEvent &&onevent, OnDrained &&ondrained, int periodms = -1)
{
    Tick deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(opt.timeout));
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (debug)
                fprintf(stderr, "zqbench: event %d window 0x%lx send %d %dx%d\n", ev.type,
                        ev.xany.window, ev.xany.send_event, ev.xconfigure.width,
                        ev.xconfigure.height);
            if (onevent(ev, Clock::now())) return true;
        }
        if (ondrained()) return true;
        int left = static_cast<int>(msbetween(Clock::now(), deadline));
        if (left <= 0) {
            fprintf(stderr, "zqbench: %s: timed out waiting\n", opt.label.c_str());
            timedout = true;
            return false;
        }
        if (periodms > 0 && periodms < left) left = periodms;
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wm.pidfd, POLLIN, 0}};
        poll(fds, wm.pidfd >= 0 ? 2 : 1, left);
        if (wm.pidfd >= 0 && (fds[1].revents & POLLIN)) {
            fprintf(stderr, "zqbench: %s: the manager has exited\n", opt.label.c_str());
            wm.dead = true;
            return false;
        }
    }
}

template <typename OnEvent> static bool pump(OnEvent &&onevent)
{
    return pump(onevent, [] { return false; });
}

// The barrier: a configure request on our own unmapped window goes to the manager, which passes
// it back; its ConfigureNotify comes after everything the manager did for what we sent before.
// Each barrier asks for its own width so a late or synthetic notify is never taken for the next.
static void sendbarrier()
{
    barriercount++;
    XResizeWindow(dpy, barrierwin, 1 + barriercount % 64, 1);
    XFlush(dpy);
}

static bool isbarrier(const XEvent &ev)
{
    return ev.type == ConfigureNotify && !ev.xconfigure.send_event &&
           ev.xconfigure.event == barrierwin && ev.xconfigure.window == barrierwin &&
           ev.xconfigure.width == 1 + barriercount % 64;
}

static bool barrier()
{
    sendbarrier();
    return pump([](const XEvent &ev, Tick) { return isbarrier(ev); });
}

// Until the manager has nothing left to do. One barrier comes back before the events that the
// manager's own requests caused (its property changes reach its queue behind our request), so
// a second one waits for those, and a third for whatever handling them caused in turn.
static bool settle()
{
    for (int i = 0; i < opt.settle; i++)
        if (!barrier()) return false;
    return true;
}

// Hands every event to onevent until the manager is idle, as settle() judges it.
template <typename OnEvent> static bool untilidle(OnEvent &&onevent)
{
    int barriers = 0;
    sendbarrier();
    return pump([&](const XEvent &ev, Tick t) {
        if (isbarrier(ev)) {
            if (++barriers == opt.settle) return true;
            sendbarrier();
            return false;
        }
        onevent(ev, t);
        return false;
    });
}

static void drain();

// Before a phase: the manager idle, our queue empty.
static void quiesce()
{
    settle();
    drain();
}

static long clientlistlength()
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, root, clientlistatom, 0, 0, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) != Success)
        return -1;
    if (data) XFree(data);
    return type == None ? 0 : static_cast<long>(after / 4);
}

static bool islistchange(const XEvent &ev)
{
    return ev.type == PropertyNotify && ev.xproperty.window == root &&
           ev.xproperty.atom == clientlistatom;
}

static bool redirectheld()
{
    XWindowAttributes wa;
    return XGetWindowAttributes(dpy, root, &wa) && (wa.all_event_masks & SubstructureRedirectMask);
}

// ---- our windows ----

static std::vector<Window> createwindows(int n)
{
    std::vector<Window> ws;
    XSetWindowAttributes wa{};
    wa.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    wa.event_mask = StructureNotifyMask;
    XClassHint ch{const_cast<char *>("zqbench"), const_cast<char *>("Zqbench")};
    XWMHints wmh{};
    wmh.flags = InputHint | StateHint;
    wmh.input = True;
    wmh.initial_state = NormalState;
    for (int i = 0; i < n; i++) {
        Window w = XCreateWindow(dpy, root, 10 + i % 50, 10 + i % 50, 200, 150, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &wa);
        std::string name = "zqbench " + std::to_string(i);
        XStoreName(dpy, w, name.c_str());
        XSetClassHint(dpy, w, &ch);
        XSetWMHints(dpy, w, &wmh);
        ws.push_back(w);
    }
    XSync(dpy, False);
    return ws;
}

// Maps the windows at once; returns the milliseconds from the first map to the last MapNotify.
static double mapall(const std::vector<Window> &ws)
{
    std::unordered_map<Window, bool> pending;
    for (Window w : ws) pending[w] = true;
    size_t left = ws.size();
    Tick t0 = Clock::now(), tend = t0;
    for (Window w : ws) XMapWindow(dpy, w);
    XFlush(dpy);
    bool ok = pump([&](const XEvent &ev, Tick t) {
        if (ev.type == MapNotify && ev.xmap.event == ev.xmap.window) {
            auto it = pending.find(ev.xmap.window);
            if (it != pending.end() && it->second) {
                it->second = false;
                tend = t;
                return --left == 0;
            }
        }
        return false;
    });
    return ok ? msbetween(t0, tend) : nan_;
}

// Destroys the windows at once; returns the milliseconds until the root's client list is back to
// `length` entries (NaN at once for a manager without the list). The barrier is required before
// the list is trusted: a manager that rebuilds the list by delete-and-append passes through the
// short length on the way.
static double destroyall(std::vector<Window> &ws, long length)
{
    Tick t0 = Clock::now(), tlast = t0;
    for (Window w : ws) XDestroyWindow(dpy, w);
    ws.clear();
    if (!listshrinks) {
        XFlush(dpy);
        return nan_;
    }
    sendbarrier();
    bool barrierseen = false, changed = true;
    bool ok = pump(
        [&](const XEvent &ev, Tick t) {
            if (islistchange(ev)) {
                tlast = t;
                changed = true;
            } else if (isbarrier(ev)) {
                barrierseen = true;
            }
            return false;
        },
        [&] {
            if (!barrierseen || !changed) return false;
            changed = false;
            return clientlistlength() == length;
        });
    return ok ? msbetween(t0, tlast) : nan_;
}

static void drain()
{
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
}

// ---- phases ----

// Starts the manager, waits until it holds SubstructureRedirect on the root (read from the root's
// all-clients event mask: a probe that never takes the mask itself), then until it answers the
// barrier and lists `expect` clients. Puts <prefix>_hold_ms, <prefix>_ready_ms.
static bool measurestart(const char *prefix, long expect)
{
    std::string hold = std::string(prefix) + "_hold_ms", ready = std::string(prefix) + "_ready_ms",
                cpu = std::string(prefix) + "_cpu_ms";
    if (redirectheld()) {
        fprintf(stderr, "zqbench: another window manager already holds the root\n");
        return false;
    }
    if (readyatom) XDeleteProperty(dpy, root, readyatom);
    // A list that an earlier manager left behind would be taken for this one's.
    XDeleteProperty(dpy, root, clientlistatom);
    drain();
    Tick t0 = Clock::now();
    startmanager();
    Tick deadline = t0 + std::chrono::seconds(10);
    pollfd p{wm.pidfd, POLLIN, 0};
    while (!redirectheld()) {
        if (poll(&p, 1, 0) > 0 || Clock::now() > deadline) {
            fprintf(stderr, "zqbench: %s: the manager never took the root\n", opt.label.c_str());
            wm.dead = true;
            return false;
        }
        timespec pause{0, 100000}; // polling period: keeps the probe from loading the server
        nanosleep(&pause, nullptr);
    }
    Tick thold = Clock::now();
    put(hold.c_str(), msbetween(t0, thold));
    // A manager may drop the events queued while it sets up, so the barrier is repeated until
    // one is answered. Their widths (100 and up) never match an ordinary barrier's.
    Tick tready = thold, tping = thold;
    int pings = 0;
    auto ping = [&] {
        XResizeWindow(dpy, barrierwin, 100 + pings++ % 400, 1);
        XFlush(dpy);
        tping = Clock::now();
    };
    auto isping = [&](const XEvent &ev) {
        return ev.type == ConfigureNotify && !ev.xconfigure.send_event &&
               ev.xconfigure.event == barrierwin && ev.xconfigure.window == barrierwin &&
               ev.xconfigure.width >= 100;
    };
    bool barrierseen = false, changed = true;
    ping();
    bool ok = pump(
        [&](const XEvent &ev, Tick t) {
            if (islistchange(ev)) {
                changed = true;
                if (t > tready) tready = t;
            } else if (!barrierseen && isping(ev)) {
                barrierseen = true;
                if (t > tready) tready = t;
            }
            return false;
        },
        [&] {
            if (!barrierseen) {
                if (msbetween(tping, Clock::now()) >= 1) ping();
                return false;
            }
            if (expect == 0) return true;
            if (!changed) return false;
            changed = false;
            return clientlistlength() >= expect;
        },
        1);
    put(ready.c_str(), ok ? msbetween(t0, tready) : nan_);
    put(cpu.c_str(), ok ? cpums(wm.pid) : nan_);
    if (!ok) return false;
    if (readyatom) { // the manager's start-up script has finished: bindings and desktops exist
        bool present = false;
        ok = pump(
            [&](const XEvent &ev, Tick) {
                return ev.type == PropertyNotify && ev.xproperty.window == root &&
                       ev.xproperty.atom == readyatom && ev.xproperty.state == PropertyNewValue;
            },
            [&] {
                if (present) return false;
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(dpy, root, readyatom, 0, 0, False, AnyPropertyType, &type,
                                   &format, &n, &after, &data);
                if (data) XFree(data);
                present = true; // checked once; afterwards the PropertyNotify decides
                return type != None;
            });
    }
    return ok;
}

struct Combo {
    std::vector<KeyCode> codes; // modifiers first, the key last
};

static Combo parsecombo(const std::string &s)
{
    Combo c;
    size_t start = 0;
    while (start <= s.size()) {
        size_t plus = s.find('+', start);
        std::string part =
            s.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool last = plus == std::string::npos;
        const char *name = part.c_str();
        if (!last) {
            if (part == "Super" || part == "Mod4")
                name = "Super_L";
            else if (part == "Alt" || part == "Mod1")
                name = "Alt_L";
            else if (part == "Ctrl" || part == "Control")
                name = "Control_L";
            else if (part == "Shift")
                name = "Shift_L";
        }
        KeySym ks = XStringToKeysym(name);
        KeyCode kc = ks == NoSymbol ? 0 : XKeysymToKeycode(dpy, ks);
        if (!kc) {
            fprintf(stderr, "zqbench: no key for %s\n", name);
            return {};
        }
        c.codes.push_back(kc);
        if (last) break;
        start = plus + 1;
    }
    return c;
}

// The top-level window (child of the root) that holds each of our windows: the window itself, or
// the frame a reparenting manager put it in.
static std::unordered_map<Window, size_t> toplevels(const std::vector<Window> &ws)
{
    std::unordered_map<Window, size_t> top;
    for (size_t i = 0; i < ws.size(); i++) {
        Window w = ws[i], r, parent, *kids;
        unsigned int nkids;
        for (;;) {
            if (!XQueryTree(dpy, w, &r, &parent, &kids, &nkids)) break;
            if (kids) XFree(kids);
            if (parent == root || parent == None) break;
            w = parent;
        }
        top[w] = i;
        top[ws[i]] = i;
    }
    return top;
}

// Presses the combination; returns the milliseconds from the press to the last move, map or unmap
// of one of our windows (or its frame) before the manager is idle. `moved` gets how many moved.
static double tagswitch(const Combo &c, const std::unordered_map<Window, size_t> &top, size_t nwin,
                        int *moved, double *cpu)
{
    std::vector<bool> seen(nwin);
    *moved = 0;
    quiesce();
    double c0 = cpums(wm.pid);
    Tick t0 = Clock::now(), tlast = t0;
    for (KeyCode k : c.codes) XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    for (size_t i = c.codes.size(); i-- > 0;)
        XTestFakeKeyEvent(dpy, c.codes[i], False, CurrentTime);
    // Counted until the manager is idle, not only to the first barrier: a manager may arrange
    // once its queue is empty, which is after it has answered that barrier.
    bool ok = untilidle([&](const XEvent &ev, Tick t) {
        Window w = None;
        if (ev.type == ConfigureNotify)
            w = ev.xconfigure.window;
        else if (ev.type == MapNotify)
            w = ev.xmap.window;
        else if (ev.type == UnmapNotify)
            w = ev.xunmap.window;
        auto it = w == None ? top.end() : top.find(w);
        if (it != top.end()) {
            tlast = t;
            if (!seen[it->second]) {
                seen[it->second] = true;
                ++*moved;
            }
        }
    });
    *cpu = ok ? cpums(wm.pid) - c0 : nan_;
    return ok && *moved > 0 ? msbetween(t0, tlast) : nan_;
}

static Window focusedwindow(const std::vector<Window> &ws)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    Window active = None;
    if (XGetWindowProperty(dpy, root, activewindow, 0, 1, False, XA_WINDOW, &type, &format, &n,
                           &after, &data) == Success &&
        data && n == 1)
        active = *reinterpret_cast<unsigned long *>(data);
    if (data) XFree(data);
    for (Window w : ws)
        if (w == active) return w;
    int revert;
    XGetInputFocus(dpy, &active, &revert);
    for (Window w : ws)
        if (w == active) return w;
    return ws.empty() ? None : ws.back();
}

static void titlechurn(const std::vector<Window> &ws)
{
    Window w = focusedwindow(ws);
    quiesce();
    double c0 = cpums(wm.pid), x0 = xcpums();
    Tick t0 = Clock::now();
    for (int i = 0; i < opt.m; i++) {
        std::string title = "zqbench title " + std::to_string(i);
        XChangeProperty(dpy, w, netwmname, utf8string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title.data()),
                        static_cast<int>(title.size()));
    }
    bool ok = settle();
    Tick t1 = Clock::now();
    put("title_cpu_us", ok ? (cpums(wm.pid) - c0) * 1e3 / opt.m : nan_);
    put("title_wall_us", ok ? msbetween(t0, t1) * 1e3 / opt.m : nan_);
    put("title_xcpu_us", ok ? (xcpums() - x0) * 1e3 / opt.m : nan_);
}

static void idle()
{
    quiesce();
    double c0 = cpums(wm.pid);
    long w0 = wakeups();
    Tick end = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.idle));
    for (;;) {
        int left = static_cast<int>(std::ceil(msbetween(Clock::now(), end)));
        if (left <= 0) break;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, left) > 0)
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
    }
    long w1 = wakeups();
    put("idle_s", opt.idle, "%.1f");
    put("idle_cpu_ms", cpums(wm.pid) - c0);
    putlong("idle_wakeups", w0 < 0 || w1 < 0 ? -1 : w1 - w0);
}

// The manager's blocking waits so far, as its preloaded counter tells them when the root's
// ZQ_ROUNDTRIPS changes (-1 without the counter): the count is written when the manager takes
// the property's event, before it handles the barrier after it.
static long roundtrips()
{
    static long reports;
    if (opt.roundtrips.empty()) return -1;
    long serial = ++reports;
    XChangeProperty(dpy, root, roundtripsatom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&serial), 1);
    if (!barrier()) return -1;
    FILE *f = fopen(opt.roundtrips.c_str(), "r");
    if (!f) return -1;
    long count = -1, lines = 0;
    char line[256];
    while (fgets(line, sizeof line, f))
        if (line[0] >= '0' && line[0] <= '9') count = atol(line), lines++;
    fclose(f);
    return lines == reports ? count : -1;
}

// The waits of one operation: those from `before` until now, less what the barriers of the
// measurement cost the manager themselves (`measuring`).
static void putwaits(const std::string &key, long before, long measuring)
{
    long after = roundtrips();
    putlong(key.c_str(),
            before < 0 || measuring < 0 || after < 0 ? -1 : after - before - measuring);
}

static double median(std::vector<double> v)
{
    std::erase_if(v, [](double d) { return std::isnan(d); });
    if (v.empty()) return nan_;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One more window mapped while `k` are tiled, until its MapNotify and the last ConfigureNotify of
// one of our windows or of a frame holding one; then one of the k closed, until the last of the
// survivors is re-tiled. Both are followed until the manager is idle. A manager that re-tiles
// no survivor (it does not tile) has no close figure.
static void singleops(int k, long length0)
{
    std::string mapkey = "single_map" + std::to_string(k) + "_ms",
                closekey = "single_close" + std::to_string(k) + "_ms";
    std::vector<Window> ws = createwindows(k);
    if (std::isnan(mapall(ws)) || !settle()) {
        put(mapkey.c_str(), nan_);
        put(closekey.c_str(), nan_);
        destroyall(ws, length0);
        settle();
        return;
    }
    XSelectInput(dpy, root, PropertyChangeMask | SubstructureNotifyMask);
    // The same barriers as before and after an operation, with none between.
    long waits = roundtrips();
    quiesce();
    quiesce();
    long measuring = waits < 0 ? -1 : roundtrips() - waits;
    std::vector<double> maps, closes;
    bool ok = true;
    // Each sample maps one more window and then closes one of the k + 1, so
    // that every sample starts from k tiled.
    for (int sample = 0; ok && sample < opt.samples; sample++) {
        Window extra = createwindows(1).back();
        auto top = toplevels(ws);
        waits = roundtrips();
        quiesce();
        Tick t0 = Clock::now(), tlast = t0;
        bool mapped = false;
        XMapWindow(dpy, extra);
        ok = untilidle([&](const XEvent &ev, Tick t) {
            if (ev.type == MapNotify && ev.xmap.window == extra) {
                mapped = true;
                tlast = t;
            } else if (ev.type == ConfigureNotify &&
                       (ev.xconfigure.window == extra || top.count(ev.xconfigure.window))) {
                tlast = t;
            }
        });
        maps.push_back(ok && mapped ? msbetween(t0, tlast) : nan_);
        if (sample == 0 && !opt.roundtrips.empty())
            putwaits("single_map" + std::to_string(k) + "_waits", waits, measuring);

        // The middle one: in a master and stack layout it has stack neighbours on both sides.
        ws.push_back(extra);
        Window gone = ws[ws.size() / 2];
        ws.erase(ws.begin() + static_cast<long>(ws.size() / 2));
        top = toplevels(ws);
        waits = roundtrips();
        quiesce();
        t0 = tlast = Clock::now();
        bool retiled = false;
        XDestroyWindow(dpy, gone);
        ok = ok && untilidle([&](const XEvent &ev, Tick t) {
                 if (ev.type == ConfigureNotify && top.count(ev.xconfigure.window)) {
                     retiled = true;
                     tlast = t;
                 }
             });
        closes.push_back(ok && retiled ? msbetween(t0, tlast) : nan_);
        if (sample == 0 && !opt.roundtrips.empty())
            putwaits("single_close" + std::to_string(k) + "_waits", waits, measuring);
    }
    put(mapkey.c_str(), ok ? median(maps) : nan_);
    put(closekey.c_str(), ok ? median(closes) : nan_);
    XSelectInput(dpy, root, PropertyChangeMask);
    destroyall(ws, length0);
    settle();
}

static void run()
{
    long length0 = clientlistlength();
    Rss r0 = rss();
    putlong("rss0_kb", r0.rss);
    putlong("anon0_kb", r0.anon);
    if (!opt.mapburst) return;

    std::vector<Window> ws = createwindows(opt.n);
    quiesce();
    double c0 = cpums(wm.pid), x0 = xcpums();
    Tick tburst = Clock::now();
    double t = mapall(ws);
    bool ok = !std::isnan(t) && settle(); // the manager may still be busy after the last map
    put("map_ms", t);
    put("map_settle_ms", ok ? msbetween(tburst, Clock::now()) : nan_);
    put("map_cpu_ms", ok ? cpums(wm.pid) - c0 : nan_);
    put("map_xcpu_ms", ok ? xcpums() - x0 : nan_);
    if (ok && listgrows && clientlistlength() < length0 + opt.n) {
        fprintf(stderr, "zqbench: %s keeps no _NET_CLIENT_LIST\n", opt.label.c_str());
        listgrows = listshrinks = false;
    }
    Rss r = ok ? rss() : Rss{}; // after a burst cut short, memory would tell nothing
    putlong("rss_kb", r.rss);
    putlong("pss_kb", r.pss);
    putlong("priv_kb", r.priv);
    putlong("anon_kb", r.anon);
    if (!ok) return;

    if (!opt.tagaway.empty()) {
        Combo away = parsecombo(opt.tagaway), back = parsecombo(opt.tagback);
        auto top = toplevels(ws);
        XSelectInput(dpy, root, PropertyChangeMask | SubstructureNotifyMask);
        int moved = 0;
        double cpu = nan_;
        put("tagaway_ms",
            away.codes.empty() ? nan_ : tagswitch(away, top, ws.size(), &moved, &cpu));
        putlong("tagaway_windows", moved);
        put("tagaway_cpu_ms", cpu);
        put("tagback_ms",
            back.codes.empty() ? nan_ : tagswitch(back, top, ws.size(), &moved, &cpu));
        putlong("tagback_windows", moved);
        put("tagback_cpu_ms", cpu);
        XSelectInput(dpy, root, PropertyChangeMask);
        if (wm.dead) return;
    }

    if (opt.m > 0) titlechurn(ws);
    if (wm.dead) return;
    if (opt.idle > 0) idle();
    if (!opt.destroyburst) return; // left to the manager's exit, for profiling one burst alone

    quiesce();
    c0 = cpums(wm.pid);
    x0 = xcpums();
    tburst = Clock::now();
    t = destroyall(ws, length0);
    ok = (!listshrinks || !std::isnan(t)) && settle();
    put("destroy_ms", ok ? t : nan_);
    put("destroy_settle_ms", ok ? msbetween(tburst, Clock::now()) : nan_);
    put("destroy_cpu_ms", ok ? cpums(wm.pid) - c0 : nan_);
    put("destroy_xcpu_ms", ok ? xcpums() - x0 : nan_);
    if (!ok) return;

    for (int k : opt.single) {
        singleops(k, length0);
        if (wm.dead) return;
    }
}

static void usage()
{
    fputs("usage: zqbench [-n windows] [-m titles] [--idle seconds] [--adopt windows]\n"
          "               [--tag-keys AWAY,BACK] [--ready-prop ATOM] [--label name]\n"
          "               [--round r] [--timeout seconds] [--xserver-pid PID]\n"
          "               [--settle barriers] [--no-map] [--no-destroy]\n"
          "               [--client-list full|grows|none] [--single K,K...] [--samples S]\n"
          "               [--roundtrips LOG]\n"
          "               (--pid PID | -- command...)\n",
          stderr);
    exit(2);
}

static void parseargs(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "-n")
            opt.n = atoi(value());
        else if (a == "-m")
            opt.m = atoi(value());
        else if (a == "--idle")
            opt.idle = atof(value());
        else if (a == "--adopt")
            opt.adopt = atoi(value());
        else if (a == "--timeout")
            opt.timeout = atof(value());
        else if (a == "--label")
            opt.label = value();
        else if (a == "--round")
            opt.round = atoi(value());
        else if (a == "--ready-prop")
            opt.readyprop = value();
        else if (a == "--pid")
            opt.pid = atoi(value());
        else if (a == "--settle")
            opt.settle = std::max(1, atoi(value()));
        else if (a == "--no-map")
            opt.mapburst = false;
        else if (a == "--no-destroy")
            opt.destroyburst = false;
        else if (a == "--client-list")
            opt.clientlist = value();
        else if (a == "--roundtrips")
            opt.roundtrips = value();
        else if (a == "--single") {
            std::string v = value();
            for (size_t start = 0; start < v.size();) {
                size_t comma = v.find(',', start);
                if (comma == std::string::npos) comma = v.size();
                if (int k = atoi(v.substr(start, comma - start).c_str()); k > 0)
                    opt.single.push_back(k);
                start = comma + 1;
            }
        } else if (a == "--samples")
            opt.samples = std::max(1, atoi(value()));
        else if (a == "--xserver-pid")
            opt.xserver = atoi(value());
        else if (a == "--tag-keys") {
            std::string v = value();
            size_t comma = v.find(',');
            opt.tagaway = v.substr(0, comma);
            opt.tagback = comma == std::string::npos ? "" : v.substr(comma + 1);
        } else if (a == "--") {
            if (i + 1 >= argc) usage();
            opt.command = argv + i + 1;
            break;
        } else
            usage();
    }
    if ((opt.pid > 0) == (opt.command != nullptr) || opt.n < 1 ||
        (opt.clientlist != "full" && opt.clientlist != "grows" && opt.clientlist != "none"))
        usage();
}

int main(int argc, char **argv)
{
    parseargs(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    if (!(dpy = XOpenDisplay(nullptr))) {
        fprintf(stderr, "zqbench: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(xerror);
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fprintf(stderr, "zqbench: no XTest on this display\n");
        return 1;
    }
    root = DefaultRootWindow(dpy);
    clientlistatom = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    netwmname = XInternAtom(dpy, "_NET_WM_NAME", False);
    utf8string = XInternAtom(dpy, "UTF8_STRING", False);
    activewindow = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    roundtripsatom = XInternAtom(dpy, "ZQ_ROUNDTRIPS", False);
    if (!opt.readyprop.empty()) readyatom = XInternAtom(dpy, opt.readyprop.c_str(), False);
    XSelectInput(dpy, root, PropertyChangeMask);
    XSetWindowAttributes wa{};
    wa.event_mask = StructureNotifyMask;
    barrierwin = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask, &wa);
    XSync(dpy, False);

    bool ok = true;
    listgrows = opt.clientlist != "none";
    listshrinks = opt.clientlist == "full";
    if (opt.command) {
        // Adoption is timed until the list names every window: none for a manager without it.
        if (opt.adopt > 0 && listgrows) {
            // Windows already on screen for the manager to adopt, with WM_STATE NormalState as
            // a manager that is restarted finds them.
            std::vector<Window> pre = createwindows(opt.adopt);
            Atom wmstate = XInternAtom(dpy, "WM_STATE", False);
            long state[] = {NormalState, None};
            for (Window w : pre)
                XChangeProperty(dpy, w, wmstate, wmstate, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(state), 2);
            double t = mapall(pre); // no manager yet: the maps are immediate
            if (!std::isnan(t) && measurestart("adopt", opt.adopt)) destroyall(pre, 0);
            for (Window w : pre) XDestroyWindow(dpy, w); // those it did not adopt
            stopmanager();
            drain();
        }
        ok = measurestart("start", 0);
    } else {
        wm = {opt.pid, pidfdopen(opt.pid), false, false};
        ok = barrier();
    }
    if (ok) run();
    stopmanager();

    printf("zqbench label=%s round=%d n=%d m=%d", opt.label.c_str(), opt.round, opt.n, opt.m);
    for (auto &[k, v] : figures) printf(" %s=%s", k.c_str(), v.c_str());
    printf(" xerrors=%d\n", xerrors);
    XCloseDisplay(dpy);
    return ok && !timedout ? 0 : 1;
}
