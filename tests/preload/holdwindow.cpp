// Preloaded into the manager by the tests that stop it half way. The first
// time the manager is about to change the window whose id the file
// $ZQ_HOLD_DIR/window names, or to grab the server once the file
// $ZQ_HOLD_DIR/grab exists, and each time it is about to wait for an event
// while the file $ZQ_HOLD_DIR/idle exists, it writes the id (0 for the grab,
// all ones for the wait) to the FIFO $ZQ_HOLD_DIR/held and waits for a byte
// (or the end) on the FIFO $ZQ_HOLD_DIR/go: meanwhile the test acts as a
// client, with the manager half way through taking or releasing a window.

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

template <typename F> F *next(const char *name)
{
    return reinterpret_cast<F *>(dlsym(RTLD_NEXT, name));
}

unsigned long named(const std::string &dir)
{
    unsigned long id = 0;
    if (FILE *f = std::fopen((dir + "/window").c_str(), "r")) {
        if (std::fscanf(f, "%lu", &id) != 1) id = 0;
        std::fclose(f);
    }
    return id;
}

bool exists(const char *dir, const char *name)
{
    return access((std::string(dir) + "/" + name).c_str(), F_OK) == 0;
}

// Taking or releasing a window is stopped once.
bool done;

void hold(const std::string &base, unsigned long id)
{
    // Open before announcing: once the test has written and closed its end,
    // a FIFO nobody holds open drops the byte.
    int go = open((base + "/go").c_str(), O_RDONLY | O_CLOEXEC);
    int held = open((base + "/held").c_str(), O_WRONLY | O_CLOEXEC);
    if (held >= 0) {
        ssize_t n = write(held, &id, sizeof id);
        (void)n;
        close(held);
    }
    if (go >= 0) {
        char ch;
        ssize_t n = read(go, &ch, 1);
        (void)n;
        close(go);
    }
}

void holdbefore(Window w)
{
    const char *dir = std::getenv("ZQ_HOLD_DIR");
    if (!done && dir && w != None && named(dir) == w) done = true, hold(dir, w);
}

void holdatwait()
{
    const char *dir = std::getenv("ZQ_HOLD_DIR");
    if (dir && exists(dir, "idle")) hold(dir, ~0ul);
}

} // namespace

// Every way the manager changes a window, so that the hold comes before
// the first of them, whichever it is.
extern "C" {

int XConfigureWindow(Display *dpy, Window w, unsigned int mask, XWindowChanges *wc)
{
    static auto real = next<decltype(XConfigureWindow)>("XConfigureWindow");
    holdbefore(w);
    return real(dpy, w, mask, wc);
}

int XSetWindowBorder(Display *dpy, Window w, unsigned long pixel)
{
    static auto real = next<decltype(XSetWindowBorder)>("XSetWindowBorder");
    holdbefore(w);
    return real(dpy, w, pixel);
}

int XChangeProperty(Display *dpy, Window w, Atom property, Atom type, int format, int mode,
                    const unsigned char *data, int n)
{
    static auto real = next<decltype(XChangeProperty)>("XChangeProperty");
    holdbefore(w);
    return real(dpy, w, property, type, format, mode, data, n);
}

int XSelectInput(Display *dpy, Window w, long mask)
{
    static auto real = next<decltype(XSelectInput)>("XSelectInput");
    holdbefore(w);
    return real(dpy, w, mask);
}

int XMoveWindow(Display *dpy, Window w, int x, int y)
{
    static auto real = next<decltype(XMoveWindow)>("XMoveWindow");
    holdbefore(w);
    return real(dpy, w, x, y);
}

int XMoveResizeWindow(Display *dpy, Window w, int x, int y, unsigned int width, unsigned int height)
{
    static auto real = next<decltype(XMoveResizeWindow)>("XMoveResizeWindow");
    holdbefore(w);
    return real(dpy, w, x, y, width, height);
}

int XMapWindow(Display *dpy, Window w)
{
    static auto real = next<decltype(XMapWindow)>("XMapWindow");
    holdbefore(w);
    return real(dpy, w);
}

int XGrabServer(Display *dpy)
{
    static auto real = next<decltype(XGrabServer)>("XGrabServer");
    const char *dir = std::getenv("ZQ_HOLD_DIR");
    if (!done && dir && exists(dir, "grab")) done = true, hold(dir, 0);
    return real(dpy);
}

int XNextEvent(Display *dpy, XEvent *ev)
{
    static auto real = next<decltype(XNextEvent)>("XNextEvent");
    if (!XEventsQueued(dpy, QueuedAfterReading)) holdatwait();
    return real(dpy, ev);
}

// The manager's wait for a mark of its own.
int XPeekIfEvent(Display *dpy, XEvent *ev, Bool (*predicate)(Display *, XEvent *, XPointer),
                 XPointer arg)
{
    static auto real = next<decltype(XPeekIfEvent)>("XPeekIfEvent");
    holdatwait();
    return real(dpy, ev, predicate, arg);
}

} // extern "C"
