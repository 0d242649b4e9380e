/*
 * Checks the Subprocess runner against real programs under /bin and /usr/bin. run and runBytes
 * merge a tool's output and error into one result, take optional input, and enforce a time limit
 * and a byte limit. They report start failures by their system reason. run trims its text and
 * yields nothing for output that is not valid UTF-8, while runBytes keeps the bytes as they are.
 * startDetached is checked through a shell script that records its own signal masks, session and
 * descriptors into a scratch file the test polls for. Tests that change this thread's signal mask
 * or dispositions restore them before asserting.
 */
#include "Runtime/Subprocess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Tests/Support/ScratchFolder.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::filesystem::path sh = "/bin/sh";

// Wraps a script in sh -c so each test states its tool as one line, with a 10 s limit and no input
// by default.
Subprocess::Result shell(const std::string& script, std::chrono::duration<double> timeout = 10s,
                         std::optional<std::string_view> input = std::nullopt) {
    return Subprocess::run(sh, {"-c", script}, input, timeout);
}

// The steady clock cannot jump, so elapsed times stay comparable with the limits below.
double secondsSince(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

using testing::fileContents;
using testing::linesOf;

// Ended: gone, or a zombie waiting for whoever adopted it.
bool hasEnded(pid_t pid) {
    // An empty read is taken to mean the process is gone.
    const std::string stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The state letter follows the parenthesised command name, so for "1234 (sleep) S 1 ..." the
    // character two past ") " is 'S'; only Z or X count as ended.
    const auto state = stat.find(") ");
    return state != std::string::npos && (stat[state + 2] == 'Z' || stat[state + 2] == 'X');
}

bool eventuallyEnded(pid_t pid) {
    // Polls every 10 ms for up to 5 s, then checks once more so an end at the deadline still
    // counts.
    const auto end = Steady::now() + 5s;
    while (!hasEnded(pid) && Steady::now() < end) std::this_thread::sleep_for(10ms);
    return hasEnded(pid);
}

TEST(Subprocess, AToolThatCannotStartFailsAtOnceWithTheReason) {
    const auto start = Steady::now();
    // Both limits are 30 s, so finishing within 10 s shows a start failure is reported at once
    // rather than after waiting out the time.
    EXPECT_EQ(Subprocess::run("/nonexistent/tool", {}, std::nullopt, 30s),
              (Subprocess::Result{false, "No such file or directory", false, false}));
    // The file exists but is not executable, so the reason is a permission error and not a missing
    // file.
    EXPECT_EQ(Subprocess::run("/etc/passwd", {}, std::nullopt, 30s),
              (Subprocess::Result{false, "Permission denied", false, false}));
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(Subprocess, OutputAndErrorShareOnePipeAndComeBackTrimmed) {
    // The trailing newline and the padding are both trimmed away.
    EXPECT_EQ(shell("echo '  one line  '"), (Subprocess::Result{true, "one line"}));
    EXPECT_EQ(shell("echo 'no such pane' >&2; exit 1"), (Subprocess::Result{false, "no such pane"}));
    // Error text lands between the two output lines because both streams feed one pipe in write
    // order.
    EXPECT_EQ(shell("echo a; echo b >&2; echo c"), (Subprocess::Result{true, "a\nb\nc"}));
    EXPECT_EQ(shell("printf 'caf\\303\\251'"), (Subprocess::Result{true, "caf\u00e9"}));
    // These bytes are not valid UTF-8, so run gives empty text even though the tool succeeded.
    EXPECT_EQ(shell("printf 'ok\\377\\376'"), (Subprocess::Result{true, ""}));
    // A nonzero exit makes ok false even when there is no readable output.
    EXPECT_EQ(shell("printf '\\377'; exit 3"), (Subprocess::Result{false, ""}));
    // runBytes keeps the invalid byte, the leading space and the newline: it neither trims nor
    // checks encoding.
    EXPECT_EQ(Subprocess::runBytes(sh, {"-c", "printf ' ok\\377\\n'"}, std::nullopt, 10s),
              (Subprocess::Result{true, " ok\xFF\n"}));
}

TEST(Subprocess, WithoutInputTheToolReadsEndOfFileAtOnce) {
    // cat ends only once its input reports end of file; otherwise it would sit until the 10 s
    // limit.
    EXPECT_EQ(Subprocess::run("/bin/cat", {}, std::nullopt, 10s), (Subprocess::Result{true, ""}));
}

TEST(Subprocess, InputArrivesExactlyAndALargeEchoDoesNotDeadlock) {
    // "  a\n\n" is 5 bytes, so a count of 5 shows the input passed through untrimmed.
    EXPECT_EQ(shell("wc -c", 10s, std::string_view("  a\n\n")), (Subprocess::Result{true, "5"}));
    // Empty input still gives cat an immediate end of file.
    EXPECT_EQ(shell("cat; echo end", 10s, std::string_view("")), (Subprocess::Result{true, "end"}));
    // One MiB is more than a pipe holds, so the runner must drain output while still writing
    // input, or both sides block.
    std::string large(1 << 20, 'x');
    // Marking every 997th byte makes a dropped or shifted chunk change the comparison.
    for (std::size_t i = 0; i < large.size(); i += 997) large[i] = static_cast<char>('a' + i % 26);
    const auto echoed = Subprocess::run("/bin/cat", {}, large, 30s);
    EXPECT_TRUE(echoed.ok);
    // Comparing with EXPECT_TRUE prints only the size on failure instead of megabytes of text.
    EXPECT_TRUE(echoed.output == large) << echoed.output.size() << " bytes came back";
}

// The write fails with a broken pipe; the process must not end with SIGPIPE.
TEST(Subprocess, AToolThatStopsReadingLosesTheRestOfItsInput) {
    const std::string input(4 << 20, 'x');
    EXPECT_EQ(Subprocess::run("/bin/true", {}, input, 10s), (Subprocess::Result{true, ""}));
    // head takes 3 bytes and exits, leaving most of the 4 MiB unwritten.
    EXPECT_EQ(shell("head -c 3", 10s, input), (Subprocess::Result{true, "xxx"}));
    sigset_t pending;
    // A SIGPIPE raised for this thread and left pending would show up here.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// An endless listing is cut at the limit and the tool stopped long before its time runs out;
// output that ends exactly at the limit, or within it, is whole.
TEST(Subprocess, OutputPastTheLimitIsCutAndTheToolStopped) {
    const auto start = Steady::now();
    // yes repeats "name.ts\n" without end; it must be stopped at 100000 bytes, well inside its 30
    // s.
    const auto endless = Subprocess::runBytes("/usr/bin/yes", {"name.ts"}, std::nullopt, 30s, 100'000);
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_FALSE(endless.ok);
    EXPECT_TRUE(endless.cut);
    ASSERT_EQ(endless.output.size(), 100'000u);
    EXPECT_EQ(endless.output.substr(0, 16), "name.ts\nname.ts\n");

    // Trapping SIGPIPE and TERM does not keep a tool alive past the cut.
    const auto stubborn =
        Subprocess::runBytes(sh, {"-c", "trap '' PIPE TERM; while :; do echo x; done"}, std::nullopt, 30s, 10);
    // At a 10-byte limit, five "x\n" lines are exactly what fits, and stopping the tool must not
    // depend on signals it can ignore.
    EXPECT_EQ(stubborn, (Subprocess::Result{false, "x\nx\nx\nx\nx\n", true}));

    // Exactly 5 bytes at a limit of 5 is whole and ok; 6 bytes are cut to 5 with cut set.
    EXPECT_EQ(Subprocess::runBytes(sh, {"-c", "printf 12345"}, std::nullopt, 10s, 5),
              (Subprocess::Result{true, "12345"}));
    EXPECT_EQ(Subprocess::runBytes(sh, {"-c", "printf 123"}, std::nullopt, 10s, 5), (Subprocess::Result{true, "123"}));
    EXPECT_EQ(Subprocess::runBytes(sh, {"-c", "printf 123456"}, std::nullopt, 10s, 5),
              (Subprocess::Result{false, "12345", true}));
    EXPECT_LT(secondsSince(start), 20.0);
}

TEST(Subprocess, ATimeOutEndsTheToolAndNamesTheWholeSeconds) {
    const auto start = Steady::now();
    // The 2.9 s limit is reported as 2s: the whole seconds, not rounded up to 3.
    EXPECT_EQ(Subprocess::run("/bin/sleep", {"10"}, std::nullopt, 2.9s),
              (Subprocess::Result{false, "sleep timed out after 2s"}));
    const double took = secondsSince(start);
    // The runner waits the full limit, but less than a second beyond it.
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 3.9);
}

// It ignores SIGTERM, and so does the sleep it runs; both are killed and the tool is reaped.
TEST(Subprocess, AToolThatIgnoresTheRequestToStopIsKilled) {
    testing::ScratchFolder scratch("spawn");
    const auto pidFile = scratch.path / "pid";
    // The shell writes its own pid before sleeping, so the test can check it afterwards; "late" is
    // never printed.
    const auto result = shell("trap '' TERM; echo $$ > '" + pidFile.string() + "'; sleep 30; echo late", 1s);
    EXPECT_EQ(result, (Subprocess::Result{false, "sh timed out after 1s"}));
    const pid_t pid = std::stoi(fileContents(pidFile));
    // Signal 0 only probes existence; ESRCH means not even a zombie remains, so the tool was
    // reaped.
    EXPECT_EQ(::kill(pid, 0), -1) << "the tool was not reaped";
    EXPECT_EQ(errno, ESRCH);
}

TEST(Subprocess, AGrandchildHoldingTheOutputEndsAtTheDeadline) {
    testing::ScratchFolder scratch("spawn");
    const auto pidFile = scratch.path / "pid";
    const auto start = Steady::now();
    // The shell exits at once, but the background sleep still holds the output pipe, so output
    // never reaches end of file.
    EXPECT_EQ(shell("sleep 30 & echo $! > '" + pidFile.string() + "'; exit 0", 1s),
              (Subprocess::Result{false, "sh timed out after 1s"}));
    // Under 1.9 s shows the runner does not wait on the grandchild beyond the deadline.
    EXPECT_LT(secondsSince(start), 1.9);
    // The grandchild belongs to whoever adopted it, so it may linger briefly as a zombie; hence
    // polling.
    EXPECT_TRUE(eventuallyEnded(std::stoi(fileContents(pidFile))));
}

TEST(Subprocess, AToolThatClosesItsOutputButRunsOnStillTimesOut) {
    // Output ends early here, yet the runner must still wait for the exit and time out.
    EXPECT_EQ(shell("exec >/dev/null 2>&1; sleep 30", 1s), (Subprocess::Result{false, "sh timed out after 1s"}));
}

// The host blocks SIGTERM in every thread for its signal watcher; the tool must not inherit that.
TEST(Subprocess, TheToolStartsWithNoSignalBlocked) {
    testing::ScratchFolder scratch("spawn");
    const auto mark = scratch.path / "mark";
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Blocks TERM only in this thread; if the tool inherited the mask, its trap would never run
    // and no mark would be written.
    pthread_sigmask(SIG_BLOCK, &term, &previous);
    // sleep & wait keeps the shell in wait, where a TERM runs the trap at once.
    const auto result = shell("trap 'echo stopped > \"" + mark.string() + "\"; exit 0' TERM; sleep 30 & wait", 1s);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(fileContents(mark), "stopped\n");
}

TEST(Subprocess, TheToolInheritsNoDescriptorButTheStandardThree) {
    // dup2 also gives the copy no close-on-exec flag, so both descriptors would leak unless the
    // runner closes them.
    const int opened = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(opened, 0);
    const int high = ::dup2(opened, 203);
    ASSERT_EQ(high, 203);
    const auto listed = Subprocess::run("/bin/ls", {"/proc/self/fd"}, std::nullopt, 10s);
    ::close(high);
    ::close(opened);
    ASSERT_TRUE(listed.ok) << listed.output;
    // ls's own handle on the folder is the only one above 2.
    const auto fds = linesOf(listed.output);
    // 0, 1, 2 and ls's own directory handle make at most four entries.
    EXPECT_LE(fds.size(), 4u) << listed.output;
    EXPECT_EQ(std::ranges::count(fds, "203"), 0);
}

// The host blocks SIGINT and SIGTERM and ignores SIGPIPE; an app it launches must not keep that,
// nor its session, its descriptors or a parent that never reaps it.
TEST(Subprocess, ADetachedProgramGetsASessionOfItsOwnAndNothingOfTheHostsSignals) {
    testing::ScratchFolder scratch("detached");
    const auto out = scratch.path / "out";
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    // USR1 is set to ignored so any inherited ignored signal would appear in SigIgn.
    sigaction(SIGUSR1, &ignore, &before);
    // $0 is the output path; writing to .tmp and renaming means the poll below only sees a
    // complete file.
    const std::string script =
        "grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$0.tmp\"; cut -d' ' -f6 /proc/self/stat >> \"$0.tmp\"; "
        "echo $$ >> \"$0.tmp\"; readlink /proc/self/fd/0 >> \"$0.tmp\"; readlink /proc/$$/fd/2 >> \"$0.tmp\"; "
        "ls /proc/self/fd > \"$0.fds\"; mv \"$0.tmp\" \"$0\"";
    // Here the argument list includes argv[0] itself.
    const auto failure = Subprocess::startDetached(sh, {"sh", "-c", script, out.string()});
    sigaction(SIGUSR1, &before, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ASSERT_EQ(failure, std::nullopt);

    const auto end = Steady::now() + 5s;
    while (!std::filesystem::exists(out) && Steady::now() < end) std::this_thread::sleep_for(10ms);
    const auto seen = linesOf(fileContents(out));
    ASSERT_EQ(seen.size(), 6u) << fileContents(out);
    EXPECT_EQ(seen[0], "SigBlk:\t0000000000000000");
    EXPECT_EQ(seen[1], "SigIgn:\t0000000000000000");
    // cut reads its own stat, but it shares the shell's session, so a session id equal to the
    // shell's pid makes the shell the session leader.
    EXPECT_EQ(seen[2], seen[3]) << "the program leads a session of its own";
    EXPECT_NE(std::stol(seen[2]), static_cast<long>(::getsid(0)));
    EXPECT_EQ(seen[4], "/dev/null");
    EXPECT_EQ(seen[5], "/dev/null");
    // ls's own handle on the folder is the only one above 2.
    const auto open = linesOf(fileContents(out.string() + ".fds"));
    EXPECT_LE(open.size(), 4u) << fileContents(out.string() + ".fds");
    // The host is nobody's parent: nothing is left for it to reap.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(Subprocess, ADetachedProgramThatCannotStartFailsWithTheReason) {
    EXPECT_EQ(Subprocess::startDetached("/nonexistent/bars", {"bars"}), "No such file or directory");
    EXPECT_EQ(Subprocess::startDetached("/etc/passwd", {"passwd"}), "Permission denied");
    // A failed start leaves no child behind either.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Subprocess, FindsAProgramOnTheSearchPath) {
    // Neither /nonexistent nor the empty entry supplies sh, so the search reaches /bin.
    EXPECT_EQ(Subprocess::onPath("sh", "/nonexistent::/bin"), std::filesystem::path("/bin/sh"));
    // A name containing a slash comes back as it is, even with an empty search path.
    EXPECT_EQ(Subprocess::onPath("/bin/sh", ""), std::filesystem::path("/bin/sh"));
    EXPECT_EQ(Subprocess::onPath("passwd", "/etc"), std::nullopt);  // not executable
    EXPECT_EQ(Subprocess::onPath("no-such-program", "/bin:/usr/bin"), std::nullopt);
}

}  // namespace
}  // namespace quib
