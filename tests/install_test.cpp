// Installation as a user or a packager runs it: `cmake --install` of the test
// build into a temporary prefix, then the installed files are read back (the
// binary runs, the page renders, the session entry names the binary), the
// uninstall removes them, and the Debian package holds the same files.
#include "buildtree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace
{

namespace fs = std::filesystem;
using buildtree::builddir;
using buildtree::readfile;
using buildtree::sourcedir;

struct Result {
    int status = -1; // exit status, -1 when it did not run or was killed
    std::string out, err;
};

// Runs argv (argv[0] looked up in PATH) with the given "NAME=value" settings
// added to the environment, and collects its output through files in dir.
Result run(const std::vector<std::string> &argv, const fs::path &dir,
           const std::vector<std::string> &env = {})
{
    std::vector<std::string> envstrings(env);
    for (char **e = environ; *e; e++) {
        std::string entry = *e, name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string &s) {
            return s.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) envstrings.push_back(entry);
    }
    std::vector<char *> args, envp;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    for (const auto &e : envstrings) envp.push_back(const_cast<char *>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);

    const fs::path out = dir / "run.out", err = dir / "run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Result r;
    pid_t pid;
    int status;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    r.out = readfile(out);
    r.err = readfile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

bool inpath(const std::string &program)
{
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

// A tool a test needs. Missing, it skips the test, except on a machine that
// tools/setup.sh prepared (tools/test.sh says so in ZQ_SET_UP): the setup
// installs every tool, so there the test fails.
bool hastool(const std::string &program)
{
    if (inpath(program)) return true;
    if (std::getenv("ZQ_SET_UP"))
        ADD_FAILURE() << program << " is missing though tools/setup.sh prepared this machine";
    return false;
}

std::string describe(const Result &r)
{
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// The files, or the folders, below root, as paths relative to it; none when
// root is gone.
std::set<std::string> filesbelow(const fs::path &root, bool folders = false)
{
    std::set<std::string> found;
    std::error_code missing;
    for (const auto &e : fs::recursive_directory_iterator(root, missing))
        if (e.is_directory() == folders) found.insert(fs::relative(e.path(), root).string());
    return found;
}

const std::set<std::string> installed = {
    "bin/zolt-quov",
    "bin/zolt-quov-session",
    "libexec/zolt-quov/pikra_run",
    "libexec/zolt-quov/termite",
    "libexec/zolt-quov/tikker",
    "libexec/zolt-quov/tirn",
    "share/doc/zolt-quov/copyright",
    "share/man/man1/zolt-quov-session.1",
    "share/man/man1/zolt-quov.1",
    "share/xsessions/zolt-quov.desktop",
};

// A plain install of the test build under prefix, its record sent to record
// so that the build's record of a real install survives the test.
Result install(const fs::path &prefix, const fs::path &record, const fs::path &dir)
{
    return run({"cmake", "--install", builddir(), "--prefix", prefix}, dir,
               {"DESTDIR=", "ZQ_INSTALL_RECORD=" + record.string()});
}

Result uninstall(const fs::path &record, const fs::path &dir)
{
    return run(
        {"cmake", "-DRECORD=" + record.string(), "-P", sourcedir() / "packaging/uninstall.cmake"},
        dir);
}

class Install : public ::testing::Test
{
  protected:
    fs::path tmp, prefix, record;

    void SetUp() override
    {
        ASSERT_FALSE(builddir().empty()) << "no build folder above the test";
        std::string tmpl = (fs::temp_directory_path() / "zq-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        tmp = tmpl;
        prefix = tmp / "prefix";
        record = tmp / "record";
        Result r = install(prefix, record, tmp);
        ASSERT_EQ(r.status, 0) << describe(r);
    }

    void TearDown() override
    {
        if (!tmp.empty()) fs::remove_all(tmp);
    }
};

TEST_F(Install, PutsTheBinaryThePageAndTheSessionUnderThePrefix)
{
    EXPECT_EQ(filesbelow(prefix), installed);

    struct stat st;
    ASSERT_EQ(stat((prefix / "bin/zolt-quov").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(readfile(prefix / "share/man/man1/zolt-quov.1"),
              readfile(sourcedir() / "packaging/zolt-quov.1"));

    std::set<std::string> recorded, expected;
    std::istringstream lines(readfile(record));
    for (std::string line; std::getline(lines, line);) recorded.insert(line);
    for (const auto &f : installed) expected.insert((prefix / f).string());
    EXPECT_EQ(recorded, expected);
}

TEST_F(Install, BinaryAnswersTheCommandLine)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {"version", {"-v"}, "zolt-quov-6.3\n"},
        {"unknown option", {"-x"}, "usage: zolt-quov [-v]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{(prefix / "bin/zolt-quov").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Result r = run(argv, tmp);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Install, ManualPageRendersWithoutWarnings)
{
    const std::string page = (prefix / "share/man/man1/zolt-quov.1").string();
    struct Case {
        std::vector<std::string> argv;
        bool required; // mandoc is an extra linter that a machine may lack
    } cases[] = {
        {{"groff", "-ww", "-man", "-Tutf8", "-z", page}, true},
        {{"man", "--warnings", "-l", page}, true},
        {{"mandoc", "-T", "lint", "-W", "warning", page}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[0]);
        if (!c.required && !inpath(c.argv[0])) {
            std::cout << c.argv[0] << " is not installed; not run\n";
            continue;
        }
        Result r = run(c.argv, tmp, {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        // man renders the page; mandoc prints nothing when it finds nothing.
        if (c.argv[0] == "man") {
            EXPECT_NE(r.out.find("Mod4+Shift+e"), std::string::npos) << r.out;
        } else if (c.argv[0] == "mandoc") {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Install, SessionEntryStartsTheInstalledBinary)
{
    std::istringstream lines(readfile(prefix / "share/xsessions/zolt-quov.desktop"));
    std::string group;
    std::map<std::string, std::string> keys;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        EXPECT_EQ(group, "[Desktop Entry]") << line;
        EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second)
            << "repeated key: " << line;
    }
    EXPECT_EQ(keys["Type"], "XSession");
    EXPECT_EQ(keys["Exec"], "zolt-quov-session");
    EXPECT_TRUE(fs::exists(prefix / "bin" / keys["Exec"]));
    EXPECT_FALSE(keys["Name"].empty());
    EXPECT_FALSE(keys["Comment"].empty());
    if (keys.count("TryExec")) {
        EXPECT_EQ(keys["TryExec"], keys["Exec"]);
    }
}

TEST_F(Install, UninstallRemovesWhatWasInstalled)
{
    const std::vector<std::string> uninstall = {"cmake", "-DRECORD=" + record.string(), "-P",
                                                sourcedir() / "packaging/uninstall.cmake"};
    Result r = run(uninstall, tmp);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(filesbelow(prefix), std::set<std::string>{});
    EXPECT_FALSE(fs::exists(record));

    // Without a record there is nothing to go by: say so rather than guess.
    r = run(uninstall, tmp);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("No install record"), std::string::npos) << describe(r);
}

// A packager stages the install below DESTDIR: the prefix is kept beneath it
// and no record is left for the uninstall target.
TEST_F(Install, StagedInstallKeepsThePrefixAndLeavesNoRecord)
{
    const fs::path stage = tmp / "stage", staged = tmp / "staged-record";
    Result r = run({"cmake", "--install", builddir(), "--prefix", "/usr"}, tmp,
                   {"DESTDIR=" + stage.string(), "ZQ_INSTALL_RECORD=" + staged.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    std::set<std::string> expected;
    for (const auto &f : installed) expected.insert("usr/" + f);
    EXPECT_EQ(filesbelow(stage), expected);
    EXPECT_FALSE(fs::exists(staged));
}

// Packs the test build into a Debian package below dir; returns its path, or
// an empty one after adding a failure.
std::string buildpackage(const fs::path &dir)
{
    Result r = run({"dpkg", "--print-architecture"}, dir);
    if (r.status != 0) {
        ADD_FAILURE() << describe(r);
        return "";
    }
    const std::string arch = r.out.substr(0, r.out.find('\n'));
    const fs::path out = dir / "package";
    r = run({"cpack", "-G", "DEB", "-B", out, "--config", builddir() / "CPackConfig.cmake"}, dir);
    const fs::path deb = out / ("zolt-quov_6.3_" + arch + ".deb");
    if (r.status != 0 || !fs::exists(deb)) {
        ADD_FAILURE() << describe(r);
        return "";
    }
    return deb;
}

// The Debian package: its control fields and the files it installs.
TEST_F(Install, DebianPackageHoldsTheInstalledFiles)
{
    if (!hastool("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    const std::string deb = buildpackage(tmp);
    ASSERT_FALSE(deb.empty());
    Result r;

    struct Field {
        const char *name;
        const char *has;
    } fields[] = {
        {"Package", "zolt-quov"},
        {"Version", "6.3"},
        {"Section", "x11"},
        {"Maintainer", "@"},
        {"Provides", "x-window-manager"},
        {"Depends", "libx11-6"},
        {"Depends", "libxft2"},
        {"Depends", "libxinerama1"},
        {"Depends", "libfontconfig1"},
        {"Description", "tiling window manager"},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        r = run({"dpkg-deb", "-f", deb, f.name}, tmp);
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find(f.has), std::string::npos) << r.out;
    }

    r = run({"dpkg-deb", "-c", deb}, tmp);
    ASSERT_EQ(r.status, 0) << describe(r);
    std::set<std::string> files;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != 'd') files.insert(line.substr(line.find("./") + 2));
    EXPECT_EQ(files, (std::set<std::string>{
                         "usr/bin/zolt-quov",
                         "usr/bin/zolt-quov-session",
                         "usr/libexec/zolt-quov/pikra_run",
                         "usr/libexec/zolt-quov/termite",
                         "usr/libexec/zolt-quov/tikker",
                         "usr/libexec/zolt-quov/tirn",
                         "usr/share/doc/zolt-quov/changelog.gz",
                         "usr/share/doc/zolt-quov/copyright",
                         "usr/share/lintian/overrides/zolt-quov",
                         "usr/share/man/man1/zolt-quov-session.1.gz",
                         "usr/share/man/man1/zolt-quov.1.gz",
                         "usr/share/xsessions/zolt-quov.desktop",
                     }));

    r = run({"dpkg-deb", "-I", deb, "postinst"}, tmp);
    EXPECT_NE(r.out.find("update-alternatives --install /usr/bin/x-window-manager"),
              std::string::npos)
        << describe(r);
}

// The session's fallbacks start a terminal and rofi, and termite's "-e fish"
// wants fish; the package says so, registers the session launcher as the
// x-window-manager and carries the licence as its copyright file.
TEST_F(Install, DebianPackageRecommendsWhatTheFallbacksStart)
{
    if (!hastool("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    const std::string deb = buildpackage(tmp);
    ASSERT_FALSE(deb.empty());
    struct Field {
        const char *name, *is;
    } fields[] = {
        {"Recommends", "xterm | x-terminal-emulator, rofi"},
        {"Suggests", "fish"},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.name);
        Result r = run({"dpkg-deb", "-f", deb, f.name}, tmp);
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out, std::string(f.is) + "\n");
    }

    Result r = run({"dpkg-deb", "-I", deb, "postinst"}, tmp);
    EXPECT_NE(r.out.find("x-window-manager x-window-manager /usr/bin/zolt-quov-session "),
              std::string::npos)
        << describe(r);
    r = run({"dpkg-deb", "-I", deb, "prerm"}, tmp);
    EXPECT_NE(r.out.find("--remove x-window-manager /usr/bin/zolt-quov-session\n"),
              std::string::npos)
        << describe(r);

    const fs::path unpacked = tmp / "unpacked";
    r = run({"dpkg-deb", "-x", deb, unpacked}, tmp);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(readfile(unpacked / "usr/share/doc/zolt-quov/copyright"),
              readfile(sourcedir() / "LICENSE"));
}

TEST_F(Install, DebianPackageIsLintianClean)
{
    if (!hastool("lintian")) GTEST_SKIP() << "lintian is not installed";
    const std::string deb = buildpackage(tmp);
    ASSERT_FALSE(deb.empty());
    // Errors and warnings; what stays is overridden in the package, with the reason.
    Result r = run({"lintian", "--fail-on", "error,warning", deb}, tmp);
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "") << describe(r);
}

TEST_F(Install, LicenceIsInstalledAsTheCopyrightFile)
{
    const std::string licence = readfile(sourcedir() / "LICENSE");
    EXPECT_EQ(licence.rfind("MIT License\n", 0), 0u) << licence;
    EXPECT_NE(licence.find("Copyright (c) 2026 the zolt-quov authors\n"), std::string::npos);
    EXPECT_EQ(readfile(prefix / "share/doc/zolt-quov/copyright"), licence);
}

// The launcher runs the manager that lies beside it, found from where the
// launcher itself lies, also through a link from elsewhere, and passes the
// command line on; PATH holds no zolt-quov.
TEST_F(Install, SessionLauncherRunsTheManagerBesideIt)
{
    fs::create_directory(tmp / "links");
    fs::create_symlink(prefix / "bin/zolt-quov-session", tmp / "links/zolt-quov-session");
    struct Case {
        const char *name;
        fs::path launcher;
    } cases[] = {
        {"from its place", prefix / "bin/zolt-quov-session"},
        {"through a link", tmp / "links/zolt-quov-session"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = run({c.launcher, "-v"}, tmp, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zolt-quov-6.3\n");
        EXPECT_EQ(r.out, "");
    }
}

// A session without the fallbacks is better than none.
TEST_F(Install, SessionLauncherWithoutItsFallbacksSaysSoAndRunsTheManager)
{
    fs::remove_all(prefix / "libexec/zolt-quov");
    Result r = run({prefix / "bin/zolt-quov-session", "-v"}, tmp, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zolt-quov-session: no folder " + fs::canonical(prefix / "bin").string() +
                         "/../libexec/zolt-quov; starting without the fallbacks\n"
                         "zolt-quov-6.3\n");
}

// The fallbacks' folder holds the programs the tables start, all executable.
TEST_F(Install, FallbacksAreInAFolderOfTheirOwn)
{
    std::set<std::string> found;
    for (const auto &e : fs::directory_iterator(prefix / "libexec/zolt-quov")) {
        found.insert(e.path().filename());
        struct stat st;
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0755u) << e.path();
    }
    EXPECT_EQ(found, (std::set<std::string>{"pikra_run", "termite", "tikker", "tirn"}));
}

// The uninstall takes away the folders the install made once they are empty
// again, the prefix too, and never one that was there before.
TEST_F(Install, UninstallRemovesTheFoldersItMadeAndNoOther)
{
    struct Case {
        const char *name;
        std::vector<std::string> before; // folders below the prefix, "." the prefix itself
        int installs;
        std::vector<std::string> added; // files of the user's put in after the install
        bool prefixstays;
        std::set<std::string> folders, files; // what is left below the prefix
    } cases[] = {
        {"a prefix of its own", {}, 1, {}, false, {}, {}},
        {"installed twice", {}, 2, {}, false, {}, {}},
        {"folders there before stay, empty or not",
         {".", "bin", "share/man", "share/doc/other"},
         1,
         {},
         true,
         {"bin", "share", "share/man", "share/doc", "share/doc/other"},
         {}},
        {"a folder it made that holds a file of the user's",
         {"."},
         1,
         {"share/doc/notes", "libexec/zolt-quov/.mine"},
         true,
         {"share", "share/doc", "libexec", "libexec/zolt-quov"},
         {"share/doc/notes", "libexec/zolt-quov/.mine"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = tmp / ("case" + std::to_string(n++)), root = dir / "prefix",
                       made = dir / "record";
        fs::create_directories(dir);
        for (const std::string &f : c.before) fs::create_directories(root / f);
        for (int i = 0; i < c.installs; i++) {
            Result r = install(root, made, dir);
            ASSERT_EQ(r.status, 0) << describe(r);
        }
        for (const std::string &f : c.added) std::ofstream(root / f) << "mine\n";

        Result r = uninstall(made, dir);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(fs::exists(root), c.prefixstays);
        EXPECT_EQ(filesbelow(root, true), c.folders);
        EXPECT_EQ(filesbelow(root), c.files);
        for (const auto &e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path(), root) << "a record is left";
    }
}

// A user who only wants the manager builds no test and no benchmark.
TEST(Build, PlainConfigurationBuildsTheManagerOnly)
{
    std::string tmpl = (fs::temp_directory_path() / "zq-plain-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    Result r = run({"cmake", "-S", sourcedir(), "-B", dir / "build"}, dir);
    ASSERT_EQ(r.status, 0) << describe(r);
    r = run({"cmake", "--build", dir / "build", "--target", "help"}, dir);
    fs::remove_all(dir);
    ASSERT_EQ(r.status, 0) << describe(r);

    std::set<std::string> targets;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("... ", 0) == 0) targets.insert(line.substr(4, line.find(' ', 4) - 4));
    for (const char *wanted : {"zolt-quov", "tikker", "install", "uninstall"})
        EXPECT_TRUE(targets.count(wanted)) << wanted;
    for (const char *unwanted : {"session_test", "zqharness", "zq-fuzz", "zqbench", "zqsummary"})
        EXPECT_FALSE(targets.count(unwanted)) << unwanted;
}

} // namespace
