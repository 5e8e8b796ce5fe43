// The manual page's binding list against the compiled-in tables: the section
// must be exactly what the bindings tool (built from config.cpp) prints, and
// the entries must say what the default bindings do.
#include "buildtree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{

namespace fs = std::filesystem;
using buildtree::readfile;
using buildtree::sourcedir;

struct Result {
    int status = -1;
    std::string out, err;
};

Result runtool()
{
    std::string tmpl = (fs::temp_directory_path() / "zq-manpage-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return {};
    const fs::path dir = tmpl, out = dir / "out", err = dir / "err";
    const std::string tool = ZQ_BINDINGS_TOOL;
    char *argv[] = {const_cast<char *>(tool.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    pid_t pid;
    int status;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0 &&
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
    Result r = runtool();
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

} // namespace
