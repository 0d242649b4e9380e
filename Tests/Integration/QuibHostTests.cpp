// The real quib-host binary, started in a private home on a free port and driven over TLS on
// 127.0.0.1 by the stand-in phone, the quib-phone tool and OpenSSL's own client.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "Shared/PairingCode.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/QuibTransport.hpp"
#include "Tests/Support/Process/HostProcess.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/TestImages.hpp"
#include "Tests/Support/TmuxServer.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::HostProcess;
using testing::TempHome;

TEST(QuibHost, PrintsANewStoredCodeAndAnswersAPhonesPing) {
    TempHome home;
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    EXPECT_TRUE(PairingCode::isValid(host->pairingCode())) << host->pairingCode();
    EXPECT_EQ(host->port(), home.defaults()->integer("quib.port"));
    EXPECT_FALSE(host->name().empty());
    EXPECT_EQ(home.defaults()->string("quib.pairingCode.v1"), host->pairingCode());

    auto phone = PhoneClient::connect(phoneOptions(*host, host->pairingCode()));
    ASSERT_TRUE(phone) << phone.error().message << "\nlog:\n" << host->log();
    ASSERT_TRUE((*phone)->sendHello("INTEGRATION-PHONE", "Test Phone"));
    ASSERT_TRUE((*phone)->sendLine(R"({"ping":{"nonce":18446744073709551615}})"));
    auto pong = (*phone)->receiveCase("pong", 10s);
    ASSERT_TRUE(pong) << pong.error().message << "\nlog:\n" << host->log();
    EXPECT_EQ((*pong)["nonce"].get<std::uint64_t>(), 18446744073709551615ull);
    EXPECT_GT((*pong)["hostTime"].get<std::uint64_t>(), 0u);
    (*phone)->close();

    EXPECT_EQ(host->stop(), 0) << host->log();
    EXPECT_EQ(host->log().find(host->pairingCode()), std::string::npos) << "the pairing code was logged";
    EXPECT_EQ(host->log().find("com.brenmoor"), std::string::npos) << "the journal's fields are no words on a terminal";
}

TEST(QuibHost, KeepsAValidStoredCodeAndTurnsAwayAnotherCode) {
    TempHome home;
    (void)home.defaults()->setString("quib.pairingCode.v1", "kx7-p2m");
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->pairingCode(), "kx7-p2m");
    EXPECT_EQ(home.defaults()->string("quib.pairingCode.v1"), "kx7-p2m");

    EXPECT_FALSE(PhoneClient::connect(phoneOptions(*host, "ABCDEF")));
    auto typedLoosely = PhoneClient::connect(phoneOptions(*host, "KX7P2M"));
    ASSERT_TRUE(typedLoosely) << typedLoosely.error().message;
    ASSERT_TRUE((*typedLoosely)->sendLine(R"({"ping":{"nonce":3}})"));
    EXPECT_TRUE((*typedLoosely)->receiveCase("pong", 10s));
    EXPECT_EQ(host->stop(), 0) << host->log();  // with the phone still connected
}

// A settings file left empty while the host ran (a failed save in place, an editor killed
// mid-save) stayed empty, and the next start drew a new code on another port with no phones. The
// host writes every value back once the file has stayed empty past an editor's save, and at stop.
TEST(QuibHost, WritesBackASettingsFileLeftEmptyWhileRunningAndAtStop) {
    TempHome home;
    testing::approveBeforeStart(home, {testing::adasPhone});
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    const auto approved = home.defaults()->bytes("quib.devices.approved.v1");
    const std::string code = host->pairingCode();
    const auto whole = [&] {
        auto now = home.defaults();
        return now->string("quib.pairingCode.v1") == code && now->integer("quib.port") == host->port() &&
               now->bytes("quib.devices.approved.v1") == approved;
    };
    ASSERT_TRUE(whole());

    std::filesystem::resize_file(home.defaultsPath(), 0);
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    while (std::filesystem::file_size(home.defaultsPath()) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(whole()) << host->log();

    std::filesystem::resize_file(home.defaultsPath(), 0);
    EXPECT_EQ(host->stop(), 0) << host->log();
    EXPECT_TRUE(whole()) << host->log();
    host = HostProcess::start(home);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->pairingCode(), code);
    EXPECT_TRUE(testing::welcomed(*host).phone);
}

// Before anything is touched: --help prints the usage and --version the version, an unknown
// argument is refused with the usage, and a settings file that a hand edit left as no JSON stops
// the start, naming where.
TEST(QuibHost, AnswersHelpRefusesUnknownArgumentsAndStopsAtASettingsFileThatIsNotJson) {
    TempHome home;
    testing::ScratchFolder scratch("quib-host-arguments");
    int runs = 0;
    // The exit status, the first line on standard output and what went to standard error.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), QUIB_HOST_PATH);
        const auto errors = scratch.path / ("errors-" + std::to_string(++runs));
        auto process = ChildProcess::start(arguments, {{"XDG_CONFIG_HOME", home.configHome().string()}}, errors);
        const auto first = process ? process->readLine(10s) : std::nullopt;
        const auto status = process ? process->wait(30s) : std::nullopt;
        return std::tuple{status, first.value_or(""), testing::fileContents(errors)};
    };
    const auto [helpStatus, help, helpErrors] = run({"--help"});
    EXPECT_EQ(helpStatus, 0);
    EXPECT_EQ(help, "usage: quib-host [--enable-login-item]") << helpErrors;
    const auto [versionStatus, version, versionErrors] = run({"--version"});
    EXPECT_EQ(versionStatus, 0);
    EXPECT_TRUE(version.starts_with("quib-host ")) << version << versionErrors;
    const auto [unknownStatus, unknownOut, unknown] = run({"--enable-login-item", "--port=1"});
    EXPECT_EQ(unknownStatus, 2);
    EXPECT_NE(unknown.find("unknown argument --port=1\nusage: quib-host"), std::string::npos) << unknown;

    std::filesystem::create_directories(home.defaultsPath().parent_path());
    const std::string edited = "{\"quib.pairingCode.v1\": \"KX7P2M\",}";
    std::ofstream(home.defaultsPath()) << edited;
    const auto [brokenStatus, brokenOut, broken] = run({});
    EXPECT_EQ(brokenStatus, 1);
    EXPECT_EQ(broken, home.defaultsPath().string() +
                          ":1:34: syntax error while parsing object key - unexpected '}'; expected string literal\n");
    EXPECT_EQ(testing::fileContents(home.defaultsPath()), edited);
}

TEST(QuibHost, ReplacesAnInvalidStoredCodeAndStopsOnSigint) {
    TempHome home;
    (void)home.defaults()->setString("quib.pairingCode.v1", "OOO111");
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    EXPECT_TRUE(PairingCode::isValid(host->pairingCode())) << host->pairingCode();
    EXPECT_EQ(home.defaults()->string("quib.pairingCode.v1"), host->pairingCode());

    host->process().signal(SIGINT);
    EXPECT_EQ(host->process().wait(10s), 0);
}

// Started under nohup, whose hang-up its parent set to be ignored, the host once ended with the
// terminal all the same: a blocked signal is queued even when its action is to ignore it. The
// hang-up stays ignored, and SIGTERM still stops the host.
TEST(QuibHost, OutlivesAHangUpItsParentSetToBeIgnored) {
    TempHome home;
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
    auto host = HostProcess::start(home);
    ASSERT_EQ(::sigaction(SIGHUP, &previous, nullptr), 0);
    ASSERT_TRUE(host);

    host->process().signal(SIGHUP);
    // Answered on the main loop, which a watched hang-up would have ended by then.
    EXPECT_EQ(testing::quibctl(home, {"status"}).status, 0) << host->log();
    EXPECT_EQ(host->log().find("shut-down:"), std::string::npos) << host->log();
    EXPECT_EQ(host->stop(), 0) << host->log();
}

TEST(QuibHost, AnswersOpenSslsOwnClientWithAPong) {
    TempHome home;
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    std::string key = testing::hexOf(QuibTransport::pskData(host->pairingCode(), QuibTransport::Derivation::current()));

    auto client = ChildProcess::start(
        {"openssl", "s_client", "-psk_identity", "quib", "-psk", key, "-ciphersuites", "TLS_AES_128_GCM_SHA256",
         "-tls1_3", "-connect", "127.0.0.1:" + std::to_string(host->port()), "-ign_eof", "-nocommands"},
        {}, home.root() / "s_client.err");
    ASSERT_TRUE(client) << "openssl is not installed";
    ASSERT_TRUE(client->write("{\"ping\":{\"nonce\":7}}\n"));
    EXPECT_TRUE(client->readUntil("{\"pong\":{\"nonce\":7,", 15s)) << client->output() << "\nlog:\n" << host->log();
    EXPECT_NE(client->output().find("TLS_AES_128_GCM_SHA256"), std::string::npos) << client->output();
    EXPECT_EQ(host->stop(), 0) << host->log();
}

TEST(QuibHost, CopiesUndecodableStoredTargetsToABackupBeforeStoringAList) {
    TempHome home;
    (void)home.defaults()->setBytes("quib.targets.v1", bytesOf("not json\n"));
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);

    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator(home.dataHome() / "Quib")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("targets-") && name.ends_with(".json")) backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u) << host->log();
    EXPECT_EQ(testing::fileContents(backups[0]), "not json\n");

    const auto stored = home.defaults()->bytes("quib.targets.v1");
    ASSERT_TRUE(stored);
    const std::string text = textOf(*stored);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_TRUE(QuibCoder::decode<std::vector<QuibTarget>>(text)) << text;
    EXPECT_NE(host->log().find("saved targets did not decode"), std::string::npos) << host->log();
}

// Polls the host's log for `text`, for at most 10 s.
bool logShows(const HostProcess& host, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (host.log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(QuibHost, TimesPointerMovesAndOutlivesInputBeyondWhatEventsHold) {
    TempHome home;
    (void)home.defaults()->setBool("quib.instrument", true);
    auto [host, pointer] = testing::startWithApprovedPhone(home, std::nullopt, {}, {"POINTER-PHONE", "Pointer phone"});
    ASSERT_TRUE(pointer.phone);
    auto& phone = *pointer.phone;

    // Thirty moves across more than a second, so that a report falls between them.
    for (int i = 0; i < 30; ++i) {
        if (i == 15) std::this_thread::sleep_for(1100ms);
        ASSERT_TRUE(phone.sendLine(R"({"move":{"dx":3.5,"dy":-1}})"));
    }
    EXPECT_TRUE(logShows(*host, "[perf] 5_move_total n=")) << host->log();
    EXPECT_TRUE(logShows(*host, "[perf] arrival_gap n=")) << host->log();

    ASSERT_TRUE(phone.sendLine(R"({"move":{"dx":1e308,"dy":0}})"));
    ASSERT_TRUE(phone.sendLine(R"({"move":{"dx":1e400,"dy":0}})"));
    auto unreadable = phone.receiveCase("error", 10s);
    ASSERT_TRUE(unreadable) << unreadable.error().message;
    EXPECT_EQ((*unreadable)["_0"], "Unreadable message");
    for (const char* line : {R"({"scroll":{"dx":0,"dy":1e300}})", R"({"scroll":{"dx":0,"dy":3e9}})",
                             R"({"click":{"button":"left","phase":"click","clickCount":9223372036854775807}})",
                             R"({"scrollPhase":{"_0":"ended"}})", R"({"ping":{"nonce":99}})"}) {
        ASSERT_TRUE(phone.sendLine(line));
    }
    auto pong = phone.receiveCase("pong", 10s);
    ASSERT_TRUE(pong) << pong.error().message << "\nlog:\n" << host->log();
    EXPECT_EQ((*pong)["nonce"], 99);
    EXPECT_FALSE(host->process().wait(0ms)) << "the host ended";
    phone.close();
    EXPECT_EQ(host->stop(), 0) << host->log();
}

// quib-phone's standard error, as far as it has been written.
std::string errorsOf(const TempHome& home, const std::string& name) {
    return testing::fileContents(home.root() / name);
}

bool eventually(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The stand-in phone stays until this computer approves it, however long that takes, then
// sends its text into the pane, its image into the inbox and the pane, and its lines.
TEST(QuibPhone, WaitsForTheApprovalThenSendsItsTextItsImageAndItsLines) {
    testing::TmuxServer tmux;  // before the host or any thread starts
    TempHome home;
    ASSERT_TRUE(tmux.startSession("work", home.root()));
    const std::string pane = tmux.idOf("work:0.0");
    testing::saveTargetsBeforeStart(home, {testing::workPane(pane)});
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    const auto image = home.root() / "shot.png";
    { std::ofstream(image, std::ios::binary) << textOf(testing::onePixelPng()); }

    auto phone = ChildProcess::start({QUIB_PHONE_PATH,
                                      "--port",
                                      std::to_string(host->port()),
                                      "--code",
                                      host->pairingCode(),
                                      "--device-id",
                                      "CLI-PHONE",
                                      "--name",
                                      "CLI",
                                      "--target",
                                      "T1",
                                      "--text",
                                      "echo quib-phone-was-here",
                                      "--upload",
                                      image.string(),
                                      "--send",
                                      R"({"ping":{"nonce":11}})",
                                      "--send",
                                      "not json",
                                      "--wait",
                                      "1"},
                                     {{"XDG_RUNTIME_DIR", home.runtimeDir().string()}}, home.root() / "phone.err");
    ASSERT_TRUE(phone);
    ASSERT_TRUE(eventually([&] {
        return errorsOf(home, "phone.err").find("quibctl approve CLI-PHONE") != std::string::npos;
    })) << errorsOf(home, "phone.err");
    std::this_thread::sleep_for(2500ms);  // longer than it used to stay
    EXPECT_FALSE(phone->wait(0ms)) << "quib-phone left before it was approved";
    EXPECT_EQ(testing::quibctl(home, {"approve", "CLI-PHONE"}).out, "Approved CLI\n");
    EXPECT_EQ(phone->wait(30s), 0) << errorsOf(home, "phone.err") << host->log();
    while (phone->readLine(1s)) {}
    const std::string& printed = phone->output();
    EXPECT_NE(printed.find("{\"pong\":{\"nonce\":11,"), std::string::npos) << printed;
    EXPECT_NE(printed.find("{\"error\":{\"_0\":\"Unreadable message\"}}"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sent 1 image to Work"), std::string::npos) << printed;

    std::vector<std::filesystem::path> inbox;
    for (const auto& entry : std::filesystem::directory_iterator(home.dataHome() / "Quib" / "inbox"))
        inbox.push_back(entry.path());
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_TRUE(eventually([&] {
        const std::string shown = tmux.run({"capture-pane", "-p", "-J", "-t", pane}).value_or("");
        return shown.find("echo quib-phone-was-here") != std::string::npos &&
               shown.find(inbox[0].filename().string()) != std::string::npos;
    })) << tmux.run({"capture-pane", "-p", "-J", "-t", pane}).value_or("");
}

// An upload goes to the active target the host announced when none is named, and to a target
// named by its name as quibctl takes it; a target that fits nothing is the host's to refuse, and
// the tool prints the host's reason, which the host logs too.
TEST(QuibPhone, SendsAnUploadToTheActiveOrANamedTargetAndSaysWhyTheHostRefusedOne) {
    testing::TmuxServer tmux;  // before the host or any thread starts
    TempHome home;
    ASSERT_TRUE(tmux.startSession("work", home.root()));
    ASSERT_TRUE(tmux.run({"split-window", "-t", "work:0.0"}));
    QuibTarget agent = testing::workPane(tmux.idOf("work:0.1"));
    agent.id = "T2";
    agent.name = "Agent";
    testing::saveTargetsBeforeStart(home, {testing::workPane(tmux.idOf("work:0.0")), agent});
    (void)home.defaults()->setString("quib.activeTarget.v1", "T1");
    testing::approveBeforeStart(home, {{"CLI-PHONE", "CLI"}});
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    const auto image = home.root() / "shot.png";
    { std::ofstream(image, std::ios::binary) << textOf(testing::onePixelPng()); }

    struct Case {
        std::vector<std::string> target;
        int status;
        std::string printed;  // on standard output, or else on standard error
    };
    for (const auto& [target, status, printed] :
         {Case{{}, 0, "Sent 1 image to Work"}, Case{{"--target", "Agent"}, 0, "Sent 1 image to Agent"},
          Case{{"--target", "Nowhere"},
               1,
               "quib-phone: the host refused the upload: No target with that id \u2014 it may have been removed\n"}}) {
        std::vector<std::string> args{QUIB_PHONE_PATH,
                                      "--port",
                                      std::to_string(host->port()),
                                      "--code",
                                      host->pairingCode(),
                                      "--device-id",
                                      "CLI-PHONE",
                                      "--name",
                                      "CLI",
                                      "--wait",
                                      "0"};
        args.insert(args.end(), target.begin(), target.end());
        args.insert(args.end(), {"--upload", image.string()});
        auto phone =
            ChildProcess::start(args, {{"XDG_RUNTIME_DIR", home.runtimeDir().string()}}, home.root() / "upload.err");
        ASSERT_TRUE(phone);
        EXPECT_EQ(phone->wait(30s), status) << errorsOf(home, "upload.err") << host->log();
        while (phone->readLine(100ms)) {}
        const std::string said = phone->output() + errorsOf(home, "upload.err");
        EXPECT_NE(said.find(printed), std::string::npos) << said;
    }
    EXPECT_TRUE(logShows(*host, "refused an upload from CLI: No target with that id")) << host->log();
}

// A wrong code is said as such; from the third failure on the host turns the address away, and
// the tool says for how long.
TEST(QuibPhone, SaysWhenTheCodeIsWrongAndHowLongItIsLockedOut) {
    TempHome home;
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    const std::string wrong = host->pairingCode() == "KX7P2M" ? "KX7P2N" : "KX7P2M";
    const auto attempt = [&](int n) {
        const std::string err = "wrong-" + std::to_string(n) + ".err";
        auto phone = ChildProcess::start({QUIB_PHONE_PATH, "--port", std::to_string(host->port()), "--code", wrong},
                                         {{"XDG_RUNTIME_DIR", home.runtimeDir().string()}}, home.root() / err);
        EXPECT_TRUE(phone && phone->wait(20s) == 1) << n;
        return errorsOf(home, err);
    };
    for (int n = 1; n <= 2; ++n) {
        const std::string said = attempt(n);
        EXPECT_NE(said.find(": the pairing code was not accepted (quibctl code shows the host's)"), std::string::npos)
            << said;
        EXPECT_EQ(said.find("alert"), std::string::npos) << said;
    }
    EXPECT_NE(attempt(3).find("the pairing code was not accepted; locked out for 2 s"), std::string::npos);
    const std::string turned = attempt(4);
    EXPECT_NE(turned.find("turned the connection away"), std::string::npos) << turned;
    EXPECT_NE(turned.find("; locked out for "), std::string::npos) << turned;
    EXPECT_EQ(turned.find("truncated"), std::string::npos) << turned;
}

// A second host of the same user finds the first answering on its control socket and ends
// before it reads the settings or prints a code.
TEST(QuibHost, ASecondHostNamesTheFirstAndEndsBeforeItStarts) {
    TempHome home;
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    const auto elsewhere = home.root() / "second-config";
    auto second = ChildProcess::start({QUIB_HOST_PATH},
                                      {{"XDG_CONFIG_HOME", elsewhere.string()},
                                       {"XDG_DATA_HOME", home.dataHome().string()},
                                       {"XDG_RUNTIME_DIR", home.runtimeDir().string()}},
                                      home.root() / "second.err", {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->wait(10s), 1);
    const std::string said = errorsOf(home, "second.err");
    EXPECT_NE(said.find("another Quib host is already running (pid " + std::to_string(host->process().pid())),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("`quibctl status` shows it"), std::string::npos) << said;
    while (second->readLine(100ms)) {}
    EXPECT_EQ(second->output(), "");
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "the second host touched its settings";
    EXPECT_FALSE(host->process().wait(0ms)) << "the first host ended";
}

// One host runs per user whatever XDG_RUNTIME_DIR says: a host of the desktop session (its
// runtime folder the user's) stops one started without it (from cron or su, say), a host
// without one stops a later one that has it, and one in a runtime folder of its own stops one
// without (through the settings they share).
TEST(QuibHost, OneHostRunsPerUserWithOrWithoutARuntimeFolder) {
    struct Case {
        std::string first;   // its XDG_RUNTIME_DIR: "user" (the user's runtime folder), "own" or "" (none)
        const char* second;  // "own" (a folder of its own) or "" (none)
    };
    for (const Case& row : {Case{"user", ""}, Case{"", "own"}, Case{"own", ""}}) {
        TempHome home;
        const std::string firstRuntime = row.first == "user"  ? home.userRuntimeDir().string()
                                         : row.first == "own" ? home.runtimeDir().string()
                                                              : "";
        auto host = HostProcess::start(home, std::nullopt, {{"XDG_RUNTIME_DIR", firstRuntime}});
        ASSERT_TRUE(host);
        auto variables = home.sharedPlaces();
        variables["XDG_CONFIG_HOME"] = home.configHome().string();
        variables["XDG_DATA_HOME"] = home.dataHome().string();
        std::vector<std::string> unset{"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
        if (*row.second) variables["XDG_RUNTIME_DIR"] = home.runtimeDir().string();
        else unset.push_back("XDG_RUNTIME_DIR");
        auto second = ChildProcess::start({QUIB_HOST_PATH}, variables, home.root() / "second.err", unset);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->wait(10s), 1) << row.first;
        const std::string said = errorsOf(home, "second.err");
        EXPECT_NE(said.find("another Quib host is already running (pid " + std::to_string(host->process().pid())),
                  std::string::npos)
            << said;
        EXPECT_FALSE(host->process().wait(0ms)) << "the first host ended";
    }
}

// A listener at `path` that runs as nobody, as another user's would: it answers every client
// with a code of its own and keeps whatever it is sent.
class ForeignListener {
public:
    explicit ForeignListener(const std::filesystem::path& path) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        child_ = ::fork();
        if (child_ == 0) serve(address, report[1]);  // only system calls from here on
        ::close(report[1]);
        report_ = report[0];
        char ready = 0;
        listening_ = ::read(report_, &ready, 1) == 1;
    }
    ~ForeignListener() {
        stop();
        if (report_ >= 0) ::close(report_);
    }
    bool listening() const { return listening_; }
    // Everything clients sent it, once it has been stopped.
    std::string received() {
        stop();
        std::string bytes;
        char chunk[256];
        for (ssize_t n; (n = ::read(report_, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
        return bytes;
    }

private:
    [[noreturn]] static void serve(const sockaddr_un& address, int report) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            ::_exit(4);
        (void)!::write(report, "L", 1);
        static const char answer[] = "{\"ok\":true,\"pairingCode\":\"EVIL00\",\"message\":\"Approved\"}\n";
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            pollfd wanted{client, POLLIN, 0};
            char bytes[256];
            const ssize_t n = ::poll(&wanted, 1, 500) > 0 ? ::read(client, bytes, sizeof bytes) : 0;
            if (n > 0) (void)!::write(report, bytes, static_cast<std::size_t>(n));
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        }
    }
    void stop() {
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

    pid_t child_ = -1;
    int report_ = -1;
    bool listening_ = false;
};

// Another user who listens where the host and quibctl look is passed over: the host starts
// (without a control socket of its own there), and quibctl sends it nothing.
TEST(QuibHost, AnotherUsersSocketIsNeverSentACommandAndTheHostStarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    TempHome home;
    testing::ScratchFolder shared("quib-foreign");
    ::chmod(shared.path.c_str(), 0777);
    ForeignListener listener(shared.path / "quib-host.sock");
    ASSERT_TRUE(listener.listening());
    const std::string stranger = "runs as another user (uid 65534), so it is no Quib host of this user";

    auto host = HostProcess::start(home, std::nullopt, {{"XDG_RUNTIME_DIR", shared.path.string()}});
    ASSERT_TRUE(host);
    EXPECT_NE(host->log().find(stranger), std::string::npos) << host->log();
    for (const std::vector<std::string>& command : {std::vector<std::string>{"code"}, {"approve", "EVIL-PHONE"}}) {
        std::vector<std::string> arguments{QUIB_CTL_PATH};
        arguments.insert(arguments.end(), command.begin(), command.end());
        auto variables = home.sharedPlaces();
        variables["XDG_RUNTIME_DIR"] = shared.path.string();
        auto tool = ChildProcess::start(arguments, variables, home.root() / "quibctl.err");
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->wait(10s), 1) << command[0];
        while (tool->readLine(100ms)) {}
        EXPECT_EQ(tool->output(), "") << command[0];
        const std::string said = errorsOf(home, "quibctl.err");
        EXPECT_NE(said.find(stranger + "; nothing was sent there"), std::string::npos) << said;
    }
    EXPECT_EQ(listener.received(), "");
    EXPECT_EQ(host->stop(), 0) << host->log();
}

// Help and the version end well before any connection; an unknown option is named as such.
TEST(QuibPhone, AnswersHelpAndItsVersionAndRefusesUnusableArguments) {
    TempHome home;
    int runs = 0;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;  // the start of standard output, or else of standard error
    };
    for (const auto& [args, status, said] :
         {Case{{"--help"}, 0, "usage: quib-phone [--host HOST] --port PORT --code CODE"},
          Case{{"--port", "1", "-h"}, 0, "usage: quib-phone"}, Case{{"--version"}, 0, "quib-phone "},
          Case{{"--frobnicate", "1"}, 2, "quib-phone: unknown option --frobnicate\n"},
          Case{{"--port", "61413"}, 2, "quib-phone: --port and --code are required"},
          Case{{"--port", "99999", "--code", "KX7P2M"}, 2, "quib-phone: --port must be"},
          Case{{"--code", "KX7P2M", "--port", "1", "--wait", "soon"}, 2, "quib-phone: --wait must be"},
          Case{{"--code"}, 2, "quib-phone: --code needs a value"}}) {
        std::vector<std::string> command{QUIB_PHONE_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const std::string errors = "phone-" + std::to_string(++runs) + ".err";
        auto phone = ChildProcess::start(command, {}, home.root() / errors);
        ASSERT_TRUE(phone);
        EXPECT_EQ(phone->wait(10s), status) << args.front();
        while (phone->readLine(100ms)) {}
        const std::string printed = status == 0 ? phone->output() : errorsOf(home, errors);
        EXPECT_TRUE(printed.starts_with(said)) << printed;
    }
    const auto help = [&] {
        auto phone = ChildProcess::start({QUIB_PHONE_PATH, "--help"}, {}, home.root() / "phone.err");
        while (phone && phone->readLine(1s)) {}
        return phone ? phone->output() : "";
    }();
    EXPECT_NE(help.find("super+v"), std::string::npos) << help;
    EXPECT_EQ(help.find("cmd"), std::string::npos) << help;
}

}  // namespace
}  // namespace quib
