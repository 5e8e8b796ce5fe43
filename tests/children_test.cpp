// Child processes: the spawn bindings run their programs in a session of
// their own without the manager's display connection, a missing program is
// reported and reaped, the autostart program runs at start-up, is reaped when
// it exits and is stopped at quit, and nothing the manager started keeps the
// display claimed once it has exited.

#include "commands_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

namespace
{

using namespace commands;

// What a stand-in program reports about itself: its process, parent and
// session ids, its grandparent and the descriptors it holds.
struct Report {
    pid_t pid = -1, ppid = -1, sid = -1, grandparent = -1;
    std::vector<std::string> fds;
};

std::optional<Report> parsereport(const std::string &line)
{
    std::istringstream in(line);
    Report r;
    in >> r.pid >> r.ppid >> r.sid >> r.grandparent;
    if (!in) return std::nullopt;
    for (std::string fd; in >> fd;) r.fds.push_back(fd);
    return r;
}

class ChildTest : public SingleScreen
{
  protected:
    // Shell lines that append one Report line to the run file of `report`.
    std::string reportbody(const std::string &report) const
    {
        return "read -r _ _ _ ppid _ sid _ < /proc/$$/stat\n"
               "read -r _ _ _ gp _ < /proc/$ppid/stat\n"
               "fds=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done | tr '\\n' ' ')\n"
               "echo \"$$ $ppid $sid $gp $fds\" >> '" +
               ranfile(report) + "'\n";
    }

    std::optional<Report> waitreport(const std::string &report)
    {
        if (!waitran(report)) return std::nullopt;
        return parsereport(runs(report).front());
    }

    // Descriptors the manager holds that a child must not: its sockets,
    // the display connection among them.
    void expectnomanagersocket(const Report &r)
    {
        std::set<std::string> ours = sockets(manager.pid);
        ASSERT_FALSE(ours.empty()) << "the manager shows no display connection";
        for (const std::string &fd : r.fds)
            EXPECT_EQ(ours.count(fd), 0u) << "the child holds the manager's " << fd;
    }

    // Waits until the process has ended, then lets the manager handle what
    // arrived meanwhile, its SIGCHLD included.
    void expectreaped(pid_t pid)
    {
        ASSERT_TRUE(waitended(pid)) << "process " << pid << " did not end";
        ASSERT_TRUE(x.barrier());
        std::optional<ProcStat> st = procstat(pid);
        EXPECT_FALSE(st && st->ppid == manager.pid)
            << "process " << pid << " was not reaped (state " << st->state << ")";
    }

    pid_t firstpid(const std::string &program)
    {
        std::vector<std::string> lines = runs(program);
        return lines.empty() ? -1 : static_cast<pid_t>(std::stol(lines.front()));
    }
};

class Spawn : public ChildTest
{
};

TEST_F(Spawn, BindingsRunTheirProgramsInASessionOfTheirOwn)
{
    struct Case {
        const char *binding;
        KeySym sym;
        unsigned int mods;
        const char *program;
        const char *args;
        bool shell; // run through /bin/sh -c, which stays the parent
    };
    const Case cases[] = {
        {"Mod1+q", XK_q, Mod1Mask, "pikra_run", "", false},
        {"Mod1+Return", XK_Return, Mod1Mask, "termite", "-e fish", true},
        {"Mod1+Shift+Return", XK_Return, Mod1Mask | ShiftMask, "tirn", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.binding);
        const std::string report = std::string(c.program) + "-report";
        fakeprogram(c.program, reportbody(report));
        ASSERT_TRUE(press(x, c.sym, c.mods));
        std::optional<Report> r = waitreport(report);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(runs(c.program).at(0), std::to_string(r->pid) + " " + c.args);

        // The session leader is the manager's child: the program itself, or
        // the shell that runs it.
        pid_t child = c.shell ? r->ppid : r->pid;
        EXPECT_EQ(c.shell ? r->grandparent : r->ppid, manager.pid);
        EXPECT_EQ(r->sid, child);
        expectnomanagersocket(*r);
        expectreaped(child);
    }
}

TEST_F(Spawn, MissingProgramIsReportedAndReaped)
{
    const std::string line = "zolt-quov: execvp pikra_run failed: No such file or directory\n";
    allowstderr("zolt-quov: execvp pikra_run failed: No such file or directory");
    ASSERT_EQ(unlink((bindir + "/pikra_run").c_str()), 0);
    ASSERT_TRUE(press(x, XK_q, Mod1Mask));
    std::vector<pid_t> children = childrenof(manager.pid);
    ASSERT_TRUE(waitstderr(line));
    EXPECT_EQ(managerstderr(), line);
    for (pid_t pid : children) expectreaped(pid);
    // The manager goes on.
    Window a = x.open(named("a"));
    EXPECT_EQ(x.focus(), a);
}

TEST_F(Spawn, SpawnedProgramsOutliveTheManager)
{
    fakeprogram("pikra_run", "exec sleep 1000");
    ASSERT_TRUE(press(x, XK_q, Mod1Mask));
    ASSERT_TRUE(waitran("pikra_run"));
    const pid_t pid = firstpid("pikra_run");
    x.key(XK_e, Mod4Mask | ShiftMask);
    ASSERT_EQ(waitmanagerexit(), 0);
    std::optional<ProcStat> st = procstat(pid);
    ASSERT_TRUE(st.has_value()) << "the spawned program was stopped";
    EXPECT_NE(st->state, 'Z');
    // It holds no descriptor of the manager's: a new one can take over.
    ASSERT_TRUE(startmanager());
}

// The autostart program's stand-in has to be in place before the manager
// starts.
class Autostart : public ChildTest
{
  protected:
    bool startsmanager() const override
    {
        return false;
    }

    // Starts the manager with a tikker running this script, quits once it
    // runs, and returns its pid after the manager has exited with status 0;
    // tikker must be gone by then.
    pid_t quitwhiletikkerruns(const std::string &script)
    {
        fakeprogram("tikker", script);
        if (!startmanager() || !waitran("tikker")) return -1;
        const pid_t pid = firstpid("tikker");
        if (!x.barrier() || !exists(pid)) return -1;
        x.key(XK_e, Mod4Mask | ShiftMask);
        EXPECT_EQ(waitmanagerexit(), 0);
        EXPECT_FALSE(exists(pid)) << "tikker is still there after the manager";
        return pid;
    }
};

TEST_F(Autostart, TikkerStartsInASessionOfItsOwnAndIsReaped)
{
    fakeprogram("tikker", reportbody("tikker-report"));
    ASSERT_TRUE(startmanager());
    std::optional<Report> r = waitreport("tikker-report");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(runs("tikker"), std::vector<std::string>{std::to_string(r->pid) + " "});
    EXPECT_EQ(r->ppid, manager.pid);
    EXPECT_EQ(r->sid, r->pid);
    expectnomanagersocket(*r);
    expectreaped(r->pid);
    // Gone before quit, so nothing is left to stop.
    x.key(XK_e, Mod4Mask | ShiftMask);
    EXPECT_EQ(waitmanagerexit(), 0);
    EXPECT_EQ(runs("tikker").size(), 1u);
}

TEST_F(Autostart, MissingTikkerIsReportedAndReaped)
{
    const std::string lines = "zolt: execvp tikker\n failed: No such file or directory\n";
    allowstderr("zolt: execvp tikker");
    allowstderr(" failed: No such file or directory");
    ASSERT_EQ(unlink((bindir + "/tikker").c_str()), 0);
    ASSERT_TRUE(startmanager());
    std::vector<pid_t> children = childrenof(manager.pid);
    ASSERT_TRUE(waitstderr(lines));
    EXPECT_EQ(managerstderr(), lines);
    for (pid_t pid : children) expectreaped(pid);
    Window a = x.open(named("a"));
    EXPECT_EQ(x.focus(), a);
    x.key(XK_e, Mod4Mask | ShiftMask);
    EXPECT_EQ(waitmanagerexit(), 0);
}

TEST_F(Autostart, QuitStopsTikkerAndWaitsUntilItHasEnded)
{
    // Ending takes tikker a moment after SIGTERM; quit must wait for that.
    const pid_t pid = quitwhiletikkerruns("trap 'kill $p; sleep 0.3; echo \"$$\" >> \"" +
                                          ranfile("tikker-ended") +
                                          "\"; exit 0' TERM\n"
                                          "sleep 1000 & p=$!\n"
                                          "wait $p");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(runs("tikker-ended"), std::vector<std::string>{std::to_string(pid)})
        << "the manager exited before tikker had ended";
}

TEST_F(Autostart, QuitKillsATikkerThatIgnoresSigterm)
{
    EXPECT_GT(quitwhiletikkerruns("trap '' TERM\nsleep 1000 &\nwait"), 0);
}

// However the manager ends once tikker runs, tikker ends with it.
class AutostartEndings : public Autostart
{
  protected:
    std::vector<std::string> managerenv() const override
    {
        return env;
    }
    std::vector<std::string> env;
};

TEST_F(AutostartEndings, TikkerEndsWhenTheManagerDies)
{
    fakeprogram("tikker", "exec sleep 1000");
    struct Case {
        const char *name;
        std::function<Finished()> end;
        // The manager's last words, or the ways Xlib may word them: one of
        // them is printed, and nothing else.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"die: no font can be loaded",
         [this] {
             const std::string conf = dir + "/fonts.conf";
             std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
             env = {"FONTCONFIG_FILE=" + conf};
             Finished run = runmanager();
             env.clear();
             return run;
         },
         {"no fonts could be loaded."}},
        {"a fatal X error: another client takes the root's button presses",
         [this] {
             Connection &other = connect();
             other.selectinput(other.root, ButtonPressMask);
             other.sync();
             Finished run = runmanager();
             other.close();
             return run;
         },
         {"zolt-quov: fatal error: request code=2, error code=10"}},
        {"the connection lost: another client kills it",
         [this] {
             // Cut off from the server, the manager ends without its
             // clean-up: a leak check would only list what it still held.
             env = {"LSAN_OPTIONS=detect_leaks=0"};
             Finished run;
             bool started = startmanager();
             env.clear();
             if (!started || !waitran("tikker")) return run;
             std::vector<Window> bars = x.bars();
             if (bars.empty()) return run;
             Connection &killer = connect();
             XKillClient(killer.dpy, bars.front());
             killer.sync();
             run.status = waitmanagerexit();
             run.err = managerstderr();
             return run;
         },
         // A reset connection, or a read that fails first.
         {"broken (explicit kill or server shutdown)", "XIO:  fatal IO error",
          "known processed) with"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &line : c.lines) allowstderr(line);
        Finished run = c.end();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(std::any_of(c.lines.begin(), c.lines.end(), [&](const std::string &line) {
            return run.err.find(line) != std::string::npos;
        })) << run.err;
        std::vector<pid_t> left = orphans();
        EXPECT_TRUE(left.empty()) << "tikker outlived the manager";
        for (pid_t pid : left) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
}

TEST_F(Autostart, WhatTikkerLeftBehindDoesNotHoldTheDisplay)
{
    fakeprogram("tikker", "sleep 1000 &\necho $! >> '" + ranfile("tikker-left") + "'");
    ASSERT_TRUE(startmanager());
    ASSERT_TRUE(waitran("tikker-left"));
    const pid_t left = static_cast<pid_t>(std::stol(runs("tikker-left").front()));
    ASSERT_TRUE(exists(left));
    std::set<std::string> ours = sockets(manager.pid);
    for (const std::string &s : sockets(left))
        EXPECT_EQ(ours.count(s), 0u) << "the left-behind process holds the manager's " << s;

    x.key(XK_e, Mod4Mask | ShiftMask);
    ASSERT_EQ(waitmanagerexit(), 0);
    ASSERT_TRUE(exists(left));
    // The display's window-manager role is free again.
    ASSERT_TRUE(startmanager());
    Window a = x.open(named("a"));
    EXPECT_EQ(x.focus(), a);
}

} // namespace
