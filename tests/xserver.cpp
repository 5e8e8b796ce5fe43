/*
 * Starts, watches and stops the private X servers and other child processes of the tests.
 * startprocess() forks, and runchild() sets up session, descriptors and environment before it
 * executes the program. From then on ended() looks at the child without reaping it, and reap()
 * collects its status and closes its pidfd. Waiting and stopping build on that split, so a pid
 * stays reserved until the last signal has been sent. Servers also get a pipe on which they report
 * their display number, and a Xephyr runs as a client of a second, outer server.
 */
#include "xserver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// Sanitizer builds of the test programs: fontconfig keeps what it parsed from
// its configuration until FcFini, which nothing using Xft calls. The manager
// gets the same suppression from lsan-suppressions.txt.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:FcInitLoadConfigAndFonts\n";
}

extern "C" const char *__lsan_default_options()
{
    // Otherwise LeakSanitizer prints the suppressions it matched when the program ends.
    return "print_suppressions=0";
}

// Full stacks at allocation, so that the suppression sees fontconfig's frames.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace zq
{

// A number in ZQ_PATIENCE_MS takes the place of the 20 seconds: 60000 allows a minute.
std::chrono::milliseconds patience()
{
    // ZQ_PATIENCE_MS stretches every wait, for slow or overloaded machines.
    if (const char *ms = std::getenv("ZQ_PATIENCE_MS")) return std::chrono::milliseconds(atol(ms));
    return std::chrono::seconds(20);
}

Deadline deadline(std::chrono::milliseconds span)
{
    return Clock::now() + span;
}

static int millisleft(Deadline until)
{
    // The rest is cut to whole milliseconds and stops at 0, since poll() takes a negative timeout
    // as no limit at all.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

static int openpidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Called by number, as the C library may have no wrapper. A kernel without the call gives -1,
    // and ended() then sleeps in short steps instead.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

[[noreturn]] static void runchild(const ProcessOptions &o, pid_t parent)
{
    // The child leads a new process group whose id is its own pid, which lets stopprocess() signal
    // the whole group as -pid.
    setsid();
    if (o.diewithtest) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal comes only for a parent that dies after prctl(). If the test died
        // between fork() and that call, the child already has another parent and must leave by
        // itself.
        if (getppid() != parent) _exit(127);
    }
    // An ignored signal stays ignored across exec, so a test program that ignores SIGPIPE would
    // pass that on.
    signal(SIGPIPE, SIG_DFL);

    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // Both outputs may name the same log, as in startserver(). Each is opened separately, and
    // O_APPEND keeps them from writing over each other.
    auto redirect = [](const std::string &path, int fd) {
        int out =
            open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) dup2(out, fd);
    };
    redirect(o.stdoutpath, 1);
    redirect(o.stderrpath, 2);

    // The child gets stdio and the one descriptor it was promised, nothing of
    // ours: above all not the test's own X connection.
    if (o.keepfd >= 0) {
        // startserver() makes its pipe close-on-exec; clearing the flag lets this end survive
        // execvp(). With keepfd 7, the calls below close 3 to 6 and everything from 8 up.
        fcntl(o.keepfd, F_SETFD, 0);
        if (o.keepfd > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(o.keepfd - 1), 0u);
        syscall(SYS_close_range, static_cast<unsigned>(o.keepfd + 1), ~0u, 0u);
    } else {
        syscall(SYS_close_range, 3u, ~0u, 0u);
    }

    for (const std::string &entry : o.env) {
        std::string::size_type eq = entry.find('=');
        // An entry without an equals sign removes the variable.
        if (eq == std::string::npos)
            unsetenv(entry.c_str());
        else
            setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    // With a.so and b.so to preload and LD_PRELOAD already c.so, the child gets a.so:b.so:c.so.
    // This runs after the loop above, so a value set through env is kept too.
    if (!o.preload.empty()) {
        std::string list;
        for (const std::string &lib : o.preload) list += (list.empty() ? "" : ":") + lib;
        if (const char *old = getenv("LD_PRELOAD"); old && *old) list += std::string(":") + old;
        setenv("LD_PRELOAD", list.c_str(), 1);
    }

    std::vector<char *> argv;
    for (const std::string &a : o.argv) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    fprintf(stderr, "test harness: cannot run %s: %s\n", argv[0], strerror(errno));
    // _exit() skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
}

Process startprocess(const ProcessOptions &options)
{
    Process p;
    // Without a program, as after a failed fork(), pid is -1, and waiting or stopping then returns
    // at once.
    if (options.argv.empty()) return p;
    pid_t parent = getpid();
    fflush(nullptr);
    p.pid = fork();
    if (p.pid == 0) runchild(options, parent);
    if (p.pid > 0) p.pidfd = openpidfd(p.pid);
    return p;
}

// Whether the process has ended, without reaping it: a zombie leader keeps
// its process group id from being reused while the group is swept.
static bool ended(Process &p, Deadline until)
{
    if (p.exited) return true;
    if (p.pid <= 0) return true;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the zombie for reap(). A failed call counts as ended; a child still
        // running leaves si_pid at the 0 set above.
        if (waitid(P_PID, p.pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0) return true;
        if (info.si_pid == p.pid) return true;
        // The time is checked only after the state, so a deadline already reached still gets one
        // look. alive() relies on that.
        int wait = millisleft(until);
        if (wait == 0) return false;
        if (p.pidfd >= 0) {
            pollfd fd{p.pidfd, POLLIN, 0};
            poll(&fd, 1, wait);
        } else {
            // Old kernels without pidfd: no descriptor to wait on.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

static void reap(Process &p)
{
    if (p.exited || p.pid <= 0) return;
    int status = 0;
    // This blocks until the process has ended, so callers wait with ended() first.
    while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
    }
    p.exited = true;
    p.status = status;
    if (p.pidfd >= 0) close(p.pidfd);
    p.pidfd = -1;
}

bool waitexit(Process &p, Deadline until)
{
    if (!ended(p, until)) return false;
    reap(p);
    return true;
}

bool alive(Process &p)
{
    return p.pid > 0 && !p.exited && !ended(p, Clock::now());
}

void stopprocess(Process &p)
{
    if (p.pid <= 0 || p.exited) return;
    kill(-p.pid, SIGTERM);
    // Right after fork() the child may not have reached setsid(), and then no group has its id
    // yet: the signal must also go to the pid itself.
    kill(p.pid, SIGTERM);
    if (!ended(p, deadline(std::chrono::seconds(5)))) kill(p.pid, SIGKILL);
    ended(p, deadline(std::chrono::seconds(30)));
    // An ended leader still holds the group id as a zombie, so this reaches what is left of its
    // group. After reap() the id could be reused.
    kill(-p.pid, SIGKILL);
    reap(p);
}

int exitstatus(const Process &p)
{
    // A process not yet reaped gives -1 as well.
    if (!p.exited || !WIFEXITED(p.status)) return -1;
    return WEXITSTATUS(p.status);
}

std::string describe(const Process &p)
{
    if (p.pid <= 0) return "never started";
    if (!p.exited) return "running (pid " + std::to_string(p.pid) + ")";
    if (WIFEXITED(p.status)) return "exited with status " + std::to_string(WEXITSTATUS(p.status));
    if (WIFSIGNALED(p.status))
        return "killed by signal " + std::to_string(WTERMSIG(p.status)) + " (" +
               strsignal(WTERMSIG(p.status)) + ")";
    return "ended";
}

// Plain reads: a /proc file whose process ends meanwhile fails the read, and
// stream iterators would throw for that.
static std::string slurp(const std::string &path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Starts a server that writes its display number to the pipe we hand it.
static bool startserver(Process &p, std::string &display, std::vector<std::string> argv,
                        std::vector<std::string> env, const std::string &log)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) return false;
    // The option goes right behind the program name, so argv must not be empty.
    argv.insert(argv.begin() + 1, {"-displayfd", std::to_string(fds[1])});
    ProcessOptions o;
    o.argv = std::move(argv);
    o.env = std::move(env);
    o.stdoutpath = log;
    o.stderrpath = log;
    o.keepfd = fds[1];
    p = startprocess(o);
    // With our copy of the write end closed, a server that dies shows as end of file in the loop
    // below, not as a wait until the deadline.
    close(fds[1]);

    std::string number;
    Deadline until = deadline();
    // The number may arrive in pieces and is complete only with its newline: 12 and a newline
    // become ":12". One deadline covers all the reads.
    while (number.find('\n') == std::string::npos) {
        pollfd fd{fds[0], POLLIN, 0};
        if (poll(&fd, 1, millisleft(until)) <= 0) break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break; // the server ended before it was ready
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        fprintf(stderr, "X server %s did not come up (%s); its log:\n%s\n", o.argv[0].c_str(),
                describe(p).c_str(), slurp(log).c_str());
        stopprocess(p);
        return false;
    }
    display = ':';
    display += number.substr(0, number.find('\n'));
    return true;
}

bool startxvfb(XServer &server, const std::vector<std::string> &options, const std::string &logdir)
{
    server.logdir = logdir;
    std::vector<std::string> argv{"Xvfb", "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), options.begin(), options.end());
    return startserver(server.host, server.display, argv, {}, logdir + "/xvfb.log");
}

bool startxephyr(XServer &server, const std::vector<std::string> &options,
                 const std::string &logdir)
{
    server.logdir = logdir;
    // Room for every Xephyr window the tests open, and for growing them.
    std::vector<std::string> host{"Xvfb",    "-nolisten", "tcp",         "-noreset",
                                  "-screen", "0",         "3200x2000x24"};
    if (!startserver(server.host, server.hostdisplay, host, {}, logdir + "/xvfb.log")) return false;
    std::vector<std::string> argv{"Xephyr", "-nolisten", "tcp", "-noreset", "-no-host-grab"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!startserver(server.nested, server.display, argv, {"DISPLAY=" + server.hostdisplay},
                     logdir + "/xephyr.log")) {
        // startserver() has already stopped the nested server, so only the host is left to stop.
        stopprocess(server.host);
        return false;
    }
    return true;
}

void stopxserver(XServer &server)
{
    // The nested server is a client of the host, so it goes first, while its display still exists.
    stopprocess(server.nested);
    stopprocess(server.host);
}

void becomesubreaper()
{
    // Orphaned descendants are then handed to this process instead of init, so children() finds
    // them by their parent id.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> children()
{
    // Takes every process in /proc whose parent is this one, including those from startprocess()
    // and zombies not yet reaped.
    std::vector<pid_t> found;
    pid_t self = getpid();
    DIR *proc = opendir("/proc");
    if (!proc) return found;
    while (dirent *entry = readdir(proc)) {
        char *end;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        std::string stat = slurp(std::string("/proc/") + entry->d_name + "/stat");
        // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        std::string::size_type close = stat.rfind(')');
        // A process that ended since readdir() gives an empty text and is passed over.
        if (close == std::string::npos) continue;
        char state;
        long ppid;
        if (sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

} // namespace zq
