// Between batches: what the operations left in flight is settled, then the
// manager's state is read back through the protocol and held against the
// invariants. Nothing the manager is meant to do may count as a finding:
// every check below says which behaviour it leaves alone.

#include "engine.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace zq::fuzz
{

std::vector<Rect> Engine::monitors()
{
    std::vector<Rect> found;
    if (XineramaIsActive(x.dpy)) {
        int n = 0;
        if (XineramaScreenInfo *info = XineramaQueryScreens(x.dpy, &n)) {
            for (int i = 0; i < n; ++i) {
                Rect r{info[i].x_org, info[i].y_org, info[i].width, info[i].height};
                if (std::find(found.begin(), found.end(), r) == found.end()) found.push_back(r);
            }
            XFree(info);
        }
    }
    if (found.empty()) found.push_back({0, 0, root.w, root.h});
    std::sort(found.begin(), found.end(), [](const Rect &l, const Rect &r) { return l.x < r.x; });
    return found;
}

Window Engine::parentof(Window w)
{
    Window r, p = None, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x.dpy, w, &r, &p, &kids, &n)) return None;
    if (kids) XFree(kids);
    return p;
}

void Engine::findmanagerwindows()
{
    bars.clear();
    for (Window w : rootchildren(x.dpy, x.root)) {
        if (find(w)) continue;
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(x.dpy, w, &wa) || !wa.override_redirect) continue;
        auto cls = x.wmclass(w);
        if (cls && cls->first == "zolt-quov" && cls->second == "zolt-quov") bars.push_back(w);
    }
    std::sort(bars.begin(), bars.end(),
              [this](Window l, Window r) { return x.geometry(l).x < x.geometry(r).x; });
    checkwin = x.window(x.root, "_NET_SUPPORTING_WM_CHECK").value_or(None);
}

// Everything about a window that helps to read a finding.
std::string Engine::windowfacts(Window w)
{
    std::ostringstream s;
    s << name(w);
    if (const Win *m = find(w))
        s << " (c" << m->slot << "'s, made " << (m->inputonly ? "input-only" : "input-output")
          << (m->overrideredirect ? " override-redirect" : "") << " in " << name(m->parent) << ")";
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(x.dpy, w, &wa)) return s.str() + ": no such window";
    static const char *const states[] = {"unmapped", "unviewable", "viewable"};
    s << ": " << (wa.c_class == InputOnly ? "input-only" : "input-output")
      << (wa.override_redirect ? ", override-redirect" : "") << ", "
      << states[std::clamp(wa.map_state, 0, 2)] << ", parent " << name(parentof(w));
    Geometry g = x.geometry(w);
    s << ", outer corner " << g.x << "," << g.y << ", " << g.w << "x" << g.h << " border "
      << g.border;
    if (auto cls = x.wmclass(w)) s << ", WM_CLASS " << cls->first << "/" << cls->second;
    s << ", WM_STATE " << x.wmstate(w);
    XSizeHints h{};
    long supplied;
    if (XGetWMNormalHints(x.dpy, w, &h, &supplied)) {
        s << ", size hints " << hex(h.flags);
        if (h.flags & PMinSize) s << " min " << h.min_width << "x" << h.min_height;
        if (h.flags & PMaxSize) s << " max " << h.max_width << "x" << h.max_height;
        if (h.flags & PBaseSize) s << " base " << h.base_width << "x" << h.base_height;
        if (h.flags & PResizeInc) s << " inc " << h.width_inc << "x" << h.height_inc;
        if (h.flags & PAspect)
            s << " aspect " << h.min_aspect.x << "/" << h.min_aspect.y << ".." << h.max_aspect.x
              << "/" << h.max_aspect.y;
    }
    Window owner = None;
    if (XGetTransientForHint(x.dpy, w, &owner)) s << ", transient for " << name(owner);
    std::vector<std::string> state = x.atomnames(w, "_NET_WM_STATE");
    std::vector<std::string> type = x.atomnames(w, "_NET_WM_WINDOW_TYPE");
    if (!state.empty()) s << ", _NET_WM_STATE " << state.front();
    if (!type.empty()) s << ", _NET_WM_WINDOW_TYPE " << type.front();
    return s.str();
}

bool Engine::settle()
{
    releaseeverything();
    if (!inputdone() || !answered()) return false;
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
        if (!slot(i).lost) XSync(slot(i).dpy, False);
        if (slot(i).lost) replaceslot(i, "lost its connection (the kill binding)");
    }
    if (finding || !checkpointer()) return false;
    if (clientlisttouched && !rebuildclientlist()) return false;
    clientlisttouched = false;
    for (Connection *c : slots) {
        c->clearevents();
        c->errors.clear();
    }
    x.clearevents();
    x.errors.clear();
    findmanagerwindows();
    if (!checkclientlist() || !checkfocus() || !checkbars()) return false;
    if (!view(XK_0) || !checkshown()) return false;
    int empty = emptytag();
    if (finding) return false;
    if (empty >= 0 && empty != 7)
        log.push_back("   tag 8 has a client (a click on a bar's tag cells): tag " +
                      std::to_string(empty + 1) + " is viewed empty");
    if (empty >= 0 && (!view(static_cast<unsigned>(XK_1 + empty)) || !checkhidden(empty)))
        return false;
    return view(XK_2) && view(XK_1);
}

// Grabs end, held keys and buttons come up: what a batch may leave in
// flight and no user would leave so.
void Engine::releaseeverything()
{
    for (Connection *c : slots) {
        if (c->lost) continue;
        XUngrabServer(c->dpy);
        XUngrabPointer(c->dpy, CurrentTime);
        XUngrabKeyboard(c->dpy, CurrentTime);
        XSync(c->dpy, False);
    }
    for (unsigned int b = 1; b <= 5; ++b) XTestFakeButtonEvent(x.dpy, b, False, CurrentTime);
    int lo, hi;
    XDisplayKeycodes(x.dpy, &lo, &hi);
    // The server drops the release of a key that is not down.
    for (int k = lo; k <= hi; ++k)
        XTestFakeKeyEvent(x.dpy, static_cast<unsigned>(k), False, CurrentTime);
    XSync(x.dpy, False);
    buttonheld = 0;
    mod4held = false;
}

// Input from XTest is queued apart from requests, and a frozen keyboard
// holds it back longer: a key of the test's own, pressed and released now,
// arrives once everything typed and clicked before has been delivered.
bool Engine::inputdone()
{
    XTestFakeKeyEvent(x.dpy, static_cast<unsigned>(inputkey), True, CurrentTime);
    XTestFakeKeyEvent(x.dpy, static_cast<unsigned>(inputkey), False, CurrentTime);
    XFlush(x.dpy);
    auto up = x.waitnew([this](const XEvent &e) {
        return e.type == KeyRelease && static_cast<int>(e.xkey.keycode) == inputkey;
    });
    return up || answered();
}

bool Engine::answered()
{
    bool ok = true;
    for (Connection *c : slots)
        if (!c->lost && !patient(*c) && !c->lost) ok = false;
    // The second barrier: what the manager's own requests caused meanwhile
    // (the DestroyNotify of a client it killed) is queued behind the first.
    ok = ok && patient(x) && x.barrier();
    // A server that crashes may still be writing its last words.
    if (!host.serveralive() || host.serverlog().find("Fatal server error") != std::string::npos)
        return fail("the X server crashed", host.serverlog());
    std::string err = host.managerstderr();
    std::string fatal = fatalerror(err);
    // A manager that printed a fatal X error is on its way out.
    if (!host.manageralive() || !fatal.empty()) {
        if (fatal.empty()) host.managerexit();
        std::string state = host.managerstate();
        std::string why = !fatal.empty()                               ? fatal
                          : err.find("Sanitizer") != std::string::npos ? "sanitizer report"
                                                                       : state;
        return fail("manager died [" + why + "]", state + "; its standard error:\n" + err);
    }
    if (!ok) return fail("manager does not answer", "no answer to the barrier");
    return checkstderr("after the batch");
}

// A manager can be slow and sound: redrawing a title of more characters
// that no font has than the drawing library remembers costs it about 125 ms
// a redraw, a known limit, and a batch may have it redraw hundreds of times.
// A barrier it answers late is noted; one it never answers is a finding.
bool Engine::patient(Connection &c)
{
    if (c.barrier()) return true;
    if (c.lost || !host.manageralive()) return false;
    Deadline start = Clock::now();
    bool late = c.barrier(deadline(patience() * 10));
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    log.push_back(late ? "   the manager answered late, " + std::to_string(waited.count()) +
                             " s past the usual wait"
                       : "   the manager did not answer within ten times the usual wait");
    return late;
}

// Two barriers: the second waits for what the manager's answer to an event
// queued behind the first asked of it in turn. Late answers are noted; none
// at all is a finding.
bool Engine::settled()
{
    if (patient(x) && patient(x)) return true;
    answered();
    return false;
}

// "fatal X error, request R error E" from the manager's fatal error line.
std::string Engine::fatalerror(const std::string &err)
{
    int request, error;
    std::string::size_type at = err.find("fatal error: request code=");
    if (at == std::string::npos ||
        sscanf(err.c_str() + at, "fatal error: request code=%d, error code=%d", &request, &error) !=
            2)
        return "";
    return "fatal X error, request " + std::to_string(request) + " error " + std::to_string(error);
}

bool Engine::checkstderr(const std::string &when)
{
    std::string err = host.managerstderr();
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "warning: no locale support") continue;
        std::string gist = line.substr(0, 48);
        if (line.find("Sanitizer") != std::string::npos) gist = "sanitizer report";
        return fail("standard error [" + gist + "]", when + ":\n" + err);
    }
    return true;
}

// No button is down now, so nobody may hold the pointer: a manager that
// does waits for a release that will not come.
bool Engine::checkpointer()
{
    auto grab = [this] {
        int r = XGrabPointer(x.dpy, x.root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                             None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(x.dpy, CurrentTime);
        x.sync();
        return r;
    };
    int r = grab();
    // A press that a grab froze comes out at the end of that grab, and the
    // manager has one more event to handle.
    if (r == GrabSuccess || (x.barrier() && (r = grab()) == GrabSuccess)) return true;
    // Only the client that holds the pointer may grab it again.
    for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
        Connection &c = slot(i);
        if (c.lost) continue;
        int mine = XGrabPointer(c.dpy, c.root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                None, None, CurrentTime);
        if (mine != GrabSuccess) continue;
        XUngrabPointer(c.dpy, CurrentTime);
        XSync(c.dpy, False);
        return fail("fuzzer: a connection kept its pointer grab",
                    "c" + std::to_string(i) + " still holds the pointer after its ungrab");
    }
    Window rr, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(x.dpy, x.root, &rr, &child, &rx, &ry, &wx, &wy, &mask);
    std::string why = r == AlreadyGrabbed ? "AlreadyGrabbed"
                      : r == GrabFrozen   ? "GrabFrozen"
                                          : std::to_string(r);
    // Inside a drag the manager serves map requests but leaves unmaps
    // queued: a window mapped and unmapped tells where it waits.
    Window probe = x.create({.rect = {0, 0, 30, 30}, .name = "probe"});
    bool mapped = x.map(probe);
    bool stuck = mapped && x.unmap(probe) && x.barrier() && [&] {
        std::vector<Window> list = x.clientlist();
        return std::find(list.begin(), list.end(), probe) != list.end();
    }();
    XDestroyWindow(x.dpy, probe);
    std::string where = stuck    ? "a drag waits for a release"
                        : mapped ? "the manager's main loop runs"
                                 : "the manager manages no new window";
    return fail("pointer grab held [" + where + "]",
                "with every button up a client's XGrabPointer fails with " + why + "; pointer at " +
                    std::to_string(rx) + "," + std::to_string(ry) + ", button state " + hex(mask) +
                    "; " + where);
}

// Another client rewrote the list during the batch; the manager writes it
// whole only when a client goes, so one comes and goes. It takes no input
// focus, so that the active window stays what it was.
bool Engine::rebuildclientlist()
{
    Window w = x.create(
        {.rect = {0, 0, 60, 40}, .name = "client list", .wmhints = WmHints{.input = false}});
    bool ok = x.map(w) && x.destroy(w);
    if (!ok && !host.manageralive()) return answered();
    if (!ok) return fail("a new window is not managed", "a window mapped at the end of the batch");
    return true;
}

bool Engine::checkclientlist()
{
    zq::Property p = x.prop(x.root, "_NET_CLIENT_LIST");
    if (p.exists && (p.type != XA_WINDOW || p.format != 32))
        return fail("client list: not a list of windows",
                    "type " + x.atomname(p.type) + " format " + std::to_string(p.format));
    std::vector<Window> list(p.items.begin(), p.items.end());
    std::set<Window> listed;
    for (Window w : list)
        if (!listed.insert(w).second) return fail("client list: a window twice", windowfacts(w));
    for (Window w : list) {
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(x.dpy, w, &wa))
            return fail("client list: a destroyed window", windowfacts(w));
        if (parentof(w) != x.root)
            return fail("client list: a window that is not top-level", windowfacts(w));
        if (wa.override_redirect)
            return fail("client list: an override-redirect window", windowfacts(w));
        if (wa.c_class == InputOnly)
            return fail("client list: an input-only window", windowfacts(w));
        if (wa.map_state != IsViewable)
            return fail("client list: an unmapped window", windowfacts(w));
    }
    // Every window that shows and is not override-redirect is the manager's
    // to manage; a withdrawal by a synthetic unmap leaves it so.
    for (Window w : rootchildren(x.dpy, x.root)) {
        XWindowAttributes wa{};
        if (listed.count(w) || w == checkwin ||
            std::find(bars.begin(), bars.end(), w) != bars.end() ||
            !XGetWindowAttributes(x.dpy, w, &wa))
            continue;
        if (wa.map_state == IsViewable && !wa.override_redirect && wa.c_class == InputOutput)
            return fail("window lost: mapped but not managed", windowfacts(w));
    }
    return true;
}

bool Engine::checkfocus()
{
    Window f = None;
    int revert;
    XGetInputFocus(x.dpy, &f, &revert);
    XWindowAttributes wa{};
    if (f != None && f != PointerRoot && !XGetWindowAttributes(x.dpy, f, &wa))
        return fail("focus: on a destroyed window", hex(static_cast<long>(f)));
    zq::Property p = x.prop(x.root, "_NET_ACTIVE_WINDOW");
    if (!p.exists) return true;
    if (p.type != XA_WINDOW || p.format != 32 || p.items.empty())
        return fail("active window: not a window",
                    "type " + x.atomname(p.type) + " format " + std::to_string(p.format));
    Window active = static_cast<Window>(p.items.front());
    std::string facts = windowfacts(active) + "; the input focus is on " + name(f);
    if (!XGetWindowAttributes(x.dpy, active, &wa))
        return fail("active window: a destroyed window", facts);
    std::vector<Window> list = x.clientlist();
    if (std::find(list.begin(), list.end(), active) == list.end())
        return fail("active window: not a managed window", facts);
    return true;
}

bool Engine::checkbars()
{
    std::ostringstream all;
    for (Window b : bars) {
        Geometry g = x.geometry(b);
        all << name(b) << " " << g << "\n";
    }
    if (bars.size() != screens.size())
        return fail("bars: not one per monitor", std::to_string(bars.size()) + " bars for " +
                                                     std::to_string(screens.size()) +
                                                     " monitors:\n" + all.str());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        Geometry g = x.geometry(bars[i]);
        const Rect &m = screens[i];
        // A bar the user hid waits above the screen.
        if (g.x != m.x || g.w != m.w || g.h != bh || (g.y != m.y && g.y != -bh))
            return fail("bars: a bar off its monitor",
                        "monitor " + std::to_string(i) + " is " + std::to_string(m.w) + "x" +
                            std::to_string(m.h) + "+" + std::to_string(m.x) + "+" +
                            std::to_string(m.y) + ":\n" + all.str());
    }
    return true;
}

// With several monitors, the keys act on the selected one. A click on a bar
// selects its monitor before anything else, and button 1 at its right end is
// bound to nothing; a bar the user hid comes on screen for the click. The
// key for the monitor before must be handled first: the restack it causes
// raises a floating client, which may reach over this bar (seed 2323).
void Engine::park(std::size_t monitor)
{
    x.barrier();
    Window b = bars[monitor];
    const Rect &m = screens[monitor];
    if (x.geometry(b).y < 0) XMoveWindow(x.dpy, b, m.x, m.y);
    XRaiseWindow(x.dpy, b);
    x.click(m.x + m.w - 1, m.y, Button1);
}

// Mod4 and a digit on every monitor; the bars that show must then show the
// view asked for, or the checks that follow would judge the wrong view (and
// a monitor left on tag 8 would give it to its next client).
bool Engine::view(unsigned int key)
{
    std::vector<bool> shown;
    for (Window b : bars) shown.push_back(x.geometry(b).y >= 0);
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // The key must find the monitor selected: the click that selects it
        // handled first (the second barrier waits for a click that a frozen
        // pointer let through only on the manager's answer to the first).
        if (screens.size() > 1) {
            park(i);
            if (!settled()) return false;
        }
        x.key(key, Mod4Mask);
        // A hidden bar goes back only after the key: the pointer's crossing
        // into the client it uncovers selects that client's monitor, which
        // may be another, and the key would then view the tag there.
        if (screens.size() > 1 && !shown[i]) XMoveWindow(x.dpy, bars[i], screens[i].x, -bh);
    }
    bool ok = x.barrier();
    unsigned int want = key == XK_0 ? 0x1ff : 1u << (key - XK_1);
    if (ok && want) {
        for (Window b : bars) XRaiseWindow(x.dpy, b);
        for (std::size_t i = 0; i < bars.size(); ++i)
            if (shown[i] && !paintable(bars[i])) {
                log.push_back("   bar" + std::to_string(i) +
                              " takes no paint: its pixels go unread");
                shown[i] = false;
            }
        // The second barrier: the repaint the raise asks for is the
        // manager's answer to an event, queued behind the first.
        if (!settled()) return false;
        Screenshot shot = x.screenshot();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            if (!shown[i]) continue;
            Geometry g = x.geometry(bars[i]);
            unsigned long c = 0;
            int t = unpainted(shot, g, c);
            // Xvfb can leave stale pixels on screen that no paint reaches,
            // the checker's own no more than the manager's: a bar read as
            // unpainted is read again after a fresh paint of the checker's,
            // whose exposure has the manager paint it anew.
            if (t >= 0 && !paintable(bars[i])) {
                log.push_back("   bar" + std::to_string(i) + " shows " + hex(static_cast<long>(c)) +
                              " and takes no paint: stale pixels, left unread");
                continue;
            }
            if (t >= 0) {
                if (!settled()) return false;
                shot = x.screenshot();
                t = unpainted(shot, g, c);
            }
            if (t >= 0)
                return fail("bars: a bar not painted",
                            "bar" + std::to_string(i) + " " + std::to_string(g.w) + " wide shows " +
                                hex(static_cast<long>(c)) + " in tag cell " +
                                std::to_string(t + 1) +
                                ", a colour of none of its schemes, read again after an "
                                "exposure; on top there: " +
                                ontop(g.x + font->tagcentre(t), g.y + bh - 1));
            unsigned int seen = font->viewedtags(shot, g);
            if (seen == want) continue;
            std::string all;
            for (std::size_t j = 0; j < bars.size(); ++j)
                all += (j ? ", bar" : "; bar") + std::to_string(j) + " " +
                       hex(font->viewedtags(shot, x.geometry(bars[j])));
            return fail("views: the view keys were not obeyed",
                        "Mod4+" + std::string(XKeysymToString(key)) + ": bar" + std::to_string(i) +
                            " shows tags " + hex(seen) + ", not " + hex(want) + all);
        }
    }
    if (!ok) return answered();
    return true;
}

// The first tag cell of a bar that shows a colour of none of its schemes,
// that colour in `seen`; -1 when every cell is painted.
int Engine::unpainted(const Screenshot &shot, const Geometry &bar, unsigned long &seen)
{
    for (int t = 0; t < 9; ++t) {
        seen = shot.pixel(bar.x + font->tagcentre(t), bar.y + bh - 1);
        if (seen != selbg && seen != selfg && seen != normbg && seen != normfg) return t;
    }
    return -1;
}

// The top-level window that shows at a point, to tell a bar left unpainted
// from one covered.
std::string Engine::ontop(int px, int py)
{
    std::vector<Window> kids = rootchildren(x.dpy, x.root);
    for (auto w = kids.rbegin(); w != kids.rend(); ++w) {
        XWindowAttributes wa{};
        if (!XGetWindowAttributes(x.dpy, *w, &wa) || wa.map_state != IsViewable ||
            wa.c_class == InputOnly)
            continue;
        Geometry g = x.geometry(*w);
        if (px >= g.x && py >= g.y && px < g.x + g.w + 2L * g.border &&
            py < g.y + g.h + 2L * g.border)
            return std::find(bars.begin(), bars.end(), *w) != bars.end() ? "the bar itself"
                                                                         : windowfacts(*w);
    }
    return "no window";
}

// The server's clipping can break around windows beyond its 16 bits, and
// stay broken after they go: then nothing the manager draws reaches a bar.
// The test paints the bar itself and reads it back; an exposure then has
// the manager paint it anew.
bool Engine::paintable(Window bar)
{
    constexpr unsigned long probe = 0x123456;
    Geometry g = x.geometry(bar);
    GC gc = XCreateGC(x.dpy, bar, 0, nullptr);
    XSetForeground(x.dpy, gc, probe);
    XFillRectangle(x.dpy, bar, gc, 0, 0, static_cast<unsigned>(g.w), static_cast<unsigned>(g.h));
    XFreeGC(x.dpy, gc);
    x.sync();
    // Every pixel of the tag cells: the clipping can break for part of a bar
    // only, even for its upper rows alone, where the marks are read.
    XImage *img = XGetImage(x.dpy, x.root, g.x, g.y, static_cast<unsigned>(font->tagedge(9)),
                            static_cast<unsigned>(bh), AllPlanes, ZPixmap);
    bool seen = img != nullptr;
    for (int row = 0; seen && row < bh; ++row)
        for (int col = 0; seen && col < font->tagedge(9); ++col)
            seen = (XGetPixel(img, col, row) & 0xffffff) == probe;
    if (img) XDestroyImage(img);
    XClearArea(x.dpy, bar, 0, 0, 0, 0, True);
    return seen;
}

bool Engine::onscreen(const Rect &r)
{
    for (const Rect &m : screens)
        if (r.x < m.x + m.w && r.x + r.w > m.x && r.y < m.y + m.h && r.y + r.h > m.y) return true;
    return false;
}

// The keep-on-screen test comes before the size hints: a window that asked
// for a place above or left of its monitor may be cut down by its maximum
// size (or its aspect or increments) to lie wholly beyond that edge.
bool Engine::kept(Window w, const Rect &r)
{
    XSizeHints h{};
    long supplied;
    if (!XGetWMNormalHints(x.dpy, w, &h, &supplied) ||
        !(h.flags & (PMaxSize | PAspect | PResizeInc)))
        return false;
    for (const Rect &m : screens)
        if (r.x < m.x + m.w && r.y < m.y + m.h && (r.x + r.w <= m.x || r.y + r.h <= m.y))
            return true;
    return false;
}

bool Engine::checkshown()
{
    for (Window w : x.clientlist()) {
        Geometry g = x.geometry(w);
        Rect outer{g.x, g.y, g.w + 2 * g.border, g.h + 2 * g.border};
        if (!onscreen(outer) && !kept(w, outer))
            return fail("shown window off screen", "with every tag viewed: " + windowfacts(w));
    }
    return true;
}

// The tag to view for the hidden check: one no bar marks as some client's,
// read with every tag viewed. No operation gives a client tag 8, so it is
// the first choice; but a click may land on a bar's tag cells after all (a
// frozen pointer lets it out later, where the pointer is by then; the
// server may hand a bar a press from below it, taken by its x alone) and
// view or give any tag, 8 too. A hidden bar is shown for the reading: it may
// have been shown when such a press came. One that takes no paint tells
// nothing, so no tag is viewed as empty then.
int Engine::emptytag()
{
    std::vector<std::size_t> hidden;
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (x.geometry(bars[i]).y < 0) hidden.push_back(i);
    for (std::size_t i : hidden)
        log.push_back("   bar" + std::to_string(i) + " hidden: shown for the reading");
    togglebars(hidden);
    int tag = reademptytag();
    togglebars(hidden);
    return tag;
}

// Mod4+b on each of these monitors, selected by a click on its bar.
void Engine::togglebars(const std::vector<std::size_t> &which)
{
    for (std::size_t i : which) {
        if (screens.size() > 1) park(i);
        x.key(XK_b, Mod4Mask);
    }
    if (!which.empty()) x.barrier();
}

int Engine::reademptytag()
{
    std::vector<Geometry> readable;
    for (Window b : bars) {
        Geometry g = x.geometry(b);
        XRaiseWindow(x.dpy, b);
        if (g.y >= 0 && paintable(b)) readable.push_back(g);
    }
    if (!settled()) return -1;
    Screenshot shot = x.screenshot();
    unsigned int marked = 0;
    for (const Geometry &g : readable) marked |= font->markedtags(shot, g);
    // A bar that cannot be read tells nothing of its monitor's clients, and
    // not even tag 8 is sure to be free: a click may have given it.
    if (readable.size() < bars.size()) {
        log.push_back("   a bar takes no paint: no tag is known empty");
        return -1;
    }
    for (int t : {7, 8, 6, 5, 4, 3, 2, 1, 0})
        if (!(marked & 1u << t)) return t;
    log.push_back("   every tag has a client: no empty tag to view");
    return -1;
}

bool Engine::checkhidden(int tag)
{
    for (Window w : x.clientlist()) {
        Geometry g = x.geometry(w);
        Rect outer{g.x, g.y, g.w + 2 * g.border, g.h + 2 * g.border};
        if (!onscreen(outer)) continue;
        // Were the tag marked now, a client would have it after all.
        std::string marks;
        bool marked = false;
        Screenshot shot = x.screenshot();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            Geometry b = x.geometry(bars[i]);
            if (b.y < 0) continue;
            unsigned long corner =
                shot.pixel(b.x + font->tagedge(tag) + font->inset, b.y + font->inset);
            marked = marked || corner != selbg;
            marks += "; bar" + std::to_string(i) + (corner == selbg ? " marks no" : " marks a") +
                     " client on it";
        }
        std::string viewed = "tag " + std::to_string(tag + 1);
        return fail(marked ? "hidden window on screen [a client has the tag viewed]"
                           : "hidden window on screen",
                    "with " + viewed + " viewed, which no bar marked: " + windowfacts(w) + marks);
    }
    return true;
}

} // namespace zq::fuzz
