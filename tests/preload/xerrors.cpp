// Preloaded into the manager by the X error tests. When the root's WM_NAME
// reads "provoke <what>", the manager's own connection makes the request that
// draws that error, right where the manager reads the status text, so the
// error reaches the manager's own handler. Every error that reaches the
// handler is logged first as "<request> <error>" to the file named by
// ZQ_XERROR_LOG.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

XErrorHandler managers, xlibs;

int spy(Display *dpy, XErrorEvent *ee)
{
    if (const char *path = std::getenv("ZQ_XERROR_LOG")) {
        char line[32];
        int n = std::snprintf(line, sizeof line, "%d %d\n", ee->request_code, ee->error_code);
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t written = write(fd, line, static_cast<std::size_t>(n));
            (void)written;
            close(fd);
        }
    }
    XErrorHandler h = managers ? managers : xlibs;
    return h ? h(dpy, ee) : 0;
}

// An id that names nothing: a pixmap that was freed again.
Drawable gone(Display *dpy, Window root)
{
    Pixmap p = XCreatePixmap(dpy, root, 1, 1, static_cast<unsigned>(DefaultDepth(dpy, 0)));
    XFreePixmap(dpy, p);
    return p;
}

// A second connection of this process, which takes a grab first.
Display *other()
{
    static Display *d = XOpenDisplay(nullptr);
    return d;
}

void provoke(Display *dpy, const std::string &what)
{
    // A manager that an error ends still holds its fonts and clients, which
    // a sanitizer build would report as leaks at exit: its exit skips that.
    static const bool skipleakcheck =
        on_exit([](int status, void *) { _exit(status); }, nullptr) == 0;
    (void)skipleakcheck;
    Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    Window w = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    XSync(dpy, False);

    if (what == "MapWindow BadWindow") {
        XMapWindow(dpy, gone(dpy, root));
    } else if (what == "SetInputFocus BadMatch") {
        XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime); // w is not viewable
    } else if (what == "PolyText8 BadDrawable") {
        XDrawString(dpy, gone(dpy, root), gc, 0, 10, "x", 1);
    } else if (what == "PolyFillRectangle BadDrawable") {
        XFillRectangle(dpy, gone(dpy, root), gc, 0, 0, 5, 5);
    } else if (what == "PolySegment BadDrawable") {
        XDrawLine(dpy, gone(dpy, root), gc, 0, 0, 5, 5);
    } else if (what == "ConfigureWindow BadMatch") {
        XWindowChanges wc{};
        wc.sibling = XCreateSimpleWindow(dpy, w, 0, 0, 1, 1, 0, 0, 0); // a child, no sibling
        wc.stack_mode = Above;
        XConfigureWindow(dpy, w, CWSibling | CWStackMode, &wc);
    } else if (what == "GrabButton BadAccess" || what == "GrabKey BadAccess") {
        Display *first = other();
        const bool button = what == "GrabButton BadAccess";
        const int key = XKeysymToKeycode(dpy, XK_F12);
        for (Display *d : {first, dpy}) {
            if (button)
                XGrabButton(d, Button5, Mod3Mask, DefaultRootWindow(d), False, ButtonPressMask,
                            GrabModeAsync, GrabModeAsync, None, None);
            else
                XGrabKey(d, key, Mod3Mask, DefaultRootWindow(d), False, GrabModeAsync,
                         GrabModeAsync);
            XSync(d, False);
        }
    } else if (what == "CopyArea BadDrawable") {
        XCopyArea(dpy, gone(dpy, root), root, gc, 0, 0, 5, 5, 0, 0);
    } else if (what == "CopyArea BadMatch") {
        Pixmap deep1 = XCreatePixmap(dpy, root, 5, 5, 1); // depths differ
        XCopyArea(dpy, deep1, root, gc, 0, 0, 5, 5, 0, 0);
    } else if (what == "ConfigureWindow BadValue") {
        XWindowChanges wc{};
        wc.stack_mode = 99;
        XConfigureWindow(dpy, w, CWStackMode, &wc);
    } else if (what == "GetGeometry BadDrawable") {
        Window r;
        int x, y;
        unsigned int width, height, border, depth;
        XGetGeometry(dpy, gone(dpy, root), &r, &x, &y, &width, &height, &border, &depth);
    } else if (what == "ChangeWindowAttributes BadAccess") {
        Display *first = other();
        XSelectInput(first, w, ButtonPressMask); // only one client may select it
        XSync(first, False);
        XSelectInput(dpy, w, ButtonPressMask);
    } else if (what == "ChangeProperty BadAtom") {
        long v = 0;
        XChangeProperty(dpy, w, static_cast<Atom>(0x1fffffff), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&v), 1);
    }
    XSync(dpy, False);
    XFreeGC(dpy, gc);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
}

} // namespace

extern "C" {

XErrorHandler XSetErrorHandler(XErrorHandler handler)
{
    static auto real =
        reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    XErrorHandler previous = real(spy);
    if (previous != spy) xlibs = previous;
    XErrorHandler before = managers ? managers : xlibs;
    managers = handler;
    return before;
}

// The manager may read the text through XGetTextProperty or straight
// through XGetWindowProperty; both end here.
int XGetWindowProperty(Display *dpy, Window w, Atom property, long offset, long length, Bool del,
                       Atom type, Atom *actual, int *format, unsigned long *nitems,
                       unsigned long *after, unsigned char **value)
{
    static auto real =
        reinterpret_cast<int (*)(Display *, Window, Atom, long, long, Bool, Atom, Atom *, int *,
                                 unsigned long *, unsigned long *, unsigned char **)>(
            dlsym(RTLD_NEXT, "XGetWindowProperty"));
    int got =
        real(dpy, w, property, offset, length, del, type, actual, format, nitems, after, value);
    static const char prefix[] = "provoke ";
    if (got == Success && w == DefaultRootWindow(dpy) && property == XA_WM_NAME && *value &&
        *format == 8 && *nitems >= sizeof prefix - 1 &&
        std::strncmp(reinterpret_cast<char *>(*value), prefix, sizeof prefix - 1) == 0)
        provoke(dpy, std::string(reinterpret_cast<char *>(*value) + sizeof prefix - 1,
                                 *nitems - (sizeof prefix - 1)));
    return got;
}

} // extern "C"
