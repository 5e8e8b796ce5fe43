// Planning the operations. Every draw from the random source happens in the
// same order whatever the server answers, so that a seed replays the same
// operations; what the server answers (a window's place) only fills in
// where they act.

#include "engine.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace zq::fuzz
{

namespace
{

// Carries the wanted id from createwithid to forcedalloc, because Xlib's allocator hook receives
// only the Display. It means something only while that hook is installed.
Window forcedid = None;

// Takes the place of Xlib's id allocator. It answers with the same id however often it is called,
// so it may be installed only around a call that allocates a single id, such as XCreateWindow.
XID forcedalloc(Display *)
{
    return forcedid;
}

// The arguments of one XCreateWindow, fixed at planning time and copied into the operation's
// closure. A planner that sets inputonly must leave border at 0, because the server refuses an
// input-only window with a border. The mask is the event mask the creating client selects on its
// new window.
struct Shape {
    Window parent;
    int x, y, w, h, border;
    bool inputonly, overrideredirect;
    long mask;
};

// A window with an id chosen beforehand: a planned operation names its
// window before it runs, and a reused id is one the server gave out before.
void createwithid(Display *d, Window id, const Shape &s)
{
    // XCreateWindow has no parameter for the id and asks the display's resource_alloc hook for
    // one, so the hook is swapped for the length of the call. This reaches into Xlib's private
    // display structure, which is what the cast exposes.
    auto *priv = reinterpret_cast<_XPrivDisplay>(d);
    XID (*saved)(Display *) = priv->resource_alloc;
    forcedid = id;
    priv->resource_alloc = forcedalloc;
    XSetWindowAttributes wa{};
    wa.override_redirect = s.overrideredirect;
    wa.event_mask = s.mask;
    wa.background_pixel = 0x204080;
    wa.border_pixel = 0x808080;
    unsigned long valuemask = CWOverrideRedirect | CWEventMask;
    // An input-only window takes neither colours nor a border.
    if (!s.inputonly) valuemask |= CWBackPixel | CWBorderPixel;
    XCreateWindow(d, s.parent, s.x, s.y, static_cast<unsigned>(s.w), static_cast<unsigned>(s.h),
                  static_cast<unsigned>(s.border), CopyFromParent,
                  s.inputonly ? InputOnly : InputOutput, CopyFromParent, valuemask, &wa);
    // The hook has to go back before anything else allocates on this display. Otherwise each later
    // window, pixmap or other resource of the connection would be given the id in forcedid.
    priv->resource_alloc = saved;
}

// Counts the items in the unit XChangeProperty expects, which is items of the format and not
// bytes. Format 32 keeps its data in longs, the other formats in bytes: 10 bytes at format 16 are
// 10 / 2 = 5 items. The format must be 8, 16 or 32, since anything below 8 would make the divisor
// zero.
int items(const Value &v)
{
    if (v.format == 32) return static_cast<int>(v.longs.size());
    return static_cast<int>(v.bytes.size()) / (v.format / 8);
}

// Xlib takes format 32 data as an array of long, even where a long has 64 bits, so the vector can
// be handed over as it is. Only the low 32 bits of each long travel to the server: 1L << 40
// arrives as 0.
void put(Display *d, Window w, Atom prop, const Value &v)
{
    const unsigned char *data = v.format == 32
                                    ? reinterpret_cast<const unsigned char *>(v.longs.data())
                                    : reinterpret_cast<const unsigned char *>(v.bytes.data());
    XChangeProperty(d, w, prop, v.type, v.format, v.mode, data, items(v));
}

// Makes arbitrary bytes printable on one line of the log. Backslash and quote are escaped too, so
// that an escape in the output can't be mistaken for literal text. The limit counts input bytes: a
// string of 3000 bytes shows its first 40 followed by "... (3000 bytes)".
std::string escaped(const std::string &s, std::size_t most = 40)
{
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < most; ++i) {
        // The cast keeps bytes from 0x80 up out of the negative range. With a signed char, 0xe9
        // would be widened to ffffffe9 for %02x, which prints eight digits and does not fit in
        // buf.
        unsigned char ch = static_cast<unsigned char>(s[i]);
        if (ch >= 0x20 && ch < 0x7f && ch != '\\' && ch != '"') {
            out += static_cast<char>(ch);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        }
    }
    if (s.size() > most) out += "... (" + std::to_string(s.size()) + " bytes)";
    return "\"" + out + "\"";
}

const char *modename(int mode)
{
    return mode == PropModeAppend ? " appended" : mode == PropModePrepend ? " prepended" : "";
}

std::string masktext(unsigned int mods)
{
    std::string s;
    if (mods & Mod4Mask) s += "Mod4+";
    if (mods & ShiftMask) s += "Shift+";
    if (mods & ControlMask) s += "Control+";
    if (mods & Mod1Mask) s += "Mod1+";
    return s;
}

std::string keytext(unsigned int mods, KeySym sym)
{
    // XKeysymToString returns null for a symbol without a name, and adding a null pointer to a
    // std::string is undefined, hence the "?".
    const char *n = XKeysymToString(sym);
    return masktext(mods) + (n ? n : "?");
}

} // namespace

// Draws an index with a chance proportional to its weight; the index is the operation kind that
// plan() takes. With weights {3, 0, 2} the total is 5: r = 1 gives 0, while r = 3 passes the first
// entry and becomes 0, is not below the weight 0 of the second, and is below 2, giving 2. An entry
// of weight 0 is therefore skipped.
int Engine::choosekind(const Weights &w)
{
    int total = 0;
    for (int v : w) total += v;
    int r = rng.below(total);
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (r < w[i]) return static_cast<int>(i);
        r -= w[i];
    }
    return Create;
}

// Planning and running are separate steps. A planner makes its draws, updates the model as though
// the requests had been carried out, and returns an Op whose run sends them later. Closures hold
// copies of the planned values, but mostly a bare pointer to the slot's Connection, so that
// object's address must stay valid until run is called. A planner whose conditions aren't met may
// hand over to another one, often plancreate.
Op Engine::plan(int kind, int s)
{
    switch (kind) {
    case Create: return plancreate(s);
    case Map: return planmap(s);
    case Unmap: return planunmap(s);
    case Destroy: return plandestroy(s);
    case Reparent: return planreparent(s);
    case Property: return planproperty(s);
    case Configure: return planconfigure(s);
    case Message: return planmessage(s);
    case Forge: return planforge(s);
    case ForgeRootConfigure: return planforgeroot(s);
    case ForgeMapping: return planforgemapping(s);
    case Close: return planclose(s);
    case Kill: return plankill(s);
    case Key: return plankey(s);
    case Pointer: return planpointer(s);
    case Click: return planclick(s);
    case Drag: return plandrag(s);
    case Keymap: return plankeymap(s);
    case TakeFocus: return plantakefocus(s);
    case Grab: return plangrab(s);
    case Group: return plangroup(s);
    case RaceReparent: return planracereparent(s);
    case RaceDrag: return planracedrag(s);
    case RaceClick: return planraceclick(s);
    case RaceReuse: return planracereuse(s);
    case RaceMapping: return planracemapping(s);
    default: return plancreate(s);
    }
}

// ---------------------------------------------------------------------------
// Values

int Engine::coord()
{
    static const int edges[] = {-32768, -32767, -20000, -16384, -1025, -1,    0,     1,     2,
                                17,     640,    1023,   1024,   16383, 16384, 20000, 32766, 32767};
    return rng.chance(35) ? rng.pick(edges) : rng.between(-100, 1200);
}

// Sizes travel as unsigned 16-bit numbers, so the edges go up to 65535, past what a signed 16-bit
// variable can hold. Zero is offered only when the caller asks for it: the server refuses to
// create a window of no width or height, and plancreate wants its windows to exist.
int Engine::extent(bool zero)
{
    static const int edges[] = {1,     2,     3,     16,    17,    100,   16383,
                                16384, 20000, 32767, 32768, 40000, 65534, 65535};
    if (zero && rng.chance(4)) return 0;
    return rng.chance(30) ? rng.pick(edges) : rng.between(1, 900);
}

int Engine::borderwidth()
{
    static const int wide[] = {7, 100, 1000, 16384, 32767, 65535};
    return rng.chance(80) ? rng.below(4) : rng.pick(wide);
}

// Numbers for property items and message data. The edges include both ends of int, where adding or
// multiplying overflows. The entries with 1L << 40 need a long of more than 32 bits, and reach the
// server as 0 because only the low half is sent.
long Engine::hintvalue()
{
    static const long edges[] = {0,       1,           2,        -1,          -2,    5,     10,
                                 100,     300,         1000,     5000,        32767, 65535, INT_MAX,
                                 INT_MIN, INT_MAX - 1, 1L << 40, -(1L << 40), 16384, 40000};
    return rng.chance(50) ? rng.pick(edges) : rng.between(0, 800);
}

std::string Engine::text()
{
    static const char *const words[] = {"xterm",      "Gimp", "Firefox",   "dialog",
                                        "a",          "",     "broken",    "zolt-quov",
                                        "some title", "  ",   "Bystander", "editor - file.txt"};
    // A mixture of well-formed UTF-8, malformed sequences such as a lead byte without its
    // continuation, and control characters. None of these entries is empty, which the loop in the
    // last case of the switch below depends on to come to an end.
    static const char *const odd[] = {"caf\xc3\xa9",
                                      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                      "\xf0\x9f\x98\x80 smile",
                                      "caf\xe9 au lait",
                                      "\xff\xfe\xfd",
                                      "\xc3",
                                      "\xed\xa0\x80 surrogate",
                                      "\xc0\xaf overlong",
                                      "tab\there",
                                      "\x1b[31mred",
                                      "\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a",
                                      "\xe2\x80\xae reversed"};
    std::string s;
    switch (rng.below(10)) {
    case 0:
    case 1:
    case 2:
    case 3:
        s = rng.pick(words);
        if (rng.chance(50)) s += " " + std::to_string(rng.below(1000));
        return s;
    case 4:
    case 5: return rng.pick(odd);
    // Adding the '\0' as a char keeps it as a byte of the string, giving 6 + 1 + 5 = 12 bytes. In
    // a single literal, construction from a C string would stop at it and lose "after".
    case 6: return std::string("before") + '\0' + "after";
    case 7: {
        int n = rng.below(41);
        for (int i = 0; i < n; ++i) s += static_cast<char>(rng.below(256));
        return s;
    }
    case 8: {
        std::string piece = rng.pick(words);
        // One of the words is empty, and repeating an empty piece would never bring the string up
        // to n.
        if (piece.empty()) piece = "x";
        int n = rng.between(200, 400);
        while (static_cast<int>(s.size()) < n) s += piece;
        return s;
    }
    default: {
        int n = rng.chance(5) ? 3000 : rng.between(2, 6);
        // The length is a minimum, since whole pieces are added: a piece that starts at n - 1
        // bytes is still appended in full. Empty words add nothing, but the odd half of the draws
        // makes progress.
        while (static_cast<int>(s.size()) < n)
            s += rng.chance(50) ? rng.pick(odd) : rng.pick(words);
        return s;
    }
    }
}

Atom Engine::anyatom()
{
    // Reads the Atoms structure as an array, so Atoms may contain nothing but Atom members.
    // atomname uses the same view and also needs atomnames in the order of the members. The
    // remaining 30 percent are bare numbers that may name no atom, in which case a request using
    // one as a type or property gets an error.
    const Atom *all = reinterpret_cast<const Atom *>(&a);
    int n = static_cast<int>(sizeof(Atoms) / sizeof(Atom));
    if (rng.chance(70)) return all[rng.below(n)];
    return static_cast<Atom>(rng.between(1, 600));
}

// A window for a request of connection `s`: mostly one of its own, often one
// of another connection's, now and then one that no longer exists.
Window Engine::anywindow(int s, bool toplevel)
{
    int r = rng.below(100);
    std::vector<Window> own = toplevel ? toplevels(s) : windowsof(s);
    if (own.empty()) own = windowsof(s);
    std::vector<Window> all;
    for (const Win &m : model)
        if (!toplevel || m.parent == x.root) all.push_back(m.id);
    if (all.empty())
        for (const Win &m : model) all.push_back(m.id);
    // A share whose list is empty passes its draw on to the next one, without drawing r again.
    // With r = 40 and no windows of its own, the connection gets one from all; with r = 95 and
    // nothing gone yet, the result is an invented id. All the lists come from the model and not
    // from the server, which keeps the picks the same on a replay.
    if (r < 70 && !own.empty()) return rng.pick(own);
    if (r < 93 && !all.empty()) return rng.pick(all);
    if (r < 98 && !gone.empty()) return rng.pick(gone);
    // No client has this id: the server hands out far fewer ranges.
    return 0x1fc00000 | static_cast<Window>(rng.below(1 << 20));
}

// Where client messages and forged events point: any window at all.
Window Engine::messagetarget(int s)
{
    // The window and the bar are drawn before r is looked at, so both draws are spent even when
    // neither is used. The shares are 74 percent w, 8 a bar, 4 the check window, 6 the root, 4
    // None and 4 a window that is gone. When None ends up as the destination of XSendEvent it has
    // the value of PointerWindow, and the event goes to the window under the pointer.
    int r = rng.below(100);
    Window w = anywindow(s, true);
    Window bar = bars.empty() ? x.root : rng.pick(bars);
    if (r < 74) return w;
    if (r < 82) return bar;
    if (r < 86) return checkwin;
    if (r < 92) return x.root;
    if (r < 96) return None;
    return gone.empty() ? w : rng.pick(gone);
}

Engine::Spot Engine::randomspot()
{
    int r = rng.below(100);
    // The braces matter for replaying a seed: initialisers in braces are evaluated from left to
    // right, so x is drawn before y. Function arguments carry no such guarantee.
    Spot s{rng.below(root.w), rng.below(root.h)};
    // Some 8 percent of the points are moved to the left or right edge and another 8 percent to
    // the top or bottom one. The two conditions exclude each other, so a point is not forced into
    // a corner. On a root 1000 wide the edges are 0 and 999.
    if (r < 8) s.x = rng.chance(50) ? 0 : root.w - 1;
    if (r >= 92) s.y = rng.chance(50) ? 0 : root.h - 1;
    return s;
}

// A point inside a window as it is now, or anywhere when it is not there.
Engine::Spot Engine::spot(Window w)
{
    // The fallback and both fractions are drawn before the server is asked anything. If they were
    // drawn only when needed, a window that happens to be unmapped would shift all the draws after
    // it and the seed would no longer replay.
    Spot fallback = randomspot();
    int fx = rng.below(1000), fy = rng.below(1000);
    XWindowAttributes wa{};
    // The model is asked first, which saves a request for ids it doesn't know, such as windows
    // already gone or invented ones. A window that isn't viewable has no point that could be
    // clicked.
    if (!find(w) || !XGetWindowAttributes(x.dpy, w, &wa) || wa.map_state != IsViewable)
        return fallback;
    Geometry g = x.geometry(w);
    // The fractions are thousandths of the inner size: with g.w = 400 and fx = 250 the point lies
    // 100 pixels in from the border. As fx stays below 1000, the offset stays below g.w and the
    // point inside the window. The position is that of planning time; operations still waiting to
    // run may move the window.
    Spot s{g.x + g.border + g.w * fx / 1000, g.y + g.border + g.h * fy / 1000};
    if (s.x < 0 || s.y < 0 || s.x >= root.w || s.y >= root.h) return fallback;
    return s;
}

// Tag 8 is the one no client is meant to get, so that viewing it hides
// every client: a click is kept off its cell in every bar, where the server
// puts the pointer, which it keeps on the screen.
Engine::Spot Engine::clickable(Spot s)
{
    s = {std::clamp(s.x, 0, root.w - 1), std::clamp(s.y, 0, root.h - 1)};
    for (const Rect &m : screens)
        if (s.y >= m.y && s.y < m.y + bh && s.x >= m.x + font->tagedge(7) &&
            s.x < m.x + font->tagedge(8))
            s.x = m.x + font->tagedge(8) + 1;
    return s;
}

std::string Engine::describe(Spot s)
{
    return std::to_string(s.x) + "," + std::to_string(s.y);
}

// ---------------------------------------------------------------------------
// Properties

namespace
{

// propvalue spends one draw on each entry, in this order. Adding, removing or moving an entry
// therefore changes what an existing seed replays; the same holds for wmhintflags.
constexpr long hintflags[] = {USPosition, USSize,     PPosition, PSize,     PMinSize,
                              PMaxSize,   PResizeInc, PAspect,   PBaseSize, PWinGravity};
constexpr long wmhintflags[] = {InputHint,        StateHint,    IconPixmapHint,  IconWindowHint,
                                IconPositionHint, IconMaskHint, WindowGroupHint, XUrgencyHint};

// Rewrites a list of longs in a narrower format, keeping the number of items and cutting each to
// its low bits: 0x12345 becomes 0x2345 at format 16 and 0x45 at format 8. Format 16 uses the byte
// order of the host, as Xlib expects. The longs are cleared because items() and put() choose the
// container by the format alone.
void tobytes(Value &v, int format)
{
    std::string bytes;
    for (long l : v.longs) {
        if (format == 16) {
            short sh = static_cast<short>(l);
            bytes.append(reinterpret_cast<const char *>(&sh), 2);
        } else {
            bytes += static_cast<char>(l);
        }
    }
    v.format = format;
    v.bytes = bytes;
    v.longs.clear();
}

} // namespace

// Lists up to 18 items, enough for a complete set of size hints, and then only the count. Items of
// type ATOM are shown by name, others as signed numbers, before Xlib cuts them to 32 bits.
std::string Engine::show(const Value &v)
{
    std::string s = atomname(v.type) + "/" + std::to_string(v.format) + modename(v.mode) + " ";
    if (v.format == 32) {
        s += "[";
        for (std::size_t i = 0; i < v.longs.size() && i < 18; ++i)
            s += (i ? " " : "") + (v.type == a.atom ? atomname(static_cast<Atom>(v.longs[i]))
                                                    : std::to_string(v.longs[i]));
        if (v.longs.size() > 18) s += " ... " + std::to_string(v.longs.size()) + " items";
        return s + "]";
    }
    return s + escaped(v.bytes);
}

// Looks the name up locally and does not ask the server, because the atom may be an invented
// number for which the server would answer with an error.
std::string Engine::atomname(Atom atom)
{
    const Atom *all = reinterpret_cast<const Atom *>(&a);
    for (std::size_t i = 0; i < sizeof(Atoms) / sizeof(Atom); ++i)
        if (all[i] == atom) return atomnames[i];
    return "atom " + std::to_string(atom);
}

// The type is drawn independently of the bytes, so a value declared as UTF-8 may well hold
// malformed sequences, and the reader can't rely on the type to tell what the text is.
Value Engine::textvalue()
{
    Value v;
    int r = rng.below(10);
    v.type = r < 4 ? a.string : r < 8 ? a.utf8 : r < 9 ? a.compound : anyatom();
    v.bytes = text();
    return v;
}

// The list must not be empty when it is passed in, since one of its entries may be picked.
// Repeating an entry raises its weight: with delete_ twice among three entries it is two of three
// likely picks. Usually 0 to 3 atoms result, one time in 25 a hundred or more, and one time in 20
// the list is sent in a narrower format.
Value Engine::atomlist(const std::vector<Atom> &likely)
{
    Value v{a.atom, 32};
    int n = rng.chance(4) ? rng.between(100, 1000) : rng.below(4);
    for (int i = 0; i < n; ++i)
        v.longs.push_back(static_cast<long>(rng.chance(60) ? rng.pick(likely) : anyatom()));
    if (rng.chance(5)) tobytes(v, rng.chance(50) ? 8 : 16);
    return v;
}

// A value of the form the manager expects for this property, with extreme
// contents; or anything at all.
Value Engine::propvalue(Atom prop, Window w, int s)
{
    // In about a third of the cases the property is ignored and type, format and length are
    // unrelated to it, so that a reader has to check all three. The branches below keep to the
    // expected form and disturb one aspect at a time, mostly by a wrong type, a wrong length or a
    // narrower format.
    if (rng.chance(35)) {
        Value v;
        v.type = rng.chance(70)
                     ? rng.pick(std::vector<Atom>{a.string, a.utf8, a.atom, a.window, a.cardinal,
                                                  a.integer, a.sizehints, a.wmhints, a.wmstate})
                     : anyatom();
        int n = rng.chance(3) ? rng.between(1000, 4000) : rng.below(65);
        for (int i = 0; i < n; ++i)
            v.longs.push_back(rng.chance(50) ? hintvalue() : static_cast<long>(rng.next()));
        int format = rng.pick(std::vector<int>{8, 16, 32});
        if (format != 32) tobytes(v, format);
        return v;
    }
    if (prop == a.wmname || prop == a.netwmname) return textvalue();
    if (prop == a.wmclass) {
        static const char *const instances[] = {"xterm", "gimp", "firefox", "a", ""};
        static const char *const classes[] = {"XTerm", "Gimp", "Firefox", "Bystander", ""};
        std::string inst = rng.chance(80) ? rng.pick(instances) : text();
        std::string cls = rng.chance(80) ? rng.pick(classes) : text();
        Value v{a.string, 8};
        int r = rng.below(100);
        // The expected form is two strings, each ended by a zero byte, as in "xterm\0XTerm\0" with
        // 12 bytes. The other shares leave out the last terminator, leave out the class along with
        // both terminators, or consist of nothing but three zero bytes.
        v.bytes = r < 80   ? inst + '\0' + cls + '\0'
                  : r < 88 ? inst + '\0' + cls
                  : r < 94 ? inst
                           : std::string(3, '\0');
        return v;
    }
    if (prop == a.transientfor) {
        int r = rng.below(100);
        Window other = anywindow(s, true);
        Window bar = bars.empty() ? x.root : rng.pick(bars);
        // Besides an ordinary window, the value may be the window itself, the root, None, a window
        // that is gone, or a bar. Following such links upwards can lead in a circle, at its
        // shortest from w straight back to w.
        Window t = r < 50   ? other
                   : r < 60 ? w
                   : r < 70 ? x.root
                   : r < 80 ? None
                   : r < 90 ? (gone.empty() ? other : rng.pick(gone))
                            : bar;
        Value v{a.window, 32, "", {static_cast<long>(t)}};
        // A second item, a wrong type and a narrower format are drawn separately and can occur
        // together. In format 16 the window id loses its upper half.
        if (rng.chance(8)) v.longs.push_back(static_cast<long>(anywindow(s, true)));
        if (rng.chance(5)) v.type = a.cardinal;
        if (rng.chance(4)) tobytes(v, 16);
        return v;
    }
    if (prop == a.normalhints) {
        Value v{rng.chance(92) ? a.sizehints : anyatom(), 32};
        long flags = 0;
        for (long f : hintflags)
            if (rng.chance(35)) flags |= f;
        v.longs.push_back(flags);
        // Fills items 1 to 17 whatever the flags say, so a field can hold an extreme value while
        // its flag is clear. Items 5 and 6 are the minimum size, 7 and 8 the maximum, and 17 is
        // the gravity.
        for (int i = 1; i < 18; ++i) v.longs.push_back(hintvalue());
        // Equal minimum and maximum sizes describe a window of fixed size, which independent draws
        // would hardly produce. The flags are added with |= and keep those drawn above.
        if (rng.chance(15)) {
            long w = rng.between(50, 400), h = rng.between(50, 300);
            v.longs[0] |= PMinSize | PMaxSize;
            v.longs[5] = v.longs[7] = w;
            v.longs[6] = v.longs[8] = h;
        }
        v.longs[17] = rng.between(0, 10);
        // The new length is 0 to 30 against the regular 18, so the property is mostly cut short,
        // down to nothing at all, or padded with copies of one value.
        if (rng.chance(15)) v.longs.resize(static_cast<std::size_t>(rng.below(31)), hintvalue());
        if (rng.chance(5)) tobytes(v, rng.chance(50) ? 8 : 16);
        return v;
    }
    if (prop == a.hintsprop) {
        Value v{rng.chance(92) ? a.wmhints : anyatom(), 32};
        long flags = 0;
        for (long f : wmhintflags)
            if (rng.chance(f == InputHint ? 60 : f == XUrgencyHint ? 25 : 10)) flags |= f;
        // The nine items of the hints in their order: flags, input, initial state, icon pixmap,
        // icon window, icon position x and y, icon mask and window group. The hintvalue() inside
        // the list of states is evaluated whether or not that entry is picked, so the pick itself
        // doesn't change how many draws are made.
        v.longs = {flags,
                   rng.chance(95) ? rng.below(2) : hintvalue(),
                   rng.pick(std::vector<long>{0, 1, 3, 2, hintvalue()}),
                   0,
                   0,
                   hintvalue(),
                   hintvalue(),
                   0,
                   static_cast<long>(anywindow(s, true))};
        if (rng.chance(10)) v.longs.resize(static_cast<std::size_t>(rng.below(13)), hintvalue());
        if (rng.chance(4)) tobytes(v, 8);
        return v;
    }
    if (prop == a.protocols) return atomlist({a.delete_, a.takefocus, a.delete_});
    if (prop == a.netwmstate) return atomlist({a.fullscreen, a.fullscreen, a.hidden, a.above});
    if (prop == a.windowtype) return atomlist({a.dialog, a.dialog, a.normal, a.utility});
    if (prop == a.wmstate) {
        Value v{rng.chance(90) ? a.wmstate : anyatom(), 32};
        // The state and its icon window, which is left at 0. States 0, 1 and 3 are the defined
        // ones, with 3 entered twice to come up more often; the later resize drops the icon window
        // and leaves a property shorter than usual.
        v.longs = {rng.pick(std::vector<long>{0, 1, 3, 3, 2, hintvalue()}), 0};
        if (rng.chance(10)) v.longs.resize(1);
        if (rng.chance(5)) tobytes(v, 8);
        return v;
    }
    if (prop == a.clientlist) {
        Value v{a.window, 32};
        int n = rng.below(7);
        for (int i = 0; i < n; ++i) v.longs.push_back(static_cast<long>(anywindow(s, true)));
        // Below 20 the type is wrong, from 20 to 79 the list is well formed, from 80 to 89 it is
        // text, and from 90 the ids are cut to 16 bits. The windows have been drawn by then in all
        // four cases.
        int r = rng.below(100);
        if (r < 20) v.type = a.cardinal;
        if (r >= 80 && r < 90) return Value{a.string, 8, "not a list of windows"};
        if (r >= 90) tobytes(v, 16);
        return v;
    }
    return textvalue();
}

Op Engine::planproperty(int s)
{
    Connection *c = &slot(s);
    Atom props[] = {a.wmname,    a.netwmname, a.wmclass,    a.transientfor, a.normalhints,
                    a.hintsprop, a.protocols, a.netwmstate, a.windowtype,   a.wmstate};
    int r = rng.below(100);
    bool onroot = r < 10;
    Window w = onroot ? x.root : anywindow(s, rng.chance(85));
    Atom prop = onroot ? (rng.chance(70) ? a.wmname : a.clientlist) : props[rng.below(10)];
    // Set while planning and also when the property is about to be deleted: from here on the list
    // on the root may no longer be what the manager wrote there.
    if (prop == a.clientlist) clientlisttouched = true;
    Op op{s, atomname(prop) + " of " + name(w) + ": "};
    if (rng.chance(8)) {
        op.text += "deleted";
        op.run = [c, w, prop] { XDeleteProperty(c->dpy, w, prop); };
        return op;
    }
    Value v = propvalue(prop, w, s);
    int m = rng.below(100);
    // Appending and prepending require the type and format of the value already there; if they
    // differ, the server refuses the request and the property stays as it was.
    v.mode = m < 85 ? PropModeReplace : m < 93 ? PropModeAppend : PropModePrepend;
    op.text += show(v);
    op.run = [c, w, prop, v] { put(c->dpy, w, prop, v); };
    return op;
}

// ---------------------------------------------------------------------------
// Windows

Op Engine::plancreate(int s)
{
    // Keeps the model from growing without end: at 40 windows a request to create becomes one to
    // destroy. Planners that fall back to plancreate are covered by this too.
    if (model.size() >= 40) return plandestroy(s);
    Connection *c = &slot(s);
    Shape sh{x.root, 0, 0, 1, 1, 0, false, false, 0};
    if (rng.chance(20) && !model.empty()) sh.parent = anywindow(s, false);
    const Win *parent = find(sh.parent);
    // The server allows only input-only children in an input-only window. The draw stands first in
    // the condition, so it is spent whether or not there is such a parent.
    sh.inputonly = rng.chance(10) || (parent && parent->inputonly);
    sh.overrideredirect = rng.chance(12);
    sh.x = rng.chance(60) ? rng.between(-50, 1000) : coord();
    sh.y = rng.chance(60) ? rng.between(-50, 700) : coord();
    sh.w = rng.chance(65) ? rng.between(1, 700) : extent(false);
    sh.h = rng.chance(65) ? rng.between(1, 500) : extent(false);
    // Drawn even for an input-only window, whose border must be 0, so that the following draws
    // don't depend on the class of the window.
    int bw = rng.chance(80) ? rng.below(3) : borderwidth();
    sh.border = sh.inputonly ? 0 : bw;
    static const long masks[] = {StructureNotifyMask, PropertyChangeMask, FocusChangeMask,
                                 EnterWindowMask,     ExposureMask,       SubstructureNotifyMask,
                                 KeyPressMask,        ButtonPressMask,    PointerMotionMask};
    for (long m : masks)
        if (rng.chance(m == ButtonPressMask ? 10 : 40)) sh.mask |= m;

    // The id and the entry in the model exist before the window does. The property values below
    // can then refer to it, for instance as transient for itself, and operations planned later can
    // name it.
    Window id = newid(s);
    const Win &made = remember(id, s, sh.parent, sh.inputonly, sh.overrideredirect);
    std::vector<std::pair<Atom, Value>> props;
    // Spends one draw on whether the property is present and makes the draws for its value only if
    // it is. The calls below fix the order both of the draws and of the requests sent later.
    auto with = [&](int percent, Atom prop) {
        if (rng.chance(percent)) props.push_back({prop, propvalue(prop, id, s)});
    };
    with(50, a.wmclass);
    with(50, rng.chance(50) ? a.wmname : a.netwmname);
    with(30, a.normalhints);
    with(20, a.hintsprop);
    with(15, a.transientfor);
    with(12, a.windowtype);
    with(8, a.netwmstate);
    with(35, a.protocols);
    bool map = rng.chance(55);

    Op op{s, "create w" + std::to_string(made.serial) + " " + hex(static_cast<long>(id)) + " in " +
                 name(sh.parent) + ", " + std::to_string(sh.w) + "x" + std::to_string(sh.h) + "+" +
                 std::to_string(sh.x) + "+" + std::to_string(sh.y) + " border " +
                 std::to_string(sh.border) + (sh.inputonly ? " input-only" : "") +
                 (sh.overrideredirect ? " override-redirect" : "") + " mask " + hex(sh.mask)};
    for (const auto &[prop, v] : props) op.text += "; " + atomname(prop) + " " + show(v);
    if (map) op.text += "; mapped";
    // The properties are written before the window is mapped, so whoever handles the map request
    // finds them in place. The closure owns copies of everything it uses and draws nothing when it
    // runs.
    op.run = [c, id, sh, props, map] {
        createwithid(c->dpy, id, sh);
        for (const auto &[prop, v] : props) put(c->dpy, id, prop, v);
        if (map) XMapWindow(c->dpy, id);
    };
    return op;
}

Op Engine::planmap(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, rng.chance(80));
    int r = rng.below(100);
    Op op{s, (r < 80 ? "map " : r < 90 ? "map raised " : "map the subwindows of ") + name(w)};
    // The window and the variant were settled during planning. An 80 percent share maps plainly,
    // and 10 percent each map on top of the stack or map the children of w.
    op.run = [c, w, r] {
        if (r < 80)
            XMapWindow(c->dpy, w);
        else if (r < 90)
            XMapRaised(c->dpy, w);
        else
            XMapSubwindows(c->dpy, w);
    };
    return op;
}

Op Engine::planunmap(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, rng.chance(80));
    bool sub = rng.chance(15);
    Op op{s, (sub ? "unmap the subwindows of " : "unmap ") + name(w)};
    op.run = [c, w, sub] {
        if (sub)
            XUnmapSubwindows(c->dpy, w);
        else
            XUnmapWindow(c->dpy, w);
    };
    return op;
}

Op Engine::plandestroy(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, rng.chance(70));
    bool sub = rng.chance(15);
    Op op{s, (sub ? "destroy the subwindows of " : "destroy ") + name(w)};
    if (sub) {
        // The children are collected first because forget changes the model, which must not happen
        // while the loop walks through it. Only direct children are gathered here; the window
        // itself stays in the model.
        std::vector<Window> children;
        for (const Win &m : model)
            if (m.parent == w) children.push_back(m.id);
        for (Window child : children) forget(child);
    } else {
        // The window leaves the model now and not when the request is sent, so operations planned
        // in between no longer count it among the living.
        forget(w);
    }
    op.run = [c, w, sub] {
        if (sub)
            XDestroySubwindows(c->dpy, w);
        else
            XDestroyWindow(c->dpy, w);
    };
    return op;
}

Op Engine::planreparent(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, rng.chance(60));
    Window into = rng.chance(30) ? x.root : anywindow(s, rng.chance(50));
    int px = rng.chance(70) ? rng.between(-20, 300) : coord();
    int py = rng.chance(70) ? rng.between(-20, 300) : coord();
    Win *m = find(w);
    const Win *p = find(into);
    // The server refuses a loop and an input-output window in an input-only one.
    bool valid =
        m && (into == x.root || (p && !within(into, w) && (!p->inputonly || m->inputonly)));
    // The model follows only a request the server would accept. A refused one is still sent, for
    // the sake of the error, and leaves the parent as it was. Setting it regardless could put a
    // loop into the model that the server does not have.
    if (valid) m->parent = into;
    Op op{s, "reparent " + name(w) + " into " + name(into) + " at " + std::to_string(px) + "," +
                 std::to_string(py) + (valid ? "" : " (refused)")};
    op.run = [c, w, into, px, py] { XReparentWindow(c->dpy, w, into, px, py); };
    return op;
}

Op Engine::planconfigure(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, rng.chance(85));
    int n = rng.chance(25) ? rng.between(2, 4) : 1;
    std::vector<std::pair<unsigned, XWindowChanges>> requests;
    Op op{s, "configure " + name(w) + ":"};
    for (int i = 0; i < n; ++i) {
        // The seven low bits select the fields of the request, and starting from 1 excludes an
        // empty mask. All the fields are drawn whatever the mask says, but only the selected ones
        // are sent and logged. A sibling without a stacking mode is among the combinations, and
        // the server refuses it.
        unsigned mask = static_cast<unsigned>(rng.between(1, 127));
        XWindowChanges wc{};
        wc.x = coord();
        wc.y = coord();
        wc.width = extent(true);
        wc.height = extent(true);
        wc.border_width = borderwidth();
        wc.sibling = rng.chance(50) ? None : anywindow(s, true);
        wc.stack_mode = rng.below(5);
        requests.push_back({mask, wc});
        std::string t;
        if (mask & CWX) t += " x " + std::to_string(wc.x);
        if (mask & CWY) t += " y " + std::to_string(wc.y);
        if (mask & CWWidth) t += " width " + std::to_string(wc.width);
        if (mask & CWHeight) t += " height " + std::to_string(wc.height);
        if (mask & CWBorderWidth) t += " border " + std::to_string(wc.border_width);
        if (mask & CWSibling) t += " sibling " + name(wc.sibling);
        if (mask & CWStackMode) t += " stack " + std::to_string(wc.stack_mode);
        op.text += (i ? ";" : "") + t;
    }
    op.run = [c, w, requests] {
        // Each pair is copied because XConfigureWindow takes a pointer to changes that aren't
        // const, while the captured list is const inside the closure. The requests go out back to
        // back, so later ones may arrive before the first has been dealt with.
        for (auto [mask, wc] : requests) XConfigureWindow(c->dpy, w, mask, &wc);
    };
    return op;
}

// ---------------------------------------------------------------------------
// Messages and forged events

Op Engine::planmessage(int s)
{
    Connection *c = &slot(s);
    Window w = messagetarget(s);
    int r = rng.below(100);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    // The data is filled in as longs whatever the format is. With format 8 or 16 Xlib sends the
    // first 20 bytes of the union instead, so with 64-bit longs such a message carries l[0], l[1]
    // and half of l[2], though the log shows all five numbers.
    e.xclient.format = rng.chance(90) ? 32 : rng.chance(50) ? 8 : 16;
    long *l = e.xclient.data.l;
    if (r < 45) {
        e.xclient.message_type = a.netwmstate;
        // The action is 0 to remove, 1 to add or 2 to toggle, with something else now and then. Up
        // to two states follow in l[1] and l[2]; as both may be fullscreen, one message can toggle
        // the same state twice.
        l[0] = rng.chance(85) ? rng.below(3) : hintvalue();
        l[1] = static_cast<long>(
            rng.pick(std::vector<Atom>{a.fullscreen, a.fullscreen, a.fullscreen, a.hidden, None}));
        if (rng.chance(20)) l[1] = static_cast<long>(anyatom());
        l[2] = static_cast<long>(rng.pick(std::vector<Atom>{None, None, a.fullscreen, a.above}));
        l[3] = rng.below(3);
    } else if (r < 80) {
        e.xclient.message_type = a.activewindow;
        l[0] = rng.below(3);
        // The mask keeps the made-up time within the 32 bits of a server timestamp, so that the
        // log shows the number that is actually sent.
        l[1] = rng.chance(50) ? 0 : static_cast<long>(rng.next() & 0xffffffff);
        l[2] = static_cast<long>(anywindow(s, true));
    } else {
        e.xclient.message_type =
            rng.chance(50) ? rng.pick(std::vector<Atom>{a.changestate, a.protocols}) : anyatom();
        for (int i = 0; i < 5; ++i)
            l[i] = rng.chance(50) ? hintvalue() : static_cast<long>(anyatom());
    }
    // Requests to a window manager are sent to the root with the substructure masks, which is how
    // they reach the client that manages it. With an empty mask the event goes to the client that
    // created the destination window, so the manager gets it only if the window is its own.
    bool toroot = rng.chance(90);
    Op op{s, "client message " + atomname(e.xclient.message_type) + " format " +
                 std::to_string(e.xclient.format) + " for " + name(w) + " [" +
                 std::to_string(l[0]) + " " + std::to_string(l[1]) + " " + std::to_string(l[2]) +
                 " " + std::to_string(l[3]) + " " + std::to_string(l[4]) + "]" +
                 (toroot ? "" : ", sent to the window itself")};
    // Copied into a local so that the closure needn't capture the engine. It hides the member of
    // the same name for the rest of the function.
    Window root = x.root;
    // mutable, because XSendEvent takes a pointer to an event that isn't const, and the captured
    // copy would otherwise be const.
    op.run = [c, e, root, toroot]() mutable {
        XSendEvent(c->dpy, toroot ? root : e.xclient.window, False,
                   toroot ? SubstructureRedirectMask | SubstructureNotifyMask : NoEventMask, &e);
    };
    return op;
}

// Builds an event that reports something which hasn't happened, so the model is left alone in all
// cases. The destination and the mask decide who receives it, whatever the event's type is, and
// each case adjusts them where the defaults don't fit.
Op Engine::planforge(int s)
{
    Connection *c = &slot(s);
    Window w = messagetarget(s);
    XEvent e{};
    Window to = x.root;
    // Only one client at a time can select SubstructureRedirectMask on a window, so with the root
    // as destination this default reaches the window manager and nobody else.
    long mask = SubstructureRedirectMask;
    std::string what;
    switch (rng.below(8)) {
    case 0:
        e.xmaprequest.type = MapRequest;
        e.xmaprequest.parent = x.root;
        e.xmaprequest.window = w;
        what = "MapRequest";
        break;
    case 1: {
        XConfigureRequestEvent &q = e.xconfigurerequest;
        q.type = ConfigureRequest;
        q.parent = x.root;
        q.window = w;
        q.value_mask = static_cast<unsigned long>(rng.between(0, 127));
        q.x = coord();
        q.y = coord();
        // The event carries its size in unsigned 16-bit fields, so values outside that range are
        // cut on the way: 65536 arrives as 0, -1 as 65535 and -32768 as 32768. The description
        // shows the number before the cut.
        q.width = rng.chance(30) ? rng.pick(std::vector<int>{0, -1, -32768, 65536}) : extent(true);
        q.height = rng.chance(30) ? rng.pick(std::vector<int>{0, -1, -32768, 65536}) : extent(true);
        q.border_width = borderwidth();
        q.above = rng.chance(50) ? None : anywindow(s, true);
        // The stacking modes are 0 to 4, so the draws from 5 to 11 are values that a genuine
        // request cannot contain.
        q.detail = rng.below(12);
        what = "ConfigureRequest mask " + std::to_string(q.value_mask) + " " +
               std::to_string(q.width) + "x" + std::to_string(q.height) + "+" +
               std::to_string(q.x) + "+" + std::to_string(q.y) + " border " +
               std::to_string(q.border_width) + " detail " + std::to_string(q.detail);
        break;
    }
    case 2:
        e.xdestroywindow.type = DestroyNotify;
        e.xdestroywindow.event = x.root;
        e.xdestroywindow.window = w;
        mask = SubstructureNotifyMask;
        what = "DestroyNotify";
        break;
    case 3:
        // The withdrawal of the window management conventions, among others.
        e.xunmap.type = UnmapNotify;
        // A genuine notice of this kind names the root when it was selected there, and the window
        // when it was selected on the window itself. Both forms are sent to the root here.
        e.xunmap.event = rng.chance(80) ? x.root : w;
        e.xunmap.window = w;
        e.xunmap.from_configure = rng.chance(20);
        mask = SubstructureRedirectMask | SubstructureNotifyMask;
        what = "UnmapNotify";
        break;
    case 4: {
        Atom props[] = {a.wmname,    a.netwmname, a.wmclass,    a.transientfor, a.normalhints,
                        a.hintsprop, a.protocols, a.netwmstate, a.windowtype,   a.wmstate};
        e.xproperty.type = PropertyNotify;
        e.xproperty.window = w;
        e.xproperty.atom = rng.pick(props);
        e.xproperty.state = rng.chance(80) ? PropertyNewValue : PropertyDelete;
        mask = PropertyChangeMask;
        if (rng.chance(50)) to = w;
        what = "PropertyNotify " + atomname(e.xproperty.atom);
        break;
    }
    case 5:
        e.xexpose.type = Expose;
        e.xexpose.window = rng.chance(60) && !bars.empty() ? rng.pick(bars) : w;
        e.xexpose.width = rng.between(0, 2000);
        e.xexpose.height = rng.between(0, 100);
        // A count above 0 announces that further Expose events follow, which here never come as
        // part of this operation.
        e.xexpose.count = rng.chance(80) ? 0 : rng.below(5);
        to = e.xexpose.window;
        mask = ExposureMask;
        what = "Expose count " + std::to_string(e.xexpose.count);
        break;
    case 6:
        e.xcrossing.type = EnterNotify;
        e.xcrossing.window = w;
        e.xcrossing.root = x.root;
        // Covers the three modes of a crossing event (normal, grab and ungrab) and its five
        // details, in combinations the server itself might not produce.
        e.xcrossing.mode = rng.below(3);
        e.xcrossing.detail = rng.below(5);
        e.xcrossing.x_root = coord();
        e.xcrossing.y_root = coord();
        to = rng.chance(50) ? w : x.root;
        mask = EnterWindowMask;
        what = "EnterNotify mode " + std::to_string(e.xcrossing.mode) + " detail " +
               std::to_string(e.xcrossing.detail);
        break;
    default:
        e.xfocus.type = FocusIn;
        e.xfocus.window = w;
        e.xfocus.mode = rng.below(4);
        e.xfocus.detail = rng.below(8);
        to = w;
        mask = FocusChangeMask;
        what = "FocusIn";
        break;
    }
    Op op{s, "forged " + what + " about " + name(w) + " sent to " + name(to)};
    op.run = [c, e, to, mask]() mutable { XSendEvent(c->dpy, to, False, mask, &e); };
    return op;
}

Op Engine::planforgeroot(int s)
{
    Connection *c = &slot(s);
    XEvent e{};
    XConfigureEvent &n = e.xconfigure;
    n.type = ConfigureNotify;
    n.event = n.window = x.root;
    int r = rng.below(100);
    // About a third of the notices repeat the true size of the root, a quarter give a plausible
    // wrong one, and the rest give extremes. The root itself is not resized, so the notice
    // contradicts what a query to the server would return. The sizes are cut to unsigned 16 bits
    // when sent: -1 arrives as 65535.
    if (r < 35) {
        n.width = root.w;
        n.height = root.h;
    } else if (r < 60) {
        n.width = rng.between(1, 2000);
        n.height = rng.between(1, 2000);
    } else {
        static const int sizes[] = {0, -1, 1, 200, 300, 32767, 32768, 65535};
        n.width = rng.pick(sizes);
        n.height = rng.pick(sizes);
    }
    n.x = rng.chance(80) ? 0 : coord();
    n.y = rng.chance(80) ? 0 : coord();
    Op op{s, "forged ConfigureNotify of the root " + std::to_string(n.width) + "x" +
                 std::to_string(n.height) + "+" + std::to_string(n.x) + "+" + std::to_string(n.y)};
    Window root = x.root;
    op.run = [c, e, root]() mutable { XSendEvent(c->dpy, root, False, StructureNotifyMask, &e); };
    return op;
}

Op Engine::planforgemapping(int s)
{
    Connection *c = &slot(s);
    XEvent e{};
    e.xmapping.type = MappingNotify;
    e.xmapping.window = x.root;
    // Three of six entries are the keyboard and one each the modifiers and the pointer; the last
    // is a request number that isn't defined. The key range is arbitrary as well, and first key
    // plus count may go past 255, the highest key code.
    e.xmapping.request =
        rng.pick(std::vector<int>{MappingKeyboard, MappingKeyboard, MappingKeyboard,
                                  MappingModifier, MappingPointer, rng.between(3, 255)});
    e.xmapping.first_keycode = rng.between(0, 255);
    e.xmapping.count = rng.between(0, 255);
    Op op{s, "forged MappingNotify request " + std::to_string(e.xmapping.request) + " keys " +
                 std::to_string(e.xmapping.first_keycode) + " count " +
                 std::to_string(e.xmapping.count)};
    Window root = x.root;
    op.run = [c, e, root]() mutable {
        XSendEvent(c->dpy, root, False, SubstructureNotifyMask, &e);
    };
    return op;
}

// ---------------------------------------------------------------------------
// Connections

Op Engine::planclose(int s)
{
    bool abrupt = rng.chance(50);
    // The slot's windows leave the model at planning time, because the server destroys them once
    // the connection ends.
    forgetslot(s);
    Op op{s, abrupt ? "the connection's socket is shut" : "the connection is closed"};
    // Captures the slot's number, so that the Connection is looked up when the operation runs. The
    // socket must be shut before replaceslot, while the slot still holds the old display. Shutting
    // it ends the stream beneath Xlib, without the orderly close of the other variant.
    op.run = [this, s, abrupt] {
        if (abrupt) shutdown(ConnectionNumber(slot(s).dpy), SHUT_RDWR);
        replaceslot(s, abrupt ? "was shut" : "closed");
    };
    return op;
}

Op Engine::plankill(int s)
{
    Connection *c = &slot(s);
    if (model.empty() || rng.chance(10)) {
        Op op{s, "XKillClient AllTemporary"};
        op.run = [c] { XKillClient(c->dpy, AllTemporary); };
        return op;
    }
    // A copy and not a reference, because forgetslot on the next line removes this entry from the
    // model, while both the description and the closure still need its id and slot.
    const Win victim = model[static_cast<std::size_t>(rng.below(static_cast<int>(model.size())))];
    forgetslot(victim.slot);
    Op op{s, "XKillClient " + name(victim.id) + ", a window of c" + std::to_string(victim.slot)};
    op.run = [this, c, victim] {
        XKillClient(c->dpy, victim.id);
        // XKillClient is only put into the output buffer. Waiting for the round trip makes sure
        // the server has carried it out before the victim's slot is given a new connection.
        XSync(c->dpy, False);
        replaceslot(victim.slot, "was killed");
    };
    return op;
}

// ---------------------------------------------------------------------------
// Input through XTest

namespace
{

struct Chord {
    unsigned int mods;
    KeySym sym;
};

// Every binding but quit, the spawning ones (into stand-ins) rarely, and
// nothing that tags a client with tag 8 or all tags or views them.
constexpr Chord bindings[] = {
    {Mod4Mask, XK_b},
    {Mod4Mask, XK_j},
    {Mod4Mask, XK_k},
    {Mod4Mask, XK_j},
    {Mod4Mask, XK_k},
    {Mod4Mask, XK_i},
    {Mod4Mask, XK_d},
    {Mod4Mask, XK_h},
    {Mod4Mask, XK_l},
    {Mod4Mask, XK_Return},
    {Mod4Mask, XK_Tab},
    {Mod4Mask, XK_c},
    {Mod4Mask, XK_comma},
    {Mod4Mask, XK_period},
    {Mod4Mask | ShiftMask, XK_a},
    {Mod4Mask | ShiftMask, XK_a},
    {Mod4Mask | ShiftMask, XK_comma},
    {Mod4Mask | ShiftMask, XK_period},
    {Mod1Mask, XK_q},
    {Mod1Mask, XK_Return},
    {Mod1Mask | ShiftMask, XK_Return},
};

// Combined with tagmods by plankey, which gives 8 times 4 = 32 chords. XK_8 is left out for the
// same reason that clickable keeps clicks off that tag's cell.
constexpr KeySym tagkeys[] = {XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_9};

constexpr unsigned int tagmods[] = {Mod4Mask, Mod4Mask | ControlMask, Mod4Mask | ShiftMask,
                                    Mod4Mask | ControlMask | ShiftMask};

// Keys that are safe with any modifier, Mod4 included: no e (quit with
// Shift), no 0 and no 8.
constexpr KeySym plainkeys[] = {
    XK_a,     XK_b,      XK_c,      XK_d,         XK_f,    XK_g,     XK_h,      XK_i,    XK_j,
    XK_k,     XK_l,      XK_m,      XK_n,         XK_o,    XK_p,     XK_q,      XK_r,    XK_s,
    XK_t,     XK_u,      XK_v,      XK_w,         XK_x,    XK_y,     XK_z,      XK_1,    XK_2,
    XK_3,     XK_4,      XK_5,      XK_6,         XK_7,    XK_9,     XK_Return, XK_Tab,  XK_space,
    XK_comma, XK_period, XK_Escape, XK_BackSpace, XK_Left, XK_Right, XK_Up,     XK_Down, XK_F1};

} // namespace

Op Engine::plankey(int s)
{
    Connection *c = &slot(s);
    int r = rng.below(100);
    Chord k{};
    if (r < 40) {
        k = {rng.pick(tagmods), rng.pick(tagkeys)};
    } else if (r < 75) {
        k = rng.pick(bindings);
    } else {
        // Mod4 is not added here, but it may be down all the same: a drag that plandrag left held
        // keeps Super_L pressed while other operations run. That is why plainkeys must be harmless
        // with Mod4 as well.
        k.sym = rng.pick(plainkeys);
        for (unsigned int m : {ShiftMask, ControlMask, Mod1Mask})
            if (rng.chance(20)) k.mods |= m;
    }
    Op op{s, "key " + keytext(k.mods, k.sym)};
    op.run = [c, k] { c->key(k.sym, k.mods); };
    return op;
}

Op Engine::planpointer(int s)
{
    Connection *c = &slot(s);
    Window w = anywindow(s, true);
    bool onwindow = rng.chance(40);
    // Which of the two is called depends on a draw alone. The window has been drawn by then in
    // either case, and spot makes the same draws whether or not the window can be found.
    Spot p = onwindow ? spot(w) : randomspot();
    Op op{s, "pointer to " + describe(p) + (onwindow ? " on " + name(w) : "")};
    op.run = [c, p] { c->pointer(p.x, p.y); };
    return op;
}

Op Engine::planclick(int s)
{
    Connection *c = &slot(s);
    int r = rng.below(100);
    Window w = anywindow(s, true);
    Spot p = r < 60 ? spot(w) : randomspot();
    if (r >= 60 && r < 80) {
        const Rect &m = rng.pick(screens);
        // Most clicks on a bar go to the tags and the 60 pixels after them, the others anywhere
        // along its width. The smaller of reach and m.w is used below, so that on a narrow screen
        // the point stays on that screen.
        int reach = rng.chance(70) ? font->tagedge(9) + 60 : m.w;
        p = {m.x + rng.below(std::min(reach, m.w)), m.y + rng.below(bh)};
    }
    p = clickable(p);
    unsigned int button = static_cast<unsigned>(rng.pick(std::vector<int>{1, 1, 1, 2, 3, 3, 4, 5}));
    int m = rng.below(100);
    unsigned int mods = m < 55 ? 0
                        : m < 90
                            ? Mod4Mask
                            : rng.pick(std::vector<unsigned>{ShiftMask, ControlMask, Mod1Mask});
    Op op{s, masktext(mods) + "button " + std::to_string(button) + " click at " + describe(p) +
                 (r < 60 ? " on " + name(w) : "")};
    op.run = [c, p, button, mods] { c->click(p.x, p.y, button, mods); };
    return op;
}

Op Engine::plandrag(int s)
{
    Connection *c = &slot(s);
    // A button left down by an earlier plan has to come up before another drag starts, so the next
    // drag planned becomes the release. It may belong to another connection, which works because
    // XTest input acts on the pointer and keyboard that all clients share. The state is cleared at
    // planning time, like all planned state.
    if (buttonheld) {
        unsigned int b = buttonheld;
        bool mod4 = mod4held;
        buttonheld = 0;
        mod4held = false;
        Op op{s, "release button " + std::to_string(b) + (mod4 ? " and Super_L" : "")};
        op.run = [c, b, mod4] {
            c->buttonup(b);
            if (mod4) c->keyup(XK_Super_L);
        };
        return op;
    }
    Window w = anywindow(s, true);
    Spot from = clickable(spot(w));
    unsigned int b = rng.chance(60) ? Button1 : Button3;
    int n = rng.between(1, 4);
    std::vector<Spot> path;
    for (int i = 0; i < n; ++i) {
        Spot last = path.empty() ? from : path.back();
        // Each step starts from the previous point and may leave the screen, as when x = 100 is
        // followed by an offset of -300. The server keeps the real pointer within the screen.
        Spot next = rng.chance(30)
                        ? randomspot()
                        : Spot{last.x + rng.between(-300, 300), last.y + rng.between(-300, 300)};
        path.push_back(next);
    }
    bool hold = rng.chance(20);
    if (hold) {
        // Noted while planning, before the button is really down, so that the next call of this
        // planner already plans the release even if this operation hasn't run yet.
        buttonheld = b;
        mod4held = true;
    }
    Op op{s, "Mod4+button " + std::to_string(b) + " drag of " + name(w) + " from " +
                 describe(from) + " to"};
    for (Spot p : path) op.text += " " + describe(p);
    if (hold) op.text += ", held";
    op.run = [c, from, b, path, hold] {
        // Super_L goes down before the button so that the press carries Mod4, and the pointer is
        // in place before the press so that it lands on the chosen window. Returning early leaves
        // both pressed for the release planned later.
        c->keydown(XK_Super_L);
        c->pointer(from.x, from.y);
        c->buttondown(b);
        for (Spot p : path) c->pointer(p.x, p.y);
        if (hold) return;
        c->buttonup(b);
        c->keyup(XK_Super_L);
    };
    return op;
}

Op Engine::plankeymap(int s)
{
    Connection *c = &slot(s);
    int r = rng.below(100);
    // Without spare keys the draw falls through to the modifier mapping, which then has the whole
    // share below 85. Writing a mapping back unchanged still makes the server announce it to the
    // clients.
    if (r < 60 && !sparekeys.empty()) return plankeychange(s);
    if (r < 85) {
        Op op{s, "the modifier mapping written again as it is"};
        op.run = [c] {
            if (XModifierKeymap *m = XGetModifierMapping(c->dpy)) {
                XSetModifierMapping(c->dpy, m);
                XFreeModifiermap(m);
            }
        };
        return op;
    }
    Op op{s, "the pointer mapping written again as it is"};
    op.run = [c] {
        unsigned char map[32];
        int n = XGetPointerMapping(c->dpy, map, 32);
        if (n > 0) XSetPointerMapping(c->dpy, map, n);
    };
    return op;
}

// A key code no binding uses gets a symbol or loses it: a real change of
// the keyboard mapping, with a MappingNotify to every client.
Op Engine::plankeychange(int s)
{
    Connection *c = &slot(s);
    int key = rng.pick(sparekeys);
    KeySym sym = rng.chance(50) ? XK_F35 : NoSymbol;
    Op op{s, "key code " + std::to_string(key) + " mapped to " +
                 (sym ? XKeysymToString(sym) : "nothing")};
    // Writes one symbol for one key code. The closure is mutable because Xlib takes the symbol
    // through a pointer that isn't const. Setting the value the key already has is possible, as
    // earlier picks aren't remembered.
    op.run = [c, key, sym]() mutable { XChangeKeyboardMapping(c->dpy, key, 1, &sym, 1); };
    return op;
}

Op Engine::plantakefocus(int s)
{
    Connection *c = &slot(s);
    // Reverting to the pointer root, as the manager does: a focus that falls
    // to None would leave the keyboard deaf to everyone.
    Window w = rng.chance(10) ? PointerRoot : anywindow(s, rng.chance(60));
    Op op{s,
          "sets the input focus to " + (w == PointerRoot ? std::string("PointerRoot") : name(w))};
    // The server refuses the focus to a window that isn't viewable at that moment, so part of
    // these requests end in an error and leave the focus where it was.
    op.run = [c, w] { XSetInputFocus(c->dpy, w, RevertToPointerRoot, CurrentTime); };
    return op;
}

Op Engine::plangrab(int s)
{
    // Window, owner and sync are drawn before the branch, so all three outcomes cost the same
    // draws. A grab lasts beyond its operation, until a later release or until the connection
    // ends; the results of the grab calls aren't looked at, and releasing a grab that isn't held
    // does nothing.
    Connection *c = &slot(s);
    int r = rng.below(100);
    Window w = rng.chance(30) ? x.root : anywindow(s, true);
    bool owner = rng.chance(50);
    bool sync = rng.chance(30);
    if (r < 35) {
        Op op{s, std::string("grabs the pointer on ") + name(w) + (sync ? ", frozen" : "")};
        op.run = [c, w, owner, sync] {
            // Synchronous mode stops event processing for the grabbed device until it is released
            // or allowed to go on. The two calls take the pointer's mode first and the keyboard's
            // second, so here the first is varied and for XGrabKeyboard the second.
            XGrabPointer(c->dpy, w, owner, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         sync ? GrabModeSync : GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime);
        };
        return op;
    }
    if (r < 60) {
        Op op{s, std::string("grabs the keyboard on ") + name(w) + (sync ? ", frozen" : "")};
        op.run = [c, w, owner, sync] {
            XGrabKeyboard(c->dpy, w, owner, GrabModeAsync, sync ? GrabModeSync : GrabModeAsync,
                          CurrentTime);
        };
        return op;
    }
    Op op{s, "releases its pointer and keyboard grabs"};
    op.run = [c] {
        XUngrabPointer(c->dpy, CurrentTime);
        XUngrabKeyboard(c->dpy, CurrentTime);
    };
    return op;
}

// ---------------------------------------------------------------------------
// Several requests that no other client can come between

Op Engine::grabbed(int s, std::vector<Op> steps, const std::string &what)
{
    Connection *c = &slot(s);
    Op op{s, what + " under a server grab:"};
    for (const Op &step : steps) op.text += "\n        " + step.text;
    // While the server is grabbed it handles no requests from other connections, so all the steps
    // must belong to this one; a step waiting for an answer on another display would never get it.
    // The manager can act only after the ungrab, when the events of all the steps are already
    // queued and the state they describe has moved on.
    op.run = [c, steps] {
        XGrabServer(c->dpy);
        for (const Op &step : steps) step.run();
        XUngrabServer(c->dpy);
    };
    return op;
}

Op Engine::plangroup(int s)
{
    // Close and Kill are missing because they can replace the connection that holds the grab, and
    // the races because they bring a grab of their own. Group is missing as well, so groups don't
    // nest.
    static const int simple[] = {Create,    Map,     Unmap, Destroy, Reparent, Property,
                                 Configure, Message, Forge, Pointer, Click,    Key};
    int n = rng.between(2, 5);
    std::vector<Op> steps;
    // All the steps are planned before the first one runs. Each sees the model as the earlier
    // steps left it, but positions asked of the server are those from before the group.
    for (int i = 0; i < n; ++i) steps.push_back(plan(rng.pick(simple), s));
    return grabbed(s, std::move(steps), "a group");
}

Op Engine::planracereparent(int s)
{
    std::vector<Window> tops = toplevels(s), own = windowsof(s);
    if (tops.empty() || own.size() < 2) return plancreate(s);
    Connection *c = &slot(s);
    Window w = rng.pick(tops);
    Window into = rng.pick(own);
    const Win *p = find(into);
    bool destroy = rng.chance(25);
    // Checks the same rules as planreparent, but gives up instead of sending a refused request,
    // since the race needs the move to succeed. The draws are over by then, and plancreate makes
    // its own on top.
    if (into == w || within(into, w) || (p->inputonly && !find(w)->inputonly)) return plancreate(s);
    // The parent is set before forget, because afterwards find(w) has no entry to return.
    find(w)->parent = into;
    if (destroy) forget(w);
    Op map{s, "map " + name(w)}, move{s, "reparent it into " + name(into) + " at 0,0"};
    // For a window still unmapped that the manager is responsible for, this only queues a request
    // to map it. By the time the manager reads it, the window is no longer a child of the root, or
    // no longer exists.
    map.run = [c, w] { XMapWindow(c->dpy, w); };
    move.run = [c, w, into] { XReparentWindow(c->dpy, w, into, 0, 0); };
    std::vector<Op> steps{map, move};
    if (destroy) {
        Op gone{s, "destroy it"};
        gone.run = [c, w] { XDestroyWindow(c->dpy, w); };
        steps.push_back(gone);
    }
    return grabbed(s, steps, "a window mapped and moved away");
}

// The races of a click need their window managed already: the manager
// catches up with what the connection sent before the recipe starts.
Op Engine::planracedrag(int s)
{
    Connection *c = &slot(s);
    c->barrier();
    Window w = anywindow(s, true);
    Spot p = clickable(spot(w));
    unsigned int b = rng.chance(50) ? Button1 : Button3;
    Op press{s, "Mod4+button " + std::to_string(b) + " down at " + describe(p) + " on " + name(w)};
    // The press and its release are both over before the grab ends. The manager learns of a press
    // on a window that is already unmapped, and of a button that is already up.
    press.run = [c, p, b] {
        c->keydown(XK_Super_L);
        c->pointer(p.x, p.y);
        c->buttondown(b);
    };
    Op unmap{s, "unmap " + name(w)};
    unmap.run = [c, w] { XUnmapWindow(c->dpy, w); };
    Op release{s, "button " + std::to_string(b) + " and Super_L up"};
    release.run = [c, b] {
        c->buttonup(b);
        c->keyup(XK_Super_L);
    };
    return grabbed(s, {press, unmap, release}, "a drag whose window goes");
}

Op Engine::planraceclick(int s)
{
    std::vector<Window> tops = toplevels(s);
    if (tops.size() < 2) return plancreate(s);
    Connection *c = &slot(s);
    c->barrier();
    Window w = rng.pick(tops);
    // Into a window without button grabs of its own, so that the press
    // reaches the client's.
    std::vector<Window> plain;
    for (Window t : tops)
        if (find(t)->overrideredirect) plain.push_back(t);
    // The condition groups as (plain.empty() || chance) ? tops : plain. With no plain window, all
    // top-levels are candidates and the draw of 20 percent isn't made; this depends on the model
    // alone.
    Window into = rng.pick(plain.empty() || rng.chance(20) ? tops : plain);
    Spot fallback = randomspot();
    unsigned int b = rng.chance(70) ? Button1 : static_cast<unsigned>(rng.between(2, 3));
    Win *m = find(w);
    const Win *p = find(into);
    // Both windows are top-levels, so neither lies within the other, and the only possible loop is
    // a window put into itself.
    if (into == w || (p->inputonly && !m->inputonly)) return plancreate(s);
    m->parent = into;
    Geometry g = x.geometry(into);
    // The inner corner of the new parent is where w lands when it is moved to 0,0, so the click
    // hits w in its new place. If no size comes back, the fallback drawn earlier is used, which
    // leaves the draws unaffected by the answer.
    Spot at = g.w > 0 ? Spot{g.x + g.border, g.y + g.border} : fallback;
    at = clickable(at);
    Op move{s, "reparent " + name(w) + " into " + name(into) + " at 0,0"};
    move.run = [c, w, into] { XReparentWindow(c->dpy, w, into, 0, 0); };
    Op click{s, "button " + std::to_string(b) + " click at " + describe(at)};
    click.run = [c, at, b] { c->click(at.x, at.y, b); };
    return grabbed(s, {move, click}, "a click on a window that moves away");
}

Op Engine::planracereuse(int s)
{
    // Only windows of this connection qualify: the server accepts a chosen id only from the range
    // given to the client that uses it, and only when the id isn't in use.
    std::vector<Window> own = windowsof(s);
    if (own.empty()) return plancreate(s);
    Connection *c = &slot(s);
    Window w = rng.pick(own);
    int r = rng.below(100);
    Spot p = spot(anywindow(s, true));
    // All the values are drawn here, left to right, before it is known which steps are used. The
    // border is 0 because the window may turn out input-only.
    Shape sh{x.root,
             rng.between(0, 600),
             rng.between(0, 400),
             rng.between(1, 400),
             rng.between(1, 300),
             0,
             rng.chance(50),
             false,
             StructureNotifyMask};
    std::vector<Op> steps;
    if (r < 40) {
        Op map{s, "map " + name(w)};
        map.run = [c, w] { XMapWindow(c->dpy, w); };
        steps.push_back(map);
    } else if (r < 70) {
        Op move{s, "pointer to " + describe(p)};
        move.run = [c, p] { c->pointer(p.x, p.y); };
        steps.push_back(move);
    }
    Op destroy{s, "destroy " + name(w)};
    destroy.run = [c, w] { XDestroyWindow(c->dpy, w); };
    // The old entry must go before the new one is added under the same id; the other way round,
    // forget would be given an id that belongs to the new window.
    forget(w);
    const Win &made = remember(w, s, x.root, sh.inputonly, false);
    Op create{s, "create w" + std::to_string(made.serial) + " with the same id, " +
                     std::to_string(sh.w) + "x" + std::to_string(sh.h) + "+" +
                     std::to_string(sh.x) + "+" + std::to_string(sh.y) +
                     (sh.inputonly ? " input-only" : "")};
    create.run = [c, w, sh] { createwithid(c->dpy, w, sh); };
    // The order is essential: creating the window first would fail, as the id would still be in
    // use. Once the grab ends, the manager reads that w was destroyed while a query for w finds
    // the new, unmapped window.
    steps.push_back(destroy);
    steps.push_back(create);
    return grabbed(s, steps, "an id used again");
}

Op Engine::planracemapping(int s)
{
    if (sparekeys.empty()) return planforgemapping(s);
    // The forged notice first: Xlib takes note of the real change as soon as
    // it reads it, so the two arrive together for the forged one's handling.
    Op forged = planforgemapping(s);
    // The forged notice is planned in a statement of its own, so its draws come before those of
    // plankeychange. plankeymap isn't used here because it may choose to rewrite the modifier or
    // pointer mapping instead of changing a key.
    return grabbed(s, {forged, plankeychange(s)}, "a forged notice and a mapping change");
}

} // namespace zq::fuzz
