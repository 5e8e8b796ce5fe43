// A long-running application for the leak and soak runs: it opens windows of
// every kind the manager treats differently, with every property it reads,
// changes them while they are managed, drives tags, layouts and commands
// through XTest, and releases the windows again, round after round.
//
//     zqhelper-soak_client [--adopt N] [--windows N] [--warmup N] [--pid PID]
//                          [--keep N] [--quit]
//
// --adopt N    N windows exist before the manager starts: they are made, the
//              line "ready" is printed, and the manager is waited for.
// --windows N  windows managed and released after that (default 300).
// --warmup N   with --pid, the first N windows only fill the caches; the
//              start figures are taken after them (default 0).
// --pid PID    the manager's process: its resident memory and open
//              descriptors are printed when it is first up ("cold"), at the
//              start (after the warm-up) and at the end.
// --keep N     windows left open at the end, for the manager to release
//              when it quits (default 10).
// --quit       ends the manager with Mod4+Shift+e and waits until it is gone.
//
// Every step waits for the manager through the barrier: a ConfigureWindow
// on an unmapped window of our own, which the manager passes straight back.

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <poll.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

Display *dpy;
Window root, barrierwin;
int screenw, screenh;
int barriercount;
int layoutx = -1, layouty = 2;
std::set<Window> mine;     // our top-level windows that still exist
std::deque<XEvent> events; // read while waiting for something else
std::set<Window> managed;  // windows of ours the manager gave a WM_STATE
long deletes, takefocus;   // WM_PROTOCOLS messages the manager sent us

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "soak client: %s\n", what);
    exit(1);
}

Atom atom(const char *name)
{
    return XInternAtom(dpy, name, False);
}

// Next event matching, reading on for at most `ms`; events that do not match
// stay queued for later.
bool waitevent(bool (*match)(const XEvent &, const void *), const void *arg, XEvent *out,
               int ms = 20000)
{
    for (auto it = events.begin(); it != events.end(); ++it)
        if (match(*it, arg)) {
            *out = *it;
            events.erase(it);
            return true;
        }
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
            if (match(e, arg)) {
                *out = e;
                return true;
            }
            events.push_back(e);
            if (events.size() > 100000) events.pop_front();
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

void barrier()
{
    int x = ++barriercount % 20000 + 1;
    XWindowChanges wc{};
    wc.x = x;
    XConfigureWindow(dpy, barrierwin, CWX, &wc);
    XFlush(dpy);
    XEvent e;
    auto match = [](const XEvent &e, const void *arg) {
        return e.type == ConfigureNotify && e.xconfigure.window == barrierwin &&
               e.xconfigure.x == *static_cast<const int *>(arg);
    };
    if (!waitevent(match, &x, &e)) fail("the manager did not answer the barrier");
}

// Answers what the manager asked of our windows meanwhile: WM_DELETE_WINDOW
// closes the window, as an application would.
void serve()
{
    Atom protocols = atom("WM_PROTOCOLS"), del = atom("WM_DELETE_WINDOW");
    Atom take = atom("WM_TAKE_FOCUS"), wmstate = atom("WM_STATE");
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
        events.push_back(e);
    }
    for (auto it = events.begin(); it != events.end();) {
        const XEvent &e = *it;
        if (e.type == ClientMessage && e.xclient.message_type == protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == del && mine.count(e.xclient.window)) {
            XDestroyWindow(dpy, e.xclient.window);
            mine.erase(e.xclient.window);
            ++deletes;
        }
        if (e.type == ClientMessage && e.xclient.message_type == protocols &&
            static_cast<Atom>(e.xclient.data.l[0]) == take)
            ++takefocus;
        if (e.type == PropertyNotify && e.xproperty.atom == wmstate &&
            e.xproperty.state == PropertyNewValue)
            managed.insert(e.xproperty.window);
        if (e.type == MappingNotify) {
            XMappingEvent m = e.xmapping;
            XRefreshKeyboardMapping(&m);
        }
        it = events.erase(it);
    }
}

void key(KeySym sym, bool down)
{
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, CurrentTime);
}

void chord(unsigned mods, KeySym sym)
{
    if (mods & Mod4Mask) key(XK_Super_L, true);
    if (mods & ShiftMask) key(XK_Shift_L, true);
    if (mods & ControlMask) key(XK_Control_L, true);
    key(sym, true);
    key(sym, false);
    if (mods & ControlMask) key(XK_Control_L, false);
    if (mods & ShiftMask) key(XK_Shift_L, false);
    if (mods & Mod4Mask) key(XK_Super_L, false);
    XFlush(dpy);
}

// The manager's bar: override-redirect, class "zolt-quov".
Window bar()
{
    Window r, p, *kids = nullptr, found = None;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &r, &p, &kids, &n)) return None;
    for (unsigned i = 0; i < n && found == None; ++i) {
        XClassHint ch{};
        if (XGetClassHint(dpy, kids[i], &ch)) {
            if (ch.res_class && !strcmp(ch.res_class, "zolt-quov")) found = kids[i];
            if (ch.res_name) XFree(ch.res_name);
            if (ch.res_class) XFree(ch.res_class);
        }
    }
    if (kids) XFree(kids);
    return found;
}

// Button1 on the layout cell steps to the next layout. The cell follows the
// nine tag cells, each its text plus the font height wide.
void nextlayout()
{
    if (layoutx < 0) {
        layoutx = 0;
        XftFont *font = XftFontOpenName(dpy, DefaultScreen(dpy), "monospace:size=10");
        if (!font) fail("cannot open the bar's font");
        for (const char *tag : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
            XGlyphInfo ext;
            XftTextExtentsUtf8(dpy, font, reinterpret_cast<const FcChar8 *>(tag), 1, &ext);
            layoutx += ext.xOff + font->ascent + font->descent;
        }
        layoutx += 3;
        XftFontClose(dpy, font);
    }
    // A fullscreen window may cover the bar.
    if (Window b = bar()) XRaiseWindow(dpy, b);
    XTestFakeMotionEvent(dpy, -1, layoutx, layouty, CurrentTime);
    XTestFakeButtonEvent(dpy, Button1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, Button1, False, CurrentTime);
    // Back where no client ever is, so crossings do not move the focus.
    XTestFakeMotionEvent(dpy, -1, screenw - 1, 0, CurrentTime);
    XFlush(dpy);
}

void setprop(Window w, const char *prop, const char *type, int format, const void *data, int n)
{
    XChangeProperty(dpy, w, atom(prop), atom(type), format, PropModeReplace,
                    static_cast<const unsigned char *>(data), n);
}

void settext(Window w, const char *prop, const char *type, const std::string &text)
{
    setprop(w, prop, type, 8, text.data(), static_cast<int>(text.size()));
}

void setatoms(Window w, const char *prop, std::initializer_list<const char *> names)
{
    std::vector<Atom> list;
    for (const char *n : names) list.push_back(atom(n));
    setprop(w, prop, "ATOM", 32, list.data(), static_cast<int>(list.size()));
}

void message(Window w, const char *type, long l0, long l1 = 0, long l2 = 0)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

const char *const titles[] = {
    "plain title",
    "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 emoji",
    "\xff\xfe broken \xc3\x28 utf-8",
    "\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a",
};

// Window kinds, one after the other: each property the manager reads and
// each way it floats, tiles, hides or fills the screen.
enum Kind {
    Tiled,
    Fixed,
    Transient,
    Dialog,
    Fullscreen,
    Urgent,
    Unicode,
    Protocols,
    RuleFloating,
    RuleOtherTag,
    Hinted,
    NoFocus,
    Kinds
};

Window makewindow(int i, Window owner)
{
    Kind kind = static_cast<Kind>(i % Kinds);
    XSetWindowAttributes wa{};
    wa.background_pixel = 0x204060 + static_cast<unsigned long>(i % 64);
    wa.event_mask = StructureNotifyMask | PropertyChangeMask | FocusChangeMask;
    int x = (i * 37) % (screenw - 100), y = (i * 23) % (screenh - 100);
    Window w = XCreateWindow(dpy, root, x, y, 150 + i % 200, 100 + i % 150, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &wa);
    mine.insert(w);

    std::string name = "soak " + std::to_string(i);
    settext(w, "WM_NAME", "STRING", name);
    settext(w, "_NET_WM_NAME", "UTF8_STRING", name + " " + titles[i % std::size(titles)]);
    XClassHint ch{const_cast<char *>("soak"), const_cast<char *>("Soak")};
    if (kind == RuleFloating) ch.res_class = const_cast<char *>("Gimp");
    if (kind == RuleOtherTag) ch.res_class = const_cast<char *>("Firefox");
    XSetClassHint(dpy, w, &ch);
    Atom protocols[] = {atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS")};
    XSetWMProtocols(dpy, w, protocols, kind == Protocols ? 2 : 1);

    XSizeHints sh{};
    XWMHints wh{};
    switch (kind) {
    case Fixed:
        sh.flags = PMinSize | PMaxSize;
        sh.min_width = sh.max_width = 220;
        sh.min_height = sh.max_height = 120;
        break;
    case Transient: XSetTransientForHint(dpy, w, owner ? owner : root); break;
    case Dialog: setatoms(w, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"}); break;
    case Fullscreen: setatoms(w, "_NET_WM_STATE", {"_NET_WM_STATE_FULLSCREEN"}); break;
    case Urgent: wh.flags = XUrgencyHint; break;
    case Unicode:
        // The title then comes from WM_NAME, converted from compound text.
        XDeleteProperty(dpy, w, atom("_NET_WM_NAME"));
        settext(w, "WM_NAME", "COMPOUND_TEXT", "\x1b-A\xe9t\xe9 \x1b$)A\xd6\xd0");
        break;
    case Hinted:
        sh.flags = PMinSize | PBaseSize | PResizeInc | PAspect | PMaxSize;
        sh.min_width = sh.min_height = 50;
        sh.base_width = sh.base_height = 4;
        sh.width_inc = 7, sh.height_inc = 9;
        sh.min_aspect = {1, 2}, sh.max_aspect = {3, 1};
        sh.max_width = 900, sh.max_height = 700;
        break;
    case NoFocus: wh.flags = InputHint, wh.input = False; break;
    default: break;
    }
    if (sh.flags) XSetWMNormalHints(dpy, w, &sh);
    if (wh.flags) XSetWMHints(dpy, w, &wh);
    return w;
}

// What a running application changes about itself while managed.
void mutate(Window w, int i)
{
    settext(w, i % 2 ? "WM_NAME" : "_NET_WM_NAME", "UTF8_STRING",
            std::string(titles[(i + 1) % std::size(titles)]) + " " + std::to_string(i));
    XWMHints wh{};
    wh.flags = (i % 3 ? XUrgencyHint : 0) | InputHint;
    wh.input = True;
    XSetWMHints(dpy, w, &wh);
    XSizeHints sh{};
    sh.flags = PMinSize | PResizeInc;
    sh.min_width = 40 + i % 30, sh.min_height = 30;
    sh.width_inc = 1 + i % 5, sh.height_inc = 1 + i % 3;
    XSetWMNormalHints(dpy, w, &sh);
    message(w, "_NET_ACTIVE_WINDOW", 1);
    message(w, "_NET_WM_STATE", 2, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")));
    if (i % 4 == 0)
        message(w, "_NET_WM_STATE", 2, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")));
    XWindowChanges wc{};
    wc.x = i % 300, wc.y = i % 200, wc.width = 100 + i % 400, wc.height = 80 + i % 300;
    XConfigureWindow(dpy, w, CWX | CWY | CWWidth | CWHeight, &wc);
    setatoms(w, "_NET_WM_WINDOW_TYPE",
             {i % 5 ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_DIALOG"});
    if (i % 7 == 0) XDeleteProperty(dpy, w, atom("WM_NAME"));
}

// One of the user's commands, in turn.
void command(int round)
{
    switch (round % 14) {
    case 0: chord(Mod4Mask, XK_2), chord(Mod4Mask, XK_1); break;
    case 1: chord(Mod4Mask | ControlMask, XK_3), chord(Mod4Mask | ControlMask, XK_3); break;
    case 2: nextlayout(); break;
    case 3: chord(Mod4Mask, XK_Return); break;
    case 4: chord(Mod4Mask, XK_j), chord(Mod4Mask, XK_k); break;
    case 5: chord(Mod4Mask, XK_i), chord(Mod4Mask, XK_d); break;
    case 6: chord(Mod4Mask, XK_l), chord(Mod4Mask, XK_h); break;
    case 7: chord(Mod4Mask, XK_b), chord(Mod4Mask, XK_b); break;
    case 8: chord(Mod4Mask | ShiftMask, XK_a); break;
    case 9: chord(Mod4Mask, XK_c); break; // every window of ours takes WM_DELETE_WINDOW
    case 10: chord(Mod4Mask | ShiftMask, XK_2); break;
    case 11: chord(Mod4Mask, XK_0), chord(Mod4Mask, XK_1); break;
    case 12: chord(Mod4Mask, XK_Tab), chord(Mod4Mask, XK_Tab); break;
    default: nextlayout(); break;
    }
}

void status(int i)
{
    std::string text = "soak status " + std::to_string(i) + " \xe2\x96\x88";
    settext(root, "WM_NAME", i % 2 ? "STRING" : "UTF8_STRING", text);
}

struct Figures {
    long rsskb = -1;
    int fds = -1;
};

Figures sample(long pid)
{
    Figures f;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) f.rsskb = atol(line.c_str() + 6);
    std::string fddir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(fddir.c_str())) {
        f.fds = 0;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++f.fds;
        closedir(d);
    }
    return f;
}

void waitmanager()
{
    Atom check = atom("_NET_SUPPORTING_WM_CHECK");
    XSelectInput(dpy, root, PropertyChangeMask);
    XSync(dpy, False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        n > 0) {
        XFree(data);
        return;
    }
    if (data) XFree(data);
    XEvent e;
    auto match = [](const XEvent &e, const void *arg) {
        return e.type == PropertyNotify && e.xproperty.window == root &&
               e.xproperty.atom == *static_cast<const Atom *>(arg);
    };
    // Valgrind's start is slow.
    if (!waitevent(match, &check, &e, 300000)) fail("no manager appeared");
}

// Mod4+Shift+e, then wait until the manager's check window is gone.
void quitmanager()
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    Window check = None;
    if (XGetWindowProperty(dpy, root, atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                           &type, &format, &n, &after, &data) == Success &&
        n > 0)
        check = *reinterpret_cast<Window *>(data);
    if (data) XFree(data);
    if (check == None) fail("no check window");
    XSelectInput(dpy, check, StructureNotifyMask);
    XSync(dpy, False);
    chord(Mod4Mask | ShiftMask, XK_e);
    XEvent e;
    auto match = [](const XEvent &e, const void *arg) {
        return e.type == DestroyNotify &&
               e.xdestroywindow.window == *static_cast<const Window *>(arg);
    };
    if (!waitevent(match, &check, &e, 300000)) fail("the manager did not quit");
}

} // namespace

int main(int argc, char *argv[])
{
    int adopt = 0, windows = 300, warmup = 0, keep = 10;
    long pid = 0;
    bool quit = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> long {
            if (i + 1 >= argc) fail("missing value");
            return atol(argv[++i]);
        };
        if (a == "--adopt")
            adopt = static_cast<int>(value());
        else if (a == "--windows")
            windows = static_cast<int>(value());
        else if (a == "--warmup")
            warmup = static_cast<int>(value());
        else if (a == "--keep")
            keep = static_cast<int>(value());
        else if (a == "--pid")
            pid = value();
        else if (a == "--quit")
            quit = true;
        else
            fail("usage: zqhelper-soak_client [--adopt N] [--windows N] [--warmup N] [--pid PID] "
                 "[--keep N] [--quit]");
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!(dpy = XOpenDisplay(nullptr))) fail("cannot open the display");
    root = DefaultRootWindow(dpy);
    screenw = DisplayWidth(dpy, DefaultScreen(dpy));
    screenh = DisplayHeight(dpy, DefaultScreen(dpy));
    XSetWindowAttributes wa{};
    wa.event_mask = StructureNotifyMask;
    barrierwin = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &wa);

    // Windows already there when the manager starts: shown ones, iconic
    // ones and transients among them.
    Window owner = None;
    for (int i = 0; i < adopt; ++i) {
        Window w = makewindow(i, owner);
        if (i % 3 == 2) {
            long state[] = {IconicState, None};
            setprop(w, "WM_STATE", "WM_STATE", 32, state, 2);
        } else {
            XMapWindow(dpy, w);
        }
        if (i % Kinds == Tiled) owner = w;
    }
    XSync(dpy, False);
    if (adopt) printf("ready\n");
    waitmanager();
    XSelectInput(dpy, root, 0);
    barrier();
    XTestFakeMotionEvent(dpy, -1, screenw - 1, 0, CurrentTime);
    barrier();

    Figures cold{}, start{}, end{};
    if (pid) cold = start = sample(pid);
    const int batch = 12;
    owner = None;
    for (int i = 0; i < windows; i += batch) {
        std::vector<Window> round;
        for (int j = i; j < i + batch && j < windows; ++j) {
            Window w = makewindow(j, owner);
            XMapWindow(dpy, w);
            round.push_back(w);
            if (j % Kinds == Tiled) owner = w;
        }
        barrier();
        for (std::size_t j = 0; j < round.size(); ++j)
            if (mine.count(round[j])) mutate(round[j], i + static_cast<int>(j));
        status(i);
        command(i / batch);
        barrier();
        serve();
        // Half are withdrawn by unmapping first, half simply destroyed.
        for (std::size_t j = 0; j < round.size(); ++j) {
            Window w = round[j];
            if (!mine.count(w)) continue;
            if (j % 2) XUnmapWindow(dpy, w);
            XDestroyWindow(dpy, w);
            mine.erase(w);
        }
        barrier();
        serve();
        if (pid && warmup && i + batch >= warmup && i < warmup) {
            start = sample(pid);
            printf("warm after %d windows\n", i + batch);
        }
    }
    for (int i = 0; i < keep; ++i) XMapWindow(dpy, makewindow(i, owner));
    barrier();
    serve();
    if (pid) {
        end = sample(pid);
        printf("cold  VmRSS %ld kB, %d descriptors\n", cold.rsskb, cold.fds);
        printf("start VmRSS %ld kB, %d descriptors\n", start.rsskb, start.fds);
        printf("end   VmRSS %ld kB, %d descriptors\n", end.rsskb, end.fds);
        printf("growth %ld kB, %d descriptors\n", end.rsskb - start.rsskb, end.fds - start.fds);
    }
    printf("windows %d (adopted %d, left open %d); %zu got a WM_STATE from the manager, "
           "%ld WM_DELETE_WINDOW and %ld WM_TAKE_FOCUS messages answered\n",
           windows, adopt, keep, managed.size(), deletes, takefocus);
    if (quit) quitmanager();
    XCloseDisplay(dpy);
    return 0;
}
