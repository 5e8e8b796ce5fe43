// The session as a user starts it: zolt-quov-session from an install of this
// build puts the fallbacks at the end of PATH and runs the manager. The
// fallbacks start the system's programs (stand-ins here, first in PATH) or
// say what to install, a program of the same name earlier in PATH is run
// instead of them, and tikker keeps the root window's name and the bar's
// clock current and ends with its display.

#include "bar_util.h"
#include "buildtree.h"
#include "commands_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace
{

using namespace commands;

// The programs the fallbacks start, faked by the test where a case has them.
const char *const systemprograms[] = {"x-terminal-emulator", "xterm", "fish", "rofi"};

// What a stand-in was run with: its run lines without the pid.
std::vector<std::string> arguments(const std::vector<std::string> &runs)
{
    std::vector<std::string> args;
    for (const std::string &line : runs) args.push_back(line.substr(line.find(' ') + 1));
    return args;
}

// A variable of a running process's environment, "" when it has none.
std::string environvalue(pid_t pid, const std::string &name)
{
    // Read while the process execs, the environment is empty for a moment.
    std::string all;
    for (Deadline until = deadline(); all.empty() && Clock::now() < until;
         std::this_thread::yield())
        all = slurp("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream env(all);
    for (std::string entry; std::getline(env, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return "";
}

// The first folder of the test's own PATH that holds the program.
std::string inpath(const std::string &program)
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return dir + "/" + program;
    return "";
}

class Session : public WithBarFont<SingleScreen>
{
  protected:
    bool startsmanager() const override
    {
        return false;
    }

    void SetUp() override
    {
        WithBarFont<SingleScreen>::SetUp();
        if (HasFatalFailure()) return;
        // A prefix with a blank in it: the launcher must quote what it finds.
        prefix = dir + "/a prefix";
        ProcessOptions o;
        o.argv = {"cmake", "--install", ZQ_BINARY_DIR, "--prefix", prefix};
        o.env = {"DESTDIR=", "ZQ_INSTALL_RECORD=" + dir + "/installed-files.txt"};
        o.stdoutpath = o.stderrpath = dir + "/install.log";
        Process install = startprocess(o);
        ASSERT_TRUE(waitexit(install, deadline())) << "cmake --install did not end";
        ASSERT_EQ(exitstatus(install), 0) << slurp(dir + "/install.log");

        // The harness fakes what the tables start; here the session's own run.
        for (const char *name : {"tikker", "pikra_run", "tirn", "termite"})
            ASSERT_EQ(unlink((bindir + "/" + name).c_str()), 0) << name;
        // Nothing of this machine's in PATH but what the launcher uses, so that
        // the cases decide which of the system's programs exist.
        const std::string tools = dir + "/tools", readlink = inpath("readlink");
        ASSERT_FALSE(readlink.empty()) << "no readlink in PATH";
        ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
        ASSERT_EQ(symlink(readlink.c_str(), (tools + "/readlink").c_str()), 0);
        path = bindir + ":" + tools;
    }

    std::string managerprogram() const override
    {
        return prefix + "/bin/zolt-quov-session";
    }
    std::vector<std::string> managerenv() const override
    {
        return {"PATH=" + path};
    }

    std::string fallbacks() const
    {
        return prefix + "/libexec/zolt-quov";
    }

    // The manager's PATH, as the launcher left it.
    std::string managerpath()
    {
        return environvalue(manager.pid, "PATH");
    }

    pid_t tikker()
    {
        for (pid_t pid : childrenof(manager.pid))
            if (slurp("/proc/" + std::to_string(pid) + "/comm") == "tikker\n") return pid;
        return -1;
    }

    // Waits until tikker next writes the root window's name and the manager
    // has repainted for it; returns what it wrote.
    std::optional<std::string> nexttick(Connection &c)
    {
        Atom name = c.atom("WM_NAME");
        auto written = c.waitnew([&](const XEvent &e) {
            return e.type == PropertyNotify && e.xproperty.window == c.root &&
                   e.xproperty.atom == name && e.xproperty.state == PropertyNewValue;
        });
        if (!written || !settle(c)) return std::nullopt;
        return c.text(c.root, "WM_NAME");
    }

    std::string prefix, path;
};

TEST_F(Session, LauncherPutsTheFallbacksAtTheEndOfPath)
{
    struct Case {
        const char *name;
        std::string given, got;
    } cases[] = {
        {"appended", path, path + ":" + fallbacks()},
        {"already there from an outer session", path + ":" + fallbacks(), path + ":" + fallbacks()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        path = c.given;
        ASSERT_TRUE(startmanager());
        EXPECT_EQ(managerpath(), c.got);
        x.key(XK_e, Mod4Mask | ShiftMask);
        ASSERT_EQ(waitmanagerexit(), 0);
    }
}

TEST_F(Session, FallbacksStartTheSystemsProgramsOrSayWhatToInstall)
{
    ASSERT_TRUE(startmanager());
    struct Case {
        const char *name;
        KeySym sym; // 0: Button2 on the status area
        unsigned int mods;
        std::vector<std::string> installed;
        const char *ran;  // the system's program that must run, or null
        const char *args; // and its arguments
        const char *says; // a line the fallback must print, or null
    } cases[] = {
        {"Mod1+Shift+Return: tirn starts x-terminal-emulator",
         XK_Return,
         Mod1Mask | ShiftMask,
         {"x-terminal-emulator", "xterm"},
         "x-terminal-emulator",
         ""},
        {"tirn without x-terminal-emulator starts xterm",
         XK_Return,
         Mod1Mask | ShiftMask,
         {"xterm"},
         "xterm",
         ""},
        {"tirn without a terminal names a package",
         XK_Return,
         Mod1Mask | ShiftMask,
         {},
         nullptr,
         nullptr,
         "tirn: no terminal emulator found; install one, such as the xterm package"},
        {"Button2 on the status area: tirn",
         0,
         0,
         {"x-terminal-emulator"},
         "x-terminal-emulator",
         ""},
        {"Mod1+Return: termite -e fish runs fish in the terminal",
         XK_Return,
         Mod1Mask,
         {"x-terminal-emulator", "fish"},
         "x-terminal-emulator",
         "-e fish"},
        {"termite without fish runs the user's shell in the terminal",
         XK_Return,
         Mod1Mask,
         {"x-terminal-emulator"},
         "x-terminal-emulator",
         "",
         "termite: fish is not installed; starting your shell instead"},
        {"Mod1+q: pikra_run starts rofi's run mode", XK_q, Mod1Mask, {"rofi"}, "rofi", "-show run"},
        {"pikra_run without rofi names the package",
         XK_q,
         Mod1Mask,
         {},
         nullptr,
         nullptr,
         "pikra_run: no launcher found; install the rofi package"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *p : systemprograms) {
            unlink((bindir + "/" + p).c_str());
            unlink(ranfile(p).c_str());
        }
        for (const std::string &p : c.installed) fakeprogram(p);
        if (c.says) allowstderr(c.says);

        if (c.sym) {
            ASSERT_TRUE(press(x, c.sym, c.mods));
        } else {
            x.click(x.rootsize().w - 2, font->bh / 2, Button2);
            ASSERT_TRUE(x.barrier());
        }
        if (c.says) {
            EXPECT_TRUE(waitstderr(std::string(c.says) + "\n"));
        }
        if (c.ran) {
            ASSERT_TRUE(waitran(c.ran));
            EXPECT_EQ(arguments(runs(c.ran)), std::vector<std::string>{c.args});
        }
    }
}

TEST_F(Session, ProgramsOfTheSameNameEarlierInPathWin)
{
    for (const char *p : systemprograms) fakeprogram(p);
    for (const char *p : {"tikker", "pikra_run", "tirn", "termite"}) fakeprogram(p);
    ASSERT_TRUE(startmanager());
    ASSERT_TRUE(waitran("tikker"));
    EXPECT_EQ(arguments(runs("tikker")), std::vector<std::string>{""});

    struct Case {
        const char *binding;
        KeySym sym;
        unsigned int mods;
        const char *program, *args;
    } cases[] = {
        {"Mod1+q", XK_q, Mod1Mask, "pikra_run", ""},
        {"Mod1+Return", XK_Return, Mod1Mask, "termite", "-e fish"},
        {"Mod1+Shift+Return", XK_Return, Mod1Mask | ShiftMask, "tirn", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.binding);
        ASSERT_TRUE(press(x, c.sym, c.mods));
        ASSERT_TRUE(waitran(c.program));
        EXPECT_EQ(arguments(runs(c.program)), std::vector<std::string>{c.args});
    }
    // No fallback ran, so none started the system's programs.
    for (const char *p : systemprograms) EXPECT_TRUE(runs(p).empty()) << p;
}

// The termite stand-in opens the tirn that Alt+Shift+Return runs, the user's
// own earlier in PATH, not the one beside it.
TEST_F(Session, TermiteRunsTheFirstTirnInPath)
{
    for (const char *p : systemprograms) fakeprogram(p);
    fakeprogram("tirn");
    ASSERT_TRUE(startmanager());
    ASSERT_TRUE(press(x, XK_Return, Mod1Mask));
    ASSERT_TRUE(waitran("tirn"));
    EXPECT_EQ(arguments(runs("tirn")), std::vector<std::string>{"-e fish"});
    EXPECT_TRUE(runs("x-terminal-emulator").empty());
}

// The README's trial in a nested server, run from a terminal of a desktop
// (the test's display): Xephyr takes a free display, says which, and the
// session manages that one; without Xephyr the command says what happened
// and starts nothing.
TEST_F(Session, ReadmesNestedTrialRunsOnAFreeDisplay)
{
    const std::string trial = buildtree::readmeblock("Xephyr");
    ASSERT_FALSE(trial.empty()) << "README.md has no Xephyr command";
    // The session as installed, behind a fake that notes its pid.
    fakeprogram("zolt-quov-session", "exec '" + prefix + "/bin/zolt-quov-session'");
    const std::string system = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    auto start = [&](const std::string &searched) {
        ProcessOptions o;
        o.argv = {"/bin/sh", "-c", trial};
        o.env = {"DISPLAY=" + server.display, "PATH=" + searched};
        o.stdoutpath = dir + "/trial.out";
        o.stderrpath = dir + "/trial.err";
        return startprocess(o);
    };

    Process run = start(bindir + ":" + system);
    ASSERT_TRUE(waitran("zolt-quov-session")) << slurp(dir + "/trial.err");
    const pid_t wm = std::stoi(runs("zolt-quov-session")[0]);
    const std::string display = environvalue(wm, "DISPLAY");
    ASSERT_FALSE(display.empty());
    EXPECT_NE(display, server.display);
    EXPECT_EQ(slurp(dir + "/trial.out"), "zolt-quov runs on " + display + "\n");
    {
        Connection nested;
        ASSERT_TRUE(nested.connect(display));
        nested.selectinput(nested.root, PropertyChangeMask);
        nested.sync();
        const Atom check = nested.atom("_NET_SUPPORTING_WM_CHECK");
        if (!nested.window(nested.root, "_NET_SUPPORTING_WM_CHECK")) {
            ASSERT_TRUE(nested.waitfor([&](const XEvent &e) {
                return e.type == PropertyNotify && e.xproperty.atom == check;
            })) << "the session does not manage "
                << display;
        }
        nested.key(XK_e, Mod4Mask | ShiftMask);
        EXPECT_TRUE(waitended(wm)) << "the session did not quit";
    }
    stopprocess(run);

    unlink(ranfile("zolt-quov-session").c_str());
    run = start(bindir);
    ASSERT_TRUE(waitexit(run, deadline()));
    EXPECT_EQ(exitstatus(run), 1);
    EXPECT_NE(slurp(dir + "/trial.err").find("Xephyr did not start"), std::string::npos)
        << slurp(dir + "/trial.err");
    EXPECT_TRUE(runs("zolt-quov-session").empty());
}

TEST_F(Session, TikkerWritesTheTimeAndTheBarClockShowsIt)
{
    ASSERT_TRUE(startmanager());
    std::vector<Window> bars = x.bars();
    ASSERT_EQ(bars.size(), 1u);
    const Geometry bar = x.geometry(bars[0]);

    // The clock shows two of tikker's texts in turn, though nothing else
    // happens meanwhile. A tick that lands between the repaint and the
    // screenshot leaves them apart; the next one is then taken.
    std::set<std::string> shown;
    for (int tick = 0; tick < 10 && shown.size() < 2; ++tick) {
        std::optional<std::string> status = nexttick(x);
        ASSERT_TRUE(status.has_value()) << "tikker wrote nothing";
        const std::time_t now = std::time(nullptr);
        bool recent = false;
        for (std::time_t t = now + 1; t >= now - 5 && !recent; --t)
            recent = clocktext(t) == *status;
        EXPECT_TRUE(recent) << "not the time of now: " << *status;
        if (showsclock(x.screenshot(), bar, *status)) shown.insert(*status);
    }
    EXPECT_EQ(shown.size(), 2u) << "the bar's clock did not follow tikker";
}

TEST_F(Session, TikkerEndsWithItsDisplay)
{
    // A display of its own, so that stopping it leaves the test's alone.
    XServer own;
    const std::string logs = dir + "/own";
    ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
    ASSERT_TRUE(startxvfb(own, {"-screen", "0", "320x240x24"}, logs));
    ProcessOptions o;
    o.argv = {fallbacks() + "/tikker"};
    o.env = {"DISPLAY=" + own.display};
    o.stderrpath = dir + "/tikker.err";
    Process tikker = startprocess(o);
    {
        Connection c;
        ASSERT_TRUE(c.connect(own.display));
        c.selectinput(c.root, PropertyChangeMask);
        c.sync();
        std::optional<std::string> first = nexttick(c);
        ASSERT_TRUE(first.has_value()) << "tikker wrote nothing";
        // Connected and writing: the display may go.
    }
    stopxserver(own);
    ASSERT_TRUE(waitexit(tikker, deadline())) << "tikker outlived its display";
    EXPECT_EQ(exitstatus(tikker), 0);
    EXPECT_EQ(slurp(dir + "/tikker.err"), "");
}

TEST_F(Session, QuittingStopsTikker)
{
    ASSERT_TRUE(startmanager());
    ASSERT_TRUE(nexttick(x).has_value());
    const pid_t pid = tikker();
    ASSERT_GT(pid, 0) << "no tikker among the manager's children";
    x.key(XK_e, Mod4Mask | ShiftMask);
    ASSERT_EQ(waitmanagerexit(), 0);
    EXPECT_FALSE(exists(pid)) << "tikker is still there after the manager";
}

} // namespace
