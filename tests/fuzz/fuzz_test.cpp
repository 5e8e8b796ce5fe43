// Short fuzz runs with fixed seeds: each row is one ctest case with its own
// server and manager, a few batches of operations, every invariant checked
// after each batch and at the end. A failure prints the seed, the kind of
// finding and the operations since the last good batch; tools/fuzz.sh
// replays it.

#include "fuzzer.h"

namespace
{

using namespace zq::fuzz;

struct Run {
    const char *name;
    std::uint64_t seed;
    int batches;
    const char *mix;
};

void PrintTo(const Run &r, std::ostream *os)
{
    *os << r.name;
}

// Every kind but those that end connections mid-batch, whose findings turn
// on the timing of the connections' requests more than on the seed.
// tools/fuzz.sh runs every kind.
constexpr const char *calm = "all,-close,-kill,-group";

const Run onescreen[] = {
    {"Seed3", 3, 6, calm},
    {"Seed6", 6, 6, calm},
};

const Run twomonitors[] = {
    {"Seed105", 105, 4, calm},
    {"Seed124", 124, 4, calm},
};

void shortrun(Host &host, const Run &r)
{
    Settings settings;
    settings.seed = r.seed;
    settings.batches = r.batches;
    settings.mix = r.mix;
    ASSERT_EQ(checkmix(settings.mix), "");
    Outcome o = run(host, settings);
    EXPECT_EQ(o.kind, "") << o.report;
    EXPECT_EQ(o.batches, r.batches) << o.report;
}

class ShortRun : public FuzzOn<SingleScreen>, public ::testing::WithParamInterface<Run>
{
};

class ShortRunTwoMonitors : public FuzzOn<SideBySide>, public ::testing::WithParamInterface<Run>
{
};

TEST_P(ShortRun, KeepsEveryInvariant)
{
    shortrun(*this, GetParam());
}

TEST_P(ShortRunTwoMonitors, KeepsEveryInvariant)
{
    shortrun(*this, GetParam());
}

std::string runname(const ::testing::TestParamInfo<Run> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, ShortRun, ::testing::ValuesIn(onescreen), runname);
INSTANTIATE_TEST_SUITE_P(Fuzz, ShortRunTwoMonitors, ::testing::ValuesIn(twomonitors), runname);

} // namespace
