// Blocking round trips: each wait of the manager for a reply stalls it for a
// trip to the server and back, which is most of what one new window or one
// close costs. A preloaded library counts the waits; each case counts them
// from the manager idle with its tiled windows, over one operation, to the
// manager idle again, so that a change cannot add one unseen.

#include "bar_util.h"

#include <X11/Xatom.h>

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

// A new window's attributes and properties are read in one trip; a close
// waits on nothing, nor does a withdrawal: the window is given back once a
// mark of the manager's own comes back. (A request that needs an answer, read
// before that mark, waits for it.)
constexpr long mapwaits = 1;
constexpr long closewaits = 0;

enum class Op {
    Map,      // one more window mapped
    Close,    // one of the tiled windows destroyed
    Withdraw, // one of them unmapped by its client
};

struct Row {
    const char *name;
    int tiled;
    Op op;
    long most;
    // With the manager stopped until all the act causes is queued; else it
    // reads as it comes, and a destroy's UnmapNotify may be read alone.
    bool stopped = true;
};

const Row rows[] = {
    {"MapWith10", 10, Op::Map, mapwaits},
    {"CloseOf10", 10, Op::Close, closewaits},
    {"CloseOf10AsItComes", 10, Op::Close, closewaits, false},
    {"WithdrawOf10", 10, Op::Withdraw, closewaits},
    {"MapWith50", 50, Op::Map, mapwaits},
    {"CloseOf50", 50, Op::Close, closewaits},
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class RoundTrips : public SingleScreen, public ::testing::WithParamInterface<Row>
{
  protected:
    // ZQ_ROUNDTRIP_TRACE=1 in the test's environment puts the call stack of
    // each wait in the log, which a failed test keeps.
    std::vector<std::string> managerenv() const override
    {
        std::vector<std::string> env{"ZQ_ROUNDTRIP_LOG=" + logfile()};
        if (const char *trace = std::getenv("ZQ_ROUNDTRIP_TRACE"))
            env.push_back(std::string("ZQ_ROUNDTRIP_TRACE=") + trace);
        return env;
    }
    std::vector<std::string> managerpreload() const override
    {
        return {ZQ_PRELOAD_ROUNDTRIPS};
    }
    std::string logfile() const
    {
        return dir + "/roundtrips.log";
    }

    // The waits so far, once the manager is idle: the third barrier waits
    // for what the events caused by its own requests caused in turn. The
    // report is written when the manager takes the property's event, before
    // the barrier after it. -1 without a report.
    long waits()
    {
        if (!settle(x) || !x.barrier()) return -1;
        long serial = ++reports;
        x.setprop(x.root, "ZQ_ROUNDTRIPS", "CARDINAL", 32, &serial, 1);
        if (!x.barrier()) return -1;
        std::ifstream in(logfile());
        long count = -1, lines = 0;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != ' ') count = std::stol(line), lines++;
        return lines == reports ? count : -1;
    }

    // Acts with the manager stopped until the server has delivered all that
    // the act causes: the manager finds it queued at once, however fast it
    // reads.
    void actstopped(const std::function<void()> &act)
    {
        ASSERT_EQ(kill(manager.pid, SIGSTOP), 0);
        siginfo_t info{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(manager.pid), &info, WSTOPPED), 0);
        act();
        x.sync();
        ASSERT_EQ(kill(manager.pid, SIGCONT), 0);
    }

    long reports = 0;
};

TEST_P(RoundTrips, AtMostTheirShare)
{
    const Row &row = GetParam();
    std::vector<Window> tiled;
    for (int i = 0; i < row.tiled; i++) {
        const std::string n = std::to_string(i);
        tiled.push_back(x.open({.wmclass = {{"client" + n, "Client"}},
                                .name = "client " + n,
                                .wmhints = WmHints{.input = true},
                                .protocols = {"WM_DELETE_WINDOW"}}));
    }
    Window extra = x.create({.wmclass = {{"extra", "Client"}},
                             .name = "extra",
                             .wmhints = WmHints{.input = true},
                             .protocols = {"WM_DELETE_WINDOW"}});
    // What the barriers and the report cost the manager themselves, counted
    // over nothing in between, is taken off the count.
    const long start = waits(), before = waits();
    ASSERT_GE(start, 0) << "no report of the waits";
    const long measuring = before - start;

    // The middle one has stack neighbours on both sides.
    Window middle = tiled[tiled.size() / 2];
    auto act = [&] {
        switch (row.op) {
        case Op::Map: x.mapnowait(extra); break;
        case Op::Close: x.destroynowait(middle); break;
        case Op::Withdraw: x.unmapnowait(middle); break;
        }
    };
    x.clearevents();
    if (row.stopped)
        actstopped(act);
    else
        act();
    // Measured from when the client is told its window is given back: a
    // barrier sent before would have to wait for it.
    if (row.op == Op::Withdraw) {
        const Atom wmstate = x.atom("WM_STATE");
        ASSERT_TRUE(x.waitfor([middle, wmstate](const XEvent &e) {
            return e.type == PropertyNotify && e.xproperty.window == middle &&
                   e.xproperty.atom == wmstate;
        }));
    }
    const long after = waits();
    ASSERT_GE(after, 0) << "no report of the waits";

    const long count = after - before - measuring;
    RecordProperty("blocking_waits", static_cast<int>(count));
    RecordProperty("measuring_waits", static_cast<int>(measuring));
    std::printf("blocking waits of the manager, %s: %ld (%ld more for the barriers)\n", row.name,
                count, measuring);
    EXPECT_LE(count, row.most) << row.name;
    if (row.op == Op::Map)
        EXPECT_TRUE(x.viewable(extra));
    else
        EXPECT_EQ(x.clientlist().size(), tiled.size() - 1);
}

std::string rowname(const ::testing::TestParamInfo<Row> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(One, RoundTrips, ::testing::ValuesIn(rows), rowname);

} // namespace
