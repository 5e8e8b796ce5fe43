// zqsummary: reads the lines zqbench printed (any order, any number of rounds) and writes a
// markdown summary: the median of every figure per manager, the reference manager's ratio to
// each peer, and the project's targets beside the figures. It decides nothing.
//
//   zqsummary [--reference LABEL] [--order LABEL,LABEL...] < raw-lines

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct Metric {
    const char *key;
    const char *name;
    bool total; // summed over rounds (idle counts), not the median
};

static constexpr Metric metrics[] = {
    {"map_ms", "map burst: first map to last MapNotify (ms)", false},
    {"map_settle_ms", "map burst: first map until the manager is idle (ms)", false},
    {"map_cpu_ms", "manager CPU in the map burst (ms)", false},
    {"map_xcpu_ms", "X server CPU in the map burst (ms)", false},
    {"destroy_ms", "destroy burst: until _NET_CLIENT_LIST is back (ms)", false},
    {"destroy_settle_ms", "destroy burst: until the manager is idle (ms)", false},
    {"destroy_cpu_ms", "manager CPU in the destroy burst (ms)", false},
    {"destroy_xcpu_ms", "X server CPU in the destroy burst (ms)", false},
    {"rss0_kb", "resident memory, no client (kB)", false},
    {"rss_kb", "resident memory with the clients (kB)", false},
    {"pss_kb", "proportional set size with the clients (kB)", false},
    {"priv_kb", "private resident memory with the clients (kB)", false},
    {"anon_kb", "anonymous resident memory with the clients (kB)", false},
    {"tagaway_ms", "tag switch away: key to last window moved (ms)", false},
    {"tagaway_cpu_ms", "manager CPU in the switch away (ms)", false},
    {"tagback_ms", "tag switch back: key to last window moved (ms)", false},
    {"tagback_cpu_ms", "manager CPU in the switch back (ms)", false},
    {"title_cpu_us", "manager CPU per title change (µs)", false},
    {"title_wall_us", "time per title change, until the manager is idle (µs)", false},
    {"title_xcpu_us", "X server CPU per title change (µs)", false},
    {"idle_cpu_ms", "idle: manager CPU, all rounds (ms)", true},
    {"idle_wakeups", "idle: wake-ups, all rounds", true},
    {"start_hold_ms", "start-up: exec to holding the root (ms)", false},
    {"start_ready_ms", "start-up: exec to answering the barrier (ms)", false},
    {"adopt_hold_ms", "start-up with windows to adopt: exec to holding the root (ms)", false},
    {"adopt_ready_ms", "start-up with windows to adopt: exec to all listed (ms)", false},
};

using Values = std::map<std::string, std::vector<double>>; // key -> one value per round

static std::map<std::string, Values> runs;    // label -> figures
static std::map<std::string, int> roundcount; // label -> lines read
static std::vector<std::string> labels;       // in order of first appearance
static std::string n = "?", m = "?";

static double nan_()
{
    return std::numeric_limits<double>::quiet_NaN();
}

static double summary(const std::string &label, const Metric &mt)
{
    auto &vals = runs[label][mt.key];
    std::vector<double> v;
    for (double x : vals)
        if (!std::isnan(x)) v.push_back(x);
    if (v.empty()) return nan_();
    if (mt.total) {
        double s = 0;
        for (double x : v) s += x;
        return s;
    }
    std::sort(v.begin(), v.end());
    size_t k = v.size();
    return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

static std::string fmt(double v)
{
    if (std::isnan(v)) return "—";
    char buf[32];
    double a = std::fabs(v);
    snprintf(buf, sizeof buf,
             a >= 100 || v == std::floor(v) ? "%.0f"
             : a >= 10                      ? "%.1f"
                                            : "%.2f",
             v);
    return buf;
}

static std::string ratio(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || b == 0) return "";
    char buf[32];
    snprintf(buf, sizeof buf, " (%.2f×)", a / b);
    return buf;
}

static void readlines()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word, label;
        std::vector<std::pair<std::string, std::string>> kv;
        if (!(in >> word) || word != "zqbench") continue;
        while (in >> word) {
            size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            kv.emplace_back(word.substr(0, eq), word.substr(eq + 1));
            if (kv.back().first == "label") label = kv.back().second;
        }
        if (label.empty()) continue;
        if (!runs.count(label)) labels.push_back(label);
        roundcount[label]++;
        for (auto &[k, v] : kv) {
            if (k == "n") n = v;
            if (k == "m") m = v;
            char *end;
            double x = strtod(v.c_str(), &end);
            if (end != v.c_str() && *end == 0) runs[label][k].push_back(x);
        }
    }
}

// The best (lowest) peer median of a metric, with its name.
static std::pair<double, std::string> bestpeer(const std::string &ref, const char *key)
{
    Metric mt{key, "", false};
    for (auto &x : metrics)
        if (std::string(x.key) == key) mt = x;
    double best = nan_();
    std::string who = "—";
    for (auto &l : labels) {
        if (l == ref) continue;
        double v = summary(l, mt);
        if (!std::isnan(v) && (std::isnan(best) || v < best)) {
            best = v;
            who = l;
        }
    }
    return {best, who};
}

int main(int argc, char **argv)
{
    std::string ref = "zolt-quov", order;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--reference")
            ref = argv[i + 1];
        else if (a == "--order")
            order = argv[i + 1];
    }
    readlines();
    if (!order.empty()) {
        std::vector<std::string> sorted;
        std::istringstream in(order);
        std::string l;
        while (std::getline(in, l, ','))
            if (runs.count(l)) sorted.push_back(l);
        for (auto &x : labels)
            if (std::find(sorted.begin(), sorted.end(), x) == sorted.end()) sorted.push_back(x);
        labels = sorted;
    }
    bool haveref = runs.count(ref);

    printf("Medians over the rounds (idle rows: totals); N = %s windows, M = %s title changes.\n",
           n.c_str(), m.c_str());
    if (haveref)
        printf("In parentheses: %s's figure divided by that peer's (below 1: %s is lower).\n",
               ref.c_str(), ref.c_str());
    printf("\n| figure |");
    for (auto &l : labels) printf(" %s (%d) |", l.c_str(), roundcount[l]);
    printf("\n|---|");
    for (size_t i = 0; i < labels.size(); i++) printf("---:|");
    printf("\n");
    for (auto &mt : metrics) {
        bool any = false;
        for (auto &l : labels) any = any || !std::isnan(summary(l, mt));
        if (!any) continue;
        printf("| %s |", mt.name);
        double r = haveref ? summary(ref, mt) : nan_();
        for (auto &l : labels) {
            double v = summary(l, mt);
            printf(" %s%s |", fmt(v).c_str(), l == ref ? "" : ratio(r, v).c_str());
        }
        printf("\n");
    }
    if (!haveref) return 0;

    printf("\nTargets for %s (all from this run):\n\n", ref.c_str());
    printf("| target | %s | fastest or smallest peer | ratio | met |\n|---|---:|---:|---:|---|\n",
           ref.c_str());
    struct Target {
        const char *name;
        const char *key;
        double limit; // allowed ratio to the best peer
    };
    static constexpr Target targets[] = {
        {"map burst at most 0.5× the fastest peer", "map_ms", 0.5},
        {"CPU in the map burst at most 0.5× the fastest peer", "map_cpu_ms", 0.5},
        {"destroy burst no slower than the fastest peer", "destroy_ms", 1.0},
        {"resident memory below every peer", "rss_kb", 1.0},
    };
    for (auto &t : targets) {
        Metric mt{t.key, "", false};
        double v = summary(ref, mt);
        auto [best, who] = bestpeer(ref, t.key);
        double q = std::isnan(v) || std::isnan(best) || best == 0 ? nan_() : v / best;
        bool met = !std::isnan(q) &&
                   (t.limit == 1.0 && std::string(t.key) == "rss_kb" ? q < 1.0 : q <= t.limit);
        printf("| %s | %s | %s (%s) | %s | %s |\n", t.name, fmt(v).c_str(), fmt(best).c_str(),
               who.c_str(), std::isnan(q) ? "—" : (fmt(q) + "×").c_str(),
               std::isnan(q) ? "—"
               : met         ? "yes"
                             : "no");
    }
    double rsskb = summary(ref, Metric{"rss_kb", "", false});
    printf("| resident memory with the clients at most 2 MB | %s kB | | | %s |\n",
           fmt(rsskb).c_str(),
           std::isnan(rsskb) ? "—"
           : rsskb <= 2048   ? "yes"
                             : "no");
    double wake = summary(ref, Metric{"idle_wakeups", "", true});
    printf("| idle: no wake-up at all | %s | | | %s |\n", fmt(wake).c_str(),
           std::isnan(wake) ? "—"
           : wake == 0      ? "yes"
                            : "no");
    return 0;
}
