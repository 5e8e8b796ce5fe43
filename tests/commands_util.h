#pragma once

// Helpers shared by the focus, key binding, command, child process and
// shut-down tests: pressing a binding, the lock keys, which clients are on
// screen, border pixels, and what /proc tells about the processes the manager
// starts.

#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>

#include <dirent.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Their own namespace, so that helpers the harness gains later never clash.
namespace commands
{

using namespace zq;

// The border pixels of the two color schemes.
constexpr unsigned long selectedborder = 0xff0000;
constexpr unsigned long normalborder = 0x444444;

// A window with a name, optionally listing protocols in WM_PROTOCOLS.
inline WindowSpec named(const std::string &name, std::vector<std::string> protocols = {})
{
    WindowSpec s;
    s.name = name;
    s.protocols = std::move(protocols);
    return s;
}

// Presses a binding and waits until the manager has handled it.
inline bool press(Connection &c, KeySym sym, unsigned int modifiers = 0)
{
    c.key(sym, modifiers);
    return c.barrier();
}

// Every modifier bit that is set now, locks included.
inline unsigned int modifierstate(Connection &c)
{
    Window r, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    XQueryPointer(c.dpy, c.root, &r, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & 0xff;
}

// Caps Lock and Num Lock, each on or off: the four states every binding must
// work in.
struct Locks {
    const char *name;
    bool caps, num;
};
inline constexpr Locks lockstates[] = {
    {"NoLocks", false, false},
    {"CapsLock", true, false},
    {"NumLock", false, true},
    {"CapsLockAndNumLock", true, true},
};

// How gtest names a lock state in its output.
inline void PrintTo(const Locks &l, std::ostream *os)
{
    *os << l.name;
}

// Taps the lock keys until the state is as asked; Num Lock sits on Mod2.
inline bool setlocks(Connection &c, const Locks &l)
{
    unsigned int s = c.lockstate();
    if (((s & LockMask) != 0) != l.caps) c.tap(XK_Caps_Lock);
    if (((s & Mod2Mask) != 0) != l.num) c.tap(XK_Num_Lock);
    if (!c.barrier()) return false;
    return c.lockstate() == ((l.caps ? LockMask : 0u) | (l.num ? Mod2Mask : 0u));
}

// A client is shown when part of it lies on the screen: hiding moves a
// client left of the screen, it never unmaps it.
inline bool onscreen(Connection &c, Window w)
{
    Geometry g = c.geometry(w);
    Size r = c.rootsize();
    int ow = g.w + 2 * g.border, oh = g.h + 2 * g.border;
    return g.w > 0 && g.x + ow > 0 && g.x < r.w && g.y + oh > 0 && g.y < r.h;
}

// Which of these windows are on screen, in the order given.
inline std::vector<Window> shown(Connection &c, const std::vector<Window> &among)
{
    std::vector<Window> on;
    for (Window w : among)
        if (onscreen(c, w)) on.push_back(w);
    return on;
}

// The pixel of a window's left border, half way down; ~0 without a border.
inline unsigned long borderpixel(Connection &c, Window w)
{
    Geometry g = c.geometry(w);
    if (g.border == 0) return ~0ul;
    return c.screenshot().pixel(g.x, g.y + g.border + g.h / 2);
}

// The WM_HINTS flags a window carries now, 0 without WM_HINTS.
inline long wmhintsflags(Connection &c, Window w)
{
    XWMHints *h = XGetWMHints(c.dpy, w);
    if (!h) return 0;
    long flags = h->flags;
    XFree(h);
    return flags;
}

// An override-redirect window of the test: the manager never manages it, so
// the pointer resting in it never enters a client.
inline Window shelter(Connection &c, Rect r)
{
    WindowSpec s;
    s.rect = r;
    s.overrideredirect = true;
    Window w = c.create(s);
    c.map(w);
    return w;
}

// Rests the pointer on the bar at (px, 1), where no client ever comes: a
// client moved under the pointer would take the focus.
inline bool parkpointer(Connection &c, int px)
{
    c.pointer(px, 1);
    return c.barrier();
}

// The manager's font (config.cpp), for finding the layout cell in the bar.
inline int layoutcellx(Connection &c)
{
    XftFont *font = XftFontOpenName(c.dpy, c.screen, "monospace:size=10");
    if (!font) return -1;
    int x = 0;
    for (const char *tag : {"1", "2", "3", "4", "5", "6", "7", "8", "9"}) {
        XGlyphInfo ext;
        XftTextExtentsUtf8(c.dpy, font, reinterpret_cast<const FcChar8 *>(tag), 1, &ext);
        x += ext.xOff + font->ascent + font->descent;
    }
    XftFontClose(c.dpy, font);
    return x;
}

// Button 1 on the layout cell of the bar at barx: the next layout (tile,
// floating, monocle, tile ...).
inline bool nextlayout(Connection &c, int barx = 0)
{
    c.click(barx + layoutcellx(c) + 3, 2, Button1);
    return c.barrier();
}

// Processes, as /proc shows them.

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProcStat {
    pid_t pid = -1, ppid = -1, sid = -1;
    char state = '?';
};

// The fields after the command name, which may itself hold spaces.
inline std::optional<ProcStat> procstat(pid_t pid)
{
    std::string s = slurp("/proc/" + std::to_string(pid) + "/stat");
    auto close = s.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(s.substr(close + 2));
    ProcStat p;
    pid_t pgrp;
    p.pid = pid;
    in >> p.state >> p.ppid >> pgrp >> p.sid;
    if (!in) return std::nullopt;
    return p;
}

inline std::vector<pid_t> childrenof(pid_t parent)
{
    std::vector<pid_t> found;
    DIR *d = opendir("/proc");
    if (!d) return found;
    while (dirent *e = readdir(d)) {
        char *end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        if (auto st = procstat(static_cast<pid_t>(pid)); st && st->ppid == parent)
            found.push_back(st->pid);
    }
    closedir(d);
    return found;
}

// The socket inodes a process holds, as "socket:[inode]".
inline std::set<std::string> sockets(pid_t pid)
{
    std::set<std::string> found;
    std::string fddir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fddir.c_str());
    if (!d) return found;
    while (dirent *e = readdir(d)) {
        char link[256];
        ssize_t n = readlink((fddir + "/" + e->d_name).c_str(), link, sizeof link - 1);
        if (n <= 0) continue;
        link[n] = '\0';
        if (std::string(link).rfind("socket:", 0) == 0) found.insert(link);
    }
    closedir(d);
    return found;
}

// Waits until the process has ended (a zombie or gone); true when it has.
inline bool waitended(pid_t pid, Deadline until = deadline())
{
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return true; // no such process any more
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    ::close(fd);
    return ready > 0;
}

inline bool exists(pid_t pid)
{
    return procstat(pid).has_value();
}

} // namespace commands
