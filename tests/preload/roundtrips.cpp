// Preloaded into the manager by the round-trip tests and the benchmark: it
// counts the manager's blocking waits for a reply of the server, and appends
// the count so far as one line to the file named by ZQ_ROUNDTRIP_LOG each
// time the manager's event loop takes a PropertyNotify of the root's
// ZQ_ROUNDTRIPS. With ZQ_ROUNDTRIP_TRACE set, each counted wait adds its
// call stack to the file, lines that begin with a space. Only the process
// named zolt-quov counts; Xlib's waits (XSync among them) end in xcb's.
//
// A wait counts only when the request it waits for was sent after the last
// counted wait began: a wait sends everything queued before it, so the
// replies to a batch of requests collected one by one come in one trip. The
// count is the same every run, whenever the replies happen to arrive.

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace
{

const char *logpath;
bool tracing;
Atom reportatom = None;
bool atomasked;
// Nonzero inside an interposed call, so that a wait calling another (a
// property reply through the generic wait) is judged once; and inside our
// own requests, which are not the manager's.
int depth;
long waits;

// Per connection: the last request sent, and the last one sent when a
// counted wait began.
struct Sequences {
    xcb_connection_t *c = nullptr;
    uint64_t sent = 0, trip = 0;
};
Sequences connections[4];

struct Nested {
    Nested()
    {
        depth++;
    }
    ~Nested()
    {
        depth--;
    }
};

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void append(const char *text, int n)
{
    int fd = open(logpath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, text, static_cast<std::size_t>(n));
    (void)written;
    close(fd);
}

void trace(uint64_t request)
{
    std::string text =
        " wait " + std::to_string(waits) + " for request " + std::to_string(request) + "\n";
    void *frames[24];
    int n = backtrace(frames, static_cast<int>(std::size(frames)));
    if (char **names = backtrace_symbols(frames, n)) {
        for (int i = 0; i < n; i++) text += std::string("   ") + names[i] + "\n";
        free(names);
    }
    append(text.data(), static_cast<int>(text.size()));
}

Sequences *slot(xcb_connection_t *c)
{
    for (Sequences &q : connections)
        if (q.c == c) return &q;
    for (Sequences &q : connections)
        if (!q.c) {
            q.c = c;
            return &q;
        }
    return nullptr;
}

// A 32-bit sequence number is taken as the one nearest the last sent.
uint64_t widen(const Sequences &q, uint64_t request, bool narrow)
{
    if (!narrow) return request;
    constexpr uint64_t wrap = uint64_t{1} << 32, half = wrap / 2;
    uint64_t s = (q.sent & ~(wrap - 1)) | request;
    if (s > q.sent + half && s >= wrap) s -= wrap;
    if (s + half < q.sent) s += wrap;
    return s;
}

// Xlib's requests are written without xcb's request functions, but Xlib
// waits for the last of them at once, so the wait tells how far it sent.
void sent(xcb_connection_t *c, uint64_t request, bool narrow)
{
    if (depth > 0 || !logpath) return;
    if (Sequences *q = slot(c)) q->sent = std::max(q->sent, widen(*q, request, narrow));
}

void judge(xcb_connection_t *c, uint64_t request, bool narrow)
{
    if (depth > 1 || !logpath) return;
    Sequences *q = slot(c);
    if (!q) return;
    request = widen(*q, request, narrow);
    q->sent = std::max(q->sent, request);
    if (request <= q->trip) return;
    q->trip = q->sent;
    waits++;
    if (tracing) trace(request);
}

// Only in the manager's own process: the shell of the session launcher
// passes the log on to it, and the programs it starts inherit the preload
// but not the log.
__attribute__((constructor)) void readenvironment()
{
    if (std::strcmp(program_invocation_short_name, "zolt-quov") != 0) return;
    if (const char *p = std::getenv("ZQ_ROUNDTRIP_LOG"); p && *p) logpath = strdup(p);
    tracing = std::getenv("ZQ_ROUNDTRIP_TRACE");
    unsetenv("ZQ_ROUNDTRIP_LOG");
    unsetenv("ZQ_ROUNDTRIP_TRACE");
}

// On a connection of our own, so that the manager's sequence numbers stay
// its own.
void askatom()
{
    atomasked = true;
    Nested d;
    if (Display *own = XOpenDisplay(nullptr)) {
        reportatom = XInternAtom(own, "ZQ_ROUNDTRIPS", False);
        XCloseDisplay(own);
    }
}

} // namespace

extern "C" {

// The request functions of xcb all end in one of these.
unsigned int xcb_send_request(xcb_connection_t *c, int flags, struct iovec *vector,
                              const xcb_protocol_request_t *request)
{
    static auto next = real<unsigned int (*)(xcb_connection_t *, int, struct iovec *,
                                             const xcb_protocol_request_t *)>("xcb_send_request");
    unsigned int got = next(c, flags, vector, request);
    sent(c, got, true);
    return got;
}

uint64_t xcb_send_request64(xcb_connection_t *c, int flags, struct iovec *vector,
                            const xcb_protocol_request_t *request)
{
    static auto next =
        real<uint64_t (*)(xcb_connection_t *, int, struct iovec *, const xcb_protocol_request_t *)>(
            "xcb_send_request64");
    uint64_t got = next(c, flags, vector, request);
    sent(c, got, false);
    return got;
}

unsigned int xcb_send_request_with_fds(xcb_connection_t *c, int flags, struct iovec *vector,
                                       const xcb_protocol_request_t *request, unsigned int num_fds,
                                       int *fds)
{
    static auto next = real<unsigned int (*)(xcb_connection_t *, int, struct iovec *,
                                             const xcb_protocol_request_t *, unsigned int, int *)>(
        "xcb_send_request_with_fds");
    unsigned int got = next(c, flags, vector, request, num_fds, fds);
    sent(c, got, true);
    return got;
}

uint64_t xcb_send_request_with_fds64(xcb_connection_t *c, int flags, struct iovec *vector,
                                     const xcb_protocol_request_t *request, unsigned int num_fds,
                                     int *fds)
{
    static auto next =
        real<uint64_t (*)(xcb_connection_t *, int, struct iovec *, const xcb_protocol_request_t *,
                          unsigned int, int *)>("xcb_send_request_with_fds64");
    uint64_t got = next(c, flags, vector, request, num_fds, fds);
    sent(c, got, false);
    return got;
}

void *xcb_wait_for_reply(xcb_connection_t *c, unsigned int request, xcb_generic_error_t **e)
{
    static auto next = real<void *(*)(xcb_connection_t *, unsigned int, xcb_generic_error_t **)>(
        "xcb_wait_for_reply");
    Nested d;
    judge(c, request, true);
    return next(c, request, e);
}

void *xcb_wait_for_reply64(xcb_connection_t *c, uint64_t request, xcb_generic_error_t **e)
{
    static auto next = real<void *(*)(xcb_connection_t *, uint64_t, xcb_generic_error_t **)>(
        "xcb_wait_for_reply64");
    Nested d;
    judge(c, request, false);
    return next(c, request, e);
}

xcb_get_property_reply_t *xcb_get_property_reply(xcb_connection_t *c,
                                                 xcb_get_property_cookie_t cookie,
                                                 xcb_generic_error_t **e)
{
    static auto next =
        real<xcb_get_property_reply_t *(*)(xcb_connection_t *, xcb_get_property_cookie_t,
                                           xcb_generic_error_t **)>("xcb_get_property_reply");
    Nested d;
    judge(c, cookie.sequence, true);
    return next(c, cookie, e);
}

xcb_generic_error_t *xcb_request_check(xcb_connection_t *c, xcb_void_cookie_t cookie)
{
    static auto next =
        real<xcb_generic_error_t *(*)(xcb_connection_t *, xcb_void_cookie_t)>("xcb_request_check");
    Nested d;
    judge(c, cookie.sequence, true);
    return next(c, cookie);
}

// The manager waits this way for a mark of its own: for a window it gives
// back, when an event must find the window given back, and in a burst, for
// more of it. Counted, whether or not the mark had come.
int XPeekIfEvent(Display *dpy, XEvent *ev, Bool (*predicate)(Display *, XEvent *, XPointer),
                 XPointer arg)
{
    static auto next =
        real<int (*)(Display *, XEvent *, Bool(*)(Display *, XEvent *, XPointer), XPointer)>(
            "XPeekIfEvent");
    if (depth == 0 && logpath) {
        waits++;
        if (tracing) trace(0);
    }
    Nested d;
    return next(dpy, ev, predicate, arg);
}

// The report is taken where the event loop takes the event: everything before
// it in the queue has been handled by then.
int XNextEvent(Display *dpy, XEvent *ev)
{
    static auto next = real<int (*)(Display *, XEvent *)>("XNextEvent");
    if (logpath && !atomasked) askatom();
    int got = next(dpy, ev);
    if (logpath && reportatom != None && ev->type == PropertyNotify &&
        ev->xproperty.window == DefaultRootWindow(dpy) && ev->xproperty.atom == reportatom) {
        char line[32];
        append(line, std::snprintf(line, sizeof line, "%ld\n", waits));
    }
    return got;
}

} // extern "C"
