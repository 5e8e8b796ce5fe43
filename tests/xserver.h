#pragma once

// Private X servers and child processes for the tests. Every server is started
// with -displayfd, so parallel tests never compete for a display number, and
// every process runs in its own process group so that it can be stopped whole.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zq
{

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// How long a wait for something that should happen may take. Generous, because
// sanitizer builds run many tests at once; a passing test never waits this long.
std::chrono::milliseconds patience();
Deadline deadline(std::chrono::milliseconds span = patience());

struct Process {
    pid_t pid = -1;
    int pidfd = -1; // readable once the process has ended, -1 when unsupported
    bool exited = false;
    int status = 0; // waitpid status, valid once exited
};

struct ProcessOptions {
    std::vector<std::string> argv;    // argv[0] is looked up in PATH
    std::vector<std::string> env;     // "NAME=value", added to or replacing ours
    std::vector<std::string> preload; // shared libraries put in front of LD_PRELOAD
    std::string stdoutpath;           // empty: /dev/null
    std::string stderrpath;           // empty: /dev/null
    int keepfd = -1;                  // a descriptor the child inherits (-displayfd)
    bool diewithtest = true;          // SIGKILL when the test process goes away
};

Process startprocess(const ProcessOptions &options);
// True once the process has ended (its status is then in `status`).
bool waitexit(Process &p, Deadline until);
bool alive(Process &p);
// SIGTERM to the process group, SIGKILL when it lingers; always reaps.
void stopprocess(Process &p);
// Exit status of an ended process, or -1 when it was killed by a signal.
int exitstatus(const Process &p);
std::string describe(const Process &p);

// A display for the tests: a plain Xvfb, or a Xephyr nested in a private Xvfb.
struct XServer {
    Process host;            // Xvfb
    Process nested;          // Xephyr, when there is one
    std::string display;     // what clients connect to, e.g. ":12"
    std::string hostdisplay; // the Xvfb under a Xephyr
    std::string logdir;      // where the servers' output goes
};

// Xvfb with the given options, e.g. {"-screen", "0", "1024x768x24"}.
// Returns false (and leaves `server` stopped) when it does not come up.
bool startxvfb(XServer &server, const std::vector<std::string> &options, const std::string &logdir);
// Xephyr with the given options inside a private Xvfb big enough to hold it,
// e.g. {"+xinerama", "-screen", "800x600", "-screen", "640x480"}.
bool startxephyr(XServer &server, const std::vector<std::string> &options,
                 const std::string &logdir);
void stopxserver(XServer &server);

// Processes that are our children but that we did not start: with the test
// process as child subreaper, whatever the manager started and left behind
// lands here once the manager is gone.
void becomesubreaper();
std::vector<pid_t> children();

} // namespace zq
