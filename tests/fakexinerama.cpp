// Preloaded into the manager by the FakeScreens fixture: Xinerama is always
// active and its screens are the lines "x y width height" of the file named
// by ZQ_FAKE_SCREENS, read afresh at every query, so that a test can add,
// remove and mirror screens while the manager runs. No file, or an empty one,
// means no screens at all.
//
// A real change of the screens comes with the server's own ConfigureNotify
// of the root, which no client can send: the manager ignores forged ones. So
// the test tells of a new list by changing the root property
// _ZQ_FAKE_SCREENS, and this layer hands the manager that PropertyNotify as
// the root ConfigureNotify the server would have sent.

#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {

Bool XineramaQueryExtension(Display *, int *event_base, int *error_base)
{
    if (event_base) *event_base = 0;
    if (error_base) *error_base = 0;
    return True;
}

Bool XineramaIsActive(Display *)
{
    return True;
}

XineramaScreenInfo *XineramaQueryScreens(Display *, int *number)
{
    std::vector<XineramaScreenInfo> screens;
    const char *path = std::getenv("ZQ_FAKE_SCREENS");
    if (FILE *f = path ? std::fopen(path, "r") : nullptr) {
        int x, y, w, h;
        while (std::fscanf(f, "%d %d %d %d", &x, &y, &w, &h) == 4) {
            XineramaScreenInfo info{};
            info.screen_number = static_cast<int>(screens.size());
            info.x_org = static_cast<short>(x);
            info.y_org = static_cast<short>(y);
            info.width = static_cast<short>(w);
            info.height = static_cast<short>(h);
            screens.push_back(info);
        }
        std::fclose(f);
    }
    *number = static_cast<int>(screens.size());
    if (screens.empty()) return nullptr;
    // The caller releases the list with XFree, which is free().
    auto *list = static_cast<XineramaScreenInfo *>(std::malloc(screens.size() * sizeof screens[0]));
    if (!list) {
        *number = 0;
        return nullptr;
    }
    for (std::size_t i = 0; i < screens.size(); ++i) list[i] = screens[i];
    return list;
}

int XNextEvent(Display *dpy, XEvent *ev)
{
    static auto next =
        reinterpret_cast<int (*)(Display *, XEvent *)>(dlsym(RTLD_NEXT, "XNextEvent"));
    static Atom changed = None;
    int status = next(dpy, ev);
    Window root = DefaultRootWindow(dpy);
    if (ev->type != PropertyNotify || ev->xproperty.window != root) return status;
    if (changed == None) changed = XInternAtom(dpy, "_ZQ_FAKE_SCREENS", False);
    XWindowAttributes wa;
    if (ev->xproperty.atom != changed || !XGetWindowAttributes(dpy, root, &wa)) return status;
    XConfigureEvent c{};
    c.type = ConfigureNotify;
    c.serial = ev->xproperty.serial;
    c.display = dpy;
    c.event = c.window = root;
    c.width = wa.width;
    c.height = wa.height;
    ev->xconfigure = c;
    return status;
}

} // extern "C"
