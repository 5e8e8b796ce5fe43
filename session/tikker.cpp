// tikker, the status program of the zolt-quov session for users who have no
// tikker of their own: it writes the date and time into the root window's
// WM_NAME at every second boundary. The manager repaints its bar on every
// property change, so this also keeps the bar's clock current.
#include "util.h"

#include <X11/Xlib.h>

#include <poll.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The server has gone, which ends the session: nothing to report.
static int displaygone(Display *)
{
    exit(0);
}

// Sleeps until the next second boundary. Nothing is selected on the
// connection, so the only thing that can wake it earlier is the server
// closing it; reading then runs into displaygone.
static void waitnextsecond(Display *dpy)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec left = {0, 1000000000L - now.tv_nsec};
    pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
    if (ppoll(&p, 1, &left, nullptr) > 0) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
    }
}

int main(int argc, char *[])
{
    if (argc != 1) die("usage: tikker");
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) die("tikker: cannot open display");
    // A write to a server that has just gone fails and ends in displaygone
    // too, instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(displaygone);

    char shown[64] = "";
    for (;;) {
        char text[64];
        formatclock(text, sizeof text, time(nullptr));
        // A wake-up a little before the boundary finds the same second.
        if (strcmp(text, shown) != 0) {
            XStoreName(dpy, DefaultRootWindow(dpy), text);
            XFlush(dpy);
            strcpy(shown, text);
        }
        waitnextsecond(dpy);
    }
}
