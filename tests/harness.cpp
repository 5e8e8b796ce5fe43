#include "harness.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#ifndef ZQ_BINARY
#error "ZQ_BINARY must name the manager's executable"
#endif

namespace zq
{

std::ostream &operator<<(std::ostream &os, const Size &s)
{
    return os << s.w << "x" << s.h;
}

// Size comes first, then position, whatever the order of the fields: x 10, y 20, w 300, h 200
// prints as 300x200+10+20. A negative x of -5 prints as +-5.
std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

std::ostream &operator<<(std::ostream &os, const Geometry &g)
{
    return os << g.w << "x" << g.h << "+" << g.x << "+" << g.y << " border " << g.border;
}

// A file that does not exist reads as an empty string, the same as an empty file. runs() and
// waitran() lean on this for a program that has not been started yet.
static std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Never negative, because poll() takes a negative timeout as "wait for ever". The duration is cut
// to whole milliseconds, so 0.4 ms left gives 0, which the callers read as time up.
static int millisleft(Deadline until)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Xlib has one error handler for the whole process; it files each error with
// the connection it came from instead of ending the test.
static std::map<Display *, Connection *> &connections()
{
    static std::map<Display *, Connection *> all;
    return all;
}

// Errors arrive asynchronously, while Xlib reads from the connection, so an entry may belong to a
// request made much earlier. One for a display no longer in the map is dropped.
static int recorderror(Display *dpy, XErrorEvent *e)
{
    auto it = connections().find(dpy);
    if (it != connections().end()) it->second->errors.push_back(*e);
    return 0;
}

// A connection the server closes must not end the test: Xlib would exit
// after these handlers unless the second one returns. One closed while
// XOpenDisplay is still setting it up has no handler of ours yet and ends
// the process: the line says why, since the server is to blame.
static int quietioerror(Display *dpy)
{
    if (!connections().count(dpy))
        fputs("harness: the X server closed a connection while it was being opened\n", stderr);
    return 0;
}

// Xlib calls this in place of ending the process. It can only leave a mark: next() looks at the
// flag and gives up instead of polling a dead socket until its deadline.
static void marklost(Display *, void *connection)
{
    static_cast<Connection *>(connection)->lost = true;
}

// ---------------------------------------------------------------------------
// Connection

bool Connection::connect(const std::string &display)
{
    dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    // Programs started by the test must not inherit this socket; a copy held by a child would keep
    // the connection open at the server after close() here.
    fcntl(ConnectionNumber(dpy), F_SETFD, FD_CLOEXEC);
    // The map holds the bare address, so a Connection must not move in memory between connect()
    // and close().
    connections()[dpy] = this;
    XSetErrorHandler(recorderror);
    XSetIOErrorHandler(quietioerror);
    // This handler belongs to one display and so needs an open one, unlike the two process-wide
    // handlers above, which each connect() simply installs again.
    XSetIOErrorExitHandler(dpy, marklost, this);
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);

    // The barrier window: unmapped and not override-redirect, so that a
    // ConfigureWindow on it becomes a ConfigureRequest for the manager.
    XSetWindowAttributes wa{};
    // The answer to barrier() is a ConfigureNotify on this window, which reaches us only with this
    // mask selected.
    wa.event_mask = StructureNotifyMask;
    barrierwin = XCreateWindow(dpy, root, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                               CWEventMask, &wa);
    XStoreName(dpy, barrierwin, "test barrier");
    XSync(dpy, False);
    return true;
}

Connection::~Connection()
{
    close();
}

// May be called more than once: tear-down closes explicitly and the destructor calls it again,
// when the null dpy makes it return at once. The map entry goes first, so errors that turn up
// while Xlib closes the display are no longer filed here.
void Connection::close()
{
    if (!dpy) return;
    connections().erase(dpy);
    XCloseDisplay(dpy);
    dpy = nullptr;
}

Atom Connection::atom(const std::string &name)
{
    return XInternAtom(dpy, name.c_str(), False);
}

// An atom the server does not know yields a placeholder such as "(bad atom 999)", and the X error
// behind it is filed in errors. None is caught first because asking the server for it would be an
// error too.
std::string Connection::atomname(Atom a)
{
    if (a == None) return "None";
    char *name = XGetAtomName(dpy, a);
    if (!name) return "(bad atom " + std::to_string(a) + ")";
    std::string s = name;
    XFree(name);
    return s;
}

void Connection::sync()
{
    XSync(dpy, False);
}

void Connection::flush()
{
    if (!held) XFlush(dpy);
}

// Keeps requests in Xlib's buffer so that they reach the server together. This is no guarantee:
// the buffer also goes out when it fills up or when a call needs a reply, for instance atom() with
// a name Xlib has not cached. Holds do not nest; one release() ends them.
void Connection::hold()
{
    held = true;
}

void Connection::release()
{
    held = false;
    XFlush(dpy);
}

// Creates the window but leaves it unmapped. The properties are written before any map request, so
// a manager reacting to the mapping can already read them.
Window Connection::create(const WindowSpec &desc)
{
    XSetWindowAttributes wa{};
    wa.background_pixel = desc.background;
    wa.border_pixel = 0;
    wa.override_redirect = desc.overrideredirect;
    // StructureNotifyMask is added whatever the caller asks for, since map(), unmap() and
    // destroy() wait for events that come through it.
    wa.event_mask = desc.eventmask | StructureNotifyMask;
    Window w =
        XCreateWindow(dpy, root, desc.rect.x, desc.rect.y, static_cast<unsigned>(desc.rect.w),
                      static_cast<unsigned>(desc.rect.h), static_cast<unsigned>(desc.border),
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask, &wa);
    if (desc.wmclass) setclass(w, desc.wmclass->first, desc.wmclass->second);
    if (desc.name) settext(w, "WM_NAME", "STRING", *desc.name);
    if (desc.netname) settext(w, "_NET_WM_NAME", "UTF8_STRING", *desc.netname);
    if (desc.normalhints) setsizehints(w, *desc.normalhints);
    if (desc.wmhints) setwmhints(w, *desc.wmhints);
    if (desc.transientfor) settransientfor(w, *desc.transientfor);
    if (!desc.protocols.empty()) setprotocols(w, desc.protocols);
    if (!desc.state.empty()) setatoms(w, "_NET_WM_STATE", desc.state);
    if (!desc.type.empty()) setatoms(w, "_NET_WM_WINDOW_TYPE", desc.type);
    flush();
    return w;
}

void Connection::mapnowait(Window w)
{
    XMapWindow(dpy, w);
    flush();
}

// Waits first for the server's MapNotify, then for the barrier, so that the manager has also got
// past the events that came before it. A window that is already mapped produces no MapNotify, so
// the call then runs into the deadline and returns false.
bool Connection::map(Window w)
{
    mapnowait(w);
    // Needed in addition to mapnowait(), whose own flush does nothing while requests are held.
    XFlush(dpy);
    auto mapped = next([w](const XEvent &e) { return e.type == MapNotify && e.xmap.window == w; },
                       deadline(), true);
    return mapped && barrier();
}

// A window that fails to map is reported without ending the test, and its id is returned all the
// same.
Window Connection::open(const WindowSpec &desc)
{
    Window w = create(desc);
    EXPECT_TRUE(map(w)) << "window 0x" << std::hex << w << " was not mapped";
    return w;
}

void Connection::unmapnowait(Window w)
{
    XUnmapWindow(dpy, w);
    flush();
}

// Expects a mapped window: unmapping one that is not mapped causes no event, and the result is
// false after the deadline.
bool Connection::unmap(Window w)
{
    unmapnowait(w);
    XFlush(dpy);
    auto unmapped =
        next([w](const XEvent &e) { return e.type == UnmapNotify && e.xunmap.window == w; },
             deadline(), true);
    return unmapped && barrier();
}

void Connection::destroynowait(Window w)
{
    XDestroyWindow(dpy, w);
    flush();
}

bool Connection::destroy(Window w)
{
    destroynowait(w);
    XFlush(dpy);
    auto gone = next(
        [w](const XEvent &e) { return e.type == DestroyNotify && e.xdestroywindow.window == w; },
        deadline(), true);
    return gone && barrier();
}

// Replaces this connection's whole mask on the window. To add a bit, combine it with
// your_event_mask from attributes(), as waitclient() does; otherwise the earlier selection is
// lost.
void Connection::selectinput(Window w, long mask)
{
    XSelectInput(dpy, w, mask);
    flush();
}

// Here nitems counts items, not bytes. For format 32 Xlib expects an array of long even where long
// has 64 bits, so data must not point to 32-bit integers.
void Connection::setprop(Window w, const std::string &prop, const std::string &type, int format,
                         const void *data, int nitems)
{
    XChangeProperty(dpy, w, atom(prop), atom(type), format, PropModeReplace,
                    static_cast<const unsigned char *>(data), nitems);
    flush();
}

// An empty list writes a property with no items; it does not remove the property. Use deleteprop()
// for that.
void Connection::setatoms(Window w, const std::string &prop, const std::vector<std::string> &names)
{
    std::vector<Atom> list;
    for (const std::string &n : names) list.push_back(atom(n));
    setprop(w, prop, "ATOM", 32, list.data(), static_cast<int>(list.size()));
}

void Connection::settext(Window w, const std::string &prop, const std::string &type,
                         const std::string &text)
{
    setprop(w, prop, type, 8, text.data(), static_cast<int>(text.size()));
}

void Connection::setclass(Window w, const std::string &instance, const std::string &cls)
{
    // WM_CLASS is "instance\0class\0"; XSetClassHint writes exactly that.
    std::string value = instance + '\0' + cls + '\0';
    // The length has to cover both terminators: instance "a" and class "Bc" make 1 + 1 + 2 + 1 = 5
    // bytes.
    setprop(w, "WM_CLASS", "STRING", 8, value.data(), static_cast<int>(value.size()));
}

// Readers go by the flags, so a hint that is not given stays zero with its flag clear, which is
// different from a given hint of zero.
void Connection::setsizehints(Window w, const SizeHints &h)
{
    XSizeHints sh{};
    if (h.min) sh.flags |= PMinSize, sh.min_width = h.min->w, sh.min_height = h.min->h;
    if (h.max) sh.flags |= PMaxSize, sh.max_width = h.max->w, sh.max_height = h.max->h;
    if (h.base) sh.flags |= PBaseSize, sh.base_width = h.base->w, sh.base_height = h.base->h;
    if (h.inc) sh.flags |= PResizeInc, sh.width_inc = h.inc->w, sh.height_inc = h.inc->h;
    // The array holds the minimum ratio, then the maximum, each as x and y: {4, 3, 16, 9} allows
    // shapes from 4:3 to 16:9.
    if (h.aspect) {
        sh.flags |= PAspect;
        sh.min_aspect.x = (*h.aspect)[0];
        sh.min_aspect.y = (*h.aspect)[1];
        sh.max_aspect.x = (*h.aspect)[2];
        sh.max_aspect.y = (*h.aspect)[3];
    }
    XSetWMNormalHints(dpy, w, &sh);
    flush();
}

void Connection::setwmhints(Window w, const WmHints &h)
{
    XWMHints wh{};
    // Tests whether a value was given, not what it is: input given as false still sets InputHint,
    // with the field false.
    if (h.input) wh.flags |= InputHint, wh.input = *h.input;
    if (h.urgent) wh.flags |= XUrgencyHint;
    if (h.initialstate) wh.flags |= StateHint, wh.initial_state = *h.initialstate;
    XSetWMHints(dpy, w, &wh);
    flush();
}

void Connection::settransientfor(Window w, Window owner)
{
    XSetTransientForHint(dpy, w, owner);
    flush();
}

void Connection::setprotocols(Window w, const std::vector<std::string> &names)
{
    std::vector<Atom> list;
    for (const std::string &n : names) list.push_back(atom(n));
    XSetWMProtocols(dpy, w, list.data(), static_cast<int>(list.size()));
    flush();
}

void Connection::deleteprop(Window w, const std::string &prop)
{
    XDeleteProperty(dpy, w, atom(prop));
    flush();
}

// A missing property and a failed request, for example on a destroyed window, both give a Property
// whose exists is not set. Items of format 32 land in items, the other formats in bytes.
Property Connection::prop(Window w, const std::string &name)
{
    Property p;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    // The length is in units of four bytes, so 1 << 20 reads up to 4 MiB. With AnyPropertyType a
    // type of None in the answer means that there is no such property.
    if (XGetWindowProperty(dpy, w, atom(name), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) != Success)
        return p;
    if (type != None) {
        p.exists = true;
        p.type = type;
        p.format = format;
        if (format == 32) {
            // Xlib hands out format 32 as long, eight bytes each on a 64-bit system, so n counts
            // longs here and not 32-bit words.
            const long *items = reinterpret_cast<const long *>(data);
            p.items.assign(items, items + n);
        } else if (format == 16) {
            // Format 16 arrives as shorts and n counts them, hence the multiplication: three items
            // are six bytes.
            p.bytes.assign(reinterpret_cast<const char *>(data), n * sizeof(short));
        } else {
            p.bytes.assign(reinterpret_cast<const char *>(data), n);
        }
    }
    // Xlib allocates a buffer even for a property of length zero, so this depends on the pointer
    // and not on n.
    if (data) XFree(data);
    return p;
}

// A property of another type or format reads as an empty list, just like a missing one. Use prop()
// where the difference matters.
std::vector<Atom> Connection::atoms(Window w, const std::string &name)
{
    Property p = prop(w, name);
    if (p.type != XA_ATOM || p.format != 32) return {};
    return {p.items.begin(), p.items.end()};
}

std::vector<std::string> Connection::atomnames(Window w, const std::string &name)
{
    std::vector<std::string> names;
    for (Atom a : atoms(w, name)) names.push_back(atomname(a));
    return names;
}

std::vector<Window> Connection::windows(Window w, const std::string &name)
{
    Property p = prop(w, name);
    if (p.type != XA_WINDOW || p.format != 32) return {};
    return {p.items.begin(), p.items.end()};
}

// No value means the property is missing, empty or not of type WINDOW. A stored window id of 0 is
// still a value, so callers can tell "set to None" from "not set".
std::optional<Window> Connection::window(Window w, const std::string &name)
{
    std::vector<Window> list = windows(w, name);
    if (list.empty()) return std::nullopt;
    return list.front();
}

// Only the format is checked, so STRING and UTF8_STRING both pass, with their bytes unconverted.
// An existing but empty property gives an empty string, not nullopt.
std::optional<std::string> Connection::text(Window w, const std::string &name)
{
    Property p = prop(w, name);
    if (!p.exists || p.format != 8) return std::nullopt;
    return p.bytes;
}

std::optional<std::pair<std::string, std::string>> Connection::wmclass(Window w)
{
    XClassHint ch{};
    if (!XGetClassHint(dpy, w, &ch)) return std::nullopt;
    std::pair<std::string, std::string> result{ch.res_name ? ch.res_name : "",
                                               ch.res_class ? ch.res_class : ""};
    if (ch.res_name) XFree(ch.res_name);
    if (ch.res_class) XFree(ch.res_class);
    return result;
}

// The state is the first item of WM_STATE. The result -1 cannot be mistaken for one, since the
// defined states (0 withdrawn, 1 normal, 3 iconic) are not negative.
long Connection::wmstate(Window w)
{
    Property p = prop(w, "WM_STATE");
    if (p.format != 32 || p.items.empty()) return -1;
    return p.items.front();
}

// Position is that of the outer corner, border included, in root coordinates, while width and
// height leave the border out. A window that cannot be queried gives a default Geometry.
Geometry Connection::geometry(Window w)
{
    Window r, child;
    int x, y, rx, ry;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(dpy, w, &r, &x, &y, &width, &height, &border, &depth)) return {};
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child)) return {};
    int b = static_cast<int>(border);
    // The translation yields the corner inside the border. With that at 12,32 and a border of 2,
    // the outer corner is 10,30. The x and y from XGetGeometry are not used because they are
    // relative to the parent.
    return {rx - b, ry - b, static_cast<int>(width), static_cast<int>(height), b};
}

// The zeroed struct is what a vanished window returns. Its map_state of 0 is IsUnmapped, so
// viewable() answers false for it.
XWindowAttributes Connection::attributes(Window w)
{
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, w, &wa);
    return wa;
}

bool Connection::viewable(Window w)
{
    return attributes(w).map_state == IsViewable;
}

// The result may be None (0) or PointerRoot (1), which are focus states and not windows.
Window Connection::focus()
{
    Window w = None;
    int revert;
    XGetInputFocus(dpy, &w, &revert);
    return w;
}

// XQueryTree lists children from bottom to top, and stacking() and above() depend on that order.
// Unmapped windows are included. It takes a bare Display so that resizeroot() can use it on the
// host server too.
std::vector<Window> rootchildren(Display *dpy, Window root)
{
    Window r, parent, *list = nullptr;
    unsigned int n = 0;
    std::vector<Window> result;
    if (XQueryTree(dpy, root, &r, &parent, &list, &n)) result.assign(list, list + n);
    if (list) XFree(list);
    return result;
}

std::vector<Window> Connection::stacking()
{
    std::vector<Window> shown;
    for (Window w : rootchildren(dpy, root))
        if (viewable(w)) shown.push_back(w);
    return shown;
}

// A later position in the list is higher on the screen. If either window is not a direct child of
// the root the answer is false, so a false result does not prove the opposite order.
bool Connection::above(Window upper, Window lower)
{
    std::vector<Window> all = rootchildren(dpy, root);
    auto u = std::find(all.begin(), all.end(), upper);
    auto l = std::find(all.begin(), all.end(), lower);
    return u != all.end() && l != all.end() && u > l;
}

std::optional<Window> Connection::waitclient(const std::string &name, Deadline until)
{
    Atom list = atom("_NET_CLIENT_LIST");
    // Selected before the first look at the list. The other way round, a change between the look
    // and the selection would bring no event and the wait would last until the deadline.
    selectinput(root, attributes(root).your_event_mask | PropertyChangeMask);
    for (;;) {
        for (Window w : clientlist())
            if (auto cls = wmclass(w); cls && (cls->first == name || cls->second == name)) {
                // The list is written before the window is placed and mapped.
                if (!barrier(until)) return std::nullopt;
                // A match on either half of WM_CLASS, instance or class, is enough.
                return w;
            }
        // A change after the look above is an event not read yet.
        auto changed = next(
            [&](const XEvent &e) {
                return e.type == PropertyNotify && e.xproperty.window == root &&
                       e.xproperty.atom == list;
            },
            until, true);
        if (!changed) return std::nullopt;
    }
}

std::vector<Window> Connection::bars()
{
    std::vector<Window> found;
    for (Window w : rootchildren(dpy, root)) {
        auto cls = wmclass(w);
        if (attributes(w).override_redirect && cls &&
            *cls == std::pair<std::string, std::string>{"zolt-quov", "zolt-quov"})
            found.push_back(w);
    }
    // Left to right, so an index into the result follows the position on the root. Bars with equal
    // x, as on mirrored screens, have no defined order among themselves.
    std::sort(found.begin(), found.end(),
              [this](Window a, Window b) { return geometry(a).x < geometry(b).x; });
    return found;
}

Size Connection::rootsize()
{
    Geometry g = geometry(root);
    return {g.w, g.h};
}

// Moves the barrier window and waits for the ConfigureNotify that carries the new x. The server
// delivers events in order, so a manager that answers has already been sent what earlier requests
// on this connection caused. The x runs from 1 to 20000 and wraps (a count of 19999 gives 20000, a
// count of 20000 gives 1), well within X's 16-bit coordinates. False means no answer by the
// deadline, a lost connection or an ended manager.
bool Connection::barrier(Deadline until)
{
    // A new x each time, so that the answer is told apart from earlier ones.
    int x = ++barriercount % 20000 + 1;
    XWindowChanges wc{};
    wc.x = x;
    XConfigureWindow(dpy, barrierwin, CWX, &wc);
    XFlush(dpy);
    return next(
               [this, x](const XEvent &e) {
                   return e.type == ConfigureNotify && e.xconfigure.window == barrierwin &&
                          e.xconfigure.x == x;
               },
               until, true)
        .has_value();
}

void Connection::record(const XEvent &e)
{
    // Xlib keeps its own copy of the keymap and renews it only on this call; without it keydown()
    // could look up key codes in an old map. The call wants a modifiable event, hence the copy.
    if (e.type == MappingNotify) {
        XMappingEvent m = e.xmapping;
        XRefreshKeyboardMapping(&m);
    }
    events.push_back(e);
}

// The core of all waiting. Each event read goes into the log whether it matches or not, so a later
// waitfor() or received() still finds it, and a match is not removed. With onlynew the log is not
// searched, but an event that arrived earlier and has not been read yet still counts as new.
std::optional<XEvent> Connection::next(const std::function<bool(const XEvent &)> &match,
                                       Deadline until, bool onlynew)
{
    if (!onlynew)
        for (const XEvent &e : events)
            if (match(e)) return e;
    for (;;) {
        // Comes before poll() because an earlier round trip may already have moved events from the
        // socket into Xlib's queue, where poll() cannot see them. It also means that a deadline in
        // the past still gets one look at what is waiting.
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            record(e);
            if (match(e)) return e;
        }
        if (lost) return std::nullopt;
        int wait = millisleft(until);
        if (wait == 0) return std::nullopt;
        // The pidfd in stopfd turns readable when the process ends. With stopfd at -1 only the
        // first entry is passed to poll().
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {stopfd, POLLIN, 0}};
        // A timeout or an interrupted poll() needs no case of its own: the loop goes round and
        // works out the remaining time again.
        int ready = poll(fds, stopfd >= 0 ? 2 : 1, wait);
        if (stopfd >= 0 && ready > 0 && (fds[1].revents & POLLIN)) {
            // One last look: what was sent before the end still counts.
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                record(e);
                if (match(e)) return e;
            }
            return std::nullopt;
        }
    }
}

std::optional<XEvent> Connection::waitfor(const std::function<bool(const XEvent &)> &match,
                                          Deadline until)
{
    return next(match, until, false);
}

std::optional<XEvent> Connection::waitnew(const std::function<bool(const XEvent &)> &match,
                                          Deadline until)
{
    return next(match, until, true);
}

// Searches the log only and reads nothing from the server. Wait or call barrier() first, or events
// still on their way will be missing.
std::vector<XEvent> Connection::received(const std::function<bool(const XEvent &)> &match) const
{
    std::vector<XEvent> found;
    for (const XEvent &e : events)
        if (match(e)) found.push_back(e);
    return found;
}

// Empties Xlib's queue as well as the log, so a following waitnew() cannot match what had already
// arrived. Events still in transit are not covered; a barrier() beforehand brings those in.
void Connection::clearevents()
{
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    events.clear();
}

// Counts only events sent by another client with XSendEvent, the kind a manager uses to tell a
// window its geometry. The server's own notifications have send_event unset and are left out.
std::vector<XConfigureEvent> Connection::configurenotifies(Window w) const
{
    std::vector<XConfigureEvent> found;
    for (const XEvent &e : events)
        if (e.type == ConfigureNotify && e.xconfigure.send_event && e.xconfigure.window == w)
            found.push_back(e.xconfigure);
    return found;
}

// Like received(), this sees only events already logged. The protocol's atom travels in the first
// data item of a WM_PROTOCOLS message.
int Connection::protocolmessages(Window w, const std::string &protocol)
{
    Atom protocols = atom("WM_PROTOCOLS"), wanted = atom(protocol);
    int n = 0;
    for (const XEvent &e : events)
        if (e.type == ClientMessage && e.xclient.window == w &&
            e.xclient.message_type == protocols && e.xclient.format == 32 &&
            static_cast<Atom>(e.xclient.data.l[0]) == wanted)
            ++n;
    return n;
}

// The message is about w but is sent to the root with the substructure masks, the way clients
// address a window manager; w itself does not receive it.
void Connection::sendmessage(Window w, const std::string &type, std::array<long, 5> data)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[static_cast<std::size_t>(i)];
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    flush();
}

// Imitates the event of a changed root while reporting the size the root really has, so a receiver
// sees a notification without a change.
void Connection::sendrootconfigure()
{
    Size s = rootsize();
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = root;
    e.xconfigure.window = root;
    e.xconfigure.width = s.w;
    e.xconfigure.height = s.h;
    e.xconfigure.above = None;
    XSendEvent(dpy, root, False, StructureNotifyMask, &e);
    flush();
}

// XTest input passes through the server like that of a real device, so key grabs react to it. The
// keysym only selects the key: one that sits on a shifted level also needs Shift in the modifiers.
// The last argument is a delay in milliseconds, and CurrentTime is 0, so there is none.
void Connection::keydown(KeySym sym)
{
    KeyCode code = XKeysymToKeycode(dpy, sym);
    EXPECT_NE(code, 0) << "no key for keysym " << XKeysymToString(sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    flush();
}

void Connection::keyup(KeySym sym)
{
    KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    flush();
}

// Turns each mask bit into the key that normally sets it: ShiftMask | Mod4Mask is 1 + 64 = 65 and
// works Shift_L, then Super_L. Bits outside the table, such as LockMask, are ignored.
void Connection::modifiers(unsigned int mask, bool down)
{
    static constexpr std::pair<unsigned int, KeySym> keys[] = {
        {ShiftMask, XK_Shift_L}, {ControlMask, XK_Control_L},     {Mod1Mask, XK_Alt_L},
        {Mod4Mask, XK_Super_L},  {Mod5Mask, XK_ISO_Level3_Shift},
    };
    for (auto [bit, sym] : keys)
        if (mask & bit) {
            if (down)
                keydown(sym);
            else
                keyup(sym);
        }
}

// The modifiers go down before the key and up after it, because the server stamps the key event
// with the modifier state at that moment.
void Connection::key(KeySym sym, unsigned int mods)
{
    modifiers(mods, true);
    keydown(sym);
    keyup(sym);
    modifiers(mods, false);
}

// Both ways take root coordinates. The -1 tells XTest to stay on the screen the pointer is on.
void Connection::pointer(int x, int y)
{
    if (warps)
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
    else
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    flush();
}

void Connection::buttondown(unsigned int button)
{
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    flush();
}

void Connection::buttonup(unsigned int button)
{
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    flush();
}

void Connection::click(int x, int y, unsigned int button, unsigned int mods)
{
    pointer(x, y);
    modifiers(mods, true);
    buttondown(button);
    buttonup(button);
    modifiers(mods, false);
}

// Reduces the pointer's state mask to Caps Lock and Mod2, where Num Lock usually sits; buttons and
// held modifiers are dropped.
unsigned int Connection::lockstate()
{
    Window r, c;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(dpy, root, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return mask & (LockMask | Mod2Mask);
}

// Outside the picture, or without one, the result is 0, which is also the value of black. The mask
// drops whatever the server leaves in the bits above the 24 of colour.
unsigned long Screenshot::pixel(int x, int y) const
{
    if (!image || x < 0 || y < 0 || x >= width || y >= height) return 0;
    return XGetPixel(image.get(), x, y) & 0xffffff;
}

Screenshot Connection::screenshot()
{
    Size s = rootsize();
    Screenshot shot;
    XImage *img = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h),
                            AllPlanes, ZPixmap);
    if (!img) return shot;
    // The image needs Xlib's own destructor, and XDestroyImage is a macro, so it has to be wrapped
    // in a function.
    shot.image.reset(img, [](XImage *i) { XDestroyImage(i); });
    shot.width = s.w;
    shot.height = s.h;
    return shot;
}

// Opened on the test's display because the pixel size of a font given in points depends on that
// display's resolution. An ascent of 12 and a descent of 4 give 12 + 4 + 2 = 18. Without the font
// the result is -1.
int barheight(Connection &c)
{
    // The manager's font (config.cpp); its height is ascent + descent.
    XftFont *font = XftFontOpenName(c.dpy, c.screen, "monospace:size=10");
    if (!font) return -1;
    int h = font->ascent + font->descent + 2;
    XftFontClose(c.dpy, font);
    return h;
}

// ---------------------------------------------------------------------------
// Fixtures

static std::string testname()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    // The name becomes part of a folder name, and names of parameterised tests contain slashes,
    // which would otherwise point into folders that do not exist.
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-') ch = '_';
    return name;
}

// Writes beside the target and renames, which stays within one file system as rename() requires.
// The mode is set before the rename, so a script never appears under its final name without its
// execute bit.
static void writefile(const std::string &path, const std::string &content, mode_t mode = 0644)
{
    std::string tmp = path + ".new";
    {
        // The inner block closes the stream, and so flushes it, before the file is renamed.
        std::ofstream out(tmp, std::ios::trunc);
        out << content;
    }
    chmod(tmp.c_str(), mode);
    // A reader never sees half a file.
    std::rename(tmp.c_str(), path.c_str());
}

void WmTest::SetUp()
{
    // Makes processes orphaned by the manager children of this one, which is how orphans() can
    // find them at the end.
    becomesubreaper();
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zq-" + testname() + "-XXXXXX";
    // mkdtemp() replaces the X characters in place, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr) << "cannot make a directory for the test";
    dir = buf.data();
    bindir = dir + "/bin";
    mkdir(bindir.c_str(), 0755);
    // Everything the compiled-in tables start, so that nothing real runs.
    for (const char *name : {"tikker", "pikra_run", "tirn", "termite"}) fakeprogram(name);

    ASSERT_TRUE(startserver(server, dir)) << "the X server did not start; logs in " << dir;
    ASSERT_TRUE(x.connect(server.display)) << "cannot connect to " << server.display;
    if (startsmanager()) {
        ASSERT_TRUE(startmanager());
    }
    setupdone = true;
}

// Judges first and stops things afterwards, since a manager that was stopped here could no longer
// be told from one that died. An end the test waited for with waitmanagerexit() sets managerended
// and is not a failure.
void WmTest::TearDown()
{
    if (setupdone && manager.pid > 0 && !managerended) {
        // Alive after the barrier: a dead manager's server passes it straight on.
        bool answered = x.barrier();
        if (!alive(manager)) {
            forgetmanager();
            ADD_FAILURE() << "the manager ended during the test: " << describe(manager)
                          << "\nits standard error:\n"
                          << managerstderr();
        } else if (!answered) {
            ADD_FAILURE() << "the manager did not answer the barrier";
        }
    }
    std::string report;
    // Read before stopprocess(), so what the manager writes while being stopped here is not
    // judged.
    if (!stderrclean(managerstderr(), report))
        ADD_FAILURE() << "unexpected output on the manager's standard error:\n" << report;
    endtwins();

    for (Process &p : programs) stopprocess(p);
    forgetmanager();
    stopprocess(manager);
    // What the manager started (autostart, bindings) is ours now; a few rounds,
    // since ending one may orphan its own children.
    for (int round = 0; round < 5; ++round) {
        std::vector<pid_t> left = orphans();
        if (left.empty()) break;
        for (pid_t pid : left) {
            // A process whose group id equals its own pid leads a group, so the whole group is
            // killed with it, including children it put there.
            if (getpgid(pid) == pid) kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            // Reaps the process so that it is gone from the list of children in the next round.
            waitpid(pid, nullptr, 0);
        }
    }
    connections.clear();
    x.close();
    stopxserver(server);
    // Still empty if the folder could not be made, in which case there is nothing to keep or
    // remove.
    if (dir.empty()) return;
    if (HasFailure()) {
        printf("test files kept in %s\n", dir.c_str());
    } else {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

std::vector<std::string> WmTest::environment(const std::string &display) const
{
    const char *path = std::getenv("PATH");
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env{
        "DISPLAY=" + display,
        "PATH=" + bindir + ":" + (path ? path : "/usr/bin:/bin"),
        "ZQ_TEST_DIR=" + dir,
        "LC_ALL=C.UTF-8",
        // A preloaded library comes before the sanitizer runtime in the list;
        // full stacks let the suppressions recognise leaks of the libraries.
        std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
            "verify_asan_link_order=0:fast_unwind_on_malloc=0",
        std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + ZQ_LSAN_SUPPRESSIONS,
        "UBSAN_OPTIONS=print_stacktrace=1",
    };
    for (const std::string &e : managerenv()) env.push_back(e);
    return env;
}

// Can be called again after waitmanagerexit(). Clearing managerended makes tear-down watch the new
// process, and the extra connections get its pidfd in place of the old one; launch() does that for
// x.
bool WmTest::startmanager(const std::vector<std::string> &args)
{
    managerended = false;
    bool started = launch(x, manager, managerprogram(), server.display, dir, args);
    for (auto &c : connections) c->stopfd = manager.pidfd;
    return started;
}

// Serves the fixture's own manager and the twins alike. True means that the manager has published
// its check window and answered a barrier.
bool WmTest::launch(Connection &c, Process &p, const std::string &program,
                    const std::string &display, const std::string &logdir,
                    const std::vector<std::string> &args)
{
    Atom check = c.atom("_NET_SUPPORTING_WM_CHECK");
    c.selectinput(c.root, c.attributes(c.root).your_event_mask | PropertyChangeMask);
    // The selection must have reached the server before the process starts, or a quick manager
    // could publish its window unnoticed.
    c.sync();

    ProcessOptions o;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = environment(display);
    o.preload = managerpreload();
    o.stdoutpath = logdir + "/manager.out";
    o.stderrpath = logdir + "/manager.err";
    p = startprocess(o);
    if (p.pid <= 0) {
        ADD_FAILURE() << "cannot start " << program;
        return false;
    }
    // Set before the wait below, so a manager that dies while starting ends the wait at once
    // instead of using up the deadline.
    c.stopfd = p.pidfd;

    // The check window is published after the manager holds the role; the
    // barrier then returns once it runs its event loop.
    auto published = c.waitnew([&](const XEvent &e) {
        // PropertyNewValue rules out the deletion of an old value, which is a PropertyNotify as
        // well.
        return e.type == PropertyNotify && e.xproperty.window == c.root &&
               e.xproperty.atom == check && e.xproperty.state == PropertyNewValue;
    });
    if (!published || !c.barrier()) {
        ADD_FAILURE() << "the manager did not start (" << describe(p) << "); its standard error:\n"
                      << slurp(logdir + "/manager.err");
        return false;
    }
    return true;
}

// Starts a second server with the same screen layout and a second manager on it, both logging to a
// folder of their own. An empty program means the fixture's usual one. After a failure the entry
// stays in twins, so endtwins() still cleans up whatever had started.
WmTest::Twin *WmTest::starttwin(const std::string &program)
{
    Twin &t = twins.emplace_back();
    // The entry has already been added, so the first twin gets twin-1.
    t.dir = dir + "/twin-" + std::to_string(twins.size());
    mkdir(t.dir.c_str(), 0755);
    if (!startserver(t.server, t.dir)) {
        ADD_FAILURE() << "the twin's X server did not start; logs in " << t.dir;
        return nullptr;
    }
    if (!t.x.connect(t.server.display)) {
        ADD_FAILURE() << "cannot connect to " << t.server.display;
        return nullptr;
    }
    if (!launch(t.x, t.manager, program.empty() ? managerprogram() : program, t.server.display,
                t.dir, {}))
        return nullptr;
    return &t;
}

// The checks of tear-down, for each twin's manager; then its display goes.
void WmTest::endtwins()
{
    for (Twin &t : twins) {
        std::string err = slurp(t.dir + "/manager.err"), report;
        if (t.manager.pid > 0) {
            bool answered = t.x.barrier();
            // Cleared before anything reaps the process, because reaping closes the pidfd and its
            // number could then be reused.
            t.x.stopfd = -1;
            if (!alive(t.manager))
                ADD_FAILURE() << "the twin's manager ended during the test: "
                              << (waitexit(t.manager, Clock::now()), describe(t.manager))
                              << "\nits standard error:\n"
                              << err;
            else if (!answered)
                ADD_FAILURE() << "the twin's manager did not answer the barrier";
        }
        if (!stderrclean(err, report))
            ADD_FAILURE() << "unexpected output on the twin manager's standard error:\n" << report;
        stopprocess(t.manager);
        t.x.close();
        stopxserver(t.server);
    }
    twins.clear();
}

// Runs the manager's program to its end, next to the fixture's own manager and on the same
// display, without touching that manager's state. One that outlasts the deadline is a test failure
// and is stopped, and its status keeps the default value.
Finished WmTest::runmanager(const std::vector<std::string> &args)
{
    // Numbers the logs (run-1.err, run-2.err), so that a second run in the same test does not
    // overwrite the first.
    static int count = 0;
    std::string err = dir + "/run-" + std::to_string(++count) + ".err";
    ProcessOptions o;
    o.argv = {managerprogram()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = environment(server.display);
    o.preload = managerpreload();
    o.stderrpath = err;
    Process p = startprocess(o);
    Finished run;
    if (!waitexit(p, deadline())) {
        ADD_FAILURE() << managerprogram() << " did not end";
        stopprocess(p);
    } else {
        run.status = exitstatus(p);
    }
    run.err = slurp(err);
    return run;
}

// The way for a test to say that the manager is meant to end. Returns -1 while it still runs at
// the deadline, and then changes nothing.
int WmTest::waitmanagerexit(Deadline until)
{
    if (!waitexit(manager, until)) return -1;
    managerended = true;
    forgetmanager();
    return exitstatus(manager);
}

void WmTest::forgetmanager()
{
    // Reaping closes the pidfd; no wait may poll that number afterwards.
    x.stopfd = -1;
    for (auto &c : connections) c->stopfd = -1;
    // Reaps only a manager that is already dead; the deadline of now means no waiting. A live one
    // is left for stopprocess().
    if (manager.pid > 0 && !alive(manager)) waitexit(manager, Clock::now());
}

std::string WmTest::managerstderr() const
{
    return slurp(dir + "/manager.err");
}

// Waits until `done`, looking again whenever the file or folder changes.
static bool waitwatching(const std::string &path, uint32_t mask, const std::function<bool()> &done,
                         Deadline until)
{
    // The watch is in place before done() is first asked. A change right after that check is then
    // queued and wakes poll(); the reverse order could miss it.
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0) inotify_add_watch(fd, path.c_str(), mask);
    bool found;
    while (!(found = done())) {
        int wait = millisleft(until);
        // After a timeout in poll() the loop condition asks done() once more before this ends the
        // wait. Without inotify there is just the one check.
        if (wait == 0 || fd < 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) > 0) {
            char buf[4096];
            // Queued events have to be drained, or poll() would return at once every time. The
            // descriptor does not block, so the read fails when the queue is empty and the loop
            // ends.
            while (read(fd, buf, sizeof buf) > 0) {
            }
        }
    }
    if (fd >= 0) ::close(fd);
    return found;
}

// Searches the whole file each time, so text written before the call counts and the result is then
// immediate.
bool WmTest::waitstderr(const std::string &text, Deadline until)
{
    return waitwatching(
        dir + "/manager.err", IN_MODIFY,
        [&] { return managerstderr().find(text) != std::string::npos; }, until);
}

// Excuses each line containing the substring, for the twins' managers as well. An empty substring
// would excuse every line.
void WmTest::allowstderr(const std::string &substring)
{
    allowed.push_back(substring);
}

bool WmTest::stderrclean(const std::string &err, std::string &report) const
{
    std::istringstream lines(err);
    bool clean = true;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "warning: no locale support") continue;
        bool ok = std::any_of(allowed.begin(), allowed.end(), [&](const std::string &a) {
            return line.find(a) != std::string::npos;
        });
        if (!ok) clean = false;
    }
    // One unexpected line puts the full text in the report, excused lines included, to keep its
    // context. For clean output the report is left as it was.
    if (!clean) report = err;
    return clean;
}

// Each start appends one line with the process id and the arguments: process 123 started with "-a
// b" leaves "123 -a b". This happens before the body runs, so a body that never ends is recorded
// too.
void WmTest::fakeprogram(const std::string &name, const std::string &body)
{
    writefile(bindir + "/" + name,
              "#!/bin/sh\necho \"$$ $*\" >> '" + ranfile(name) + "'\n" + body + "\n", 0755);
}

std::string WmTest::ranfile(const std::string &name) const
{
    return dir + "/" + name + ".ran";
}

std::vector<std::string> WmTest::runs(const std::string &name) const
{
    std::vector<std::string> lines;
    std::istringstream in(slurp(ranfile(name)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool WmTest::waitran(const std::string &name, Deadline until)
{
    // Watches the folder and not the record itself, which does not exist until the program first
    // runs and so could not be watched.
    return waitwatching(
        dir, IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY, [&] { return !runs(name).empty(); }, until);
}

Connection &WmTest::connect()
{
    // Held by pointer, so the Connection keeps its address when the vector grows; the error
    // handler's map refers to it by that address.
    connections.push_back(std::make_unique<Connection>());
    Connection &c = *connections.back();
    EXPECT_TRUE(c.connect(server.display)) << "cannot connect to " << server.display;
    // Waits on the new connection then end with the manager, like those on x. After an expected
    // end there is no pidfd left to watch.
    if (!managerended) c.stopfd = x.stopfd;
    return c;
}

Process &WmTest::run(const std::vector<std::string> &argv)
{
    ProcessOptions o;
    o.argv = argv;
    o.env = {"DISPLAY=" + server.display, "LC_ALL=C.UTF-8"};
    std::string log = dir + "/" + (argv.empty() ? "program" : argv[0]) + "-" +
                      std::to_string(programs.size() + 1) + ".log";
    // Starts behind the folder and its slash, so only the program's part changes: "/usr/bin/foo"
    // as the first program logs to "_usr_bin_foo-1.log".
    for (std::size_t i = dir.size() + 1; i < log.size(); ++i)
        if (log[i] == '/') log[i] = '_';
    o.stdoutpath = log;
    o.stderrpath = log;
    programs.push_back(startprocess(o));
    return programs.back();
}

// Whatever child is not a known server, manager or test program counts as left over. The twins'
// processes are not among the known ones, so endtwins() has to come first, as it does in
// TearDown().
std::vector<pid_t> WmTest::orphans()
{
    std::vector<pid_t> ours{server.host.pid, server.nested.pid, manager.pid};
    for (const Process &p : programs) ours.push_back(p.pid);
    std::vector<pid_t> found;
    for (pid_t pid : children())
        if (std::find(ours.begin(), ours.end(), pid) == ours.end()) found.push_back(pid);
    return found;
}

bool SingleScreen::startserver(XServer &s, const std::string &logdir)
{
    return startxvfb(s, {"-screen", "0", "1024x768x24"}, logdir);
}

// The +xinerama option joins both screens into one root, so a single Connection reaches both.
bool SideBySide::startserver(XServer &s, const std::string &logdir)
{
    return startxephyr(s, {"+xinerama", "-screen", "800x600", "-screen", "640x480"}, logdir);
}

bool Mirrored::startserver(XServer &s, const std::string &logdir)
{
    // -origin places the next screen: both show the area at 0,0.
    return startxephyr(
        s, {"+xinerama", "-screen", "800x600", "-origin", "0,0", "-screen", "800x600"}, logdir);
}

bool ResizableRoot::startserver(XServer &s, const std::string &logdir)
{
    // Without RANDR there is no Xinerama either: RandR's Xinerama would still
    // report the old size right after the root has grown.
    return startxephyr(s, {"-resizeable", "-extension", "RANDR", "-screen", "800x600"}, logdir);
}

// Resizes the nested server's window from outside and waits until the test's own connection sees
// the root at exactly that size. Asking for the size it already has causes no event, so the result
// is false after the deadline.
bool ResizableRoot::resizeroot(int w, int h)
{
    // Xephyr follows the size of its window on the host server.
    Display *host = XOpenDisplay(server.hostdisplay.c_str());
    if (!host) return false;
    Window xephyr = None;
    for (Window win : rootchildren(host, DefaultRootWindow(host))) {
        XClassHint ch{};
        if (XGetClassHint(host, win, &ch)) {
            if (ch.res_class && std::strcmp(ch.res_class, "Xephyr") == 0) xephyr = win;
            if (ch.res_name) XFree(ch.res_name);
            if (ch.res_class) XFree(ch.res_class);
        }
    }
    if (xephyr == None) {
        XCloseDisplay(host);
        return false;
    }
    x.selectinput(x.root, x.attributes(x.root).your_event_mask | StructureNotifyMask);
    // Two connections are involved, and the server side gives no order between them. The selection
    // must be complete before the host is asked to resize, or the event could be missed.
    x.sync();
    XResizeWindow(host, xephyr, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(host, False);
    XCloseDisplay(host);
    auto resized = x.waitnew([&](const XEvent &e) {
        return e.type == ConfigureNotify && e.xconfigure.window == x.root &&
               e.xconfigure.width == w && e.xconfigure.height == h;
    });
    return resized && x.barrier();
}

bool FakeScreens::startserver(XServer &s, const std::string &logdir)
{
    // A twin's manager reads the list of the fixture's own.
    if (screensfile.empty()) {
        // The list is written before the server and so before the manager starts, and dir is
        // already set when SetUp() gets here. A later call, for a twin, finds the name set and
        // keeps the current list.
        screensfile = dir + "/screens";
        writescreens(initialscreens());
    }
    return startxvfb(s, {"-screen", "0", "1024x768x24"}, logdir);
}

std::vector<std::string> FakeScreens::managerenv() const
{
    return {"ZQ_FAKE_SCREENS=" + screensfile};
}

std::vector<std::string> FakeScreens::managerpreload() const
{
    return {ZQ_FAKEXINERAMA};
}

// One line per screen in the order x, y, width, height, unlike the printed form of a Rect: 640x480
// at 800,0 becomes "800 0 640 480".
void FakeScreens::writescreens(const std::vector<Rect> &screens)
{
    std::string content;
    for (const Rect &r : screens)
        content += std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.w) +
                   " " + std::to_string(r.h) + "\n";
    writefile(screensfile, content);
}

// The file is replaced before the property is set, because the property is the signal to look at
// it. Only the fixture's own display gets the signal, although twins read the same file.
bool FakeScreens::setscreens(const std::vector<Rect> &screens)
{
    writescreens(screens);
    // The preloaded layer turns this into the root ConfigureNotify of a real change.
    long changed = 1;
    // Setting a property to the value it already has still produces a PropertyNotify, so the
    // constant 1 works for repeated calls.
    x.setprop(x.root, "_ZQ_FAKE_SCREENS", "CARDINAL", 32, &changed, 1);
    return x.barrier();
}

} // namespace zq
