/*
 * Runs one seeded fuzz session against the window manager and turns the result into an Outcome.
 * Startup prepares the atoms, spare keys and client connections, puts some windows on the display
 * and only then starts the manager; batches of random operations follow, each settled and checked
 * before the next, and a last phase empties the display and asks the manager to quit. Every draw
 * comes from one generator, so the order of draws decides what a seed means. A model of the
 * fuzzer's own windows supplies targets and readable names. The log collects operations since the
 * last good batch, and the first failure turns it into the report and ends the run.
 */
#include "engine.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace zq::fuzz
{

// Indexed by the Kind enumerators, so the rows must stay in the order of that enum: the weights
// are copied by position and startup looks them up by enumerator. The names are what a mix is
// matched against.
const std::array<KindInfo, KindCount> kinds = {{
    {"create", 10,
     "a window: top-level or child, input-only, override-redirect, extreme geometry, "
     "often with properties, often mapped at once"},
    {"map", 10, "XMapWindow, XMapRaised or XMapSubwindows"},
    {"unmap", 5, "XUnmapWindow or XUnmapSubwindows"},
    {"destroy", 4, "XDestroyWindow or XDestroySubwindows"},
    {"reparent", 3, "into another window of the fuzzer or back into the root"},
    {"property", 16,
     "every property the manager reads, structured or of random type, format and "
     "length; the root's WM_NAME and _NET_CLIENT_LIST"},
    {"configure", 10, "configure requests with extreme positions, sizes, borders and stacking"},
    {"message", 5, "_NET_WM_STATE, _NET_ACTIVE_WINDOW and other client messages, any window"},
    {"forge", 5,
     "forged MapRequest, ConfigureRequest, DestroyNotify, UnmapNotify, PropertyNotify, "
     "Expose, EnterNotify, FocusIn"},
    {"forge-root-configure", 1, "a forged ConfigureNotify of the root, of any size"},
    {"forge-mapping", 1, "a forged MappingNotify with a key code range of its own"},
    {"close", 1, "a connection closed, cleanly or by shutting its socket"},
    {"kill", 1, "XKillClient on a window of one of the fuzzer's connections"},
    {"key", 6, "a key binding (not quit, not tag 8 or all tags) or a plain key, through XTest"},
    {"pointer", 3, "the pointer moved onto a window or anywhere"},
    {"click", 4, "a click of any button, with or without Mod4, on a window, a bar or anywhere"},
    {"drag", 3, "Mod4 + button 1 or 3 pressed on a window, moved, released (or held on)"},
    {"keymap", 1, "a real change of the keyboard, modifier or pointer mapping"},
    {"take-focus", 2, "a client sets the input focus on its own"},
    {"grab", 1, "a client grabs or releases the pointer or the keyboard"},
    {"group", 2, "two to five of the simpler operations under one server grab"},
    {"race-reparent", 1, "under a server grab: a window mapped, then reparented into another"},
    {"race-drag", 1, "under a server grab: Mod4 + press on a window, the window unmapped, release"},
    {"race-click", 1, "under a server grab: a client window reparented, then clicked"},
    {"race-reuse", 1, "under a server grab: a window destroyed and its id given to a new one"},
    {"race-mapping", 1,
     "under a server grab: a real keyboard mapping change and a forged "
     "MappingNotify"},
}};

// The interned atoms are written straight over the fields of Atoms, so a name out of place gives
// every field after it the wrong atom. WM_HINTS stands here twice on purpose of the layout: once
// for the wmhints field and once for hintsprop, both receiving the same atom.
const char *const atomnames[sizeof(Atoms) / sizeof(Atom)] = {"STRING",
                                                             "UTF8_STRING",
                                                             "COMPOUND_TEXT",
                                                             "ATOM",
                                                             "WINDOW",
                                                             "CARDINAL",
                                                             "INTEGER",
                                                             "WM_SIZE_HINTS",
                                                             "WM_HINTS",
                                                             "WM_STATE",
                                                             "WM_NAME",
                                                             "_NET_WM_NAME",
                                                             "WM_CLASS",
                                                             "WM_TRANSIENT_FOR",
                                                             "WM_NORMAL_HINTS",
                                                             "WM_HINTS",
                                                             "WM_PROTOCOLS",
                                                             "WM_DELETE_WINDOW",
                                                             "WM_TAKE_FOCUS",
                                                             "_NET_WM_STATE",
                                                             "_NET_WM_STATE_FULLSCREEN",
                                                             "_NET_WM_STATE_HIDDEN",
                                                             "_NET_WM_STATE_ABOVE",
                                                             "_NET_WM_WINDOW_TYPE",
                                                             "_NET_WM_WINDOW_TYPE_DIALOG",
                                                             "_NET_WM_WINDOW_TYPE_NORMAL",
                                                             "_NET_WM_WINDOW_TYPE_UTILITY",
                                                             "_NET_ACTIVE_WINDOW",
                                                             "_NET_CLIENT_LIST",
                                                             "WM_CHANGE_STATE",
                                                             "ZQ_FUZZ"};

// Items are applied from left to right on top of the default weights, so a later one overrides an
// earlier one: "none,click=10" leaves click alone, with weight 10. On an error the items before
// the bad one have already changed the weights.
std::string parsemix(const std::string &mix, Weights &weights)
{
    for (std::size_t i = 0; i < kinds.size(); ++i) weights[i] = kinds[i].weight;
    std::istringstream items(mix);
    for (std::string item; std::getline(items, item, ',');) {
        if (item.empty() || item == "all") continue;
        if (item == "none") {
            weights.fill(0);
            continue;
        }
        // Only a leading dash switches a kind off; the dashes inside names such as forge-mapping
        // belong to the name.
        bool off = item[0] == '-';
        std::string name = item.substr(off ? 1 : 0);
        // -1 stands for "no weight given", which has to differ from an explicit 0.
        int weight = -1;
        if (std::string::size_type eq = name.find('='); eq != std::string::npos) {
            char *end = nullptr;
            long w = strtol(name.c_str() + eq + 1, &end, 10);
            // Trailing characters, as in "click=1x", are refused. The upper limit also keeps the
            // sums of weights well inside an int: 26 kinds at 10000 make 260000.
            if (*end || w < 0 || w > 10000) return "bad weight in \"" + item + "\"";
            weight = static_cast<int>(w);
            name.resize(eq);
        }
        auto k = std::find_if(kinds.begin(), kinds.end(),
                              [&](const KindInfo &i) { return name == i.name; });
        if (k == kinds.end()) return "no operation kind \"" + name + "\"";
        std::size_t index = static_cast<std::size_t>(k - kinds.begin());
        // A bare name brings back the default from the table, so "none,click" gives click its 4. A
        // leading dash wins over a number, so "-click=10" gives 0.
        weights[index] = off ? 0 : weight >= 0 ? weight : k->weight;
    }
    int total = 0;
    for (int w : weights) total += w;
    if (total == 0) return "the mix leaves no operation";
    return "";
}

// Parses into weights that are thrown away. Callers use it to reject a bad mix before a run,
// because the engine's constructor does not look at the parser's message.
std::string checkmix(const std::string &mix)
{
    Weights w;
    return parsemix(mix, w);
}

std::string kindtable()
{
    std::ostringstream out;
    for (const KindInfo &k : kinds) {
        // Only the name and weight columns go through the fixed buffer; the description is
        // appended separately, so its length is not limited.
        char line[64];
        snprintf(line, sizeof line, "%-22s %3d  ", k.name, k.weight);
        out << line << k.what << "\n";
    }
    return out.str();
}

Outcome run(Host &host, const Settings &settings)
{
    Engine engine(host, settings);
    return engine.run();
}

Engine::Engine(Host &host, const Settings &settings)
    : host(host), settings(settings), rng(settings.seed), x(host.testconnection())
{
    parsemix(settings.mix, weights);
}

Engine::~Engine() = default;

// A failure in startup or in a batch skips everything after it. Reaching the replay limit is no
// failure: it clears more but leaves ok set, so the closing phase still runs. The result of
// finish() can be dropped because a failure there is recorded in finding.
Outcome Engine::run()
{
    // A connection shut by an operation must not end the test when written to.
    signal(SIGPIPE, SIG_IGN);
    bool ok = startup();
    bool more = true;
    for (int b = 1; ok && more && b <= settings.batches; ++b) ok = batch(b, more);
    if (ok) finish();
    Outcome o;
    o.operations = operations;
    o.batches = goodbatches;
    if (finding) {
        o.kind = finding->first;
        o.report = report;
    }
    return o;
}

bool Engine::startup()
{
    // Interned before anyone else runs, so that every run numbers them alike.
    XInternAtoms(x.dpy, const_cast<char **>(atomnames), static_cast<int>(std::size(atomnames)),
                 False, reinterpret_cast<Atom *>(&a));

    root = x.rootsize();
    screens = monitors();
    x.warps = screens.size() > 1;
    font = std::make_unique<BarFont>(x);
    bh = font->bh;
    if (!font->ok() || bh != barheight(x)) return fail("fuzzer: no bar font", "");
    int lo, hi, per;
    XDisplayKeycodes(x.dpy, &lo, &hi);
    // The map holds per symbols for each key code, row after row. With lo = 8 and per = 7, the
    // symbols of key code 10 start at index 14. A code is spare only if its whole row is empty.
    if (KeySym *map = XGetKeyboardMapping(x.dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per)) {
        for (int k = lo; k <= hi; ++k) {
            bool empty = true;
            for (int i = 0; i < per; ++i) empty = empty && map[(k - lo) * per + i] == NoSymbol;
            if (empty) sparekeys.push_back(k);
        }
        XFree(map);
    }
    // Two are the minimum: the last one becomes the input barrier's key and at least one must
    // remain for mapping changes.
    if (sparekeys.size() < 2) return fail("fuzzer: no free key codes", "");
    inputkey = sparekeys.back();
    sparekeys.pop_back();
    // Grabbed with any modifier, so that the key still reaches the test's connection while an
    // operation holds Mod4 down.
    XGrabKey(x.dpy, inputkey, AnyModifier, x.root, True, GrabModeAsync, GrabModeAsync);
    for (Connection *&c : slots) {
        c = &host.newconnection();
        if (!c->dpy) return fail("the X server accepts no new connection", host.serverlog());
        warm(*c);
    }

    log.push_back("seed " + std::to_string(settings.seed) + ", " + std::to_string(screens.size()) +
                  " monitor(s); before the manager starts:");
    // Before the manager runs, only operations on windows and their properties make sense. With
    // the default weights, create counts 30 and property 32 of a total of 94, so that the manager
    // finds plenty of windows to take over.
    Weights before{};
    for (int k : {Create, Property, Map, Unmap, Reparent, Configure, Destroy})
        before[static_cast<std::size_t>(k)] = weights[static_cast<std::size_t>(k)];
    before[Create] *= 3;
    before[Property] *= 2;
    int total = 0;
    for (int w : before) total += w;
    // A mix without any of these kinds, such as "none,click", has a total of 0; the loop is then
    // skipped and the manager starts on a display without fuzzer windows.
    for (int i = 0; total > 0 && i < settings.startops && !limit() && !finding; ++i) {
        int kind = choosekind(before);
        // The kind is drawn first, then the slot, then whatever the plan needs. Changing this
        // order, here or in batch(), changes the run that each seed stands for.
        int s = rng.below(static_cast<int>(slots.size()));
        execute(plan(kind, s));
    }
    if (finding) return false;
    // Makes the server process every request sent so far, so that the manager starts on the
    // finished scene and not halfway through it.
    for (Connection *c : slots) XSync(c->dpy, False);
    if (!host.launchmanager())
        return fail("the manager did not start", host.managerstate() + "\n" + host.managerstderr());
    log.push_back("the manager started");
    findmanagerwindows();
    if (!settle()) return false;
    // Startup has passed its check, so a later report need not list these operations.
    log.clear();
    return true;
}

// The count includes the operations before the manager started: with a replay of 45 and 30 start
// operations, the run stops after the 15th operation of the first batch.
bool Engine::limit() const
{
    return settings.replay > 0 && operations >= settings.replay;
}

// Returns false only on a failure. A batch cut short by the replay limit is still settled and
// counted, and tells the caller through more that it was the last.
bool Engine::batch(int number, bool &more)
{
    batchstart = operations + 1;
    log.push_back("batch " + std::to_string(number) + ":");
    for (int i = 0; i < settings.batchsize && !limit() && !finding; ++i) {
        int kind = choosekind(weights);
        int s = rng.below(static_cast<int>(slots.size()));
        execute(plan(kind, s));
    }
    if (limit()) more = false;
    if (finding || !settle()) return false;
    // Reached only after the checks have passed; on a failure the log keeps its lines, since the
    // report is made from them.
    ++goodbatches;
    log.clear();
    return true;
}

bool Engine::finish()
{
    batchstart = operations + 1;
    log.push_back("at the end: every window destroyed, every connection closed, then quit");
    // Destroying a top-level window takes its children with it on the server, so the children need
    // no request of their own.
    for (int s = 0; s < static_cast<int>(slots.size()); ++s)
        for (Window w : toplevels(s)) XDestroyWindow(slot(s).dpy, w);
    for (Connection *c : slots) {
        XSync(c->dpy, False);
        c->close();
    }
    model.clear();

    Atom list = x.atom("_NET_CLIENT_LIST");
    // One deadline covers all rounds of the loop, so a list that keeps changing cannot prolong the
    // wait.
    Deadline until = deadline();
    for (;;) {
        // Old events are dropped before the list is read. A change after the reading then still
        // wakes the wait below; clearing after the reading could throw that change away.
        x.clearevents();
        std::vector<Window> left = x.clientlist();
        if (left.empty() && x.barrier()) break;
        auto changed = x.waitfor(
            [&](const XEvent &e) {
                return e.type == PropertyNotify && e.xproperty.window == x.root &&
                       e.xproperty.atom == list;
            },
            until);
        if (changed) continue;
        if (!host.manageralive()) return answered();
        std::string facts;
        for (Window w : x.clientlist()) facts += windowfacts(w) + "\n";
        return fail("at the end: client list not empty", facts);
    }

    x.key(XK_e, Mod4Mask | ShiftMask);
    int status = host.managerexit();
    std::string err = host.managerstderr();
    // Also covers a manager that was killed or did not end in time, for which the host returns -1.
    if (status != 0)
        return fail("quit: exit status " + std::to_string(status),
                    host.managerstate() + "\n" + err);
    if (err.find("LeakSanitizer") != std::string::npos) return fail("quit: leak report", err);
    return checkstderr("quit");
}

// The operation is counted and logged before it runs, so that a failure inside it is reported with
// the operation itself included. The number in the line is the one a replay takes.
void Engine::execute(Op op)
{
    ++operations;
    std::string line =
        "#" + std::to_string(operations) + " c" + std::to_string(op.slot) + ": " + op.text;
    if (settings.verbose) {
        printf("%s\n", line.c_str());
        fflush(stdout);
    }
    log.push_back(std::move(line));
    op.run();
    // Xlib buffers requests, and an operation may have used several connections. Without the
    // flush, some requests would wait for a later operation. Connections that are closed or lost
    // are passed over.
    for (Connection *c : slots)
        if (c->dpy && !c->lost) XFlush(c->dpy);
}

// Whatever goes wrong once the X server itself has crashed (Xvfb dies in
// its own event delivery under this load) or turned connections away is the
// server's, not the manager's: such runs are told apart by a kind of their own.
static std::string serverkind(Host &host, const std::string &kind)
{
    std::string log = host.serverlog();
    // The log is searched as well, because a crashing server writes this message before its
    // process has ended.
    if (!host.serveralive() || log.find("Fatal server error") != std::string::npos)
        return "X server fault (not the manager's): the X server crashed";
    // Must match, word for word, the text that startup() and replaceslot() hand to fail().
    if (kind == "the X server accepts no new connection")
        return "X server fault (not the manager's): no new connection accepted";
    return kind;
}

// Only the first finding counts, since later ones may merely follow from it. Returns false in
// every case, so that a check can end with "return fail(...)".
bool Engine::fail(const std::string &found, const std::string &detail)
{
    if (finding) return false;
    std::string kind = serverkind(host, found);
    finding = std::make_pair(kind, found == kind ? detail : found + "\n" + detail);
    std::ostringstream r;
    r << "zq-fuzz finding: seed " << settings.seed << " kind \"" << kind << "\"\n";
    std::istringstream lines(detail);
    for (std::string l; std::getline(lines, l);) r << "  " << l << "\n";
    r << "  after operation " << operations << "; replay: tools/fuzz.sh --replay " << settings.seed
      << ":" << operations;
    // Options are added only where they differ from the defaults. They have to be repeated because
    // each of them changes the sequence of operations: seed 3 failing after operation 212 gives
    // "--replay 3:212" plus these.
    if (screens.size() > 1) r << " --screens 2";
    if (!settings.mix.empty()) r << " --mix '" << settings.mix << "'";
    if (settings.batchsize != Settings{}.batchsize) r << " --batch " << settings.batchsize;
    if (settings.startops != Settings{}.startops) r << " --start-ops " << settings.startops;
    r << "\n  operations since the last good batch (" << batchstart << ".." << operations << "):\n";
    for (const std::string &l : log) r << "    " << l << "\n";
    report = r.str();
    host.abandonmanager();
    return false;
}

Connection &Engine::slot(int i)
{
    return *slots[static_cast<std::size_t>(i)];
}

// The windows are forgotten first, while the model still ties them to this slot; their ids move to
// gone. References obtained earlier from slot() for this index no longer mean the slot's current
// connection. If the server refuses a new one, the slot stays without a display and a finding is
// recorded.
void Engine::replaceslot(int i, const std::string &why)
{
    forgetslot(i);
    slot(i).close();
    slots[static_cast<std::size_t>(i)] = &host.newconnection();
    // The counter belongs to the id range of one connection, and the new connection has its own.
    idsused[static_cast<std::size_t>(i)] = 0;
    if (!slot(i).dpy) {
        std::string log = host.serverlog();
        bool crashed = !host.serveralive() || log.find("Fatal server error") != std::string::npos;
        fail(crashed ? "the X server crashed" : "the X server accepts no new connection", log);
        return;
    }
    warm(slot(i));
    log.push_back("   c" + std::to_string(i) + " " + why + "; a new connection takes its place");
}

// Whatever Xlib would fetch on first use (the keyboard map, the XTest
// extension) is fetched now, so that no later request waits for a reply
// while another connection holds the server.
void Engine::warm(Connection &c)
{
    c.warps = screens.size() > 1;
    int event, error, major, minor;
    XTestQueryExtension(c.dpy, &event, &error, &major, &minor);
    XKeysymToKeycode(c.dpy, XK_a);
    XSync(c.dpy, False);
}

// Xlib hands out ids from the bottom of a connection's range, and asserts
// once the connection is gone; the fuzzer takes its own from the top.
Window Engine::newid(int s)
{
    auto *d = reinterpret_cast<_XPrivDisplay>(slot(s).dpy);
    // Xlib's private names for the base and the mask of the connection's id range. With base
    // 0x600000 and mask 0x1fffff, the first id is 0x7fffff, the second 0x7ffffe.
    XID base = d->private3, mask = d->private4;
    return base | (mask - idsused[static_cast<std::size_t>(s)]++);
}

std::string Engine::hex(long v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(v));
    return buf;
}

std::string Engine::name(Window w)
{
    // Tested first because checkwin is None too until the manager's windows have been found.
    if (w == None) return "None";
    if (w == x.root) return "root";
    if (w == checkwin) return "check window " + hex(static_cast<long>(w));
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (bars[i] == w) return "bar" + std::to_string(i) + " " + hex(static_cast<long>(w));
    // The serial tells apart two windows that had the same id one after the other.
    if (const Win *m = find(w))
        return "w" + std::to_string(m->serial) + " " + hex(static_cast<long>(w));
    return hex(static_cast<long>(w));
}

// The pointer leads into the model's vector and is good only until a window is remembered or
// forgotten.
Win *Engine::find(Window w)
{
    for (Win &m : model)
        if (m.id == w) return &m;
    return nullptr;
}

// Follows the parents upwards; a window counts as within itself. The comparison comes before the
// lookup, so the root works as an ancestor although the model has no entry for it. The limit of 64
// steps ends the walk even if the recorded parents form a loop.
bool Engine::within(Window w, Window ancestor)
{
    for (int depth = 0; w != None && depth < 64; ++depth) {
        if (w == ancestor) return true;
        const Win *m = find(w);
        if (!m) return false;
        w = m->parent;
    }
    return false;
}

// Removes the window and everything below it, including children that belong to other connections,
// as the server does when it destroys a window.
void Engine::forget(Window w)
{
    // Collected before anything is erased: the search needs the whole chain of parents, and
    // erasing a parent first would hide its descendants.
    std::vector<Window> doomed;
    for (const Win &m : model)
        if (within(m.id, w)) doomed.push_back(m.id);
    for (Window d : doomed) {
        gone.push_back(d);
        std::erase_if(model, [d](const Win &m) { return m.id == d; });
    }
    // Keeps the newest 64 ids; of 70, the oldest 6 are dropped.
    if (gone.size() > 64) gone.erase(gone.begin(), gone.end() - 64);
}

void Engine::forgetslot(int s)
{
    // Works on a copy of the ids, since forgetting changes the model. An id that already went with
    // its parent is simply not found again.
    for (Window w : windowsof(s)) forget(w);
}

// An id can be used again, so an older entry is replaced and the id is no longer listed as gone.
// The new serial marks it as a different window. The reference is good until the model next
// changes.
Win &Engine::remember(Window w, int s, Window parent, bool inputonly, bool overrideredirect)
{
    std::erase_if(model, [w](const Win &m) { return m.id == w; });
    std::erase(gone, w);
    model.push_back({w, s, parent, inputonly, overrideredirect, ++serial});
    return model.back();
}

std::vector<Window> Engine::windowsof(int s)
{
    std::vector<Window> found;
    for (const Win &m : model)
        if (m.slot == s) found.push_back(m.id);
    return found;
}

std::vector<Window> Engine::toplevels(int s)
{
    std::vector<Window> found;
    for (const Win &m : model)
        if (m.slot == s && m.parent == x.root) found.push_back(m.id);
    return found;
}

} // namespace zq::fuzz
