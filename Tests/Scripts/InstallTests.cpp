/*
 * Runs cmake --install, make and scripts/build as subprocesses against the configured build and
 * source folders, then checks the files, output and plans they produce. Files go into scratch
 * folders, and the XDG and test locations are passed through env, so the real user setup is left
 * alone. The planning tests use make -n, which prints commands without running them, and check
 * which steps appear and in what order by their string positions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Settings.hpp"
#include "Runtime/Subprocess.hpp"
#include "Tests/Support/ChildProcess.hpp"
#include "Tests/Support/FreePort.hpp"
#include "Tests/Support/ScratchFolder.hpp"

namespace quib::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Finds a tool on the search path, falling back to the bare name when it is not found.
fs::path onPath(const char* name) { return Subprocess::onPath(name, Subprocess::searchPath()).value_or(name); }

// Lists every entry below folder that is not a directory, as a path relative to it, so a tree left
// with only empty folders compares equal to an empty set.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
    return files;
}

// The install tree holds the host and its control tool in bin, and the application entry and
// icon that put the host in the app menu; uninstalling takes all of it away, and the autostart
// entry the host wrote at login too.
TEST(Install, InstallsTheHostTheControlToolAndTheirMenuEntryAndUninstallsThemAll) {
    ScratchFolder prefix("install");
    ScratchFolder config("install-config");
    // --strip is what the readelf check below relies on; 120s allows for a slow install.
    const auto installed =
        Subprocess::run(onPath("cmake"), {"--install", QUIB_BINARY_DIR, "--prefix", prefix.path.string(), "--strip"},
                        std::nullopt, 120s);
    ASSERT_TRUE(installed.ok) << installed.output;
    // The set must match exactly, so any extra installed file fails the test.
    EXPECT_EQ(filesIn(prefix.path),
              (std::set<std::string>{"bin/quib-host", "bin/quibctl", "share/applications/quib-host.desktop",
                                     "share/icons/hicolor/scalable/apps/quib-host.svg"}));
    // The host must be installed executable by its owner.
    EXPECT_TRUE((fs::status(prefix.path / "bin" / "quib-host").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    // Stripped: the debug information stays in the build folder.
    const auto sections = Subprocess::run(onPath("readelf"),
                                          {"--section-headers", "--wide", (prefix.path / "bin" / "quib-host").string()},
                                          std::nullopt, 30s);
    ASSERT_TRUE(sections.ok) << sections.output;
    // Any section named .debug_ in the header list means the binary was not stripped.
    EXPECT_EQ(sections.output.find(".debug_"), std::string::npos) << sections.output;
    const std::string entry = fileContents(prefix.path / "share" / "applications" / "quib-host.desktop");
    // Exec must be an absolute path ending in the installed binary, and Icon gives the theme name
    // only, matching the svg under hicolor.
    EXPECT_NE(entry.find("\nExec=/"), std::string::npos) << entry;
    EXPECT_NE(entry.find("/quib-host\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=quib-host\n"), std::string::npos) << entry;
    const auto validated =
        Subprocess::run(onPath("desktop-file-validate"),
                        {(prefix.path / "share" / "applications" / "quib-host.desktop").string()}, std::nullopt, 30s);
    EXPECT_TRUE(validated.ok) << validated.output;
    // Besides success, the output must be empty, so any word from the checker fails the test.
    EXPECT_EQ(validated.output, "") << "the desktop's checker has a word on the entry";

    // Plants an autostart entry under a scratch XDG_CONFIG_HOME, where the host writes one at
    // login, to check that uninstall removes it too.
    fs::create_directories(config.path / "autostart");
    { std::ofstream(config.path / "autostart" / "quib-host.desktop") << "[Desktop Entry]\n"; }
    // env sets XDG_CONFIG_HOME for make alone; PREFIX and BUILD point uninstall-host at the
    // scratch tree and this build.
    const auto removed =
        Subprocess::run(onPath("env"),
                        {"XDG_CONFIG_HOME=" + config.path.string(), "make", "-s", "-C", QUIB_SOURCE_DIR,
                         "uninstall-host", "PREFIX=" + prefix.path.string(), std::string("BUILD=") + QUIB_BINARY_DIR},
                        std::nullopt, 60s);
    ASSERT_TRUE(removed.ok) << removed.output;
    // Both trees must end with no files left, though empty folders may remain.
    EXPECT_EQ(filesIn(prefix.path), std::set<std::string>{});
    EXPECT_EQ(filesIn(config.path), std::set<std::string>{});
}

// A host run from the installed program would run on without it: uninstalling asks it to end
// first, through its own control socket, and it goes through its shut-down.
TEST(Install, UninstallingEndsTheInstalledHostFirst) {
    ScratchFolder prefix("install");
    ScratchFolder home("install-home");
    const auto installed = Subprocess::run(
        onPath("cmake"), {"--install", QUIB_BINARY_DIR, "--prefix", prefix.path.string()}, std::nullopt, 120s);
    ASSERT_TRUE(installed.ok) << installed.output;
    // Every location the host uses is a scratch folder; run gets owner-only permissions, as a
    // runtime directory should be private.
    for (const char* folder : {"config", "data", "run", "user-run", "tmp"}) fs::create_directories(home.path / folder);
    fs::permissions(home.path / "run", fs::perms::owner_all);
    (void)Settings::atPath(home.path / "config" / "Quib" / "defaults.json")->setInteger("quib.port", freePort());
    const std::map<std::string, std::string> places{{"XDG_CONFIG_HOME", (home.path / "config").string()},
                                                    {"XDG_DATA_HOME", (home.path / "data").string()},
                                                    {"XDG_RUNTIME_DIR", (home.path / "run").string()},
                                                    {"QUIB_TEST_USER_RUNTIME", (home.path / "user-run").string()},
                                                    {"QUIB_TEST_TMP", (home.path / "tmp").string()}};
    auto variables = places;
    // The system bus and sound server addresses point at paths that do not exist, so the host
    // cannot reach the real ones.
    variables["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (home.path / "no-bus").string();
    variables["PULSE_SERVER"] = "unix:" + (home.path / "no-pulse").string();
    auto host = ChildProcess::start({(prefix.path / "bin" / "quib-host").string()}, variables, home.path / "host.log",
                                    {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    ASSERT_TRUE(host);
    // Waits up to 15s for "Name: " in the host's output, so uninstall finds the host running; on
    // failure the log is printed.
    ASSERT_TRUE(host->readUntil("Name: ", 15s)) << fileContents(home.path / "host.log");

    std::vector<std::string> command;
    // make gets the same location variables as the host, so uninstall finds the host's own control
    // socket.
    for (const auto& [name, value] : places) command.push_back(name + "=" + value);
    command.insert(command.end(), {"make", "-s", "-C", QUIB_SOURCE_DIR, "uninstall-host",
                                   "PREFIX=" + prefix.path.string(), std::string("BUILD=") + QUIB_BINARY_DIR});
    const auto removed = Subprocess::run(onPath("env"), command, std::nullopt, 60s);
    ASSERT_TRUE(removed.ok) << removed.output;
    // The host must exit with status 0 within 10s, and its log must show that the shut-down
    // stopped the server.
    EXPECT_EQ(host->wait(10s), 0) << removed.output;
    EXPECT_NE(fileContents(home.path / "host.log").find("shut-down: server stopped"), std::string::npos);
    EXPECT_EQ(filesIn(prefix.path), std::set<std::string>{});
}

// A bare `make` builds and installs nothing; `make install-host` installs the run-time packages
// only, then configures the release build with the prefix compiled in, builds there and
// installs from it.
TEST(Install, MakeBuildsAndTheInstallTargetReusesTheReleaseBuild) {
    // -n prints the plan without running it; a bare make must build the three programs and plan no
    // install, sudo or setup step.
    const auto bare = Subprocess::run(onPath("make"), {"-n", "-C", QUIB_SOURCE_DIR}, std::nullopt, 30s);
    ASSERT_TRUE(bare.ok) << bare.output;
    EXPECT_NE(bare.output.find("scripts/build release quib-host quibctl quib-phone"), std::string::npos) << bare.output;
    for (const char* never : {"install", "sudo", "setup"})
        EXPECT_EQ(bare.output.find(never), std::string::npos) << never;

    const auto planned = Subprocess::run(onPath("make"), {"-n", "-C", QUIB_SOURCE_DIR, "install-host", "PREFIX=/opt/q"},
                                         std::nullopt, 30s);
    ASSERT_TRUE(planned.ok) << planned.output;
    const auto& plan = planned.output;
    // Positions of the four steps in the plan; the checks below require packages, then configure,
    // then build, then install.
    const auto packages = plan.find("scripts/setup run\n");
    const auto configure =
        plan.find("-B \"build/release\" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=\"/opt/q\"");
    const auto build = plan.find("--build \"build/release\" --target quib-host quibctl");
    const auto install = plan.find("cmake --install \"build/release\"");
    ASSERT_NE(packages, std::string::npos) << plan;
    ASSERT_NE(configure, std::string::npos) << plan;
    ASSERT_NE(build, std::string::npos) << plan;
    ASSERT_NE(install, std::string::npos) << plan;
    // Reads the install line up to its newline, so it must end exactly with --strip.
    EXPECT_EQ(plan.substr(install, plan.find('\n', install) - install), "cmake --install \"build/release\" --strip");
    EXPECT_LT(packages, configure);
    EXPECT_LT(configure, build);
    EXPECT_LT(build, install);
}

// How many compilers run at once: make's -jN, handed on since ninja cannot share make's job
// slots, else CMAKE_BUILD_PARALLEL_LEVEL, else one per processor.
TEST(Install, MakeHandsOnItsJobCountOrTheEnvironmentsToTheBuild) {
    struct Case {
        std::vector<std::string> arguments;
        // Case.level, when empty, means the variable is removed from make's environment.
        std::string level;  // empty: unset
        std::string planned;
    };
    const std::string processors = Subprocess::run(onPath("nproc"), {}, std::nullopt, 10s).output;
    // -j wins over the environment; with neither, the count is one per processor; install-host
    // applies the same rule to its cmake --build.
    for (const auto& [arguments, level, planned] :
         std::vector<Case>{{{"-j2"}, "", "CMAKE_BUILD_PARALLEL_LEVEL=2 scripts/build release"},
                           {{"-j2"}, "5", "CMAKE_BUILD_PARALLEL_LEVEL=2 scripts/build release"},
                           {{}, "5", "CMAKE_BUILD_PARALLEL_LEVEL=5 scripts/build release"},
                           {{}, "", "CMAKE_BUILD_PARALLEL_LEVEL=" + processors + " scripts/build release"},
                           {{"install-host", "-j3"}, "", "CMAKE_BUILD_PARALLEL_LEVEL=3 cmake --build"},
                           {{"install-host"}, "4", "CMAKE_BUILD_PARALLEL_LEVEL=4 cmake --build"}}) {
        // With no level, env gets -u CMAKE_BUILD_PARALLEL_LEVEL and then make, pushed below; with
        // level 5, it gets CMAKE_BUILD_PARALLEL_LEVEL=5 followed directly by make.
        std::vector<std::string> command{level.empty() ? "-u" : "CMAKE_BUILD_PARALLEL_LEVEL=" + level,
                                         level.empty() ? "CMAKE_BUILD_PARALLEL_LEVEL" : "make"};
        if (level.empty()) command.push_back("make");
        command.insert(command.end(), {"-n", "-C", QUIB_SOURCE_DIR});
        command.insert(command.end(), arguments.begin(), arguments.end());
        const auto plan = Subprocess::run(onPath("env"), command, std::nullopt, 30s);
        ASSERT_TRUE(plan.ok) << plan.output;
        EXPECT_NE(plan.output.find(planned), std::string::npos) << level << "\n" << plan.output;
    }
}

// scripts/build leaves the count to CMAKE_BUILD_PARALLEL_LEVEL, which it sets to one per
// processor only when the caller did not, and prints the build folder alone on standard output.
TEST(Install, TheBuildScriptHonoursTheParallelLevel) {
    ScratchFolder fake("build-script");
    const auto record = fake.path / "cmake-calls";
    {
        std::ofstream cmake(fake.path / "cmake");
        // Writes a shell script named cmake that appends the parallel level it sees and its
        // arguments to cmake-calls.
        cmake << "#!/bin/sh\necho \"$CMAKE_BUILD_PARALLEL_LEVEL $*\" >> '" << record.string() << "'\n";
    }
    // Makes the script executable; the PATH below puts its folder first, so scripts/build runs it.
    fs::permissions(fake.path / "cmake", fs::perms::owner_all);
    const std::string path = "PATH=" + fake.path.string() + ":" + Subprocess::searchPath();
    const fs::path script = fs::path(QUIB_SOURCE_DIR) / "scripts" / "build";
    for (const std::string level : {"2", ""}) {
        fs::remove(record);
        // The inherited level is always removed, then set to 2 in the first pass only.
        std::vector<std::string> command{"-u", "CMAKE_BUILD_PARALLEL_LEVEL", path};
        if (!level.empty()) command.push_back("CMAKE_BUILD_PARALLEL_LEVEL=" + level);
        command.insert(command.end(), {script.string(), "release", "quib-host"});
        const auto built = Subprocess::run(onPath("env"), command, std::nullopt, 30s);
        ASSERT_TRUE(built.ok) << built.output;
        // Standard output must be the build folder path and nothing else.
        EXPECT_EQ(built.output, (fs::path(QUIB_SOURCE_DIR) / "build" / "release").string());
        const std::string calls = fileContents(record);
        const std::string expected =
            level.empty() ? Subprocess::run(onPath("nproc"), {}, std::nullopt, 10s).output : level;
        // The level must precede a --build call after a newline, so the build is not the first
        // recorded call, and no call may pass -j, which would override the level.
        EXPECT_NE(calls.find("\n" + expected + " --build "), std::string::npos) << calls;
        EXPECT_EQ(calls.find(" -j"), std::string::npos) << calls;
    }
}

}  // namespace
}  // namespace quib::testing
