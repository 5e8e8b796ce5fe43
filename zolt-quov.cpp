// zolt-quov: a dynamic tiling window manager for X.
//
// One connection, one thread, no timers: start-up builds the monitors, bars
// and grabs, adopts what is already on screen, then every X event is handed
// to the handler its type selects in `handler`. Whatever may change what a
// monitor shows ends in arrange(), every geometry request goes through
// resize(), and every change of the selection ends in focus().
#include "zolt-quov.h"
#include "util.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xinerama.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Records

// Button grabs as they were last made on a window.
struct Grabs {
    int made, focused;
    unsigned int numlock;
    unsigned long serial; // of the first request making them
};

struct Client {
    char name[256];
    float minaspect, maxaspect;
    int x, y, w, h;
    int oldx, oldy, oldw, oldh;
    int basewidth, baseheight, incwidth, incheight, maxwidth, maxheight, minwidth, minheight;
    int sizehintsvalid;
    int borderwidth, oldborderwidth;
    unsigned int tags;
    int fixed, floating, urgent, nofocus, wasfloating, fullscreen;
    int owedfits;   // fits to its own geometry owed by arrangements left to the end of a run
    int takesfocus; // its WM_PROTOCOLS lists WM_TAKE_FOCUS, kept current by its notices
    int focusgrabs; // the button grabs it should have are a focused client's
    Grabs buttons;  // the button grabs it has
    Client *next;
    Client *stacknext;
    Monitor *mon;
    Window win;
};

// Everything drawbar() paints from: a bar is repainted only when this
// differs from what its window shows.
struct BarShown {
    int workw;
    int selected; // whether the bar is the selected monitor's
    unsigned int tagset, occupied, urgent, focustags;
    int hastitle, floating, fixed;
    char symbol[16];
    char title[256];
    char clock[256];
};

struct Monitor {
    char layoutsymbol[16];
    float mfact;
    int nmaster;
    int screennum;
    int bary;
    int screenx, screeny, screenw, screenh;
    int workx, worky, workw, workh;
    unsigned int curtagset;
    unsigned int curlayout;
    unsigned int tagsets[2];
    int barshown;
    int barontop;
    Client *clients;
    Client *selected;
    Client *stack;
    Monitor *next;
    Window barwindow;
    const Layout *layoutslots[2];
    BarShown shown;
    int shownvalid; // the bar window holds `shown`
};

enum { CursorNormal, CursorResize, CursorMove, CursorLast };
enum { WMProtocols, WMDelete, WMState, WMTakeFocus, WMLast };
enum {
    NetSupported,
    NetWMName,
    NetWMState,
    NetWMCheck,
    NetWMFullscreen,
    NetActiveWindow,
    NetWMWindowType,
    NetWMWindowTypeDialog,
    NetClientList,
    NetLast
};

// Handlers, in the order of the handler table

static void keypress(XEvent *e);
static void buttonpress(XEvent *e);
static void motionnotify(XEvent *e);
static void enternotify(XEvent *e);
static void focusin(XEvent *e);
static void expose(XEvent *e);
static void destroynotify(XEvent *e);
static void unmapnotify(XEvent *e);
static void reparentnotify(XEvent *e);
static void maprequest(XEvent *e);
static void configurenotify(XEvent *e);
static void configurerequest(XEvent *e);
static void propertynotify(XEvent *e);
static void clientmessage(XEvent *e);
static void mappingnotify(XEvent *e);

// Everything else the handlers call

static int xerror(Display *dpy, XErrorEvent *ee);
static int xerrordummy(Display *dpy, XErrorEvent *ee);
static int xerrorstart(Display *dpy, XErrorEvent *ee);
static void checkotherwm();
static void runautostart();
static void stopautostart();
static void waitbounded(pid_t pid);
static void sigchld(int signum);
static void setup();
static void scan();
static void adoptexisting(Window w, XWindowAttributes *wa);
static int getattributes(Window w, XWindowAttributes *wa);
static void grabserver();
static void ungrabserver();
static void run();
static int inrun(int type);
static int nextinrun();
static void endrun();
static unsigned long sendmark();
static void awaitmark(unsigned long serial);
static void finishrun();
static void cleanup();
static Monitor *createmon();
static void setsymbol(Monitor *m, const char *symbol);
static void cleanupmon(Monitor *m);
static void detach(Client *c);
static void detachstack(Client *c);
static void pushclient(Client *c);
static void pushstack(Client *c);
static Client *nexttiled(Client *c);
static Client *wintoclient(Window w);
static Monitor *wintomon(Window w);
static Monitor *recttomon(int x, int y, int w, int h);
static int getrootptr(int *x, int *y);
static int buttonheld();
static Monitor *dirtomon(int dir);
static int updategeom();
static void updatebarpos(Monitor *m);
static void coverscreen(Client *c);
static void adopt(Window w, int viewable);
static int stillasked(Window w);
static void manage(Window w, XWindowAttributes *wa);
static void keeponmon(const Monitor *m, int *x, int *y, int w, int h);
static void applyrules(Client *c);
static void mapwindow(Window w);
static void unmanage(Client *c, int destroyed);
static void withdraw(const Client *c);
static void settlewithdrawals(const XEvent *ev);
static int quiet(int type);
static void awaitwithdrawals();
static void restorewithdrawn(unsigned long serial);
static void forgetactive(Window w);
static void updateclientlist();
static void appendclientlist(const Window *wins, std::size_t n);
static void writeclientlist(const Window *later, std::size_t n);
static int destroyqueued(Window w);
static void setclientstate(Window w, long state);
static long getstate(Window w);
static void prefetch(Window w, Atom property, long length, Atom type);
static void prefetchmanaged(Window w);
static void dropprefetched(Window w);
static int getproperty(Window w, Atom property, long length, Atom type, Atom *actual, int *format,
                       unsigned long *nitems, unsigned char **data);
static int gettextproperty(Window w, XTextProperty *tp, Atom property);
static int gettransientfor(Window w, Window *transientfor);
static int getclasshint(Window w, XClassHint *ch);
static int getnormalhints(Window w, XSizeHints *size);
static XWMHints *getwmhints(Window w);
static int hasprotocol(Window w, Atom protocol);
static int gettextprop(Window w, Atom atom, char *text, unsigned int size);
static void updatetitle(Client *c);
static int istitle(const XPropertyEvent *ev);
static int titlefollows(const XPropertyEvent *ev);
static void updatesizehints(Client *c);
static void updatewmhints(Client *c);
static void seturgent(Client *c, int flag);
static Atom getatomprop(Client *c, Atom property);
static void updatewindowtype(Client *c);
static void setfullscreen(Client *c, int fullscreen);
static int sendevent(Client *c, Atom protocol);
static void sendprotocol(Window w, Atom protocol);
static void configure(Client *c);
static void arrange(Monitor *m);
static void owearrange(Monitor *m);
static void arrangemon(Monitor *m);
static void showhide(Client *c);
static void restack(Monitor *m);
static void stacktiled(Monitor *m);
static void discardcrossings();
static int resize(Client *c, int x, int y, int w, int h, int interactive);
static int applysizehints(Client *c, int *x, int *y, int *w, int *h, int interactive);
static void resizeclient(Client *c, int x, int y, int w, int h);
static void focus(Client *c);
static void unfocus(Client *c, int focusroot);
static void setfocus(Client *c);
static int focusshown();
static void setinputfocus(Window w);
static void setborder(Client *c, int colors);
static void setactive(Window w);
static void sendmon(Client *c, Monitor *m);
static void setfloating(Client *c, int floating);
static void readnumlock();
static void updatenumlockmask();
static unsigned int cleanmodifiers(unsigned int mask);
static void grabkeys();
static void grabbuttons(Client *c, int focused);
static void sendgrabs(Client *c);
static void updatebars();
static void drawbar(Monitor *m);
static BarShown barshown(Monitor *m);
static const char *clocktext();
static void paintbar(Monitor *m, const BarShown *b);
static void dirtybars();
static void drawbars();
static void updatestatus();
static int cellwidth(const char *text);

// State

static const char broken[] = "broken";
static const unsigned int tagmask = (1u << tags.size()) - 1;

static Display *dpy;
static int screen;
static Window root;
static int sw, sh;
static Drw *drw;
static int lrpad;
static int bh;
static char stext[256];
static unsigned int numlockmask, mappednumlock;
static Atom wmatom[WMLast], netatom[NetLast];
static DrwCursor *cursor[CursorLast];
static Color **scheme;
static Window wmcheckwin;
static Window focusholder;        // given the input focus last, or took it for itself
static unsigned long focusserial; // FocusIn events before this request are out of date
static volatile sig_atomic_t running = 1;
static int (*xerrorxlib)(Display *, XErrorEvent *);
static Monitor *mons, *selmon;

// A run of queued MapRequest, UnmapNotify and DestroyNotify events is
// handled event by event, but what each of them would redo over the whole
// monitor or send again is left to the end of the run: the arrangement, the
// client list and the bars, the maps of new windows (they can be shown only
// once placed), and the focus with _NET_ACTIVE_WINDOW and WM_TAKE_FOCUS
// (each would come back to us as a notice ending the run). Everything else
// is sent at once. The run ends before any other event is handled and
// before the loop waits; when nothing more is queued, it first waits for the
// mark sent at the last run's end, if that is still on its way, so that what
// a burst sends meanwhile joins the run. So whenever a client can tell that
// its requests were handled, all is done, in the order handling each event
// alone leaves.
struct Pending {
    int owed; // anything below
    Monitor *arrange;
    int restack;                // that arrangement restacks, discarding crossings
    int rebuild;                // of the client list, before the appends
    std::vector<Window> listed; // owed an append, in order
    std::vector<Window> maps;   // in the order they were asked for
    std::size_t drained;        // how many of the maps an owed restack came after
    Window focus;               // None: not owed
    int activeowed;
    Window active;                   // None: deleted
    std::vector<Client *> takefocus; // in the order they were focused
    int grabbed;                     // the server, held since a window asked to be mapped
};
static int batching;                 // the event being handled belongs to a run
static int servergrabs;              // nesting depth of grabserver()
static unsigned long crossingserial; // crossings before this request are discarded
static unsigned long runmark;        // a mark sent at a run's end is on its way: its serial

// A window its client withdrew, owed its border, grabs and WithdrawnState.
struct Withdrawal {
    Window win;
    int borderwidth;
    unsigned long serial; // of the mark sent once the server was held
};
static std::vector<Withdrawal> withdrawals; // in the order they were held

// Property reads sent before they are needed. The server answers requests in
// the order it gets them, so reads sent together return what the same reads
// sent one after the other would, in one round trip instead of one each.
struct Prefetched {
    Window win;
    Atom property, type;
    long length;
    xcb_get_property_cookie_t cookie;
};
static std::vector<Prefetched> prefetched;
static Pending pending;

static std::size_t autostart_len;
static pid_t *autostart_pids;

static constexpr auto handler = [] {
    std::array<void (*)(XEvent *), LASTEvent> h{};
    h[KeyPress] = keypress;
    h[ButtonPress] = buttonpress;
    h[MotionNotify] = motionnotify;
    h[EnterNotify] = enternotify;
    h[FocusIn] = focusin;
    h[Expose] = expose;
    h[DestroyNotify] = destroynotify;
    h[UnmapNotify] = unmapnotify;
    h[ReparentNotify] = reparentnotify;
    h[MapRequest] = maprequest;
    h[ConfigureNotify] = configurenotify;
    h[ConfigureRequest] = configurerequest;
    h[PropertyNotify] = propertynotify;
    h[ClientMessage] = clientmessage;
    h[MappingNotify] = mappingnotify;
    return h;
}();

static int isvisible(const Client *c)
{
    return (c->tags & c->mon->tagsets[c->mon->curtagset]) != 0;
}

static int outerwidth(const Client *c)
{
    return c->w + 2 * c->borderwidth;
}

static int outerheight(const Client *c)
{
    return c->h + 2 * c->borderwidth;
}

// Hidden windows wait twice their width left of the screen; one too wide
// for that in X's 16-bit coordinates waits right of the screen instead.
static int hiddenx(const Client *c)
{
    return -2 * outerwidth(c) >= SHRT_MIN ? -2 * outerwidth(c) : sw;
}

// Where a client's window goes across: its own x, unless it is hidden.
static int windowx(const Client *c)
{
    return isvisible(c) ? c->x : hiddenx(c);
}

static const Layout *curlayout(const Monitor *m)
{
    return m->layoutslots[m->curlayout];
}

// An arrangement leaves such a client where it is, only fitted by resize().
static int ownsgeometry(const Client *c)
{
    return isvisible(c) && (!curlayout(c->mon)->arrangefn || c->floating) && !c->fullscreen;
}

// Start-up, event loop and shut-down

int main(int argc, char *argv[])
{
    if (argc == 2 && !strcmp("-v", argv[1]))
        die("zolt-quov-" VERSION);
    else if (argc != 1)
        die("usage: zolt-quov [-v]");
    if (!setlocale(LC_CTYPE, "") || !XSupportsLocale())
        fputs("warning: no locale support\n", stderr);
    if (!(dpy = XOpenDisplay(nullptr))) die("zolt-quov: cannot open display");
    // Children must not keep our connection alive after we exit: the server
    // would go on counting us as the window manager.
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    checkotherwm();
    runautostart();
    atexit(stopautostart);
    setup();
    scan();
    run();
    cleanup();
    XCloseDisplay(dpy);
    return EXIT_SUCCESS;
}

static void checkotherwm()
{
    xerrorxlib = XSetErrorHandler(xerrorstart);
    // Only one client may select SubstructureRedirect on the root.
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureRedirectMask);
    XSync(dpy, False);
    XSetErrorHandler(xerror);
    XSync(dpy, False);
}

static int xerrorstart(Display *, XErrorEvent *)
{
    die("zolt-quov: another window manager is already running");
}

static void runautostart()
{
    for (const char *const *p = autostart; *p; autostart_len++)
        while (*p++) {
        }
    autostart_pids = static_cast<pid_t *>(malloc(autostart_len * sizeof(pid_t)));
    if (!autostart_pids && autostart_len) die("malloc:");

    std::size_t i = 0;
    for (const char *const *p = autostart; *p; i++, p++) {
        if ((autostart_pids[i] = fork()) == 0) {
            setsid();
            execvp(p[0], const_cast<char *const *>(p));
            fprintf(stderr, "zolt: execvp %s\n", p[0]);
            perror(" failed");
            _exit(EXIT_FAILURE);
        }
        while (*++p) {
        }
    }
}

static void sigchld(int)
{
    int saved = errno; // the interrupted code may be about to read errno
    if (signal(SIGCHLD, sigchld) == SIG_ERR) die("can't install SIGCHLD handler:");
    pid_t pid;
    while ((pid = waitpid(-1, nullptr, WNOHANG)) > 0) {
        if (!autostart_pids) continue;
        for (std::size_t i = 0; i < autostart_len; i++) {
            if (autostart_pids[i] == pid) {
                autostart_pids[i] = -1;
                break;
            }
        }
    }
    errno = saved;
}

static void setup()
{
    sigchld(0);

    screen = DefaultScreen(dpy);
    sw = DisplayWidth(dpy, screen);
    sh = DisplayHeight(dpy, screen);
    root = RootWindow(dpy, screen);
    drw = drw_create(dpy, screen, root, sw, sh);
    if (!drw_fontset_create(drw, fonts.data(), fonts.size())) die("no fonts could be loaded.");
    lrpad = drw->fontset->height;
    bh = drw->fontset->height + 2;
    updategeom();

    Atom utf8string = XInternAtom(dpy, "UTF8_STRING", False);
    wmatom[WMProtocols] = XInternAtom(dpy, "WM_PROTOCOLS", False);
    wmatom[WMDelete] = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    wmatom[WMState] = XInternAtom(dpy, "WM_STATE", False);
    wmatom[WMTakeFocus] = XInternAtom(dpy, "WM_TAKE_FOCUS", False);
    netatom[NetActiveWindow] = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    netatom[NetSupported] = XInternAtom(dpy, "_NET_SUPPORTED", False);
    netatom[NetWMName] = XInternAtom(dpy, "_NET_WM_NAME", False);
    netatom[NetWMState] = XInternAtom(dpy, "_NET_WM_STATE", False);
    netatom[NetWMCheck] = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    netatom[NetWMFullscreen] = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    netatom[NetWMWindowType] = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    netatom[NetWMWindowTypeDialog] = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    netatom[NetClientList] = XInternAtom(dpy, "_NET_CLIENT_LIST", False);

    cursor[CursorNormal] = drw_cur_create(drw, XC_left_ptr);
    cursor[CursorResize] = drw_cur_create(drw, XC_sizing);
    cursor[CursorMove] = drw_cur_create(drw, XC_fleur);

    scheme = static_cast<Color **>(ecalloc(std::size(colors), sizeof(Color *)));
    for (std::size_t i = 0; i < std::size(colors); i++)
        scheme[i] = drw_scm_create(drw, colors[i], std::size(colors[i]));

    updatebars();
    updatestatus();

    wmcheckwin = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(dpy, wmcheckwin, netatom[NetWMCheck], XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&wmcheckwin), 1);
    XChangeProperty(dpy, wmcheckwin, netatom[NetWMName], utf8string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>("zolt-quov"), 9);
    XChangeProperty(dpy, root, netatom[NetWMCheck], XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&wmcheckwin), 1);
    XChangeProperty(dpy, root, netatom[NetSupported], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(netatom), NetLast);
    XDeleteProperty(dpy, root, netatom[NetClientList]);

    XSetWindowAttributes wa{};
    wa.cursor = cursor[CursorNormal]->xcursor;
    wa.event_mask = SubstructureRedirectMask | SubstructureNotifyMask | ButtonPressMask |
                    PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask |
                    PropertyChangeMask;
    XChangeWindowAttributes(dpy, root, CWEventMask | CWCursor, &wa);
    XSelectInput(dpy, root, wa.event_mask);
    readnumlock();
    grabkeys();
    focus(nullptr);
}

// Adopts the windows that exist already: transients second, so that they
// can join the client they belong to.
static void scan()
{
    Window d1, d2, *wins = nullptr;
    unsigned int num;
    XWindowAttributes wa;

    if (!XQueryTree(dpy, root, &d1, &d2, &wins, &num)) return;
    for (unsigned int i = 0; i < num; i++) {
        if (!getattributes(wins[i], &wa) || wa.override_redirect ||
            XGetTransientForHint(dpy, wins[i], &d1))
            continue;
        if (wa.map_state == IsViewable || getstate(wins[i]) == IconicState)
            adoptexisting(wins[i], &wa);
    }
    // A window may have become a transient since the first pass saw it,
    // already managed by then: one client per window.
    for (unsigned int i = 0; i < num; i++) {
        if (!getattributes(wins[i], &wa) || wa.override_redirect || wintoclient(wins[i])) continue;
        if (XGetTransientForHint(dpy, wins[i], &d1) &&
            (wa.map_state == IsViewable || getstate(wins[i]) == IconicState))
            adoptexisting(wins[i], &wa);
    }
    if (wins) XFree(wins);
}

// What manage() reads of the window, in one round trip.
static void adoptexisting(Window w, XWindowAttributes *wa)
{
    prefetchmanaged(w);
    manage(w, wa);
    dropprefetched(w);
}

// The attributes and the geometry, asked for together: Xlib would wait for
// each. Errors come back in the replies, not to xerror: a window destroyed
// between the two would otherwise fail the second with a fatal BadDrawable.
// The attributes go last, so that their reply finds every earlier one read.
static int getattributes(Window w, XWindowAttributes *wa)
{
    xcb_connection_t *conn = XGetXCBConnection(dpy);
    xcb_get_geometry_cookie_t gc = xcb_get_geometry(conn, static_cast<xcb_window_t>(w));
    xcb_get_window_attributes_cookie_t ac =
        xcb_get_window_attributes(conn, static_cast<xcb_window_t>(w));
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(conn, ac, &error);
    free(error);
    error = nullptr;
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(conn, gc, &error);
    free(error);
    *wa = {};
    int ok = a && g;
    if (ok) {
        wa->x = g->x;
        wa->y = g->y;
        wa->width = g->width;
        wa->height = g->height;
        wa->border_width = g->border_width;
        wa->c_class = a->_class;
        wa->map_state = a->map_state;
        wa->override_redirect = a->override_redirect;
    }
    free(a);
    free(g);
    return ok;
}

// Grabs nest: the server stays held until the outermost holder lets go, so
// that no inner grab ends a longer one early.
static void grabserver()
{
    if (servergrabs++ == 0) XGrabServer(dpy);
}

static void ungrabserver()
{
    if (--servergrabs == 0) XUngrabServer(dpy);
}

static void run()
{
    XEvent ev;
    XSync(dpy, False);
    while (running) {
        if (pending.owed || pending.grabbed) {
            // More of a burst may come before the mark sent at the last
            // run's end: the run takes in all that does.
            if (runmark && !XEventsQueued(dpy, QueuedAfterReading)) awaitmark(runmark);
            if (!nextinrun()) endrun();
        }
        if (XNextEvent(dpy, &ev)) break;
        if (ev.xany.serial >= runmark) runmark = 0;
        settlewithdrawals(&ev);
        batching = inrun(ev.type);
        if (ev.type < LASTEvent && handler[ev.type]) handler[ev.type](&ev);
        batching = 0;
    }
}

static int inrun(int type)
{
#ifdef ZQ_NORUNS
    return 0;
#endif
    // GravityNotify: our own mark, which nothing handles.
    return type == MapRequest || type == UnmapNotify || type == DestroyNotify ||
           type == GravityNotify;
}

// Without flushing: what was read already, or can be read without waiting.
static int nextinrun()
{
    XEvent next;
    if (!XEventsQueued(dpy, QueuedAfterReading)) return 0;
    XPeekEvent(dpy, &next);
    return inrun(next.type);
}

// The run is over: what it owes is sent, and the server held for its new
// windows let go once their maps are out.
static void endrun()
{
    int owed = pending.owed;
    finishrun();
    if (pending.grabbed) ungrabserver();
    pending.grabbed = 0;
    dropprefetched(None);
    if (owed) runmark = sendmark();
}

// Once an event we send ourselves is back, so is every event the server made
// before it got to it. Only we select SubstructureRedirect on the root, which
// no client can destroy: the mark reaches nobody else, and always reaches us.
// The result is the serial from which events came after the mark.
static unsigned long sendmark()
{
    unsigned long serial = NextRequest(dpy);
    XEvent mark{};
    mark.xgravity.type = GravityNotify;
    mark.xgravity.event = mark.xgravity.window = root;
    XSendEvent(dpy, root, False, SubstructureRedirectMask, &mark);
    return serial;
}

// Everything the server made before it got to the mark is queued once the
// mark is: read as it comes, but not handled one by one.
static void awaitmark(unsigned long serial)
{
    XEvent ev;
    XFlush(dpy);
    XPeekIfEvent(
        dpy, &ev,
        [](Display *, XEvent *e, XPointer arg) -> Bool {
            return e->xany.serial >= *reinterpret_cast<unsigned long *>(arg);
        },
        reinterpret_cast<XPointer>(&serial));
}

// Does what the run's handlers left to its end, in the order handling each
// event alone would have done it: windows are placed, listed and shown in
// the bars before they are mapped, and focused after. The crossings of
// windows mapped before an owed restack are discarded, as that restack would
// have discarded them.
static void finishrun()
{
    if (!pending.owed) return;
    int inbatch = batching;
    batching = 0;
    if (Monitor *m = pending.arrange) {
        // The arrangements left to the end would each have fitted them anew.
        for (Client *c = m->clients; c; c = c->next) {
            while (c->owedfits > 1 && resize(c, c->x, c->y, c->w, c->h, 0)) c->owedfits--;
            c->owedfits = 0;
        }
        dirtybars();
        showhide(m->stack);
        arrangemon(m);
        if (pending.restack) stacktiled(m);
    }
    for (Monitor *mon = mons; mon; mon = mon->next)
        for (Client *c = mon->clients; c; c = c->next) sendgrabs(c);
    if (pending.rebuild)
        writeclientlist(pending.listed.data(), pending.listed.size());
    else if (!pending.listed.empty())
        appendclientlist(pending.listed.data(), pending.listed.size());
    // Read before this write: a later append must read anew.
    dropprefetched(root);
    drawbars();
    for (std::size_t i = 0; i < pending.maps.size(); i++) {
        XMapWindow(dpy, pending.maps[i]);
        if (i + 1 == pending.drained) discardcrossings();
    }
    if (pending.focus) setinputfocus(pending.focus);
    if (pending.activeowed) setactive(pending.active);
    for (Client *c : pending.takefocus) sendprotocol(c->win, wmatom[WMTakeFocus]);
    // The server stays held until the run itself ends.
    int grabbed = pending.grabbed;
    pending = {};
    pending.grabbed = grabbed;
    batching = inbatch;
}

static void cleanup()
{
    const Arg all = {.ui = ~0u};
    static const Layout none = {"", nullptr};

    // Every window must end on screen, where the arrangement of all tags
    // puts it, once no manager runs.
    for (Monitor *m = mons; m; m = m->next) {
        selmon = m;
        view(&all);
        m->layoutslots[m->curlayout] = &none;
    }
    for (Monitor *m = mons; m; m = m->next)
        while (m->stack) unmanage(m->stack, 0);
    awaitwithdrawals();
    XUngrabKey(dpy, AnyKey, AnyModifier, root);
    while (mons) cleanupmon(mons);
    for (DrwCursor *cur : cursor) drw_cur_free(drw, cur);
    for (std::size_t i = 0; i < std::size(colors); i++) free(scheme[i]);
    free(scheme);
    XDestroyWindow(dpy, wmcheckwin);
    XDeleteProperty(dpy, root, netatom[NetWMCheck]);
    XDeleteProperty(dpy, root, netatom[NetSupported]);
    drw_free(drw);
    XSync(dpy, False);
    XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDeleteProperty(dpy, root, netatom[NetActiveWindow]);
}

// X errors. Windows vanish at any moment, so errors about them are normal.

static int xerror(Display *dpy, XErrorEvent *ee)
{
    static constexpr struct {
        unsigned char request;
        unsigned char error;
    } ignored[] = {
        {X_SetInputFocus, BadMatch},
        {X_PolyText8, BadDrawable},
        {X_PolyFillRectangle, BadDrawable},
        {X_PolySegment, BadDrawable},
        {X_ConfigureWindow, BadMatch},
        {X_GrabButton, BadAccess},
        {X_GrabKey, BadAccess},
        {X_CopyArea, BadDrawable},
        // An input-only window that took the id of a client on its way out
        // has no border to colour.
        {X_ChangeWindowAttributes, BadMatch},
    };

    if (ee->error_code == BadWindow) return 0;
    for (const auto &pair : ignored)
        if (ee->request_code == pair.request && ee->error_code == pair.error) return 0;
    fprintf(stderr, "zolt-quov: fatal error: request code=%d, error code=%d\n", ee->request_code,
            ee->error_code);
    return xerrorxlib(dpy, ee);
}

static int xerrordummy(Display *, XErrorEvent *)
{
    return 0;
}

// Client and monitor records and lists

static Monitor *createmon()
{
    Monitor *m = static_cast<Monitor *>(ecalloc(1, sizeof(Monitor)));
    m->tagsets[0] = m->tagsets[1] = 1;
    m->mfact = defaultmfact;
    m->nmaster = defaultnmaster;
    m->barshown = defaultbarshown;
    m->barontop = defaultbarontop;
    m->layoutslots[0] = &layouts[0];
    m->layoutslots[1] = &layouts[1];
    setsymbol(m, layouts[0].symbol);
    return m;
}

// The field keeps its terminating NUL: a symbol shows at most 15 characters.
static void setsymbol(Monitor *m, const char *symbol)
{
    memset(m->layoutsymbol, 0, sizeof m->layoutsymbol);
    memcpy(m->layoutsymbol, symbol, strnlen(symbol, sizeof m->layoutsymbol - 1));
}

static void cleanupmon(Monitor *m)
{
    if (m == mons) {
        mons = mons->next;
    } else {
        Monitor *prev = mons;
        while (prev->next != m) prev = prev->next;
        prev->next = m->next;
    }
    XUnmapWindow(dpy, m->barwindow);
    XDestroyWindow(dpy, m->barwindow);
    free(m);
}

static void detach(Client *c)
{
    Client **link = &c->mon->clients;
    while (*link != c) link = &(*link)->next;
    *link = c->next;
}

static void detachstack(Client *c)
{
    Client **link = &c->mon->stack;
    while (*link != c) link = &(*link)->stacknext;
    *link = c->stacknext;

    if (c == c->mon->selected) {
        Client *t = c->mon->stack;
        while (t && !isvisible(t)) t = t->stacknext;
        c->mon->selected = t;
    }
}

static void pushclient(Client *c)
{
    c->next = c->mon->clients;
    c->mon->clients = c;
}

static void pushstack(Client *c)
{
    c->stacknext = c->mon->stack;
    c->mon->stack = c;
}

static Client *nexttiled(Client *c)
{
    while (c && (c->floating || !isvisible(c))) c = c->next;
    return c;
}

static Client *wintoclient(Window w)
{
    for (Monitor *m = mons; m; m = m->next)
        for (Client *c = m->clients; c; c = c->next)
            if (c->win == w) return c;
    return nullptr;
}

static Monitor *wintomon(Window w)
{
    int x, y;
    if (w == root && getrootptr(&x, &y)) return recttomon(x, y, 1, 1);
    for (Monitor *m = mons; m; m = m->next)
        if (w == m->barwindow) return m;
    if (Client *c = wintoclient(w)) return c->mon;
    return selmon;
}

static Monitor *recttomon(int x, int y, int w, int h)
{
    Monitor *best = selmon;
    int bestarea = 0;
    for (Monitor *m = mons; m; m = m->next) {
        int ow = std::max(0, std::min(x + w, m->workx + m->workw) - std::max(x, m->workx));
        int oh = std::max(0, std::min(y + h, m->worky + m->workh) - std::max(y, m->worky));
        if (ow * oh > bestarea) {
            bestarea = ow * oh;
            best = m;
        }
    }
    return best;
}

static int getrootptr(int *x, int *y)
{
    int di;
    unsigned int dui;
    Window dummy;
    return XQueryPointer(dpy, root, &dummy, &dummy, x, y, &di, &di, &dui);
}

static Monitor *dirtomon(int dir)
{
    Monitor *m = nullptr;
    if (dir > 0) {
        if (!(m = selmon->next)) m = mons;
    } else if (selmon == mons) {
        for (m = mons; m->next; m = m->next) {
        }
    } else {
        for (m = mons; m->next != selmon; m = m->next) {
        }
    }
    return m;
}

// Monitor geometry

static int isuniquegeom(const XineramaScreenInfo *unique, int n, const XineramaScreenInfo *info)
{
    for (int i = 0; i < n; i++)
        if (unique[i].x_org == info->x_org && unique[i].y_org == info->y_org &&
            unique[i].width == info->width && unique[i].height == info->height)
            return 0;
    return 1;
}

static int updategeom()
{
    int dirty = 0;

    if (XineramaIsActive(dpy)) {
        int nn = 0, n = 0;
        XineramaScreenInfo *info = XineramaQueryScreens(dpy, &nn);
        for (Monitor *m = mons; m; m = m->next) n++;

        XineramaScreenInfo *unique = nullptr;
        int kept = 0;
        if (info && nn > 0) {
            unique = static_cast<XineramaScreenInfo *>(ecalloc(nn, sizeof(XineramaScreenInfo)));
            for (int i = 0; i < nn; i++)
                if (isuniquegeom(unique, kept, &info[i])) unique[kept++] = info[i];
        }
        if (info) XFree(info);
        // The monitor list must never be empty: an active extension that
        // reports no screen gets one monitor covering the root window.
        if (kept == 0) {
            free(unique);
            unique = static_cast<XineramaScreenInfo *>(ecalloc(1, sizeof(XineramaScreenInfo)));
            unique[0].width = static_cast<short>(sw);
            unique[0].height = static_cast<short>(sh);
            kept = 1;
        }
        nn = kept;

        for (int i = n; i < nn; i++) {
            Monitor **tail = &mons;
            while (*tail) tail = &(*tail)->next;
            *tail = createmon();
        }
        int i = 0;
        for (Monitor *m = mons; i < nn && m; m = m->next, i++) {
            if (i >= n || unique[i].x_org != m->screenx || unique[i].y_org != m->screeny ||
                unique[i].width != m->screenw || unique[i].height != m->screenh) {
                dirty = 1;
                m->screennum = i;
                m->screenx = m->workx = unique[i].x_org;
                m->screeny = m->worky = unique[i].y_org;
                m->screenw = m->workw = unique[i].width;
                m->screenh = m->workh = unique[i].height;
                updatebarpos(m);
            }
        }
        for (i = nn; i < n; i++) {
            Monitor *m = mons;
            while (m->next) m = m->next;
            while (Client *c = m->clients) {
                dirty = 1;
                m->clients = c->next;
                detachstack(c);
                c->mon = mons;
                pushclient(c);
                pushstack(c);
            }
            if (m == selmon) selmon = mons;
            cleanupmon(m);
        }
        free(unique);
    } else {
        if (!mons) mons = createmon();
        if (mons->screenw != sw || mons->screenh != sh) {
            dirty = 1;
            mons->screenw = mons->workw = sw;
            mons->screenh = mons->workh = sh;
            updatebarpos(mons);
        }
    }
    if (dirty) {
        selmon = mons;
        selmon = wintomon(root);
    }
    return dirty;
}

static void updatebarpos(Monitor *m)
{
    m->worky = m->screeny;
    m->workh = m->screenh;
    if (m->barshown) {
        m->workh -= bh;
        m->bary = m->barontop ? m->screeny : m->screeny + m->workh;
        m->worky = m->barontop ? m->screeny + bh : m->screeny;
    } else {
        m->bary = -bh;
    }
}

// Screen changes

static void configurenotify(XEvent *e)
{
    XConfigureEvent *ev = &e->xconfigure;
    // Only the server's own notices: a forged one would shrink the monitors
    // and the drawing surface to a screen that is not there. Sizes that no
    // root can have would be a fatal BadValue (none) or BadAlloc (beyond the
    // 16-bit coordinate space) for the drawing surface.
    if (ev->window != root || ev->send_event || ev->width <= 0 || ev->height <= 0 ||
        ev->width > SHRT_MAX || ev->height > SHRT_MAX)
        return;

    int dirty = sw != ev->width || sh != ev->height;
    sw = ev->width;
    sh = ev->height;
    if (!updategeom() && !dirty) return;

    drw_resize(drw, sw, bh);
    updatebars();
    for (Monitor *m = mons; m; m = m->next) {
        for (Client *c = m->clients; c; c = c->next) {
            if (c->fullscreen) coverscreen(c);
        }
        XMoveResizeWindow(dpy, m->barwindow, m->workx, m->bary, m->workw, bh);
    }
    dirtybars();
    focus(nullptr);
    arrange(nullptr);
}

// What leaving fullscreen returns to must outlive the new screen area.
static void coverscreen(Client *c)
{
    int oldx = c->oldx, oldy = c->oldy, oldw = c->oldw, oldh = c->oldh;
    resizeclient(c, c->mon->screenx, c->mon->screeny, c->mon->screenw, c->mon->screenh);
    c->oldx = oldx, c->oldy = oldy, c->oldw = oldw, c->oldh = oldh;
}

// Managing and unmanaging windows

static void maprequest(XEvent *e)
{
    XMapRequestEvent *ev = &e->xmaprequest;

    // Only the server's own requests: a forged one may name any window, even
    // the root, whose event mask managing it would take from us.
    if (ev->send_event) return;
    adopt(ev->window, 0);
}

// Manages a window that asked to be shown, if it still may be. The server is
// held from the read of its attributes until its map is out, at the end of
// the run in a run: destroyed meanwhile, its id could be taken by a window
// whose client never asked, and all we send would reach that one. Held, it
// also keeps what is read with the attributes true until then.
static void adopt(Window w, int viewable)
{
    static XWindowAttributes wa;
    grabserver();
    prefetchmanaged(w);
    // appendclientlist()'s check, once for a run of new windows: only the
    // server held keeps its answer true until the append.
    if (std::none_of(prefetched.begin(), prefetched.end(),
                     [](const Prefetched &p) { return p.win == root; }))
        prefetch(root, netatom[NetClientList], 0L, AnyPropertyType);
    if (getattributes(w, &wa) && !wa.override_redirect &&
        (!viewable || wa.map_state == IsViewable) && !wintoclient(w) && stillasked(w))
        manage(w, &wa);
    dropprefetched(w);
    if (batching && !pending.grabbed)
        pending.grabbed = 1;
    else
        ungrabserver();
    if (!batching) dropprefetched(None);
}

// What became of the window since it asked is queued by now, since the
// attributes came after it: destroyed, its id may name a window whose client
// never asked for anything; reparented away, it is no top-level window;
// unmapped, a map of ours for an earlier request showed it and its client
// has withdrawn it since.
static int stillasked(Window w)
{
    struct Fate {
        Window w;
        int destroyed, away, withdrawn;
    } fate = {w, 0, 0, 0};
    XEvent ev;
    XCheckIfEvent(
        dpy, &ev,
        [](Display *, XEvent *e, XPointer arg) -> Bool {
            Fate *f = reinterpret_cast<Fate *>(arg);
            if (e->type == DestroyNotify && e->xdestroywindow.window == f->w) f->destroyed = 1;
            if (e->type == ReparentNotify && e->xreparent.window == f->w)
                f->away = e->xreparent.parent != root;
            if (e->type == UnmapNotify && !e->xunmap.send_event && e->xunmap.window == f->w)
                f->withdrawn = 1;
            return False;
        },
        reinterpret_cast<XPointer>(&fate));
    return !fate.destroyed && !fate.away && !fate.withdrawn;
}

static void manage(Window w, XWindowAttributes *wa)
{
    // An input-only window has no border (setting its colour is a fatal
    // BadMatch) and nothing to show: it is mapped as asked and left alone.
    if (wa->c_class == InputOnly) {
        mapwindow(w);
        return;
    }
    drawbars();

    Client *c = static_cast<Client *>(ecalloc(1, sizeof(Client)));
    c->win = w;
    c->x = c->oldx = wa->x;
    c->y = c->oldy = wa->y;
    c->w = c->oldw = wa->width;
    c->h = c->oldh = wa->height;
    c->oldborderwidth = wa->border_width;
    updatetitle(c);

    Window transientfor = None;
    Client *t;
    if (gettransientfor(w, &transientfor) && (t = wintoclient(transientfor))) {
        c->mon = t->mon;
        c->tags = t->tags;
    } else {
        c->mon = selmon;
        applyrules(c);
    }

    keeponmon(c->mon, &c->x, &c->y, c->w, c->h);
    c->borderwidth = bordersize;
    // The border and the parking place off screen, as far right as X
    // reaches, in one request: the window waits there until arrange() puts
    // it in its place. This and its WM_STATE come before the window's events
    // are ours: we would only be told of them.
    XWindowChanges wc{};
    wc.x = std::min(c->x + 2 * sw, SHRT_MAX);
    wc.y = c->y;
    wc.width = c->w;
    wc.height = c->h;
    wc.border_width = c->borderwidth;
    XConfigureWindow(dpy, w, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &wc);
    setborder(c, SchemeNormal);
    configure(c);
    updatewindowtype(c);
    updatesizehints(c);
    updatewmhints(c);
    c->takesfocus = hasprotocol(w, wmatom[WMTakeFocus]);
    setclientstate(c->win, NormalState);
    XSelectInput(dpy, w,
                 EnterWindowMask | FocusChangeMask | PropertyChangeMask | StructureNotifyMask);
    grabbuttons(c, 0);

    if (c->floating) {
        XRaiseWindow(dpy, w);
    } else if (transientfor != None) {
        c->wasfloating = c->floating = 1;
        XRaiseWindow(dpy, w);
    } else {
        c->wasfloating = c->floating = c->fixed;
        if (c->floating) XRaiseWindow(dpy, w);
    }

    pushclient(c);
    pushstack(c);
    appendclientlist(&c->win, 1);
    if (c->mon == selmon) unfocus(selmon->selected, 0);
    c->mon->selected = c;
    arrange(c->mon);
    mapwindow(c->win);
    focus(nullptr);
}

// Keeps a window of w x h on the monitor and out of the bar's row.
static void keeponmon(const Monitor *m, int *x, int *y, int w, int h)
{
    if (*x + w > m->screenx + m->screenw) *x = m->screenx + m->screenw - w;
    if (*y + h > m->screeny + m->screenh) *y = m->screeny + m->screenh - h;
    *x = std::max(*x, m->screenx);
    int centre = *x + w / 2;
    int top = m->bary == m->screeny && centre >= m->workx && centre < m->workx + m->workw
                  ? bh
                  : m->screeny;
    *y = std::max(*y, top);
}

static void applyrules(Client *c)
{
    XClassHint ch = {nullptr, nullptr};
    c->floating = 0;
    c->tags = 0;
    getclasshint(c->win, &ch);
    const char *wmclass = ch.res_class ? ch.res_class : broken;
    const char *instance = ch.res_name ? ch.res_name : broken;

    for (const Rule &r : rules) {
        if ((!r.title || strstr(c->name, r.title)) && (!r.wmclass || strstr(wmclass, r.wmclass)) &&
            (!r.instance || strstr(instance, r.instance))) {
            c->floating = r.floating;
            c->tags |= r.tags;
            for (Monitor *m = mons; m; m = m->next) {
                if (m->screennum == r.monitor) {
                    c->mon = m;
                    break;
                }
            }
        }
    }
    if (ch.res_class) XFree(ch.res_class);
    if (ch.res_name) XFree(ch.res_name);
    c->tags &= tagmask;
    if (!c->tags) c->tags = c->mon->tagsets[c->mon->curtagset];
}

static void mapwindow(Window w)
{
    if (!batching) {
        XMapWindow(dpy, w);
        return;
    }
    pending.maps.push_back(w);
    pending.owed = 1;
}

static void unmanage(Client *c, int destroyed)
{
    Monitor *m = c->mon;

    detach(c);
    detachstack(c);
    if (!destroyed) {
        withdraw(c);
        dirtybars();
    }
    Window win = c->win;
    std::erase(pending.takefocus, c);
    // No id of a window gone is mapped: another window may have taken it.
    auto owed = std::find(pending.maps.begin(), pending.maps.end(), win);
    if (owed != pending.maps.end()) {
        if (static_cast<std::size_t>(owed - pending.maps.begin()) < pending.drained)
            pending.drained--;
        pending.maps.erase(owed);
    }
    free(c);
    focus(nullptr);
    // A client that takes no focus, selected now, leaves the property as it
    // was: it may still name the window just released.
    if (selmon->selected && selmon->selected->nofocus) forgetactive(win);
    updateclientlist();
    arrange(m);
}

// The window may be on its way out, and its id taken by another window
// since. With the server held and every event from before read, a window
// whose destruction is not among them is still the one we had, and no
// request to it can fail until we let go. Nothing waits for a reply: a mark
// sent to ourselves comes back after those events, and the window is
// restored when the loop meets it.
static void withdraw(const Client *c)
{
    grabserver();
    withdrawals.push_back({c->win, c->oldborderwidth, sendmark()});
}

// Before each event: the windows held before it came are restored, and all
// of them before an event whose handling a client could take for an answer,
// or that could touch such a window. A window destroyed meanwhile is owed
// nothing.
static void settlewithdrawals(const XEvent *ev)
{
    if (withdrawals.empty()) return;
    restorewithdrawn(ev->xany.serial);
    if (ev->type == DestroyNotify && !ev->xdestroywindow.send_event) {
        auto gone = std::find_if(withdrawals.begin(), withdrawals.end(), [ev](const Withdrawal &w) {
            return w.win == ev->xdestroywindow.window;
        });
        if (gone != withdrawals.end()) {
            withdrawals.erase(gone);
            ungrabserver();
        }
    }
    if (!quiet(ev->type)) awaitwithdrawals();
}

// Events whose handlers send nothing to a window not managed and pass
// nothing back to a client.
static int quiet(int type)
{
    return type >= LASTEvent || !handler[type] || type == UnmapNotify || type == DestroyNotify ||
           type == EnterNotify || type == FocusIn || type == Expose || type == PropertyNotify ||
           type == ConfigureNotify || type == MotionNotify;
}

static void awaitwithdrawals()
{
    if (withdrawals.empty()) return;
    unsigned long last = withdrawals.back().serial;
    awaitmark(last);
    restorewithdrawn(last);
}

static void restorewithdrawn(unsigned long serial)
{
    while (!withdrawals.empty() && withdrawals.front().serial <= serial) {
        Withdrawal w = withdrawals.front();
        withdrawals.erase(withdrawals.begin());
        if (!destroyqueued(w.win)) {
            XWindowChanges wc{};
            wc.border_width = w.borderwidth;
            XConfigureWindow(dpy, w.win, CWBorderWidth, &wc);
            XUngrabButton(dpy, AnyButton, AnyModifier, w.win);
            setclientstate(w.win, WithdrawnState);
        }
        ungrabserver();
    }
}

static void forgetactive(Window w)
{
    if (pending.activeowed) {
        if (pending.active == w) setactive(None);
        return;
    }
    Atom type;
    int format;
    unsigned long n, extra;
    unsigned char *p = nullptr;

    if (XGetWindowProperty(dpy, root, netatom[NetActiveWindow], 0L, 1L, False, XA_WINDOW, &type,
                           &format, &n, &extra, &p) == Success &&
        n == 1 && format == 32 && *reinterpret_cast<Window *>(p) == w)
        XDeleteProperty(dpy, root, netatom[NetActiveWindow]);
    if (p) XFree(p);
}

static void updateclientlist()
{
    if (!batching) {
        writeclientlist(nullptr, 0);
        return;
    }
    pending.rebuild = 1;
    pending.listed.clear();
    pending.owed = 1;
}

// An append to a list that another client rewrote in some other type or
// format is a fatal BadMatch: such a list is written afresh instead, as if
// the first window had come before the rewrite and the others after it.
static void appendclientlist(const Window *wins, std::size_t n)
{
    if (batching) {
        pending.listed.insert(pending.listed.end(), wins, wins + n);
        pending.owed = 1;
        return;
    }
    Atom type;
    int format;
    unsigned long items;
    unsigned char *p = nullptr;

    // Read with the new window's attributes, if it asked to be mapped: the
    // server held since then keeps the answer true.
    grabserver();
    int ours = getproperty(root, netatom[NetClientList], 0L, AnyPropertyType, &type, &format,
                           &items, &p) == Success &&
               (type == None || (type == XA_WINDOW && format == 32));
    if (p) XFree(p);
    if (ours)
        XChangeProperty(dpy, root, netatom[NetClientList], XA_WINDOW, 32, PropModeAppend,
                        reinterpret_cast<const unsigned char *>(wins), static_cast<int>(n));
    ungrabserver();
    if (!ours) writeclientlist(wins + 1, n - 1);
}

// What a rebuild followed by appending `later` leaves: every client in
// monitor and client-list order, except `later`, then `later`. One
// replacement, so that the list never passes through a shorter one; with no
// client left the property goes, as no append would have made it.
static void writeclientlist(const Window *later, std::size_t n)
{
    std::vector<Window> wins;
    for (Monitor *m = mons; m; m = m->next)
        for (Client *c = m->clients; c; c = c->next)
            if (std::find(later, later + n, c->win) == later + n) wins.push_back(c->win);
    wins.insert(wins.end(), later, later + n);
    if (wins.empty())
        XDeleteProperty(dpy, root, netatom[NetClientList]);
    else
        XChangeProperty(dpy, root, netatom[NetClientList], XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(wins.data()),
                        static_cast<int>(wins.size()));
}

static void unmapnotify(XEvent *e)
{
    XUnmapEvent *ev = &e->xunmap;
    if (Client *c = wintoclient(ev->window)) {
        if (ev->send_event) {
            setclientstate(c->win, WithdrawnState);
        } else if (destroyqueued(c->win)) {
            // Gone already: nothing can be given back to the window.
            unmanage(c, 1);
        } else {
            // A withdrawn window keeps its place in the stacking order, so
            // the arrangements owed so far must have put it there.
            finishrun();
            unmanage(c, 0);
        }
    }
}

// The server has destroyed the window when its DestroyNotify is queued.
// That notice is taken out of the queue: handled after the window is
// released, it would find no client.
static int destroyqueued(Window w)
{
    XEvent ev;
    return XCheckIfEvent(
        dpy, &ev,
        [](Display *, XEvent *e, XPointer arg) -> Bool {
            return e->type == DestroyNotify && !e->xdestroywindow.send_event &&
                   e->xdestroywindow.window == *reinterpret_cast<Window *>(arg);
        },
        reinterpret_cast<XPointer>(&w));
}

static void destroynotify(XEvent *e)
{
    // A forged notice would have us forget a window that is still there.
    if (e->xdestroywindow.send_event) return;
    if (Client *c = wintoclient(e->xdestroywindow.window)) unmanage(c, 1);
}

// A window its client put into another of its windows is no top-level
// window any more. One back at the top level and mapped was released
// after our own map of it went out: it shows, so it is managed again.
static void reparentnotify(XEvent *e)
{
    XReparentEvent *ev = &e->xreparent;
    if (ev->send_event) return;
    if (ev->parent != root) {
        if (Client *c = wintoclient(ev->window)) unmanage(c, 0);
    } else if (!wintoclient(ev->window)) {
        adopt(ev->window, 1);
    }
}

static void setclientstate(Window w, long state)
{
    long data[] = {state, None};
    XChangeProperty(dpy, w, wmatom[WMState], wmatom[WMState], 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(data), 2);
}

static long getstate(Window w)
{
    int format;
    long result = -1;
    unsigned char *p = nullptr;
    unsigned long n, extra;
    Atom real;

    if (XGetWindowProperty(dpy, w, wmatom[WMState], 0L, 2L, False, wmatom[WMState], &real, &format,
                           &n, &extra, &p) != Success)
        return -1;
    // Only a 32-bit property holds a whole long per item.
    if (n != 0 && format == 32) result = *reinterpret_cast<long *>(p) & 0xff;
    XFree(p);
    return result;
}

// Client properties and requests

static void prefetch(Window w, Atom property, long length, Atom type)
{
    prefetched.push_back(
        {w, property, type, length,
         xcb_get_property(XGetXCBConnection(dpy), 0, static_cast<xcb_window_t>(w),
                          static_cast<xcb_atom_t>(property), static_cast<xcb_atom_t>(type), 0,
                          static_cast<uint32_t>(length))});
}

// What manage() reads of the window, in the order it reads it.
static void prefetchmanaged(Window w)
{
    prefetch(w, netatom[NetWMName], 1000000L, AnyPropertyType);
    prefetch(w, XA_WM_NAME, 1000000L, AnyPropertyType);
    prefetch(w, XA_WM_TRANSIENT_FOR, 1L, XA_WINDOW);
    prefetch(w, XA_WM_CLASS, BUFSIZ, XA_STRING);
    prefetch(w, netatom[NetWMState], 8L, XA_ATOM);
    prefetch(w, netatom[NetWMWindowType], 8L, XA_ATOM);
    prefetch(w, XA_WM_NORMAL_HINTS, 18L, XA_WM_SIZE_HINTS);
    prefetch(w, XA_WM_HINTS, 9L, XA_WM_HINTS);
    prefetch(w, wmatom[WMProtocols], 1000000L, XA_ATOM);
}

// The reads of w not taken, or with None those of every window.
static void dropprefetched(Window w)
{
    std::erase_if(prefetched, [w](const Prefetched &p) {
        if (w != None && p.win != w) return false;
        xcb_discard_reply(XGetXCBConnection(dpy), p.cookie.sequence);
        return true;
    });
}

// XGetWindowProperty from the start, without deleting: the reply of a read
// of the same window, property, length and type sent before, if there is
// one, else a read now. As from Xlib, items of 16 and 32 bits come as short
// and long, and the data ends in a NUL.
static int getproperty(Window w, Atom property, long length, Atom type, Atom *actual, int *format,
                       unsigned long *nitems, unsigned char **data)
{
    auto sent = std::find_if(prefetched.begin(), prefetched.end(), [&](const Prefetched &p) {
        return p.win == w && p.property == property && p.length == length && p.type == type;
    });
    if (sent == prefetched.end()) {
        unsigned long after;
        return XGetWindowProperty(dpy, w, property, 0L, length, False, type, actual, format, nitems,
                                  &after, data);
    }
    xcb_get_property_cookie_t cookie = sent->cookie;
    prefetched.erase(sent);
    xcb_generic_error_t *error = nullptr;
    xcb_get_property_reply_t *r = xcb_get_property_reply(XGetXCBConnection(dpy), cookie, &error);
    *actual = None;
    *format = 0;
    *nitems = 0;
    *data = nullptr;
    if (!r) {
        // With the atoms valid, only a window gone fails (BadWindow), which
        // xerror would ignore.
        int code = error ? error->error_code : BadImplementation;
        free(error);
        return code;
    }
    *actual = r->type;
    *format = r->format;
    *nitems = r->value_len;
    if (r->type != None) {
        const void *raw = xcb_get_property_value(r);
        std::size_t unit = r->format == 32 ? sizeof(long) : r->format == 16 ? sizeof(short) : 1;
        unsigned char *p = static_cast<unsigned char *>(malloc(r->value_len * unit + 1));
        if (!p) die("malloc:");
        for (uint32_t i = 0; i < r->value_len; i++) {
            if (r->format == 32)
                reinterpret_cast<long *>(p)[i] = static_cast<const int32_t *>(raw)[i];
            else if (r->format == 16)
                reinterpret_cast<short *>(p)[i] = static_cast<const int16_t *>(raw)[i];
            else
                p[i] = static_cast<const unsigned char *>(raw)[i];
        }
        p[r->value_len * unit] = '\0';
        *data = p;
    }
    free(r);
    return Success;
}

// Xlib's readers of text properties and hints, reading through
// getproperty() and giving what they give.

static int gettextproperty(Window w, XTextProperty *tp, Atom property)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    if (getproperty(w, property, 1000000L, AnyPropertyType, &type, &format, &n, &p) == Success &&
        type != None) {
        tp->value = p;
        tp->encoding = type;
        tp->format = format;
        tp->nitems = n;
        return 1;
    }
    tp->value = nullptr;
    tp->encoding = None;
    tp->format = 0;
    tp->nitems = 0;
    return 0;
}

static int gettransientfor(Window w, Window *transientfor)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    *transientfor = None;
    if (getproperty(w, XA_WM_TRANSIENT_FOR, 1L, XA_WINDOW, &type, &format, &n, &p) != Success)
        return 0;
    int found = type == XA_WINDOW && format == 32 && n != 0;
    if (found) *transientfor = *reinterpret_cast<Window *>(p);
    if (p) XFree(p);
    return found;
}

// A class without its second string reads as an empty one.
static int getclasshint(Window w, XClassHint *ch)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    if (getproperty(w, XA_WM_CLASS, BUFSIZ, XA_STRING, &type, &format, &n, &p) != Success) return 0;
    if (type != XA_STRING || format != 8) {
        if (p) XFree(p);
        return 0;
    }
    const char *data = reinterpret_cast<const char *>(p);
    long name = static_cast<long>(strlen(data));
    ch->res_name = strdup(data);
    if (name == static_cast<long>(n)) name--;
    ch->res_class = strdup(data + name + 1);
    XFree(p);
    return 1;
}

// Hints of the old 15-item format have no base size and no gravity.
static int getnormalhints(Window w, XSizeHints *size)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    if (getproperty(w, XA_WM_NORMAL_HINTS, 18L, XA_WM_SIZE_HINTS, &type, &format, &n, &p) !=
        Success)
        return 0;
    if (type != XA_WM_SIZE_HINTS || n < 15 || format != 32) {
        if (p) XFree(p);
        return 0;
    }
    const long *v = reinterpret_cast<const long *>(p);
    long supplied = USPosition | USSize | PAllHints;
    size->flags = v[0];
    size->x = static_cast<int>(v[1]);
    size->y = static_cast<int>(v[2]);
    size->width = static_cast<int>(v[3]);
    size->height = static_cast<int>(v[4]);
    size->min_width = static_cast<int>(v[5]);
    size->min_height = static_cast<int>(v[6]);
    size->max_width = static_cast<int>(v[7]);
    size->max_height = static_cast<int>(v[8]);
    size->width_inc = static_cast<int>(v[9]);
    size->height_inc = static_cast<int>(v[10]);
    size->min_aspect.x = static_cast<int>(v[11]);
    size->min_aspect.y = static_cast<int>(v[12]);
    size->max_aspect.x = static_cast<int>(v[13]);
    size->max_aspect.y = static_cast<int>(v[14]);
    if (n >= 18) {
        size->base_width = static_cast<int>(v[15]);
        size->base_height = static_cast<int>(v[16]);
        size->win_gravity = static_cast<int>(v[17]);
        supplied |= PBaseSize | PWinGravity;
    }
    size->flags &= supplied;
    XFree(p);
    return 1;
}

// Hints of the old 8-item format have no window group.
static XWMHints *getwmhints(Window w)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    if (getproperty(w, XA_WM_HINTS, 9L, XA_WM_HINTS, &type, &format, &n, &p) != Success)
        return nullptr;
    if (type != XA_WM_HINTS || n < 8 || format != 32) {
        if (p) XFree(p);
        return nullptr;
    }
    const long *v = reinterpret_cast<const long *>(p);
    XWMHints *h = XAllocWMHints();
    if (!h) die("calloc:");
    h->flags = v[0];
    h->input = v[1] ? True : False;
    h->initial_state = static_cast<int>(v[2]);
    h->icon_pixmap = static_cast<Pixmap>(v[3]);
    h->icon_window = static_cast<Window>(v[4]);
    h->icon_x = static_cast<int>(v[5]);
    h->icon_y = static_cast<int>(v[6]);
    h->icon_mask = static_cast<Pixmap>(v[7]);
    h->window_group = n >= 9 ? static_cast<XID>(v[8]) : 0;
    XFree(p);
    return h;
}

static int hasprotocol(Window w, Atom protocol)
{
    Atom type;
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    int listed = 0;
    if (getproperty(w, wmatom[WMProtocols], 1000000L, XA_ATOM, &type, &format, &n, &p) == Success &&
        type == XA_ATOM && format == 32)
        while (!listed && n--) listed = reinterpret_cast<Atom *>(p)[n] == protocol;
    if (p) XFree(p);
    return listed;
}

static int gettextprop(Window w, Atom atom, char *text, unsigned int size)
{
    if (!text || size == 0) return 0;
    text[0] = '\0';

    XTextProperty name{};
    if (!gettextproperty(w, &name, atom) || !name.nitems) {
        if (name.value) XFree(name.value);
        return 0;
    }
    if (name.encoding == XA_STRING) {
        strncpy(text, reinterpret_cast<char *>(name.value), size - 1);
    } else {
        char **list = nullptr;
        int n = 0;
        if (XmbTextPropertyToTextList(dpy, &name, &list, &n) >= Success && n > 0 && *list)
            strncpy(text, *list, size - 1);
        if (list) XFreeStringList(list);
    }
    text[size - 1] = '\0';
    XFree(name.value);
    return 1;
}

static void updatetitle(Client *c)
{
    if (!gettextprop(c->win, netatom[NetWMName], c->name, sizeof c->name))
        gettextprop(c->win, XA_WM_NAME, c->name, sizeof c->name);
    if (c->name[0] == '\0') strcpy(c->name, broken);
}

static void updatesizehints(Client *c)
{
    XSizeHints size{};

    if (!getnormalhints(c->win, &size)) size.flags = PSize;
    if (size.flags & PBaseSize) {
        c->basewidth = size.base_width;
        c->baseheight = size.base_height;
    } else if (size.flags & PMinSize) {
        c->basewidth = size.min_width;
        c->baseheight = size.min_height;
    } else {
        c->basewidth = c->baseheight = 0;
    }
    if (size.flags & PResizeInc) {
        c->incwidth = size.width_inc;
        c->incheight = size.height_inc;
    } else {
        c->incwidth = c->incheight = 0;
    }
    if (size.flags & PMaxSize) {
        c->maxwidth = size.max_width;
        c->maxheight = size.max_height;
    } else {
        c->maxwidth = c->maxheight = 0;
    }
    if (size.flags & PMinSize) {
        c->minwidth = size.min_width;
        c->minheight = size.min_height;
    } else if (size.flags & PBaseSize) {
        c->minwidth = size.base_width;
        c->minheight = size.base_height;
    } else {
        c->minwidth = c->minheight = 0;
    }
    if (size.flags & PAspect) {
        c->minaspect =
            static_cast<float>(size.min_aspect.y) / static_cast<float>(size.min_aspect.x);
        c->maxaspect =
            static_cast<float>(size.max_aspect.x) / static_cast<float>(size.max_aspect.y);
    } else {
        c->maxaspect = c->minaspect = 0.0f;
    }
    c->fixed =
        c->maxwidth && c->maxheight && c->maxwidth == c->minwidth && c->maxheight == c->minheight;
    c->sizehintsvalid = 1;
}

static void updatewmhints(Client *c)
{
    XWMHints *wmh = getwmhints(c->win);
    if (!wmh) return;
    if (c == selmon->selected && wmh->flags & XUrgencyHint) {
        wmh->flags &= ~XUrgencyHint;
        XSetWMHints(dpy, c->win, wmh);
    } else {
        c->urgent = (wmh->flags & XUrgencyHint) ? 1 : 0;
    }
    c->nofocus = (wmh->flags & InputHint) && !wmh->input;
    XFree(wmh);
}

static void seturgent(Client *c, int flag)
{
    c->urgent = flag;
    XWMHints *wmh = XGetWMHints(dpy, c->win);
    if (!wmh) return;
    wmh->flags = flag ? (wmh->flags | XUrgencyHint) : (wmh->flags & ~XUrgencyHint);
    XSetWMHints(dpy, c->win, wmh);
    XFree(wmh);
}

static Atom getatomprop(Client *c, Atom property)
{
    int format;
    unsigned long n;
    unsigned char *p = nullptr;
    Atom type, atom = None;

    if (getproperty(c->win, property, 8L, XA_ATOM, &type, &format, &n, &p) == Success && p) {
        // An atom list must be 32-bit; anything else would be read past its end.
        if (n != 0 && format == 32) atom = *reinterpret_cast<Atom *>(p);
        XFree(p);
    }
    return atom;
}

static void updatewindowtype(Client *c)
{
    Atom state = getatomprop(c, netatom[NetWMState]);
    Atom wtype = getatomprop(c, netatom[NetWMWindowType]);

    if (state == netatom[NetWMFullscreen]) setfullscreen(c, 1);
    // Fullscreen, it floats anyway: leaving must keep it floating.
    if (wtype == netatom[NetWMWindowTypeDialog]) c->floating = c->wasfloating = 1;
}

static void setfullscreen(Client *c, int fullscreen)
{
    if (fullscreen && !c->fullscreen) {
        XChangeProperty(dpy, c->win, netatom[NetWMState], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&netatom[NetWMFullscreen]), 1);
        c->fullscreen = 1;
        c->wasfloating = c->floating;
        c->floating = 1;
        c->borderwidth = 0;
        resizeclient(c, c->mon->screenx, c->mon->screeny, c->mon->screenw, c->mon->screenh);
        XRaiseWindow(dpy, c->win);
    } else if (!fullscreen && c->fullscreen) {
        XChangeProperty(dpy, c->win, netatom[NetWMState], XA_ATOM, 32, PropModeReplace, nullptr, 0);
        c->fullscreen = 0;
        c->floating = c->wasfloating;
        // The border is always the manager's; the window's own width stays
        // in oldborderwidth, to be given back at release.
        c->borderwidth = bordersize;
        c->x = c->oldx;
        c->y = c->oldy;
        c->w = c->oldw;
        c->h = c->oldh;
        resizeclient(c, c->x, c->y, c->w, c->h);
        arrange(c->mon);
    }
}

static int sendevent(Client *c, Atom protocol)
{
    if (!hasprotocol(c->win, protocol)) return 0;
    sendprotocol(c->win, protocol);
    return 1;
}

static void sendprotocol(Window w, Atom protocol)
{
    XEvent ev{};
    ev.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = wmatom[WMProtocols];
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(protocol);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
}

static void configure(Client *c)
{
    XEvent ev{};
    ev.xconfigure.type = ConfigureNotify;
    ev.xconfigure.display = dpy;
    ev.xconfigure.event = c->win;
    ev.xconfigure.window = c->win;
    ev.xconfigure.x = c->x;
    ev.xconfigure.y = c->y;
    ev.xconfigure.width = c->w;
    ev.xconfigure.height = c->h;
    ev.xconfigure.border_width = c->borderwidth;
    ev.xconfigure.above = None;
    ev.xconfigure.override_redirect = False;
    XSendEvent(dpy, c->win, False, StructureNotifyMask, &ev);
}

static void propertynotify(XEvent *e)
{
    XPropertyEvent *ev = &e->xproperty;
    Window trans;

    drawbars();
    if (ev->window == root && ev->atom == XA_WM_NAME) {
        updatestatus();
        return;
    }
    if (ev->state == PropertyDelete) return;
    Client *c = wintoclient(ev->window);
    if (!c) return;

    switch (ev->atom) {
    case XA_WM_TRANSIENT_FOR:
        if (!c->floating && XGetTransientForHint(dpy, c->win, &trans) &&
            (c->floating = wintoclient(trans) != nullptr))
            arrange(c->mon);
        break;
    case XA_WM_NORMAL_HINTS: c->sizehintsvalid = 0; break;
    case XA_WM_HINTS:
        updatewmhints(c);
        drawbars();
        break;
    default: break;
    }
    if (istitle(ev) && !titlefollows(ev)) {
        updatetitle(c);
        if (c == c->mon->selected) drawbar(c->mon);
    }
    if (ev->atom == wmatom[WMProtocols]) c->takesfocus = hasprotocol(c->win, wmatom[WMTakeFocus]);
    if (ev->atom == netatom[NetWMWindowType]) {
        int floated = c->floating;
        updatewindowtype(c);
        // Its tile must not be left empty.
        if (!floated && c->floating && isvisible(c)) arrange(c->mon);
    }
}

static int istitle(const XPropertyEvent *ev)
{
    return ev->atom == XA_WM_NAME || ev->atom == netatom[NetWMName];
}

// The next queued event, a new title of the same window, reads the title
// again before any other event is handled: reading it now is superseded.
static int titlefollows(const XPropertyEvent *ev)
{
    XEvent next;
    if (!XEventsQueued(dpy, QueuedAlready)) return 0;
    XPeekEvent(dpy, &next);
    return next.type == PropertyNotify && next.xproperty.window == ev->window &&
           next.xproperty.state == PropertyNewValue && istitle(&next.xproperty);
}

static void clientmessage(XEvent *e)
{
    XClientMessageEvent *cme = &e->xclient;
    Client *c = wintoclient(cme->window);

    drawbars();
    if (!c) return;
    if (cme->message_type == netatom[NetWMState]) {
        if (static_cast<Atom>(cme->data.l[1]) == netatom[NetWMFullscreen] ||
            static_cast<Atom>(cme->data.l[2]) == netatom[NetWMFullscreen])
            setfullscreen(c, cme->data.l[0] == 1 || (cme->data.l[0] == 2 && !c->fullscreen));
    } else if (cme->message_type == netatom[NetActiveWindow]) {
        if (c != selmon->selected && !c->urgent) seturgent(c, 1);
    }
}

static void configurerequest(XEvent *e)
{
    XConfigureRequestEvent *ev = &e->xconfigurerequest;

    // Only the server's own requests: a forged one may carry what the server
    // never lets through (a zero size, an unknown stacking mode), each a
    // fatal BadValue once we pass it on.
    if (ev->send_event) return;
    if (Client *c = wintoclient(ev->window)) {
        if (c->fullscreen) {
            // Its place is its screen until it leaves fullscreen, and what it
            // returns to then is its geometry from before.
            configure(c);
        } else if (ev->value_mask & CWBorderWidth) {
            // Ignored, with the rest of the request: the border is the
            // manager's, so that what a window is placed and hidden by is the
            // border it has, and no border carries it beyond X's 16 bits.
        } else if (c->floating || !curlayout(c->mon)->arrangefn) {
            Monitor *m = c->mon;
            if (ev->value_mask & CWX) {
                c->oldx = c->x;
                c->x = m->screenx + ev->x;
            }
            if (ev->value_mask & CWY) {
                c->oldy = c->y;
                c->y = m->screeny + ev->y;
            }
            if (ev->value_mask & CWWidth) {
                c->oldw = c->w;
                c->w = ev->width;
            }
            if (ev->value_mask & CWHeight) {
                c->oldh = c->h;
                c->h = ev->height;
            }
            if (c->x + c->w > m->screenx + m->screenw && c->floating)
                c->x = m->screenx + (m->screenw / 2 - outerwidth(c) / 2);
            if (c->y + c->h > m->screeny + m->screenh && c->floating)
                c->y = m->screeny + (m->screenh / 2 - outerheight(c) / 2);
            // Relative to a monitor right of or below the origin, a position
            // can lie beyond what X holds; it would wrap round.
            c->x = std::clamp(c->x, SHRT_MIN, SHRT_MAX);
            c->y = std::clamp(c->y, SHRT_MIN, SHRT_MAX);
            if ((ev->value_mask & (CWX | CWY)) && !(ev->value_mask & (CWWidth | CWHeight)))
                configure(c);
            // A hidden client stays out of sight but takes its new size, so
            // that it is hidden by the width it has and shown as it asked.
            XMoveResizeWindow(dpy, c->win, windowx(c), c->y, c->w, c->h);
        } else {
            configure(c);
        }
    } else {
        XWindowChanges wc;
        wc.x = ev->x;
        wc.y = ev->y;
        wc.width = ev->width;
        wc.height = ev->height;
        wc.border_width = ev->border_width;
        wc.sibling = ev->above;
        wc.stack_mode = ev->detail;
        XConfigureWindow(dpy, ev->window, ev->value_mask, &wc);
    }
    dirtybars();
    XSync(dpy, False);
}

// Arrangement, size hints and layouts

static void arrange(Monitor *m)
{
    if (batching && m) {
        owearrange(m);
        return;
    }
    dirtybars();
    if (m) {
        showhide(m->stack);
        arrangemon(m);
        restack(m);
    } else {
        for (m = mons; m; m = m->next) showhide(m->stack);
        for (m = mons; m; m = m->next) arrangemon(m);
    }
}

// Left to the end of the run, but for restack's raise, which must keep its
// order with the raises of the windows managed meanwhile. An arrangement of
// another monitor ends the run first: restacks of different monitors do not
// commute.
static void owearrange(Monitor *m)
{
    if (pending.arrange && pending.arrange != m) finishrun();
    drawbar(m);
    if (Client *sel = m->selected) {
        if (sel->floating || !curlayout(m)->arrangefn) XRaiseWindow(dpy, sel->win);
        pending.restack = 1;
        pending.drained = pending.maps.size();
    }
    for (Client *c = m->clients; c; c = c->next)
        if (ownsgeometry(c)) c->owedfits++;
    pending.arrange = m;
    pending.owed = 1;
}

static void arrangemon(Monitor *m)
{
    setsymbol(m, curlayout(m)->symbol);
    if (curlayout(m)->arrangefn) curlayout(m)->arrangefn(m);
}

// Visible clients are shown top-down, hidden ones moved away bottom-up.
static void showhide(Client *c)
{
    if (!c) return;
    if (isvisible(c)) {
        XMoveWindow(dpy, c->win, c->x, c->y);
        if (ownsgeometry(c)) resize(c, c->x, c->y, c->w, c->h, 0);
        showhide(c->stacknext);
    } else {
        showhide(c->stacknext);
        XMoveWindow(dpy, c->win, hiddenx(c), c->y);
    }
}

static void restack(Monitor *m)
{
    drawbar(m);
    if (!m->selected) return;
    if (m->selected->floating || !curlayout(m)->arrangefn) XRaiseWindow(dpy, m->selected->win);
    stacktiled(m);
}

static void stacktiled(Monitor *m)
{
    dirtybars();
    if (curlayout(m)->arrangefn) {
        XWindowChanges wc{};
        wc.stack_mode = Below;
        wc.sibling = m->barwindow;
        for (Client *c = m->stack; c; c = c->stacknext) {
            if (!c->floating && isvisible(c)) {
                XConfigureWindow(dpy, c->win, CWSibling | CWStackMode, &wc);
                wc.sibling = c->win;
            }
        }
    }
    discardcrossings();
}

// Crossings caused by a new stacking order or new windows must not move the
// focus. An event carries the serial of our last request the server had
// handled when it happened: those before the no-op are the ones that a sync
// here would have found queued, and enternotify() drops them.
static void discardcrossings()
{
    XNoOp(dpy);
    crossingserial = NextRequest(dpy) - 1;
}

// Returns whether the geometry changed.
static int resize(Client *c, int x, int y, int w, int h, int interactive)
{
    if (!applysizehints(c, &x, &y, &w, &h, interactive)) return 0;
    resizeclient(c, x, y, w, h);
    return 1;
}

// A float product turned into a size; hostile hints can make it infinite or
// not a number, which a plain conversion would leave undefined.
static long tosize(double v)
{
    if (!(v == v)) return 0;
    return static_cast<long>(
        std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Clamps the request and fits it to the size hints; returns whether the
// result differs from the current geometry. Sums are taken in 64 bits so
// that hints near the ends of the int range cannot overflow.
static int applysizehints(Client *c, int *px, int *py, int *pw, int *ph, int interactive)
{
    Monitor *m = c->mon;
    long x = *px, y = *py, w = std::max(*pw, 1), h = std::max(*ph, 1);
    long bw2 = 2L * c->borderwidth;

    h = std::max<long>(h, bh);
    w = std::max<long>(w, bh);

    if (honoursizehints || c->floating || !curlayout(m)->arrangefn) {
        if (!c->sizehintsvalid) updatesizehints(c);
        int baseismin = c->basewidth == c->minwidth && c->baseheight == c->minheight;
        if (!baseismin) {
            w -= c->basewidth;
            h -= c->baseheight;
        }
        if (c->minaspect > 0 && c->maxaspect > 0) {
            if (c->maxaspect < static_cast<float>(w) / static_cast<float>(h))
                w = tosize(c->maxaspect * static_cast<float>(h) + 0.5);
            else if (c->minaspect < static_cast<float>(h) / static_cast<float>(w))
                h = tosize(static_cast<float>(w) * c->minaspect + 0.5);
        }
        if (baseismin) {
            w -= c->basewidth;
            h -= c->baseheight;
        }
        if (c->incwidth) w -= w % c->incwidth;
        if (c->incheight) h -= h % c->incheight;
        w = std::max<long>(w + c->basewidth, c->minwidth);
        h = std::max<long>(h + c->baseheight, c->minheight);
        if (c->maxwidth) w = std::min<long>(w, c->maxwidth);
        if (c->maxheight) h = std::min<long>(h, c->maxheight);
    }
    // The server refuses a window of size 0 and cannot hold one wider than
    // 16 bits: hints must never turn into a fatal error. A position beyond
    // 16 bits would wrap round: a window pulled back by the largest size
    // would land at the screen's far edge instead of covering it.
    w = std::clamp<long>(w, 1, 65535);
    h = std::clamp<long>(h, 1, 65535);
    // Kept in reach by the size the window gets, not the one asked for: a
    // window centred by a width its hints then cut would land off screen.
    if (interactive) {
        if (x > sw) x = sw - (c->w + bw2);
        if (y > sh) y = sh - (c->h + bw2);
        if (x + w + bw2 < 0) x = 0;
        if (y + h + bw2 < 0) y = 0;
    } else {
        if (x >= m->workx + m->workw) x = m->workx + m->workw - (c->w + bw2);
        if (y >= m->worky + m->workh) y = m->worky + m->workh - (c->h + bw2);
        if (x + w + bw2 <= m->workx) x = m->workx;
        if (y + h + bw2 <= m->worky) y = m->worky;
    }
    x = std::clamp<long>(x, SHRT_MIN, SHRT_MAX);
    y = std::clamp<long>(y, SHRT_MIN, SHRT_MAX);

    *px = static_cast<int>(x);
    *py = static_cast<int>(y);
    *pw = static_cast<int>(w);
    *ph = static_cast<int>(h);
    return *px != c->x || *py != c->y || *pw != c->w || *ph != c->h;
}

static void resizeclient(Client *c, int x, int y, int w, int h)
{
    c->oldx = c->x;
    c->x = x;
    c->oldy = c->y;
    c->y = y;
    c->oldw = c->w;
    c->w = w;
    c->oldh = c->h;
    c->h = h;
    XWindowChanges wc{};
    // A hidden client is fitted where it waits, out of sight.
    wc.x = windowx(c);
    wc.y = c->y;
    wc.width = c->w;
    wc.height = c->h;
    wc.border_width = c->borderwidth;
    XConfigureWindow(dpy, c->win, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &wc);
    configure(c);
    dirtybars();
}

void tile(Monitor *m)
{
    unsigned int n = 0;
    for (Client *c = nexttiled(m->clients); c; c = nexttiled(c->next)) n++;
    if (n == 0) return;

    unsigned int nmaster = static_cast<unsigned int>(m->nmaster);
    int masterw;
    if (n > nmaster)
        masterw = nmaster ? static_cast<int>(static_cast<float>(m->workw) * m->mfact) : 0;
    else
        masterw = m->workw;

    int masterused = 0, stackused = 0;
    unsigned int i = 0;
    for (Client *c = nexttiled(m->clients); c; c = nexttiled(c->next), i++) {
        if (i < nmaster) {
            int share = (m->workh - masterused) / static_cast<int>(std::min(n, nmaster) - i);
            resize(c, m->workx, m->worky + masterused, masterw - 2 * c->borderwidth,
                   share - 2 * c->borderwidth, 0);
            if (masterused + outerheight(c) < m->workh) masterused += outerheight(c);
        } else {
            int share = (m->workh - stackused) / static_cast<int>(n - i);
            resize(c, m->workx + masterw, m->worky + stackused,
                   m->workw - masterw - 2 * c->borderwidth, share - 2 * c->borderwidth, 0);
            if (stackused + outerheight(c) < m->workh) stackused += outerheight(c);
        }
    }
}

void monocle(Monitor *m)
{
    unsigned int n = 0;
    for (Client *c = m->clients; c; c = c->next)
        if (isvisible(c)) n++;
    if (n > 0) snprintf(m->layoutsymbol, sizeof m->layoutsymbol, "[%u]", n);
    for (Client *c = nexttiled(m->clients); c; c = nexttiled(c->next))
        resize(c, m->workx, m->worky, m->workw - 2 * c->borderwidth, m->workh - 2 * c->borderwidth,
               0);
}

// Focus

static void focus(Client *c)
{
    Client *previous = selmon->selected;

    if (!c || !isvisible(c))
        for (c = selmon->stack; c && !isvisible(c); c = c->stacknext) {
        }
    if (c) {
        if (previous && previous != c) unfocus(previous, 0);
        if (c->mon != selmon) selmon = c->mon;
        if (c->urgent) seturgent(c, 0);
        detachstack(c);
        pushstack(c);
        grabbuttons(c, 1);
        setborder(c, SchemeSelected);
        setfocus(c);
    } else {
        if (previous) unfocus(previous, 0);
        setinputfocus(root);
        setactive(None);
    }
    selmon->selected = c;
    drawbars();
}

static void unfocus(Client *c, int focusroot)
{
    if (!c) return;
    grabbuttons(c, 0);
    setborder(c, SchemeNormal);
    if (focusroot) {
        setinputfocus(root);
        setactive(None);
    }
}

static void setfocus(Client *c)
{
    if (!c->nofocus) {
        setinputfocus(c->win);
        setactive(c->win);
    } else if (!focusshown()) {
        // Typing must not go on into a window nobody sees.
        setinputfocus(root);
        setactive(None);
    }
    if (!c->takesfocus) return;
    if (batching) {
        pending.takefocus.push_back(c);
        pending.owed = 1;
    } else {
        sendprotocol(c->win, wmatom[WMTakeFocus]);
    }
}

// Whether the keyboard is with the root or a client on screen, as far as
// the focus changes seen so far tell.
static int focusshown()
{
    if (focusholder == None || focusholder == root) return 1;
    Client *c = wintoclient(focusholder);
    return c && isvisible(c);
}

// In a run only the last focus and _NET_ACTIVE_WINDOW are sent, at its end.
static void setinputfocus(Window w)
{
    focusholder = w;
    if (batching) {
        pending.focus = w;
        pending.owed = 1;
    } else {
        focusserial = NextRequest(dpy);
        XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    }
}

// None deletes the property.
static void setactive(Window w)
{
    if (batching) {
        pending.activeowed = 1;
        pending.active = w;
        pending.owed = 1;
    } else if (w) {
        XChangeProperty(dpy, root, netatom[NetActiveWindow], XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&w), 1);
    } else {
        XDeleteProperty(dpy, root, netatom[NetActiveWindow]);
    }
}

static void setborder(Client *c, int colors)
{
    XSetWindowBorder(dpy, c->win, scheme[colors][ColorBorder].pixel);
}

// A client that takes the focus for itself loses it to the selected one.
static void focusin(XEvent *e)
{
    XFocusChangeEvent *ev = &e->xfocus;
    // NotifyPointer: the focus is the root's, the pointer only in the window.
    if (ev->detail != NotifyPointer && ev->serial >= focusserial && wintoclient(ev->window))
        focusholder = ev->window;
    if (selmon->selected && ev->window != selmon->selected->win) setfocus(selmon->selected);
}

static void enternotify(XEvent *e)
{
    XCrossingEvent *ev = &e->xcrossing;

    if (ev->serial < crossingserial) return;
    if ((ev->mode != NotifyNormal || ev->detail == NotifyInferior) && ev->window != root) return;
    Client *c = wintoclient(ev->window);
    Monitor *m = c ? c->mon : wintomon(ev->window);
    if (m != selmon) {
        unfocus(selmon->selected, 1);
        selmon = m;
    } else if (!c || c == selmon->selected) {
        return;
    }
    focus(c);
}

static void motionnotify(XEvent *e)
{
    static Monitor *previous = nullptr;
    XMotionEvent *ev = &e->xmotion;

    if (ev->window != root) return;
    Monitor *m = recttomon(ev->x_root, ev->y_root, 1, 1);
    if (previous && m != previous) {
        unfocus(selmon->selected, 1);
        selmon = m;
        focus(nullptr);
    }
    previous = m;
}

void focusstack(const Arg *arg)
{
    Client *c = nullptr, *i;

    if (!selmon->selected || (selmon->selected->fullscreen && fullscreenlock)) return;
    if (arg->i > 0) {
        for (c = selmon->selected->next; c && !isvisible(c); c = c->next) {
        }
        if (!c)
            for (c = selmon->clients; c && !isvisible(c); c = c->next) {
            }
    } else {
        for (i = selmon->clients; i != selmon->selected; i = i->next)
            if (isvisible(i)) c = i;
        if (!c)
            for (; i; i = i->next)
                if (isvisible(i)) c = i;
    }
    if (c) {
        focus(c);
        restack(selmon);
    }
}

void focusmon(const Arg *arg)
{
    if (!mons->next) return;
    Monitor *m = dirtomon(arg->i);
    if (m == selmon) return;
    unfocus(selmon->selected, 0);
    selmon = m;
    focus(nullptr);
}

// User commands

void view(const Arg *arg)
{
    unsigned int t = arg->ui & tagmask;
    if (t == selmon->tagsets[selmon->curtagset]) return;
    selmon->curtagset ^= 1;
    if (t) selmon->tagsets[selmon->curtagset] = t;
    focus(nullptr);
    arrange(selmon);
}

void toggleview(const Arg *arg)
{
    unsigned int n = selmon->tagsets[selmon->curtagset] ^ (arg->ui & tagmask);
    if (!n) return;
    selmon->tagsets[selmon->curtagset] = n;
    focus(nullptr);
    arrange(selmon);
}

void tag(const Arg *arg)
{
    if (!selmon->selected || !(arg->ui & tagmask)) return;
    selmon->selected->tags = arg->ui & tagmask;
    focus(nullptr);
    arrange(selmon);
}

void toggletag(const Arg *arg)
{
    if (!selmon->selected) return;
    unsigned int n = selmon->selected->tags ^ (arg->ui & tagmask);
    if (!n) return;
    selmon->selected->tags = n;
    focus(nullptr);
    arrange(selmon);
}

void tagmon(const Arg *arg)
{
    if (!selmon->selected || !mons->next) return;
    sendmon(selmon->selected, dirtomon(arg->i));
}

static void sendmon(Client *c, Monitor *m)
{
    if (c->mon == m) return;
    unfocus(c, 1);
    detach(c);
    detachstack(c);
    if (c->fullscreen) {
        // What leaving fullscreen returns to moves along with it.
        c->oldx += m->screenx - c->mon->screenx;
        c->oldy += m->screeny - c->mon->screeny;
        keeponmon(m, &c->oldx, &c->oldy, c->oldw, c->oldh);
    }
    c->mon = m;
    c->tags = m->tagsets[m->curtagset];
    pushclient(c);
    pushstack(c);
    if (c->fullscreen) {
        coverscreen(c);
        XRaiseWindow(dpy, c->win);
    }
    focus(nullptr);
    arrange(nullptr);
}

void setlayout(const Arg *arg)
{
    if (!arg->v) {
        selmon->curlayout ^= 1;
    } else {
        if (arg->v != curlayout(selmon)) selmon->curlayout ^= 1;
        selmon->layoutslots[selmon->curlayout] = static_cast<const Layout *>(arg->v);
    }
    setsymbol(selmon, curlayout(selmon)->symbol);
    if (selmon->selected)
        arrange(selmon);
    else
        drawbar(selmon);
}

void cyclelayout(const Arg *arg)
{
    const Layout *l = curlayout(selmon);
    const Layout *last = layouts;
    while (last[1].symbol) last++;

    const Layout *next;
    if (arg->i > 0)
        next = l->symbol && l[1].symbol ? l + 1 : layouts;
    else
        next = l == layouts || !l[-1].symbol ? last : l - 1;
    const Arg a = {.v = next};
    setlayout(&a);
}

void setmfact(const Arg *arg)
{
    if (!curlayout(selmon)->arrangefn) return;
    float f = arg->f < 1.0f ? arg->f + selmon->mfact : arg->f - 1.0f;
    if (static_cast<double>(f) < 0.05 || static_cast<double>(f) > 0.95) return;
    selmon->mfact = f;
    arrange(selmon);
}

void incnmaster(const Arg *arg)
{
    selmon->nmaster = std::max(selmon->nmaster + arg->i, 0);
    arrange(selmon);
}

void zoom(const Arg *)
{
    Client *c = selmon->selected;

    if (!curlayout(selmon)->arrangefn || !c || c->floating) return;
    if (c == nexttiled(selmon->clients) && !(c = nexttiled(c->next))) return;
    detach(c);
    pushclient(c);
    focus(c);
    arrange(c->mon);
}

void togglefloating(const Arg *)
{
    Client *c = selmon->selected;

    if (!c || c->fullscreen) return;
    setfloating(c, !c->floating || c->fixed);
}

static void setfloating(Client *c, int floating)
{
    c->floating = floating;
    if (c->floating) resize(c, c->x, c->y, c->w, c->h, 0);
    arrange(c->mon);
}

void togglebar(const Arg *)
{
    selmon->barshown = !selmon->barshown;
    updatebarpos(selmon);
    XMoveResizeWindow(dpy, selmon->barwindow, selmon->workx, selmon->bary, selmon->workw, bh);
    arrange(selmon);
}

void killclient(const Arg *)
{
    if (!selmon->selected) return;
    if (!sendevent(selmon->selected, wmatom[WMDelete])) {
        grabserver();
        XSetErrorHandler(xerrordummy);
        XSetCloseDownMode(dpy, DestroyAll);
        XKillClient(dpy, selmon->selected->win);
        XSync(dpy, False);
        XSetErrorHandler(xerror);
        ungrabserver();
        dirtybars();
    }
}

// Key bindings and grabs

// The modifier map changes only with a MappingNotify: its Num Lock bit is
// read then, and each grab takes it up as a fresh read would.
static void readnumlock()
{
    mappednumlock = 0;
    XModifierKeymap *modmap = XGetModifierMapping(dpy);
    KeyCode numlock = XKeysymToKeycode(dpy, XK_Num_Lock);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < modmap->max_keypermod; j++)
            if (modmap->modifiermap[i * modmap->max_keypermod + j] == numlock)
                mappednumlock = 1u << i;
    XFreeModifiermap(modmap);
}

static void updatenumlockmask()
{
    numlockmask = mappednumlock;
}

static unsigned int cleanmodifiers(unsigned int mask)
{
    return mask & ~(numlockmask | LockMask) &
           (ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask);
}

static void grabkeys()
{
    updatenumlockmask();
    const unsigned int variants[] = {0, LockMask, numlockmask, numlockmask | LockMask};

    XUngrabKey(dpy, AnyKey, AnyModifier, root);
    for (const Key &k : keys) {
        KeyCode code = XKeysymToKeycode(dpy, k.keysym);
        if (!code) continue;
        for (unsigned int v : variants)
            XGrabKey(dpy, code, k.mod | v, root, True, GrabModeAsync, GrabModeAsync);
    }
}

static void keypress(XEvent *e)
{
    XKeyEvent *ev = &e->xkey;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    KeySym keysym = XKeycodeToKeysym(dpy, static_cast<KeyCode>(ev->keycode), 0);
#pragma GCC diagnostic pop
    for (const Key &k : keys)
        if (keysym == k.keysym && cleanmodifiers(k.mod) == cleanmodifiers(ev->state) && k.func)
            k.func(&k.arg);
}

// Any client may send this event with a range of its own, which Xlib would
// merge with a real change still pending and ask the server for: the whole
// keyboard is refreshed instead, and a failure of it costs nothing.
static void mappingnotify(XEvent *e)
{
    XMappingEvent ev = e->xmapping;
    int first, last;
    XDisplayKeycodes(dpy, &first, &last);
    ev.first_keycode = first;
    ev.count = last - first + 1;
    XSetErrorHandler(xerrordummy);
    XRefreshKeyboardMapping(&ev);
    XSync(dpy, False);
    XSetErrorHandler(xerror);
    unsigned int before = mappednumlock;
    readnumlock();
    if (ev.request == MappingKeyboard) grabkeys();
    // Button grabs the server took after the change were made with the Num
    // Lock bit it replaced: a read of the map then would have given this one.
    if (mappednumlock == before) return;
    for (Monitor *m = mons; m; m = m->next)
        for (Client *c = m->clients; c; c = c->next)
            if (c->buttons.made && c->buttons.serial > ev.serial) {
                c->buttons.made = 0;
                sendgrabs(c);
            }
}

// Only the last of a run's grabs of a window counts: each replaces all before.
static void grabbuttons(Client *c, int focused)
{
    c->focusgrabs = focused;
    if (!batching) {
        sendgrabs(c);
        return;
    }
    pending.owed = 1;
}

static void sendgrabs(Client *c)
{
    int focused = c->focusgrabs;
    updatenumlockmask();
    // The same grabs again would leave them as they are.
    if (c->buttons.made && c->buttons.focused == focused && c->buttons.numlock == numlockmask)
        return;
    c->buttons = {1, focused, numlockmask, NextRequest(dpy)};
    const unsigned int variants[] = {0, LockMask, numlockmask, numlockmask | LockMask};

    XUngrabButton(dpy, AnyButton, AnyModifier, c->win);
    // An unfocused client hands every press to us first, frozen, so that we
    // can focus it and then replay the press to it.
    if (!focused)
        XGrabButton(dpy, AnyButton, AnyModifier, c->win, False, ButtonPressMask | ButtonReleaseMask,
                    GrabModeSync, GrabModeSync, None, None);
    for (const Button &b : buttons) {
        if (b.click != ClickClient) continue;
        for (unsigned int v : variants)
            XGrabButton(dpy, b.button, b.mask | v, c->win, False,
                        ButtonPressMask | ButtonReleaseMask, GrabModeAsync, GrabModeSync, None,
                        None);
    }
}

// Button dispatch and click regions

static void buttonpress(XEvent *e)
{
    XButtonPressedEvent *ev = &e->xbutton;
    Arg arg = {0};
    unsigned int click;

    Monitor *m = wintomon(ev->window);
    if (m != selmon) {
        unfocus(selmon->selected, 1);
        selmon = m;
        focus(nullptr);
    }
    // While a button held on the bar keeps the pointer grabbed for it,
    // presses anywhere are reported to the bar: only those on it are its.
    if (ev->window == selmon->barwindow && ev->x >= 0 && ev->x < selmon->workw && ev->y >= 0 &&
        ev->y < bh) {
        unsigned int i = 0;
        int x = 0;
        do x += cellwidth(tags[i]);
        while (ev->x >= x && ++i < tags.size());
        if (i < tags.size()) {
            click = ClickTags;
            arg.ui = 1u << i;
        } else if (ev->x < x + cellwidth(selmon->layoutsymbol)) {
            click = ClickLayout;
        } else if (ev->x > selmon->workw - cellwidth(stext)) {
            click = ClickStatus;
        } else {
            click = ClickTitle;
        }
    } else if (Client *c = wintoclient(ev->window)) {
        focus(c);
        restack(selmon);
        click = ClickClient;
    } else {
        click = ClickRoot;
    }
    // A press our catch-all grab froze goes on to the application, even if
    // its window stopped being a client before we read the press; nothing
    // else is frozen, and then this does nothing.
    XAllowEvents(dpy, ReplayPointer, CurrentTime);
    for (const Button &b : buttons)
        if (click == b.click && b.func && b.button == ev->button &&
            cleanmodifiers(b.mask) == cleanmodifiers(ev->state))
            b.func(click == ClickTags && b.arg.i == 0 ? &arg : &b.arg);
}

// Interactive move and resize

static constexpr long grabmask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

struct Drag {
    Client *c;
    int startx, starty;
    int ptrx, ptry;
};

// Checks, restacks and grabs the pointer for a drag of the selected client.
static Client *begindrag(int cur)
{
    Client *c = selmon->selected;
    if (!c || c->fullscreen) return nullptr;
    restack(selmon);
    if (XGrabPointer(dpy, root, False, grabmask, GrabModeAsync, GrabModeAsync, None,
                     cursor[cur]->xcursor, CurrentTime) != GrabSuccess)
        return nullptr;
    // Released before the grab, the button sends no release to end the drag.
    if (!buttonheld()) {
        XUngrabPointer(dpy, CurrentTime);
        return nullptr;
    }
    return c;
}

static int buttonheld()
{
    int di;
    unsigned int mask = 0;
    Window dummy;
    XQueryPointer(dpy, root, &dummy, &dummy, &di, &di, &di, &di, &mask);
    return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

// Runs until a button is released, serving what must not wait for the drag.
static void dragloop(Drag *d, void (*motion)(Drag *, const XMotionEvent *))
{
    Time lastmotion = 0;
    XEvent ev;

    do {
        XMaskEvent(dpy, grabmask | ExposureMask | SubstructureRedirectMask, &ev);
        switch (ev.type) {
        case ConfigureRequest:
        case Expose:
        case MapRequest: handler[ev.type](&ev); break;
        case MotionNotify:
            if (ev.xmotion.time - lastmotion <= 16) break;
            motion(d, &ev.xmotion);
            lastmotion = ev.xmotion.time;
            break;
        default: break;
        }
    } while (ev.type != ButtonRelease);
}

static void enddrag(Client *c)
{
    Monitor *m = recttomon(c->x, c->y, c->w, c->h);
    if (m != selmon) {
        sendmon(c, m);
        selmon = m;
        focus(nullptr);
    }
}

static void movemotion(Drag *d, const XMotionEvent *ev)
{
    Client *c = d->c;
    int nx = d->startx + (ev->x - d->ptrx);
    int ny = d->starty + (ev->y - d->ptry);

    if (abs(selmon->workx - nx) < snapdistance)
        nx = selmon->workx;
    else if (abs((selmon->workx + selmon->workw) - (nx + outerwidth(c))) < snapdistance)
        nx = selmon->workx + selmon->workw - outerwidth(c);
    if (abs(selmon->worky - ny) < snapdistance)
        ny = selmon->worky;
    else if (abs((selmon->worky + selmon->workh) - (ny + outerheight(c))) < snapdistance)
        ny = selmon->worky + selmon->workh - outerheight(c);
    // The dragged client, not the selected one: a window mapped meanwhile
    // is selected now.
    if (!c->floating && curlayout(selmon)->arrangefn &&
        (abs(nx - c->x) > snapdistance || abs(ny - c->y) > snapdistance))
        setfloating(c, 1);
    if (!curlayout(selmon)->arrangefn || c->floating) resize(c, nx, ny, c->w, c->h, 1);
}

void movemouse(const Arg *)
{
    Drag d{};
    if (!(d.c = begindrag(CursorMove))) return;
    d.startx = d.c->x;
    d.starty = d.c->y;
    if (!getrootptr(&d.ptrx, &d.ptry)) {
        XUngrabPointer(dpy, CurrentTime);
        return;
    }
    dragloop(&d, movemotion);
    XUngrabPointer(dpy, CurrentTime);
    enddrag(d.c);
}

static void warptocorner(Client *c)
{
    XWarpPointer(dpy, None, c->win, 0, 0, 0, 0, c->w + c->borderwidth - 1,
                 c->h + c->borderwidth - 1);
}

static void resizemotion(Drag *d, const XMotionEvent *ev)
{
    Client *c = d->c;
    int nw = std::max(ev->x - d->startx - 2 * c->borderwidth + 1, 1);
    int nh = std::max(ev->y - d->starty - 2 * c->borderwidth + 1, 1);
    int cx = c->mon->workx + nw, cy = c->mon->worky + nh;

    if (cx >= selmon->workx && cx <= selmon->workx + selmon->workw && cy >= selmon->worky &&
        cy <= selmon->worky + selmon->workh && !c->floating && curlayout(selmon)->arrangefn &&
        (abs(nw - c->w) > snapdistance || abs(nh - c->h) > snapdistance))
        setfloating(c, 1);
    if (!curlayout(selmon)->arrangefn || c->floating) resize(c, c->x, c->y, nw, nh, 1);
}

void resizemouse(const Arg *)
{
    Drag d{};
    XEvent ev;

    if (!(d.c = begindrag(CursorResize))) return;
    d.startx = d.c->x;
    d.starty = d.c->y;
    warptocorner(d.c);
    dragloop(&d, resizemotion);
    // The resizes' crossings must be queued before they are discarded below.
    XSync(dpy, False);
    warptocorner(d.c);
    XUngrabPointer(dpy, CurrentTime);
    // The pointer's crossings caused by the resize must not move the focus.
    while (XCheckMaskEvent(dpy, EnterWindowMask, &ev)) {
    }
    enddrag(d.c);
}

// Bar windows and drawing

static void updatebars()
{
    XSetWindowAttributes wa{};
    wa.override_redirect = True;
    wa.background_pixmap = ParentRelative;
    wa.event_mask = ButtonPressMask | ExposureMask;
    char name[] = "zolt-quov";
    XClassHint ch = {name, name};

    for (Monitor *m = mons; m; m = m->next) {
        if (m->barwindow) continue;
        m->barwindow =
            XCreateWindow(dpy, root, m->workx, m->bary, m->workw, bh, 0, DefaultDepth(dpy, screen),
                          CopyFromParent, DefaultVisual(dpy, screen),
                          CWOverrideRedirect | CWBackPixmap | CWEventMask, &wa);
        XDefineCursor(dpy, m->barwindow, cursor[CursorNormal]->xcursor);
        XMapRaised(dpy, m->barwindow);
        XSetClassHint(dpy, m->barwindow, &ch);
    }
}

static int cellwidth(const char *text)
{
    return static_cast<int>(drw_fontset_getwidth(drw, text)) + lrpad;
}

static void drawbar(Monitor *m)
{
    if (!m->barshown) return;
    if (batching) {
        pending.owed = 1;
        return;
    }
    BarShown now = barshown(m);
    if (m->shownvalid && !memcmp(&now, &m->shown, sizeof now)) return;
    paintbar(m, &now);
    m->shown = now;
    m->shownvalid = 1;
}

// Zero-filled first, so that equal contents compare equal byte for byte.
static BarShown barshown(Monitor *m)
{
    BarShown b{};
    b.workw = m->workw;
    b.selected = m == selmon;
    b.tagset = m->tagsets[m->curtagset];
    for (Client *c = m->clients; c; c = c->next) {
        b.occupied |= c->tags;
        if (c->urgent) b.urgent |= c->tags;
    }
    if (b.selected && selmon->selected) b.focustags = selmon->selected->tags;
    if (Client *c = m->selected) {
        b.hastitle = 1;
        b.floating = c->floating;
        b.fixed = c->fixed;
        memcpy(b.title, c->name, strnlen(c->name, sizeof b.title - 1));
    }
    memcpy(b.symbol, m->layoutsymbol, strnlen(m->layoutsymbol, sizeof b.symbol - 1));
    // Only the selected monitor's bar shows the clock.
    if (b.selected) memcpy(b.clock, clocktext(), sizeof b.clock);
    return b;
}

// The clock shows seconds: it is formatted anew only when the second
// changes (localtime() reads the time zone file each time).
static const char *clocktext()
{
    static time_t last = -1;
    static char text[sizeof BarShown::clock];
    time_t now = time(nullptr);
    if (now == last) return text;
    last = now;
    formatclock(text, sizeof text, now);
    return text;
}

static void paintbar(Monitor *m, const BarShown *b)
{
    int clockw = 0;
    const int inset = static_cast<int>(drw->fontset->height / 9);
    const unsigned int size = drw->fontset->height / 6 + 2;

    if (m == selmon) {
        drw_setscheme(drw, scheme[SchemeNormal]);
        clockw = static_cast<int>(drw_fontset_getwidth(drw, b->clock)) + 2;
        drw_text(drw, m->workw - clockw, 0, clockw, bh, 0, b->clock, 0);
    }

    const unsigned int occupied = b->occupied, urgentmask = b->urgent;
    int x = 0;
    for (std::size_t i = 0; i < tags.size(); i++) {
        unsigned int mask = 1u << i;
        int cw = cellwidth(tags[i]);
        drw_setscheme(drw, scheme[m->tagsets[m->curtagset] & mask ? SchemeSelected : SchemeNormal]);
        drw_text(drw, x, 0, cw, bh, lrpad / 2, tags[i], (urgentmask & mask) != 0);
        if (occupied & mask)
            drw_rect(drw, x + inset, inset, size, size,
                     m == selmon && selmon->selected && (selmon->selected->tags & mask),
                     (urgentmask & mask) != 0);
        x += cw;
    }
    drw_setscheme(drw, scheme[SchemeNormal]);
    x = drw_text(drw, x, 0, cellwidth(m->layoutsymbol), bh, lrpad / 2, m->layoutsymbol, 0);

    // All bars share the drawing surface: a stretch too narrow for a title
    // is still filled, or it would show what another bar left there.
    int w = m->workw - clockw - x;
    if (w > bh && m->selected) {
        Client *c = m->selected;
        drw_setscheme(drw, scheme[m == selmon ? SchemeSelected : SchemeNormal]);
        drw_text(drw, x, 0, w, bh, lrpad / 2, c->name, 0);
        if (c->floating) drw_rect(drw, x + inset, inset, size, size, c->fixed, 0);
    } else if (w > 0) {
        drw_setscheme(drw, scheme[SchemeNormal]);
        drw_rect(drw, x, 0, w, bh, 1, 1);
    }
    drw_map(drw, m->barwindow, 0, 0, m->workw, bh);
}

// Requests that may uncover part of a bar lose its pixels until an Expose
// repaints it: the next drawbar must paint even what it painted before.
static void dirtybars()
{
    for (Monitor *m = mons; m; m = m->next) m->shownvalid = 0;
}

static void drawbars()
{
    for (Monitor *m = mons; m; m = m->next) drawbar(m);
}

static void updatestatus()
{
    if (!gettextprop(root, XA_WM_NAME, stext, sizeof stext)) strcpy(stext, "zolt-quov-" VERSION);
    drawbar(selmon);
}

// Only the last of a series: the bar is repainted whole anyway.
static void expose(XEvent *e)
{
    XExposeEvent *ev = &e->xexpose;
    if (ev->count != 0) return;
    Monitor *m = wintomon(ev->window);
    m->shownvalid = 0;
    drawbar(m);
}

// Child processes

void spawn(const Arg *arg)
{
    const char *const *argv = static_cast<const char *const *>(arg->v);
    if (fork() == 0) {
        if (dpy) close(ConnectionNumber(dpy));
        setsid();
        execvp(argv[0], const_cast<char *const *>(argv));
        fprintf(stderr, "zolt-quov: execvp %s", argv[0]);
        perror(" failed");
        _exit(EXIT_FAILURE);
    }
}

void quit(const Arg *)
{
    stopautostart();
    running = 0;
}

// Run by quit and, through atexit, on every other way out once the
// programs run: die, a fatal X error and a lost connection all end in exit.
static void stopautostart()
{
    // With SIGCHLD held back, only this loop reaps the autostart children,
    // so a pid cannot be reaped and reused between the kill and the wait.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    for (std::size_t i = 0; i < autostart_len; i++) {
        if (autostart_pids[i] > 0) {
            kill(autostart_pids[i], SIGTERM);
            waitbounded(autostart_pids[i]);
            autostart_pids[i] = -1;
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// How long an autostart program gets to end after SIGTERM before it is
// killed: quitting must not hang on a program that ignores the signal.
static constexpr long quitgrace_ms = 2000;

static void waitbounded(pid_t pid)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += quitgrace_ms / 1000;
    deadline.tv_nsec += (quitgrace_ms % 1000) * 1000000L;

    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    for (;;) {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long ns = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        if (ns <= 0) break;
        left.tv_sec = ns / 1000000000L;
        left.tv_nsec = ns % 1000000000L;
        sigtimedwait(&chld, nullptr, &left);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
