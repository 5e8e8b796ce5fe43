// Prints the compiled-in key and button tables as the roff entries of the
// manual page, so that the page is generated from config.cpp and cannot drift
// from it. It links config.cpp against the stubs below instead of the manager,
// and tells the bound commands apart by their addresses.
#include "zolt-quov.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>

// One distinct body each: identical stubs could be folded into one address.
static volatile int stubcalls;
// __LINE__ differs with each use of the macro, and the store to a volatile must be kept, so no two
// bodies are alike. describe() depends on this: with a shared address, the first command it
// compares would win.
#define STUB(NAME)                                                                                 \
    void NAME(const Arg *)                                                                         \
    {                                                                                              \
        stubcalls = __LINE__;                                                                      \
    }
STUB(spawn)
STUB(quit)
STUB(focusstack)
STUB(focusmon)
STUB(view)
STUB(toggleview)
STUB(tag)
STUB(toggletag)
STUB(tagmon)
STUB(setlayout)
STUB(cyclelayout)
STUB(setmfact)
STUB(incnmaster)
STUB(zoom)
STUB(togglefloating)
STUB(togglebar)
STUB(killclient)
STUB(movemouse)
STUB(resizemouse)
#undef STUB
void tile(Monitor *)
{
    // Negative values cannot equal a line number, so the layout stubs differ from the command
    // stubs and from each other.
    stubcalls = -1;
}
void monocle(Monitor *)
{
    stubcalls = -2;
}

// Bits 0 to 8, for nine tags. The manager derives its own mask from tags.size(), so the two agree
// only while there are nine; another number of tags needs a change here too.
static constexpr unsigned int tagmask = 0x1ff;

// The tags an argument names, as a noun phrase; clicked is set for a bar
// click, whose argument is replaced by the clicked tag.
struct TagWords {
    std::string phrase;
    const char *pronoun;
};

static TagWords tagwords(unsigned int mask, bool clicked)
{
    // A click row carries no tag of its own, so its mask is not looked at.
    if (clicked) return {"the clicked tag", "it"};
    mask &= tagmask;
    if (mask == tagmask) return {"all tags", "them"};
    std::string names;
    int count = 0;
    for (size_t i = 0; i < tags.size(); i++) {
        if (!(mask & (1u << i))) continue;
        // Each name brings its own separator, a space for the first and a comma for later ones.
        // With tags named 1 to 9, mask 0x5 gives "tags 1, 3" with "them", and mask 0x4 gives "tag
        // 3" with "it".
        names += count++ ? ", " : " ";
        names += tags[i];
    }
    return count > 1 ? TagWords{"tags" + names, "them"} : TagWords{"tag" + names, "it"};
}

// Roff may set a plain hyphen as a typographic one, which breaks commands copied from the page,
// and it reads a backslash as the start of an escape. So "ls -l" becomes "ls \-l", and a backslash
// becomes "\e".
static std::string escape(const char *text)
{
    std::string s;
    for (const char *p = text; *p; p++) {
        if (*p == '-')
            s += "\\-";
        else if (*p == '\\')
            s += "\\e";
        else
            s += *p;
    }
    return s;
}

// Adds font escapes of its own, so escape() must be applied to the text before and not to the
// result.
static std::string bold(const std::string &text)
{
    return "\\fB" + text + "\\fR";
}

static std::string describespawn(const Arg *arg)
{
    auto argv = static_cast<const char *const *>(arg->v);
    if (!argv || !argv[0]) return "Do nothing.";
    // Matches exactly the four entries "/bin/sh", "-c", a command and the closing null. The tests
    // run left to right and stop at the first null, so nothing past the end of a shorter list is
    // read.
    if (!std::strcmp(argv[0], "/bin/sh") && argv[1] && !std::strcmp(argv[1], "-c") && argv[2] &&
        !argv[3])
        return "Run the shell command " + bold(escape(argv[2])) + ".";
    std::string cmd;
    for (auto a = argv; *a; a++) {
        if (a != argv) cmd += ' ';
        cmd += escape(*a);
    }
    return "Start " + bold(cmd) + ".";
}

// Finds the command by its address and words its effect as the manager carries it out, so a change
// in what a command does with its argument needs a change here. The text is roff source: whatever
// comes from the configuration passes through escape(), apart from the tag names.
static std::string describe(void (*func)(const Arg *), const Arg *arg, bool clicked)
{
    // Has a meaning only for the commands that take a direction. As in the manager, 0 counts as
    // backwards.
    const bool next = arg->i > 0;
    if (func == spawn) return describespawn(arg);
    if (func == quit) return "Quit: stop the autostart programs and exit with status 0.";
    if (func == focusstack)
        return next ? "Focus the next visible window." : "Focus the previous visible window.";
    if (func == focusmon) return next ? "Focus the next monitor." : "Focus the previous monitor.";
    if (func == tagmon)
        return next ? "Send the selected window to the next monitor."
                    : "Send the selected window to the previous monitor.";
    if (func == view) {
        // For an empty mask the manager's view() switches to its other tag set without changing
        // it, which brings back the tags seen before. A bar click must be excluded, as its row
        // holds 0 too.
        if (!clicked && !(arg->ui & tagmask)) return "View the previously viewed tags again.";
        return "View " + tagwords(arg->ui, clicked).phrase + ".";
    }
    if (func == toggleview) {
        TagWords t = tagwords(arg->ui, clicked);
        return "Add " + t.phrase + " to the view, or remove " + t.pronoun + " from the view.";
    }
    if (func == tag) {
        // Moving a window to all tags would read oddly, so the full mask gets its own sentence.
        if (!clicked && (arg->ui & tagmask) == tagmask)
            return "Put the selected window on all tags.";
        return "Move the selected window to " + tagwords(arg->ui, clicked).phrase + ".";
    }
    if (func == toggletag) {
        TagWords t = tagwords(arg->ui, clicked);
        return "Add " + t.phrase + " to the selected window, or remove " + t.pronoun +
               " from the window.";
    }
    if (func == setlayout) {
        auto l = static_cast<const Layout *>(arg->v);
        // A null argument makes setlayout() flip to the other of the monitor's two layout slots.
        if (!l) return "Switch back to the previous layout.";
        return "Switch to the " + bold(escape(l->symbol)) + " layout.";
    }
    if (func == cyclelayout)
        return next ? "Switch to the next layout." : "Switch to the previous layout.";
    if (func == setmfact) {
        char buf[64];
        float f = arg->f;
        // As in the manager, a value from 1 up is absolute with 1 added, and a smaller one is a
        // change. 1.55 gives "Set the master area to 55%", and -0.05 gives "Shrink the master area
        // by 5%".
        if (f >= 1.0f)
            std::snprintf(buf, sizeof buf, "Set the master area to %.0f%% of the width.",
                          (f - 1.0f) * 100);
        else
            std::snprintf(buf, sizeof buf, "%s the master area by %.0f%% of the width.",
                          f < 0 ? "Shrink" : "Grow", (f < 0 ? -f : f) * 100);
        return buf;
    }
    if (func == incnmaster) {
        // The sign picks the wording and the size the count: 1 gives "Put one more window", -2
        // gives "Put 2 windows fewer". The manager stops at 0, hence "down to none".
        int n = arg->i < 0 ? -arg->i : arg->i;
        std::string count = n == 1 ? "one" : std::to_string(n);
        std::string windows = n == 1 ? " window" : " windows";
        return arg->i < 0 ? "Put " + count + windows + " fewer in the master area (down to none)."
                          : "Put " + count + " more" + windows + " in the master area.";
    }
    if (func == zoom)
        return "Move the selected window to the master area; on the master, swap it with the "
               "next tiled window.";
    if (func == togglefloating) return "Switch the selected window between tiled and floating.";
    if (func == togglebar) return "Show or hide the bar.";
    if (func == killclient)
        return "Close the selected window: ask it to close if it supports WM_DELETE_WINDOW, "
               "otherwise kill its client.";
    if (func == movemouse)
        return "Move the window with the mouse; a tiled window dragged away from its tile "
               "becomes floating.";
    if (func == resizemouse)
        return "Resize the window by its bottom\\-right corner; a tiled window resized "
               "noticeably becomes floating.";
    // An empty text means that the command is unknown here. main() reports the row and fails, so a
    // new command needs both a stub and a sentence.
    return {};
}

// Roff source lines of at most 78 bytes, so that the page reads well as text.
static std::string wrap(const std::string &text)
{
    std::string out, line, word;
    auto flush = [&] {
        // A line must not start with a control character.
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
        out += line + "\n";
        line.clear();
    };
    // The index runs one past the end, so that the last word is added like one followed by a
    // space.
    for (size_t i = 0; i <= text.size(); i++) {
        if (i < text.size() && text[i] != ' ') {
            word += text[i];
            continue;
        }
        // The 1 is the joining space: after 70 bytes a word of 7 still fits, while one of 8 makes
        // 79 and starts a new line. A word too long for any line stays whole on its own.
        if (!line.empty() && line.size() + 1 + word.size() > 78) flush();
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    }
    flush();
    return out;
}

// Names come in table order, each with its plus sign, ready for the key or button name:
// ControlMask with Mod1Mask gives "Mod1+Control+", and no modifier gives an empty string.
static std::string modifiers(unsigned int mod)
{
    static constexpr struct {
        unsigned int mask;
        const char *name;
    } names[] = {
        {Mod1Mask, "Mod1"}, {Mod2Mask, "Mod2"},       {Mod3Mask, "Mod3"},   {Mod4Mask, "Mod4"},
        {Mod5Mask, "Mod5"}, {ControlMask, "Control"}, {ShiftMask, "Shift"}, {LockMask, "Lock"},
    };
    std::string s;
    for (const auto &n : names)
        if (mod & n.mask) s += std::string(n.name) + "+";
    return s;
}

static const char *region(unsigned int click)
{
    switch (click) {
    case ClickTags: return "on a tag in the bar";
    case ClickLayout: return "on the layout symbol";
    case ClickStatus: return "on the status area at the right of the bar";
    case ClickTitle: return "on the window title";
    case ClickClient: return "on a window";
    case ClickRoot: return "on the desktop";
    }
    // For an unknown region main() reports the row, as it does for an unknown command.
    return nullptr;
}

int main(int argc, char *argv[])
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    // The page is collected in memory and printed only if every row has words, so a failure leaves
    // no partial page on stdout. A bad row does not end the loops, so one run names them all.
    int bad = 0;
    std::string out = ".SS Keyboard\n";
    for (const Key &k : keys) {
        const char *sym = XKeysymToString(k.keysym);
        std::string what = describe(k.func, &k.arg, false);
        // XKeysymToString() returns null for a keysym without a name.
        if (!sym || what.empty()) {
            std::fprintf(stderr, "bindings: no words for key row %s\n", sym ? sym : "?");
            bad = 1;
            continue;
        }
        // Mod4 with Return gives a .TP entry with the line ".B Mod4+Return", followed by the
        // wrapped sentence.
        out += ".TP\n.B " + modifiers(k.mod) + escape(sym) + "\n" + wrap(what);
    }
    out += ".SS Mouse\n";
    for (const Button &b : buttons) {
        // The same test as in the manager's buttonpress(), which passes the clicked tag instead of
        // the row's argument when that is 0.
        bool clicked = b.click == ClickTags && b.arg.i == 0;
        std::string what = describe(b.func, &b.arg, clicked);
        const char *where = region(b.click);
        if (what.empty() || !where) {
            std::fprintf(stderr, "bindings: no words for button row %u\n", b.button);
            bad = 1;
            continue;
        }
        // Only the button is bold and the region stays roman, so this uses font escapes where the
        // keys use .B for the whole line.
        out += ".TP\n" + bold(modifiers(b.mask) + "Button" + std::to_string(b.button)) + " " +
               where + "\n" + wrap(what);
    }
    if (bad) return 1;
    std::fputs(out.c_str(), stdout);
    return 0;
}
