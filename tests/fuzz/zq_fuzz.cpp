// One fuzz run of one seed, as long as asked, for tools/fuzz.sh:
//
//     zq-fuzz [--seed N] [--batches N] [--batch N] [--start-ops N]
//             [--replay OPERATIONS] [--mix MIX] [--screens 1|2] [--verbose]
//     zq-fuzz --kinds
//
// --replay N  runs the first N operations (with the checks of every batch
//             they cover), then checks once more and ends the run.
// --verbose   prints every operation as it runs.
// --kinds     lists the operation kinds and their default weights.
//
// It prints one line "zq-fuzz: seed ... findings N" and, for a finding, its
// report. The exit status is 0 without a finding, 1 with one, 2 for bad
// arguments.

#include "fuzzer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using namespace zq::fuzz;

Settings settings;
int screens = 1;

class OneScreen : public FuzzOn<SingleScreen>
{
};

class TwoMonitors : public FuzzOn<SideBySide>
{
};

void fuzz(Host &host)
{
    Outcome o = run(host, settings);
    printf("zq-fuzz: seed %llu screens %d batches %d operations %ld findings %d%s%s\n",
           static_cast<unsigned long long>(settings.seed), screens, o.batches, o.operations,
           o.kind.empty() ? 0 : 1, o.kind.empty() ? "" : " kind ", o.kind.c_str());
    fflush(stdout);
    if (!o.kind.empty()) ADD_FAILURE() << o.report;
}

TEST_F(OneScreen, Run)
{
    fuzz(*this);
}

TEST_F(TwoMonitors, Run)
{
    fuzz(*this);
}

[[noreturn]] void usage(const char *why)
{
    fprintf(stderr,
            "zq-fuzz: %s\nusage: zq-fuzz [--seed N] [--batches N] [--batch N] "
            "[--start-ops N] [--replay OPERATIONS] [--mix MIX] [--screens 1|2] "
            "[--verbose] | --kinds\n",
            why);
    exit(2);
}

long number(const char *text)
{
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    if (!*text || *end || n < 0) usage("not a number where one belongs");
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--kinds") {
            fputs(kindtable().c_str(), stdout);
            return 0;
        }
        if (a == "--verbose") {
            settings.verbose = true;
            continue;
        }
        if (i + 1 >= argc) usage(("no value for " + a).c_str());
        const char *v = argv[++i];
        if (a == "--seed")
            settings.seed = strtoull(v, nullptr, 10);
        else if (a == "--batches")
            settings.batches = static_cast<int>(number(v));
        else if (a == "--batch")
            settings.batchsize = static_cast<int>(number(v));
        else if (a == "--start-ops")
            settings.startops = static_cast<int>(number(v));
        else if (a == "--replay")
            settings.replay = number(v);
        else if (a == "--mix")
            settings.mix = v;
        else if (a == "--screens")
            screens = static_cast<int>(number(v));
        else
            usage(("unknown argument " + a).c_str());
    }
    if (screens != 1 && screens != 2) usage("--screens is 1 or 2");
    if (std::string why = checkmix(settings.mix); !why.empty()) usage(why.c_str());
    if (settings.replay > 0) settings.batches = 1 << 30;
    ::testing::GTEST_FLAG(filter) = screens == 1 ? "OneScreen.Run" : "TwoMonitors.Run";
    return RUN_ALL_TESTS() == 0 ? 0 : 1;
}
