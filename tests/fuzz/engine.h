#pragma once

// The fuzzer's inside: the operation kinds, the random source, what it knows
// of its own windows, and the engine that plans, runs and checks.

#include "bar_util.h"
#include "fuzzer.h"

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zq::fuzz
{

enum Kind {
    Create,
    Map,
    Unmap,
    Destroy,
    Reparent,
    Property,
    Configure,
    Message,
    Forge,
    ForgeRootConfigure,
    ForgeMapping,
    Close,
    Kill,
    Key,
    Pointer,
    Click,
    Drag,
    Keymap,
    TakeFocus,
    Grab,
    Group,
    RaceReparent,
    RaceDrag,
    RaceClick,
    RaceReuse,
    RaceMapping,
    KindCount
};

struct KindInfo {
    const char *name;
    int weight;
    const char *what;
};

extern const std::array<KindInfo, KindCount> kinds;

using Weights = std::array<int, KindCount>;

// Parses a mix onto the default weights; an error message or "".
std::string parsemix(const std::string &mix, Weights &weights);

// The standard's Mersenne twister is the same everywhere; the library's
// distributions are not, so the draws are made here.
class Rng
{
  public:
    explicit Rng(std::uint64_t seed) : gen(seed) {}
    std::uint64_t next()
    {
        return gen();
    }
    int below(int n)
    {
        return n <= 0 ? 0 : static_cast<int>(gen() % static_cast<std::uint64_t>(n));
    }
    int between(int lo, int hi)
    {
        return lo + below(hi - lo + 1);
    }
    bool chance(int percent)
    {
        return below(100) < percent;
    }
    template <class T> const T &pick(const std::vector<T> &v)
    {
        return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))];
    }
    template <class T, std::size_t N> const T &pick(const T (&a)[N])
    {
        return a[below(static_cast<int>(N))];
    }

  private:
    std::mt19937_64 gen;
};

// A window of the fuzzer's connections as its own requests leave it; the
// server may disagree (a request refused), which only costs an error.
struct Win {
    Window id = None;
    int slot = 0;
    Window parent = None; // the root or another window of the model
    bool inputonly = false;
    bool overrideredirect = false;
    int serial = 0;
};

// One operation, planned (targets chosen, positions looked up) before it
// runs, so that a group can run under a server grab without waiting on any
// other connection.
struct Op {
    int slot = 0;
    std::string text;
    std::function<void()> run;
};

// A property value as XChangeProperty takes it.
struct Value {
    Atom type = None;
    int format = 8;
    std::string bytes;       // formats 8 and 16
    std::vector<long> longs; // format 32
    int mode = PropModeReplace;
};

struct Atoms {
    Atom string, utf8, compound, atom, window, cardinal, integer, sizehints, wmhints, wmstate,
        wmname, netwmname, wmclass, transientfor, normalhints, hintsprop, protocols, delete_,
        takefocus, netwmstate, fullscreen, hidden, above, windowtype, dialog, normal, utility,
        activewindow, clientlist, changestate, fuzz;
};

// The names of the atoms, in the order of the fields of Atoms.
extern const char *const atomnames[sizeof(Atoms) / sizeof(Atom)];

class Engine
{
  public:
    Engine(Host &host, const Settings &settings);
    ~Engine();
    Outcome run();

  private:
    // engine.cpp: the run and its record
    bool startup();
    bool limit() const;
    bool batch(int number, bool &more);
    bool finish();
    void execute(Op op);
    bool fail(const std::string &kind, const std::string &detail);
    Connection &slot(int i);
    void replaceslot(int i, const std::string &why);
    void warm(Connection &c);
    Window newid(int slot);
    std::string name(Window w);
    std::string hex(long v);

    // The model.
    Win *find(Window w);
    bool within(Window w, Window ancestor);
    void forget(Window w);
    void forgetslot(int slot);
    Win &remember(Window w, int slot, Window parent, bool inputonly, bool overrideredirect);
    std::vector<Window> windowsof(int slot);
    std::vector<Window> toplevels(int slot);

    // operations.cpp: choosing and planning
    int choosekind(const Weights &w);
    Op plan(int kind, int slot);
    Op plancreate(int slot);
    Op planmap(int slot);
    Op planunmap(int slot);
    Op plandestroy(int slot);
    Op planreparent(int slot);
    Op planproperty(int slot);
    Op planconfigure(int slot);
    Op planmessage(int slot);
    Op planforge(int slot);
    Op planforgeroot(int slot);
    Op planforgemapping(int slot);
    Op planclose(int slot);
    Op plankill(int slot);
    Op plankey(int slot);
    Op planpointer(int slot);
    Op planclick(int slot);
    Op plandrag(int slot);
    Op plankeymap(int slot);
    Op plankeychange(int slot);
    Op plantakefocus(int slot);
    Op plangrab(int slot);
    Op plangroup(int slot);
    Op planracereparent(int slot);
    Op planracedrag(int slot);
    Op planraceclick(int slot);
    Op planracereuse(int slot);
    Op planracemapping(int slot);
    Op grabbed(int slot, std::vector<Op> steps, const std::string &what);

    // Values and targets.
    int coord();
    int extent(bool zero);
    int borderwidth();
    long hintvalue();
    std::string text();
    Window anywindow(int slot, bool toplevel);
    Window messagetarget(int slot);
    Atom anyatom();
    std::string atomname(Atom atom);
    Value textvalue();
    Value atomlist(const std::vector<Atom> &likely);
    Value propvalue(Atom prop, Window w, int slot);
    std::string show(const Value &v);
    struct Spot {
        int x, y;
    };
    Spot spot(Window w);
    Spot randomspot();
    Spot clickable(Spot s);
    std::string describe(Spot s);

    // checks.cpp: settling and the invariants
    bool settle();
    void releaseeverything();
    bool inputdone();
    bool answered();
    bool patient(Connection &c);
    bool settled();
    std::string fatalerror(const std::string &err);
    bool checkstderr(const std::string &when);
    bool checkpointer();
    bool rebuildclientlist();
    bool checkclientlist();
    bool checkfocus();
    bool checkbars();
    bool view(unsigned int key);
    int unpainted(const Screenshot &shot, const Geometry &bar, unsigned long &seen);
    bool checkshown();
    int emptytag();
    int reademptytag();
    void togglebars(const std::vector<std::size_t> &which);
    bool checkhidden(int tag);
    void park(std::size_t monitor);
    std::string ontop(int px, int py);
    bool paintable(Window bar);
    bool onscreen(const Rect &r);
    bool kept(Window w, const Rect &r);
    Window parentof(Window w);
    void findmanagerwindows();
    std::vector<Rect> monitors();
    std::string windowfacts(Window w);

    Host &host;
    Settings settings;
    Weights weights{};
    Rng rng;
    Atoms a{};
    Connection &x;
    std::array<Connection *, 4> slots{};
    std::array<XID, 4> idsused{}; // ids handed out from the top of each connection's range
    std::vector<Win> model;
    std::vector<Window> gone; // destroyed ids, for requests about windows that no longer exist
    int serial = 0;
    std::vector<Window> bars;
    Window checkwin = None;
    std::vector<Rect> screens;
    std::vector<int> sparekeys; // key codes without a symbol, free for mapping changes
    int inputkey = 0;           // another, grabbed by the test for its input barrier
    Size root{};
    int bh = 0;
    std::unique_ptr<BarFont> font;

    bool mod4held = false;
    unsigned int buttonheld = 0;
    bool clientlisttouched = false;

    long operations = 0;
    int goodbatches = 0;
    long batchstart = 1;
    std::vector<std::string> log;
    std::optional<std::pair<std::string, std::string>> finding;
    std::string report;
};

} // namespace zq::fuzz
