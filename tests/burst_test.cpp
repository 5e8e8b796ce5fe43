// Bursts: the same seeded steps on two displays, each with its own manager.
// On one a barrier follows every step; on the other a whole batch of steps
// reaches the server in one write and one barrier follows the batch. After
// each batch both displays must show the same: what a client can read at a
// barrier may not depend on how much the manager found queued at once. What
// a new window's client reads at its own MapNotify must be what the steps
// had left by then.
//
// The same machinery compares the manager with its build that handles every
// event on its own: both get each batch in one write.

#include "bar_util.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace
{

enum class Kind { Plain, Fixed, RuleFloating, Dialog, Increments, RuleTag, NoInput };

const char *kindname(Kind k)
{
    switch (k) {
    case Kind::Plain: return "plain";
    case Kind::Fixed: return "fixed size";
    case Kind::RuleFloating: return "of the floating rule's class";
    case Kind::Dialog: return "dialog";
    case Kind::Increments: return "with resize increments";
    case Kind::RuleTag: return "of the tag 9 rule's class";
    case Kind::NoInput: return "taking no input";
    }
    return "?";
}

struct Binding {
    std::string name;
    unsigned int mods;
    KeySym sym;
};

const std::vector<Binding> commandkeys = {
    {"Mod4+j (focus next)", Mod4Mask, XK_j},
    {"Mod4+k (focus previous)", Mod4Mask, XK_k},
    {"Mod4+Return (zoom)", Mod4Mask, XK_Return},
    {"Mod4+h (mfact down)", Mod4Mask, XK_h},
    {"Mod4+l (mfact up)", Mod4Mask, XK_l},
    {"Mod4+i (one more master)", Mod4Mask, XK_i},
    {"Mod4+d (one master less)", Mod4Mask, XK_d},
    {"Mod4+Shift+a (togglefloating)", Mod4Mask | ShiftMask, XK_a},
    {"Mod4+0 (view all)", Mod4Mask, XK_0},
    {"Mod4+Tab (previous view)", Mod4Mask, XK_Tab},
};

// Tag n's rows; tag 9 is where the tag rule sends its windows.
Binding tagkey(const char *prefix, const char *command, unsigned int mods, int n)
{
    return {std::string(prefix) + std::to_string(n) + " (" + command + ")", mods,
            static_cast<KeySym>(XK_1 + n - 1)};
}

struct Step {
    enum Op { Open, Unmap, Destroy, Reparent, Retitle, Key, Click, Remap, Reborder } op;
    int window = -1; // the i-th window opened: the new one, or the one acted on
    Kind kind = Kind::Plain;
    int owner = -1; // the window a dialog is transient for
    Rect rect;
    std::string title;
    bool nettitle = false; // _NET_WM_NAME instead of WM_NAME
    Binding binding;
    unsigned int button = Button1;
};

std::string describe(const Step &s)
{
    std::string w = "w" + std::to_string(s.window);
    switch (s.op) {
    case Step::Open:
        return "open " + w + " " + kindname(s.kind) +
               (s.kind == Kind::Dialog ? " for w" + std::to_string(s.owner) : "");
    case Step::Unmap: return "unmap " + w;
    case Step::Destroy: return "destroy " + w;
    case Step::Reparent: return "reparent " + w + " away";
    case Step::Retitle: return "retitle " + w + " \"" + s.title + "\"";
    case Step::Remap: return "map " + w + " again";
    case Step::Reborder: return "border of w" + std::to_string(s.window) + " set to 4";
    case Step::Key: return s.binding.name;
    case Step::Click:
        return std::string("button ") + (s.button == Button1 ? "1" : "3") + " on the layout symbol";
    }
    return "?";
}

std::string describe(const std::vector<Step> &batch)
{
    std::string text;
    for (const Step &s : batch) text += (text.empty() ? "" : "; ") + describe(s);
    return text;
}

// The seeded sequence of batches, and what each window is.
struct Plan {
    std::vector<std::vector<Step>> batches;
    std::vector<Kind> kinds;        // by window
    std::vector<int> openedin;      // by window: its batch
    static constexpr int most = 14; // open at once: tile still gives each a real share
};

enum Extras : unsigned {
    // Batches may end with a new window, a title change that makes the
    // manager arrange and restack for it, a tiled window destroyed or
    // reparented away already, and another new window; windows may take no
    // input.
    GoneBelow = 1,
    // Batches may end with a window withdrawn, another retitled, and the
    // first mapped again or given a border of its own.
    TakenBack = 2,
};

Plan makeplan(unsigned seed, int nbatches, int maxsteps, unsigned extras)
{
    const bool gonebelow = extras & GoneBelow;
    enum Fate { Shown, Withdrawn, Gone };
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Plan p;
    std::vector<Fate> fate;
    // Windows a step may act on: unmapping, destroying or retitling one that
    // the batch itself opened would race with the manager's own map of it.
    auto earlier = [&](int batch, bool withdrawntoo) {
        std::vector<int> found;
        for (std::size_t i = 0; i < fate.size(); ++i)
            if (p.openedin[i] < batch &&
                (fate[i] == Shown || (withdrawntoo && fate[i] == Withdrawn)))
                found.push_back(static_cast<int>(i));
        return found;
    };
    auto choose = [&](const std::vector<int> &among) {
        return among[static_cast<std::size_t>(pick(static_cast<int>(among.size())))];
    };
    auto opennew = [&](Step &s, Kind kind, int batch) {
        s.op = Step::Open;
        s.window = static_cast<int>(fate.size());
        s.kind = kind;
        s.title = "w" + std::to_string(s.window);
        fate.push_back(Shown);
        p.kinds.push_back(s.kind);
        p.openedin.push_back(batch);
    };
    for (int b = 0; b < nbatches; ++b) {
        std::vector<Step> batch;
        // Destroying comes first in a batch. Handling an earlier step, the
        // manager may name a window that the server has destroyed meanwhile,
        // restacking another below it, which the server refuses: the race of
        // the protocol again.
        for (int n = pick(3) ? 0 : 1 + pick(2); n > 0; --n) {
            std::vector<int> targets = earlier(b, true);
            if (targets.empty()) break;
            Step s{Step::Destroy};
            s.window = choose(targets);
            fate[static_cast<std::size_t>(s.window)] = Gone;
            batch.push_back(s);
        }
        for (int n = 1 + pick(maxsteps); n > 0; --n) {
            int open = static_cast<int>(std::count(fate.begin(), fate.end(), Shown));
            int roll = pick(100);
            Step s{Step::Key};
            if (roll < 35 && open < Plan::most) {
                Kind kind = static_cast<Kind>(pick(gonebelow ? 7 : 6));
                std::vector<int> owners;
                for (std::size_t i = 0; i < fate.size(); ++i)
                    if (fate[i] == Shown) owners.push_back(static_cast<int>(i));
                if (kind == Kind::Dialog && owners.empty()) kind = Kind::Plain;
                if (kind == Kind::Dialog) s.owner = choose(owners);
                // Below the bar and well inside the screen, as floating.
                s.rect = {pick(600), 40 + pick(460), 80 + pick(220), 60 + pick(140)};
                opennew(s, kind, b);
            } else if (roll < 56) {
                std::vector<int> targets = earlier(b, false);
                if (!targets.empty()) {
                    s.op = roll < 48 ? Step::Retitle : Step::Unmap;
                    s.window = choose(targets);
                    s.title = "w" + std::to_string(s.window) + " r" + std::to_string(pick(100));
                    s.nettitle = pick(2);
                    if (s.op == Step::Unmap) fate[static_cast<std::size_t>(s.window)] = Withdrawn;
                }
            } else if (roll >= 95) {
                s.op = Step::Click;
                s.button = pick(3) ? Button1 : Button3;
            }
            if (s.op == Step::Key) {
                static constexpr int tagchoice[] = {1, 1, 2, 2, 3, 9};
                int tag = tagchoice[pick(6)];
                switch (pick(14)) {
                case 0: s.binding = tagkey("Mod4+", "view", Mod4Mask, tag); break;
                case 1:
                    s.binding = tagkey("Mod4+Control+", "toggleview", Mod4Mask | ControlMask, tag);
                    break;
                case 2: s.binding = tagkey("Mod4+Shift+", "tag", Mod4Mask | ShiftMask, tag); break;
                case 3:
                    s.binding = tagkey("Mod4+Control+Shift+", "toggletag",
                                       Mod4Mask | ControlMask | ShiftMask, tag);
                    break;
                default:
                    s.binding = commandkeys[static_cast<std::size_t>(
                        pick(static_cast<int>(commandkeys.size())))];
                }
            }
            batch.push_back(s);
        }
        int count = static_cast<int>(std::count(fate.begin(), fate.end(), Shown));
        std::vector<int> shown = earlier(b, false), tiled;
        for (int i : shown)
            if (Kind k = p.kinds[static_cast<std::size_t>(i)];
                k == Kind::Plain || k == Kind::Increments || k == Kind::RuleTag)
                tiled.push_back(i);
        if (gonebelow && pick(4) && count + 2 <= Plan::most && shown.size() >= 2 &&
            !tiled.empty()) {
            int gone = choose(tiled), retitled = gone;
            while (retitled == gone) retitled = choose(shown);
            Step first, retitle{Step::Retitle}, away{pick(2) ? Step::Destroy : Step::Reparent},
                second;
            first.rect = second.rect = {100, 100, 200, 100};
            opennew(first, Kind::Plain, b);
            retitle.window = retitled;
            retitle.title = "w" + std::to_string(retitled) + " again";
            away.window = gone;
            fate[static_cast<std::size_t>(gone)] = Gone;
            opennew(second, Kind::Plain, b);
            batch.insert(batch.end(), {first, retitle, away, second});
        }
        if (std::vector<int> among = earlier(b, false);
            (extras & TakenBack) && pick(3) && among.size() >= 2) {
            int back = choose(among), retitled = back;
            while (retitled == back) retitled = choose(among);
            Step unmap{Step::Unmap}, retitle{Step::Retitle},
                then{pick(2) ? Step::Remap : Step::Reborder};
            unmap.window = then.window = back;
            retitle.window = retitled;
            retitle.title = "w" + std::to_string(retitled) + " meanwhile";
            fate[static_cast<std::size_t>(back)] = then.op == Step::Remap ? Shown : Withdrawn;
            // Mapped again, it is this batch's new window.
            if (then.op == Step::Remap) p.openedin[static_cast<std::size_t>(back)] = b;
            batch.insert(batch.end(), {unmap, retitle, then});
        }
        p.batches.push_back(batch);
    }
    return p;
}

const char *mapstatename(int s)
{
    return s == IsViewable ? "viewable" : s == IsUnviewable ? "unviewable" : "unmapped";
}

struct WindowState {
    Geometry geometry;
    int mapstate = IsUnmapped;
    long wmstate = -1;
};

// What a client can read on one display, its windows named by identity.
struct Snapshot {
    std::vector<std::optional<WindowState>> windows; // none once destroyed
    std::vector<std::string> stacking;               // mapped, bottom first
    std::vector<std::string> clientlist;
    std::string focus, active;
    Pixels bar; // left of the clock
};

// What a client reads of the client list and the bar at one moment.
struct Reading {
    std::vector<std::string> clientlist;
    Pixels bar; // left of the clock
};

// How the steps reach one display: each followed by a barrier, or a whole
// batch in one write.
struct Way {
    const char *how;
    bool stepwise;
};

// One of the two displays and the windows opened on it, by identity.
struct Session {
    Connection &c;
    Way way;
    std::vector<Window> windows;
    std::vector<bool> gone;
    Window bar = None;
    Window holder = None; // where windows are reparented away to

    std::string name(Window w) const
    {
        if (w == None) return "None";
        if (w == PointerRoot) return "PointerRoot";
        if (w == c.root) return "the root";
        if (w == bar) return "the bar";
        auto it = std::find(windows.begin(), windows.end(), w);
        if (it != windows.end()) return "w" + std::to_string(it - windows.begin());
        return "";
    }
};

template <class T> std::string show(const T &v)
{
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string show(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &s : list) text += (text.empty() ? "" : " ") + s;
    return "[" + text + "]";
}

class Bursts : public WithBarFont<SingleScreen>, public ::testing::WithParamInterface<unsigned>
{
  protected:
    // The manager on the second display; empty: the same as on the first.
    virtual std::string twinprogram() const
    {
        return "";
    }

    void SetUp() override
    {
        WithBarFont<SingleScreen>::SetUp();
        if (HasFatalFailure()) return;
        twin = starttwin(twinprogram());
        ASSERT_NE(twin, nullptr);
        // On the layout symbol: no window ever comes over the bar, and a
        // click there needs no motion.
        park = {font->tagedge(9) + 3, 2, 1, 1};
        // The widest clock there is; the title area is left of it.
        barwidth = x.rootsize().w - (font->textwidth("88-88-8888 88:88:88") + 2);
        for (Connection *c : {&x, &twin->x}) {
            prepare(*c);
            c->pointer(park.x, park.y);
            ASSERT_TRUE(c->barrier());
        }
    }

    // Everything a step asks of Xlib that would need a reply, asked once
    // beforehand: a batch must reach the server without a round trip.
    static void prepare(Connection &c)
    {
        for (const char *a : {"WM_NAME", "STRING", "_NET_WM_NAME", "UTF8_STRING", "WM_CLASS",
                              "ATOM", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"})
            c.atom(a);
        int event, error, major, minor;
        XTestQueryExtension(c.dpy, &event, &error, &major, &minor);
        XKeysymToKeycode(c.dpy, XK_a);
    }

    // The windows a batch opens are created before it on both displays: a
    // new window goes on top of the stack, so creating it during the batch
    // would stack it by when the test got there.
    void create(Session &r, const std::vector<Step> &batch)
    {
        for (const Step &s : batch) {
            if (s.op != Step::Open) continue;
            WindowSpec desc;
            desc.rect = s.rect;
            desc.name = s.title;
            if (s.kind == Kind::Fixed)
                desc.normalhints =
                    SizeHints{.min = Size{s.rect.w, s.rect.h}, .max = Size{s.rect.w, s.rect.h}};
            if (s.kind == Kind::Increments)
                desc.normalhints = SizeHints{.base = Size{4, 6}, .inc = Size{13, 21}};
            if (s.kind == Kind::RuleFloating) desc.wmclass = {{"gimp", "Gimp"}};
            if (s.kind == Kind::RuleTag) desc.wmclass = {{"firefox", "Firefox"}};
            if (s.kind == Kind::NoInput) desc.wmhints = WmHints{.input = false};
            if (s.kind == Kind::Dialog) {
                desc.transientfor = r.windows[static_cast<std::size_t>(s.owner)];
                desc.type = {"_NET_WM_WINDOW_TYPE_DIALOG"};
            }
            r.windows.push_back(r.c.create(desc));
            r.gone.push_back(false);
        }
        r.c.sync();
    }

    void apply(Session &r, const Step &s)
    {
        Connection &c = r.c;
        switch (s.op) {
        case Step::Open: c.mapnowait(r.windows[static_cast<std::size_t>(s.window)]); break;
        case Step::Unmap: c.unmapnowait(r.windows[static_cast<std::size_t>(s.window)]); break;
        case Step::Remap: c.mapnowait(r.windows[static_cast<std::size_t>(s.window)]); break;
        case Step::Reborder: {
            XWindowChanges wc{};
            wc.border_width = 4;
            XConfigureWindow(c.dpy, r.windows[static_cast<std::size_t>(s.window)], CWBorderWidth,
                             &wc);
            c.flush();
            break;
        }
        case Step::Destroy:
            c.destroynowait(r.windows[static_cast<std::size_t>(s.window)]);
            r.gone[static_cast<std::size_t>(s.window)] = true;
            break;
        case Step::Reparent:
            XReparentWindow(c.dpy, r.windows[static_cast<std::size_t>(s.window)], r.holder, 0, 0);
            c.flush();
            // Requests the manager sent before it learned of it may still
            // move it inside its new parent: no longer comparable.
            r.gone[static_cast<std::size_t>(s.window)] = true;
            break;
        case Step::Retitle:
            if (s.nettitle)
                c.settext(r.windows[static_cast<std::size_t>(s.window)], "_NET_WM_NAME",
                          "UTF8_STRING", s.title);
            else
                c.settext(r.windows[static_cast<std::size_t>(s.window)], "WM_NAME", "STRING",
                          s.title);
            break;
        case Step::Key: c.key(s.binding.sym, s.binding.mods); break;
        case Step::Click: c.click(park.x, park.y, s.button); break;
        }
    }

    Pixels barnow(Connection &c)
    {
        Pixels p{barwidth, font->bh, {}};
        XImage *img = XGetImage(c.dpy, c.root, 0, 0, static_cast<unsigned>(p.w),
                                static_cast<unsigned>(p.h), AllPlanes, ZPixmap);
        if (!img) return p;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.px.push_back(XGetPixel(img, x, y) & 0xffffff);
        XDestroyImage(img);
        return p;
    }

    Reading read(Session &r)
    {
        Reading got;
        for (Window w : r.c.clientlist()) got.clientlist.push_back(r.name(w));
        got.bar = barnow(r.c);
        return got;
    }

    // Read as soon as the window's MapNotify is in; the client list must have
    // changed before it.
    std::optional<Reading> readatmap(Session &r, const Step &s)
    {
        Window w = r.windows[static_cast<std::size_t>(s.window)];
        auto mapped = [w](const XEvent &e) { return e.type == MapNotify && e.xmap.window == w; };
        if (!r.c.waitfor(mapped)) {
            ADD_FAILURE() << r.way.how << ": no MapNotify for " << describe(s);
            return std::nullopt;
        }
        Reading got = read(r);
        Atom list = r.c.atom("_NET_CLIENT_LIST");
        std::vector<XEvent> order = r.c.received([&](const XEvent &e) {
            return mapped(e) || (e.type == PropertyNotify && e.xproperty.window == r.c.root &&
                                 e.xproperty.atom == list);
        });
        EXPECT_EQ(order.front().type, PropertyNotify)
            << r.way.how << ": the client list changed only after the MapNotify of " << describe(s);
        return got;
    }

    // A barrier after every step; what each step left is kept in `after`,
    // and what a new window's client reads at its MapNotify must be it.
    void stepthrough(Session &r, const std::vector<Step> &batch, std::vector<Reading> &after)
    {
        for (const Step &s : batch) {
            if (s.op == Step::Open) r.c.clearevents();
            apply(r, s);
            std::optional<Reading> atmap;
            if (s.op == Step::Open) atmap = readatmap(r, s);
            // Twice: the manager has also handled what its own requests caused.
            ASSERT_TRUE(settle(r.c)) << "no barrier after " << describe(s);
            after.push_back(read(r));
            if (!atmap) continue;
            EXPECT_EQ(show(atmap->clientlist), show(after.back().clientlist))
                << r.way.how << ": _NET_CLIENT_LIST at the MapNotify of " << describe(s);
            // Opened on a tag not shown, it is selected until the focus moves on.
            if (r.c.geometry(r.windows[static_cast<std::size_t>(s.window)]).x >= 0) {
                EXPECT_EQ(differences(atmap->bar, after.back().bar), "")
                    << r.way.how << ": the bar at the MapNotify of " << describe(s);
            }
        }
    }

    // The batch in one write; new windows' clients read at their MapNotify.
    void burst(Session &r, const std::vector<Step> &batch,
               std::vector<std::pair<std::size_t, Reading>> &atmap)
    {
        Connection &c = r.c;
        unsigned long before = LastKnownRequestProcessed(c.dpy);
        c.clearevents();
        c.hold();
        for (const Step &s : batch) apply(r, s);
        ASSERT_EQ(LastKnownRequestProcessed(c.dpy), before)
            << "a step waited for a reply: the batch did not reach the server at once";
        c.release();
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (batch[i].op == Step::Open)
                if (std::optional<Reading> got = readatmap(r, batch[i])) atmap.push_back({i, *got});
        ASSERT_TRUE(c.barrier()) << "no barrier after the batch";
    }

    // The client list a client read at its MapNotify in a batch is one that
    // the steps left after its own step or a later one. Its bar may have been
    // caught between two paints of a later handler.
    void expectleftby(const std::vector<Step> &batch,
                      const std::vector<std::pair<std::size_t, Reading>> &atmap,
                      const std::vector<Reading> &after, const char *how)
    {
        for (const auto &[i, got] : atmap) {
            bool left = false;
            for (std::size_t k = i; k < after.size(); ++k)
                left |= got.clientlist == after[k].clientlist;
            EXPECT_TRUE(left) << how << ": _NET_CLIENT_LIST " << show(got.clientlist)
                              << " at the MapNotify of " << describe(batch[i])
                              << " was never left by the steps from there on, the first left "
                              << show(after[i].clientlist);
        }
    }

    Snapshot look(Session &r)
    {
        Connection &c = r.c;
        Snapshot s;
        for (std::size_t i = 0; i < r.windows.size(); ++i) {
            if (r.gone[i]) {
                s.windows.emplace_back();
                continue;
            }
            Window w = r.windows[i];
            s.windows.push_back(
                WindowState{c.geometry(w), c.attributes(w).map_state, c.wmstate(w)});
        }
        for (Window w : c.stacking())
            if (std::string n = r.name(w); !n.empty()) s.stacking.push_back(n);
        for (Window w : c.clientlist()) s.clientlist.push_back(r.name(w));
        s.focus = r.name(c.focus());
        std::optional<Window> active = c.activewindow();
        s.active = active ? r.name(*active) : "absent";
        s.bar = barnow(c);
        return s;
    }

    // A window on screen lies inside it; a hidden one is parked left of it.
    void expectonscreen(const Session &r, const Snapshot &s, int batch)
    {
        Size root = r.c.rootsize();
        for (std::size_t i = 0; i < s.windows.size(); ++i) {
            const auto &w = s.windows[i];
            std::string name = "w" + std::to_string(i);
            if (!w || w->mapstate != IsViewable ||
                std::find(s.clientlist.begin(), s.clientlist.end(), name) == s.clientlist.end())
                continue;
            const Geometry &g = w->geometry;
            int ow = g.w + 2 * g.border, oh = g.h + 2 * g.border;
            bool inside = g.x >= 0 && g.y >= 0 && g.x + ow <= root.w && g.y + oh <= root.h;
            EXPECT_TRUE(inside || g.x == -2 * ow)
                << "after batch " << batch << ", " << r.way.how << ": " << name << " ("
                << kindname(plan.kinds[i]) << ") is shown at " << g << ", outside the screen";
        }
    }

    // Each field that differs is a failure of its own.
    bool same(const Snapshot &a, const Snapshot &b, int batch)
    {
        std::string where = "after batch " + std::to_string(batch) + ", ";
        auto differ = [&](const std::string &what, const std::string &sa, const std::string &sb) {
            if (sa == sb) return false;
            ADD_FAILURE() << where << what << " differs: " << sa << " " << runs[0]->way.how << ", "
                          << sb << " " << runs[1]->way.how;
            return true;
        };
        bool differs = false;
        for (std::size_t i = 0; i < a.windows.size(); ++i) {
            if (!a.windows[i] || !b.windows[i]) continue;
            const WindowState &wa = *a.windows[i], &wb = *b.windows[i];
            std::string who = "w" + std::to_string(i) + " (" + kindname(plan.kinds[i]) +
                              ", opened in batch " + std::to_string(plan.openedin[i]) + "): ";
            differs |= differ(who + "geometry", show(wa.geometry), show(wb.geometry));
            differs |=
                differ(who + "map state", mapstatename(wa.mapstate), mapstatename(wb.mapstate));
            differs |= differ(who + "WM_STATE", show(wa.wmstate), show(wb.wmstate));
        }
        differs |= differ("the stacking order", show(a.stacking), show(b.stacking));
        differs |= differ("_NET_CLIENT_LIST", show(a.clientlist), show(b.clientlist));
        differs |= differ("the input focus", a.focus, b.focus);
        differs |= differ("_NET_ACTIVE_WINDOW", a.active, b.active);
        if (std::string d = differences(a.bar, b.bar); !d.empty()) {
            ADD_FAILURE() << where << "the bar left of the clock differs: " << d << " ("
                          << runs[0]->way.how << " first)";
            differs = true;
        }
        return !differs;
    }

    void run(int nbatches, int maxsteps, unsigned extras, Way one, Way other)
    {
        plan = makeplan(GetParam(), nbatches, maxsteps, extras);
        Session first{x, one}, second{twin->x, other};
        runs = {&first, &second};
        for (Session *r : runs) {
            std::vector<Window> bars = r->c.bars();
            ASSERT_EQ(bars.size(), 1u);
            r->bar = bars[0];
            r->holder = r->c.create({.rect = {0, 0, 400, 300}});
            r->c.sync();
        }
        for (std::size_t b = 0; b < plan.batches.size(); ++b) {
            const std::vector<Step> &batch = plan.batches[b];
            SCOPED_TRACE("batch " + std::to_string(b) + ": " + describe(batch));
            for (Session *r : runs) create(*r, batch);
            std::vector<Reading> after;
            std::vector<std::pair<std::size_t, Reading>> atmap;
            const char *batched = "";
            for (Session *r : runs) {
                if (r->way.stepwise)
                    stepthrough(*r, batch, after);
                else
                    burst(*r, batch, atmap), batched = r->way.how;
                if (HasFatalFailure()) return;
            }
            if (!after.empty()) expectleftby(batch, atmap, after, batched);

            Snapshot a = look(first), z = look(second);
            expectonscreen(first, a, static_cast<int>(b));
            expectonscreen(second, z, static_cast<int>(b));
            if (!same(a, z, static_cast<int>(b))) return;
        }
    }

    Twin *twin = nullptr;
    Rect park; // where the pointer rests
    int barwidth = 0;
    Plan plan;
    std::vector<Session *> runs;
};

constexpr Way stepwise{"with a barrier after every step", true};
constexpr Way batched{"with one barrier after the batch", false};

class BurstEquivalence : public Bursts
{
};

TEST_P(BurstEquivalence, BatchesLeaveWhatSingleStepsLeave)
{
    run(16, 10, 0, stepwise, batched);
}

TEST_P(BurstEquivalence, BatchesLeaveWhatSingleStepsLeaveWithWindowsGoneBeforeTheRestack)
{
    run(16, 10, GoneBelow, stepwise, batched);
}

// What follows a withdrawal in the same write is handled after the window is
// given back.
TEST_P(BurstEquivalence, BatchesLeaveWhatSingleStepsLeaveWithWindowsTakenBack)
{
    run(16, 10, TakenBack, stepwise, batched);
}

INSTANTIATE_TEST_SUITE_P(Seeds, BurstEquivalence, ::testing::Range(1u, 9u));

// The manager against its build that handles each event on its own.
class RunsOnAndOff : public Bursts
{
  protected:
    std::string twinprogram() const override
    {
        return ZQ_NORUNS_BINARY;
    }
};

TEST_P(RunsOnAndOff, RunsLeaveWhatEventByEventHandlingLeaves)
{
    run(16, 10, GoneBelow, {"in runs", false}, {"event by event", false});
}

TEST_P(RunsOnAndOff, RunsLeaveWhatEventByEventHandlingLeavesWithWindowsTakenBack)
{
    run(16, 10, TakenBack, {"in runs", false}, {"event by event", false});
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunsOnAndOff, ::testing::Range(1u, 9u));

} // namespace
