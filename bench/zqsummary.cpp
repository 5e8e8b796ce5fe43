// zqsummary: reads the lines zqbench printed (any order, any number of rounds) and writes a
// markdown summary: the median of every figure per manager, the reference manager's ratio to
// each other one, the figures at several burst sizes, and the project's targets beside the
// figures. It decides nothing.
//
//   zqsummary [--reference LABEL] [--baseline LABEL] [--order LABEL,LABEL...]
//             [--scale FILE] [--roundtrips FILE] < raw-lines
//
// --baseline names the run of the reference manager as it was before (not a peer); --scale
// reads the lines of the runs at several burst sizes; --roundtrips the line of the run that counted
// the reference manager's blocking waits.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Parses key=value lines into lists of samples per label and prints markdown tables from them on
// standard output. main reads the options, fills main_ from standard input and scale and waitruns
// from the optional files, settles the column order, and only then calls the printing functions,
// which read those file-level variables. The figures pass through summary, which gives NaN when
// there is no sample. That NaN travels through the later arithmetic until a formatter turns it
// into a dash or into no text, so a missing figure does not pass for zero.
struct Metric {
    std::string key;
    std::string name;
    bool total = false; // summed over rounds (idle counts), not the median
};

// The order here is the row order of the main table, and each key has to match the key in the raw
// lines exactly. A key that is read but not listed gets no row there unless singlemetrics picks it
// up. The flag belongs to the idle rows, whose counts are added over the rounds.
static const std::vector<Metric> metrics = {
    {"map_ms", "map burst: first map to last MapNotify (ms)"},
    {"map_settle_ms", "map burst: first map until the manager is idle (ms)"},
    {"map_cpu_ms", "manager CPU in the map burst (ms)"},
    {"map_xcpu_ms", "X server CPU in the map burst (ms)"},
    {"destroy_ms", "destroy burst: until _NET_CLIENT_LIST is back (ms)"},
    {"destroy_settle_ms", "destroy burst: until the manager is idle (ms)"},
    {"destroy_cpu_ms", "manager CPU in the destroy burst (ms)"},
    {"destroy_xcpu_ms", "X server CPU in the destroy burst (ms)"},
    {"rss0_kb", "resident memory, no client (kB)"},
    {"rss_kb", "resident memory with the clients (kB)"},
    {"pss_kb", "proportional set size with the clients (kB)"},
    {"priv_kb", "private resident memory with the clients (kB)"},
    {"anon0_kb", "anonymous resident memory, no client (kB)"},
    {"anon_kb", "anonymous resident memory with the clients (kB)"},
    {"tagaway_ms", "tag switch away: key to last window moved (ms)"},
    {"tagaway_cpu_ms", "manager CPU in the switch away (ms)"},
    {"tagback_ms", "tag switch back: key to last window moved (ms)"},
    {"tagback_cpu_ms", "manager CPU in the switch back (ms)"},
    {"title_cpu_us", "manager CPU per title change (µs)"},
    {"title_wall_us", "time per title change, until the manager is idle (µs)"},
    {"title_xcpu_us", "X server CPU per title change (µs)"},
    {"idle_cpu_ms", "idle: manager CPU, all rounds (ms)", true},
    {"idle_wakeups", "idle: wake-ups, all rounds", true},
    {"start_hold_ms", "start-up: exec to holding the root (ms)"},
    {"start_ready_ms", "start-up: exec to answering the barrier (ms)"},
    {"adopt_hold_ms", "start-up with windows to adopt: exec to holding the root (ms)"},
    {"adopt_ready_ms", "start-up with windows to adopt: exec to all listed (ms)"},
};

using Values = std::map<std::string, std::vector<double>>; // key -> one value per round

// Filled by readlines alone. figures holds the parsed numbers, while n and m stay text for the
// headings and keep the value of the last line that had them; the question mark shows when no line
// did.
struct Runs {
    std::map<std::string, Values> figures; // label -> figures
    std::map<std::string, int> rounds;     // label -> lines read
    std::vector<std::string> labels;       // in order of first appearance
    std::set<std::string> keys;            // every key seen
    std::string n = "?", m = "?";
};

// The runs from standard input. They decide the columns of the main table and feed most of the
// targets.
static Runs main_;
static std::map<int, Runs> scale; // burst size -> its runs
static Runs waitruns;             // the run with the manager counting its blocking waits

// The mark for "no figure". Comparisons such as < and == are false for NaN, so callers have to
// test with isnan before they compare or choose a text.
static double nan_()
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The rounds that have the figure: a round cut short or a manager without it leaves one out.
static std::vector<double> samples(Runs &r, const std::string &label, const std::string &key)
{
    // The lookup below uses operator[], which adds an empty entry for an unknown label or key.
    // Tests with figures.count, as in scalelabels, therefore have to run before that label is
    // looked up in the same Runs, or it would seem to have been read.
    std::vector<double> v;
    for (double x : r.figures[label][key])
        if (!std::isnan(x)) v.push_back(x);
    return v;
}

// Works on the copy that samples returns, so sorting leaves the stored round order alone. No
// samples gives NaN, which keeps a total of 0 over real rounds distinct from a figure nobody
// reported.
static double summary(Runs &r, const std::string &label, const std::string &key, bool total = false)
{
    std::vector<double> v = samples(r, label, key);
    if (v.empty()) return nan_();
    if (total) {
        double s = 0;
        for (double x : v) s += x;
        return s;
    }
    std::sort(v.begin(), v.end());
    size_t k = v.size();
    // An odd count takes the middle value, an even one the mean of the middle two: 1, 2, 9 gives
    // 2, and 1, 2, 3, 9 gives 2.5. The empty case has returned above, so the indexes are in range.
    return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

// Precision shrinks as the value grows, and whole numbers get no decimals: 250.7 prints as 251,
// 12.34 as 12.3, 3.14159 as 3.14 and 5 as 5.
static std::string fmt(double v)
{
    if (std::isnan(v)) return "—";
    char buf[32];
    // The size is judged without the sign, so a negative difference, such as memory that fell
    // between two sizes, gets the same precision as a positive one.
    double a = std::fabs(v);
    snprintf(buf, sizeof buf,
             a >= 100 || v == std::floor(v) ? "%.0f"
             : a >= 10                      ? "%.1f"
                                            : "%.2f",
             v);
    return buf;
}

// A median (or total) with the number of rounds it is taken from.
static std::string counted(Runs &r, const std::string &label, const std::string &key,
                           bool total = false, double scaleby = 1)
{
    // scaleby divides the value only, not the count of rounds: a median of 84 from 5 rounds with
    // scaleby 10 prints as "8.40 [5]".
    double v = summary(r, label, key, total);
    if (std::isnan(v)) return fmt(v);
    return fmt(v / scaleby) + " [" + std::to_string(samples(r, label, key).size()) + "]";
}

// The text starts with a space so that it can be put straight after a figure, and it is empty when
// either side is missing or the divisor is 0. 5 against 10 gives " (0.50×)".
static std::string ratio(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || b == 0) return "";
    char buf[32];
    snprintf(buf, sizeof buf, " (%.2f×)", a / b);
    return buf;
}

// Only one destination is used: bysize when it is given, otherwise into, which then must not be
// null. Repeated calls would add to what is already stored.
static void readlines(std::istream &in, Runs *into, std::map<int, Runs> *bysize)
{
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, label;
        int n = 0;
        // The pairs are collected first because the label and the burst size, which choose where
        // the figures go, may stand anywhere on the line.
        std::vector<std::pair<std::string, std::string>> kv;
        // Blank lines and lines whose first word is something else are skipped, so other output
        // may be mixed into the input.
        if (!(words >> word) || word != "zqbench") continue;
        while (words >> word) {
            size_t eq = word.find('=');
            if (eq == std::string::npos) continue;
            // The split is at the first equals sign, so a value may contain more of them. Words
            // without one were dropped just above.
            kv.emplace_back(word.substr(0, eq), word.substr(eq + 1));
            if (kv.back().first == "label") label = kv.back().second;
            if (kv.back().first == "n") n = atoi(kv.back().second.c_str());
        }
        if (label.empty()) continue;
        Runs &r = bysize ? (*bysize)[n] : *into;
        if (!r.figures.count(label)) r.labels.push_back(label);
        // Counts lines, not figures: a round that lacks some key still counts here, while the
        // bracketed number from counted leaves it out.
        r.rounds[label]++;
        for (auto &[k, v] : kv) {
            if (k == "n") r.n = v;
            if (k == "m") r.m = v;
            char *end;
            double x = strtod(v.c_str(), &end);
            // The number has to fill the whole value, so an empty value or one like "12ms" is not
            // stored. strtod does accept "nan", which is stored and later filtered out by samples.
            if (end != v.c_str() && *end == 0) {
                r.figures[label][k].push_back(x);
                r.keys.insert(k);
            }
        }
    }
}

// Filled in main once standard input has been read, since it holds only labels found there.
static std::vector<std::string> order; // the labels in the order to show them
static std::string ref = "zolt-quov", baseline;

// With no baseline given the second test excludes nobody, because readlines drops lines with an
// empty label.
static bool ispeer(const std::string &l)
{
    return l != ref && l != baseline;
}

// The window count of a key "single_map10_ms", "single_close50_waits" and the
// like, for the given suffix; empty for any other key.
static std::string singlecount(const std::string &k, const std::string &suffix, bool *map)
{
    *map = k.rfind("single_map", 0) == 0;
    if (!*map && k.rfind("single_close", 0) != 0) return "";
    // Skips "single_map" (10 characters) or "single_close" (12). For "single_map10_ms" this leaves
    // "10_ms", and cutting the suffix "_ms" then leaves "10".
    std::string count = k.substr(*map ? 10 : 12);
    // A rest no longer than the suffix has no room for a digit, so it is refused before substr
    // could be given a start that wraps below zero.
    if (count.size() <= suffix.size() || count.substr(count.size() - suffix.size()) != suffix)
        return "";
    count.resize(count.size() - suffix.size());
    // Refuses keys with more between the count and the suffix: "single_map10_cpu_ms" would leave
    // "10_cpu".
    if (count.find_first_not_of("0123456789") != std::string::npos) return "";
    return count;
}

// The single-operation rows, "single_map10_ms" and so on, by window count, maps first.
static std::vector<Metric> singlemetrics()
{
    // The count is stored as a number so that 50 sorts before 100, which it would not as text. The
    // second part of the pair puts the map row ahead of the close row for the same count.
    std::map<std::pair<int, int>, Metric> found;
    for (const std::string &k : main_.keys) {
        bool map;
        std::string count = singlecount(k, "_ms", &map);
        if (count.empty()) continue;
        std::string name = map ? "one more window mapped with " + count +
                                     " tiled: until it and the last re-tiled one are placed (ms)"
                               : "one of " + count +
                                     " tiled windows closed: until the survivors are re-tiled (ms)";
        found[{std::stoi(count), map ? 0 : 1}] = Metric{k, name};
    }
    std::vector<Metric> list;
    for (auto &[_, mt] : found) list.push_back(mt);
    return list;
}

// The lowest median of a figure among the peers, with the peer's name.
static std::pair<double, std::string> bestpeer(Runs &r, const std::string &key)
{
    // Only a strictly lower median replaces the best so far, so on a tie the peer that stands
    // first in order is named. If no peer has the figure, the result stays NaN with a dash for the
    // name.
    double best = nan_();
    std::string who = "—";
    for (auto &l : order) {
        if (!ispeer(l)) continue;
        double v = summary(r, l, key);
        if (!std::isnan(v) && (std::isnan(best) || v < best)) {
            best = v;
            who = l;
        }
    }
    return {best, who};
}

static void figuretable()
{
    printf("Medians over the rounds (idle rows: totals); N = %s windows, M = %s title changes.\n",
           main_.n.c_str(), main_.m.c_str());
    bool haveref = main_.figures.count(ref);
    if (haveref)
        printf("In parentheses: %s's figure divided by that manager's (below 1: %s is lower).\n",
               ref.c_str(), ref.c_str());
    printf("In brackets: how many rounds the figure is taken from (beside the manager's name: the "
           "rounds it ran); a round cut short or a figure the manager cannot give leaves one "
           "out.\n");
    printf("\n| figure |");
    for (auto &l : order) printf(" %s (%d) |", l.c_str(), main_.rounds[l]);
    printf("\n|---|");
    for (size_t i = 0; i < order.size(); i++) printf("---:|");
    printf("\n");
    // A copy, so that the single-operation rows can be added after the fixed ones.
    std::vector<Metric> rows = metrics;
    for (const Metric &mt : singlemetrics()) rows.push_back(mt);
    for (const Metric &mt : rows) {
        bool any = false;
        // A row is printed as soon as one manager has the figure; the others then show a dash. A
        // row nobody can fill is left out.
        for (auto &l : order) any = any || !std::isnan(summary(main_, l, mt.key, mt.total));
        if (!any) continue;
        printf("| %s |", mt.name.c_str());
        // Without the reference this stays NaN, and ratio then adds nothing to the cells of the
        // row.
        double r = haveref ? summary(main_, ref, mt.key, mt.total) : nan_();
        for (auto &l : order) {
            double v = summary(main_, l, mt.key, mt.total);
            printf(" %s%s |", counted(main_, l, mt.key, mt.total).c_str(),
                   l == ref ? "" : ratio(r, v).c_str());
        }
        printf("\n");
    }
}

// Ascending, because std::map keeps its keys sorted. The callers rely on front() being the
// smallest burst and back() the largest, and looking up scale with these sizes creates no new one.
static std::vector<int> sizes()
{
    std::vector<int> ns;
    for (auto &[n, _] : scale) ns.push_back(n);
    return ns;
}

static std::vector<std::string> scalelabels()
{
    // Managers known from the main run come first, in its column order. Those found only in the
    // scale runs follow, by burst size and then by appearance. The find tests keep a manager seen
    // at several sizes to one row.
    std::vector<std::string> ls;
    for (auto &l : order)
        for (auto &[n, r] : scale)
            if (r.figures.count(l) && std::find(ls.begin(), ls.end(), l) == ls.end())
                ls.push_back(l);
    for (auto &[n, r] : scale)
        for (auto &l : r.labels)
            if (std::find(ls.begin(), ls.end(), l) == ls.end()) ls.push_back(l);
    return ls;
}

// Divides the median of the whole burst by its size: 200 ms for 50 windows is 4 ms per window.
static double perwindow(const std::string &label, int n, const char *key)
{
    double v = summary(scale[n], label, key);
    return std::isnan(v) ? v : v / n;
}

// The difference of two medians, not the median of the differences per round, so the two figures
// may come from different numbers of rounds.
static double perclient(const std::string &label, int n)
{
    double a = summary(scale[n], label, "anon_kb"), a0 = summary(scale[n], label, "anon0_kb");
    return std::isnan(a) || std::isnan(a0) ? nan_() : (a - a0) / n;
}

// Anonymous memory added per client from the smallest burst to the largest.
static double memoryslope(const std::string &label)
{
    std::vector<int> ns = sizes();
    // A slope needs two sizes. Only the two ends count, and memory that does not depend on the
    // number of clients cancels out: 1,000 kB at 10 and 1,180 kB at 100 give 180 / 90 = 2 kB per
    // client.
    if (ns.size() < 2) return nan_();
    double lo = summary(scale[ns.front()], label, "anon_kb");
    double hi = summary(scale[ns.back()], label, "anon_kb");
    return std::isnan(lo) || std::isnan(hi) ? nan_() : (hi - lo) / (ns.back() - ns.front());
}

// Compares the cost per window at the two ends, so 1 means the burst time grows in step with its
// size. 20 ms for 10 windows and 250 ms for 100 are 2 and 2.5 ms each, a growth of 1.25.
static double timegrowth(const std::string &label, const char *key)
{
    std::vector<int> ns = sizes();
    if (ns.size() < 2) return nan_();
    double lo = perwindow(label, ns.front(), key), hi = perwindow(label, ns.back(), key);
    return std::isnan(lo) || std::isnan(hi) || lo == 0 ? nan_() : hi / lo;
}

static void scaletables()
{
    // Has to come before front() and back() below, which are undefined on an empty vector.
    if (scale.empty()) return;
    std::vector<int> ns = sizes();
    std::vector<std::string> ls = scalelabels();
    auto header = [&](const char *last) {
        printf("\n| manager |");
        for (int n : ns) printf(" N = %d |", n);
        printf(" %s |\n|---|", last);
        // One column more than there are sizes, for the last one with the growth; the manager
        // column was written with the line before.
        for (size_t i = 0; i <= ns.size(); i++) printf("---:|");
        printf("\n");
    };
    char growth[64];
    snprintf(growth, sizeof growth, "%d vs %d", ns.back(), ns.front());
    for (const char *key : {"map_settle_ms", "destroy_settle_ms"}) {
        printf("\n%s burst at N windows, until the manager is idle: ms per window (the whole "
               "burst in ms).\n",
               std::string(key) == "map_settle_ms" ? "Map" : "Destroy");
        header(growth);
        for (auto &l : ls) {
            printf("| %s |", l.c_str());
            for (int n : ns) {
                double v = summary(scale[n], l, key);
                // The time per window with its rounds, then the whole burst in parentheses: a
                // median of 200 ms at N = 50 over 5 rounds gives "4 [5] (200)".
                printf(" %s", counted(scale[n], l, key, false, n).c_str());
                if (!std::isnan(v)) printf(" (%s)", fmt(v).c_str());
                printf(" |");
            }
            double g = timegrowth(l, key);
            // The temporary string behind c_str() lives until the end of this full expression, so
            // it is still valid while printf reads it.
            printf(" %s |\n", std::isnan(g) ? "—" : (fmt(g) + "×").c_str());
        }
    }
    printf("\nAnonymous resident memory with N clients: kB per managed client above the "
           "memory without clients (the whole in kB).\n");
    // The buffer can be used again because the earlier headers have already been printed from it.
    snprintf(growth, sizeof growth, "kB per client, %d to %d", ns.front(), ns.back());
    header(growth);
    for (auto &l : ls) {
        printf("| %s |", l.c_str());
        for (int n : ns) {
            // Tested apart from the per-client figure: if only the memory without clients is
            // missing, the cell shows a dash followed by the whole.
            double v = summary(scale[n], l, "anon_kb");
            printf(" %s", fmt(perclient(l, n)).c_str());
            if (!std::isnan(v)) printf(" (%s)", counted(scale[n], l, "anon_kb").c_str());
            printf(" |");
        }
        printf(" %s |\n", fmt(memoryslope(l)).c_str());
    }
}

// single_map10_waits and the like, from the run with the counter: maps first, by window count.
static void waitstable()
{
    std::map<std::pair<int, int>, std::pair<std::string, std::string>> found;
    for (const std::string &k : waitruns.keys) {
        bool map;
        std::string count = singlecount(k, "_waits", &map);
        if (count.empty()) continue;
        found[{std::stoi(count), map ? 0 : 1}] = {
            k, map ? "one more window mapped with " + count + " tiled"
                   : "one of " + count + " tiled windows closed"};
    }
    if (found.empty()) return;
    printf(
        "\nBlocking waits of %s for a reply of the server per single operation (a run of its own "
        "with a preloaded counter, tests/preload/roundtrips.cpp; the aim: at most one for a new "
        "window, none for a close):\n\n| operation | waits |\n|---|---:|\n",
        ref.c_str());
    // found is not empty, so at least one labelled line was read and front() exists. Only the
    // first label of that run is shown.
    const std::string &label = waitruns.labels.front();
    for (auto &[_, kn] : found)
        printf("| %s | %s |\n", kn.second.c_str(), counted(waitruns, label, kn.first).c_str());
}

// Filled with braces in the order of the fields, so a new field belongs at the end. Whatever is
// left out keeps its default, and a value or limit left at NaN makes the outcome a dash.
struct Verdict {
    double value = nan_();
    std::string against; // what the value is compared with, as shown
    double limit = nan_();
    bool strict = false; // below the limit, not at most
};

static void targetrow(const std::string &name, const std::string &shown, const Verdict &v,
                      const std::string &ratiotext = "")
{
    // Three outcomes: a dash if either side is missing, otherwise the comparison. A value of 10
    // against a limit of 10 is met, unless strict is set.
    std::string met = std::isnan(v.value) || std::isnan(v.limit)            ? "—"
                      : (v.strict ? v.value < v.limit : v.value <= v.limit) ? "met"
                                                                            : "not met";
    printf("| %s | %s | %s | %s | %s |\n", name.c_str(), shown.c_str(), v.against.c_str(),
           ratiotext.c_str(), met.c_str());
}

// A figure of the reference against the best peer's times a factor.
static void peertarget(const std::string &name, const std::string &key, double factor,
                       bool strict = false)
{
    double v = summary(main_, ref, key);
    auto [best, who] = bestpeer(main_, key);
    // The row shows the peer's own median, while the limit is that median times the factor. With
    // 40 for the reference, 100 for the best peer and a factor of 0.5, the limit is 50, the target
    // is met and the ratio reads 0.40×.
    Verdict d{v, std::isnan(best) ? "—" : counted(main_, who, key) + " (" + who + ")",
              std::isnan(best) ? nan_() : best * factor, strict};
    targetrow(name, counted(main_, ref, key), d,
              std::isnan(v) || std::isnan(best) || best == 0 ? "" : fmt(v / best) + "×");
}

static void targets()
{
    // Without lines of the reference there is nothing to judge, so the whole section is left out.
    if (!main_.figures.count(ref)) return;
    printf("\nTargets for %s (all from this run):\n\n", ref.c_str());
    printf("| target | %s | compared with | ratio | |\n|---|---:|---:|---:|---|\n", ref.c_str());
    peertarget("map burst until idle at most 0.5× the fastest peer's", "map_settle_ms", 0.5);
    peertarget("destroy burst until idle at most 1.0× the fastest peer's", "destroy_settle_ms",
               1.0);
    peertarget("manager CPU in the map burst at most 0.5× the lowest peer's", "map_cpu_ms", 0.5);
    peertarget("manager CPU in the destroy burst at most 0.5× the lowest peer's", "destroy_cpu_ms",
               0.5);

    double anon = summary(main_, ref, "anon_kb");
    targetrow("anonymous resident memory with the " + main_.n + " clients at most 2,048 kB",
              counted(main_, ref, "anon_kb") + " kB", {anon, "2048 kB", 2048});

    double title = summary(main_, ref, "title_cpu_us");
    // Compared with this one label instead of the best peer. If it was not among the runs, the
    // median is NaN and the outcome becomes a dash.
    double openbox = summary(main_, "openbox", "title_cpu_us");
    targetrow(
        "manager CPU per title change no more than openbox's (it repaints a title)",
        counted(main_, ref, "title_cpu_us") + " µs",
        {title, counted(main_, "openbox", "title_cpu_us") + " µs (openbox)", openbox},
        std::isnan(title) || std::isnan(openbox) || openbox == 0 ? "" : fmt(title / openbox) + "×");

    // Strict with a factor of 1, so drawing level with the fastest peer does not meet the target.
    peertarget("tag switch away faster than every peer", "tagaway_ms", 1.0, true);
    peertarget("tag switch back faster than every peer", "tagback_ms", 1.0, true);

    // The sum over all rounds against a limit of 0: a single wake-up in one round is enough to
    // miss the target, where a median could hide it.
    double wake = summary(main_, ref, "idle_wakeups", true);
    targetrow("no idle wake-up at all (the session's tikker ticking)",
              counted(main_, ref, "idle_wakeups", true), {wake, "0", 0});

    for (const char *key : {"start_ready_ms", "adopt_ready_ms"}) {
        double v = summary(main_, ref, key);
        // This median is itself the limit, with no margin added, so an equal time still meets the
        // target. Without a baseline it stays NaN and the outcome is a dash.
        double before = baseline.empty() ? nan_() : summary(main_, baseline, key);
        std::string what = std::string(key) == "start_ready_ms"
                               ? "start-up no slower than before"
                               : "start-up with windows to adopt no slower than before";
        targetrow(what, counted(main_, ref, key) + " ms",
                  {v,
                   baseline.empty() ? "— (no BASE run)"
                                    : counted(main_, baseline, key) + " ms (" + baseline + ")",
                   before},
                  std::isnan(v) || std::isnan(before) || before == 0 ? "" : fmt(v / before) + "×");
    }

    std::vector<int> ns = sizes();
    std::string span = ns.size() >= 2 ? "from " + std::to_string(ns.front()) + " to " +
                                            std::to_string(ns.back()) + " windows"
                                      : "(no SCALE run)";
    for (const char *key : {"map_settle_ms", "destroy_settle_ms"}) {
        double g = timegrowth(ref, key);
        targetrow(std::string(std::string(key) == "map_settle_ms" ? "map" : "destroy") +
                      " burst: time per window grows at most 1.25× " + span,
                  std::isnan(g) ? "—" : fmt(g) + "×", {g, "1.25×", 1.25});
    }
    double slope = memoryslope(ref);
    std::string how = "kB per client " + span;
    // With no slope from the scale runs, the main run has to do: its memory with clients less that
    // without, per client. 1,000 kB rising to 1,100 kB with 50 clients gives 2 kB. Unlike the
    // slope between two bursts, this includes whatever the first client costs once.
    if (std::isnan(slope) && !main_.n.empty()) {
        double a = summary(main_, ref, "anon_kb"), a0 = summary(main_, ref, "anon0_kb");
        slope = std::isnan(a) || std::isnan(a0) ? nan_() : (a - a0) / atof(main_.n.c_str());
        how = "kB per client, none to " + main_.n;
    }
    targetrow("anonymous memory grows at most 2 kB per managed client", fmt(slope) + " " + how,
              {slope, "2 kB", 2});

    for (const Metric &mt : singlemetrics())
        peertarget(mt.name + ": no slower than the fastest peer", mt.key, 1.0);
}

int main(int argc, char **argv)
{
    std::string orderarg, scalefile, countfile;
    // Options are taken in pairs with their values: an unknown option is skipped along with its
    // value, and a last option without one is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--reference")
            ref = argv[i + 1];
        else if (a == "--baseline")
            baseline = argv[i + 1];
        else if (a == "--order")
            orderarg = argv[i + 1];
        else if (a == "--scale")
            scalefile = argv[i + 1];
        else if (a == "--roundtrips")
            countfile = argv[i + 1];
    }
    readlines(std::cin, &main_, nullptr);
    if (!scalefile.empty()) {
        // If the file cannot be opened, the first getline fails and scale stays empty, so the
        // scale tables are left out without a message. The file of waits below behaves the same
        // way.
        std::ifstream in(scalefile);
        readlines(in, nullptr, &scale);
    }
    if (!countfile.empty()) {
        std::ifstream in(countfile);
        readlines(in, &waitruns, nullptr);
    }
    std::istringstream in(orderarg);
    // Names that were not in the main run are dropped, and the loop after this one adds the labels
    // not named, in order of appearance. With runs a, b and c, "--order c,x" gives c, a, b.
    for (std::string l; std::getline(in, l, ',');)
        if (main_.figures.count(l)) order.push_back(l);
    for (auto &l : main_.labels)
        if (std::find(order.begin(), order.end(), l) == order.end()) order.push_back(l);

    figuretable();
    scaletables();
    waitstable();
    targets();
    return 0;
}
