// The manual page's binding list against the compiled-in tables: the section
// must be exactly what the bindings tool (built from config.cpp) prints, and
// the entries must say what the default bindings do. What the page quotes of
// the session's fallbacks must be what they print.
#include "buildtree.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using buildtree::readfile;
using buildtree::sourcedir;

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a program with our environment, or with only PATH set to an empty
// folder when bare.
Result run(std::vector<std::string> args, bool bare = false)
{
    std::string tmpl = (fs::temp_directory_path() / "zq-manpage-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    const fs::path dir = tmpl, out = dir / "out", err = dir / "err";
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string emptypath = "PATH=" + (dir / "empty").string();
    fs::create_directory(dir / "empty");
    char *bareenv[] = {emptypath.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    pid_t pid;
    int status;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), bare ? bareenv : environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    r.out = readfile(out);
    r.err = readfile(err);
    fs::remove_all(dir);
    return r;
}

// The lines between the markers of the generated section; found is false
// when a marker is missing.
std::string generatedsection(const std::string &page, bool &found)
{
    const std::string begin = ".\\\" BEGIN GENERATED BINDINGS\n";
    const std::string end = ".\\\" END GENERATED BINDINGS\n";
    auto b = page.find(begin);
    auto e = b == std::string::npos ? b : page.find(end, b);
    found = e != std::string::npos;
    return found ? page.substr(b + begin.size(), e - b - begin.size()) : "";
}

TEST(ManualPage, BindingSectionIsWhatTheToolPrints)
{
    Result r = run({ZQ_BINDINGS_TOOL});
    ASSERT_EQ(r.status, 0) << ZQ_BINDINGS_TOOL << ": " << r.err;
    EXPECT_EQ(r.err, "");

    bool found;
    std::string section = generatedsection(readfile(sourcedir() / "packaging/zolt-quov.1"), found);
    ASSERT_TRUE(found) << "the page lacks the generated section markers";
    EXPECT_EQ(section, r.out) << "the bindings changed: run cmake --build <build> --target manpage";
}

// Each entry of the section: the tag line (what to press) and its text.
std::map<std::string, std::string> entries(const std::string &section)
{
    std::map<std::string, std::string> result;
    std::istringstream lines(section);
    std::string line, label;
    bool tagnext = false;
    while (std::getline(lines, line)) {
        if (line == ".TP") {
            tagnext = true;
        } else if (tagnext) {
            label = line.rfind(".B ", 0) == 0 ? line.substr(3) : line;
            result[label];
            tagnext = false;
        } else if (!label.empty() && line[0] != '.') {
            result[label] += (result[label].empty() ? "" : " ") + line;
        }
    }
    return result;
}

TEST(ManualPage, EntriesSayWhatTheDefaultBindingsDo)
{
    bool found;
    auto page = entries(generatedsection(readfile(sourcedir() / "packaging/zolt-quov.1"), found));
    ASSERT_TRUE(found);
    struct Case {
        const char *binding;
        const char *says;
    } cases[] = {
        {"Mod1+q", "Start \\fBpikra_run\\fR."},
        {"Mod1+Return", "Run the shell command \\fBtermite \\-e fish\\fR."},
        {"Mod1+Shift+Return", "Run the shell command \\fBtirn\\fR."},
        {"Mod4+j", "Focus the next visible window."},
        {"Mod4+h", "Shrink the master area by 5% of the width."},
        {"Mod4+l", "Grow the master area by 5% of the width."},
        {"Mod4+Tab", "View the previously viewed tags again."},
        {"Mod4+0", "View all tags."},
        {"Mod4+Shift+0", "Put the selected window on all tags."},
        {"Mod4+1", "View tag 1."},
        {"Mod4+Control+3", "Add tag 3 to the view, or remove it from the view."},
        {"Mod4+Shift+9", "Move the selected window to tag 9."},
        {"Mod4+Control+Shift+2", "Add tag 2 to the selected window, or remove it from the window."},
        {"Mod4+Shift+comma", "Send the selected window to the previous monitor."},
        {"Mod4+period", "Focus the next monitor."},
        {"Mod4+Shift+e", "Quit: stop the autostart programs and exit with status 0."},
        {"\\fBButton1\\fR on the layout symbol", "Switch to the next layout."},
        {"\\fBButton3\\fR on the layout symbol", "Switch to the previous layout."},
        {"\\fBButton2\\fR on the status area at the right of the bar", "Start \\fBtirn\\fR."},
        {"\\fBMod4+Button2\\fR on a window",
         "Switch the selected window between tiled and floating."},
        {"\\fBButton1\\fR on a tag in the bar", "View the clicked tag."},
        {"\\fBMod4+Button3\\fR on a tag in the bar",
         "Add the clicked tag to the selected window, or remove it from the window."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.binding);
        ASSERT_TRUE(page.count(c.binding)) << "no entry";
        EXPECT_EQ(page[c.binding], c.says);
    }
}

// The page's text with the font changes, quotes and escaped hyphens of its
// source taken out, so that a message reads as the program prints it.
std::string plaintext(std::string page)
{
    for (const char *code : {"\\fB", "\\fR", "\\fI", "\\(lq", "\\(rq"})
        for (auto at = page.find(code); at != std::string::npos; at = page.find(code))
            page.erase(at, std::strlen(code));
    for (auto at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at))
        page.erase(at, 1);
    for (auto at = page.find("\\(aq"); at != std::string::npos; at = page.find("\\(aq", at))
        page.replace(at, 4, "'");
    return page;
}

TEST(ManualPage, QuotesWhatTheFallbacksPrint)
{
    const std::string page = plaintext(readfile(sourcedir() / "packaging/zolt-quov.1"));
    const std::vector<std::vector<std::string>> cases = {
        {"tirn"},
        {"pikra_run"},
        {"termite", "-e", "fish"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        std::vector<std::string> argv = c;
        argv[0] = sourcedir() / "session" / c[0];
        // Nothing in PATH: the terminal, rofi and fish are all missing.
        Result r = run(argv, true);
        EXPECT_EQ(r.status, 127);
        std::istringstream lines(r.err);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "it printed nothing";
        EXPECT_NE(page.find(line), std::string::npos) << "the page does not quote: " << line;
    }
}

// What the manager prints when it cannot run, line by line, is what the page
// and the README say it prints.
TEST(ManualPage, QuotesWhatTheManagerPrintsWhenItCannotRun)
{
    std::string tmpl = (fs::temp_directory_path() / "zq-messages-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl, conf = dir / "fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    zq::XServer server;
    ASSERT_TRUE(zq::startxvfb(server, {"-screen", "0", "320x240x24"}, dir));

    const std::string page = plaintext(readfile(sourcedir() / "packaging/zolt-quov.1"));
    const std::string readme = readfile(sourcedir() / "README.md");
    struct Case {
        const char *name;
        std::vector<std::string> args, env;
    } cases[] = {
        {"version", {"-v"}, {}},
        {"wrong arguments", {"-x"}, {}},
        {"no display", {}, {"DISPLAY="}},
        {"no font", {}, {"DISPLAY=" + server.display, "FONTCONFIG_FILE=" + conf.string()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zq::ProcessOptions o;
        o.argv = {ZQ_BINARY};
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        // Dying at start-up leaves what it had allocated: no leak report.
        o.env = c.env;
        o.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        o.stderrpath = dir / "err";
        zq::Process manager = zq::startprocess(o);
        ASSERT_TRUE(zq::waitexit(manager, zq::deadline()));
        EXPECT_EQ(zq::exitstatus(manager), 1);
        std::istringstream lines(readfile(dir / "err"));
        int n = 0;
        for (std::string line; std::getline(lines, line); n++) {
            EXPECT_NE(page.find(line), std::string::npos) << "the page does not quote: " << line;
            EXPECT_NE(readme.find(line), std::string::npos) << "README.md does not quote: " << line;
        }
        EXPECT_GT(n, 0) << "it printed nothing";
    }
    zq::stopxserver(server);
    fs::remove_all(dir);
}

// The page's trial in a nested server is the README's.
TEST(ManualPage, NestedTrialIsTheReadmes)
{
    const std::string trial = buildtree::readmeblock("Xephyr");
    ASSERT_FALSE(trial.empty()) << "README.md has no Xephyr command";
    const std::string page = plaintext(readfile(sourcedir() / "packaging/zolt-quov.1"));
    EXPECT_NE(page.find(".EX\n" + trial + ".EE\n"), std::string::npos) << trial;
}

} // namespace
