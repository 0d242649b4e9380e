/*
 * Tests the host application end to end on a simulated desktop. Each test builds a config that
 * points at a scratch folder, a fake clock and an in-memory settings store, then creates the app.
 * It posts the launch onto the main loop and pumps that loop, and afterwards checks what the host
 * logged, wrote to disk or served on its control socket. The fixture routes the logger into a
 * capturing sink for its lifetime, and on destruction it terminates the app as a main-loop task
 * before restoring the previous sink. The second fixture swaps in a remote reach that records
 * which start-up calls it received, and in what order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "Platform/Simulated/SimulatedDesktop.hpp"
#include "QuibHost/App/QuibHostApp.hpp"
#include "QuibHost/Apps/MenuFixture.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/FileDescriptor.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/MainLoop.hpp"
#include "Tests/Support/AutostartEntry.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/FakeSleeper.hpp"
#include "Tests/Support/FreePort.hpp"
#include "Tests/Support/OnQueue.hpp"
#include "Tests/Support/RecordingServiceAdvertiser.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/SettablePermissions.hpp"

namespace quib::apptests {
namespace {

namespace fs = std::filesystem;
using testing::autostartEntry;
using testing::freePort;
using testing::ScratchFolder;
using namespace std::chrono_literals;

// One request through the control socket, answered while the main loop is pumped.
std::string ask(const fs::path& socketPath, const std::string& request, MainLoop& main) {
    // The client runs on its own thread because the host answers from main-loop work. A read on
    // this thread would block the loop and hang the test.
    auto answer = std::async(std::launch::async, [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // strncpy stops one byte short of sun_path, so the zero that value-initialised `address`
        // already holds ends the path. A longer path is cut short.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        std::string text;
        // If connect or send fails, no read happens and the caller gets an empty string rather
        // than an error.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
            char chunk[1024];
            // Reads until the host closes its end (read returns 0) or fails (-1), so an answer may
            // arrive in several chunks.
            for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return text;
    });
    while (answer.wait_for(5ms) != std::future_status::ready) main.runPending();
    return answer.get();
}

class QuibHostApp : public ::testing::Test {
protected:
    QuibHostApp() {
        // setSink hands back the sink it replaced, and the destructor puts that sink back.
        previousSink = Logger::setSink(log);
        (void)settings->setInteger("quib.port", freePort());
        (void)settings->setString("quib.serviceName", "Test Host");
    }
    ~QuibHostApp() override {
        // Terminating is posted rather than called directly so it runs as a main-loop task, as it
        // would in the app. Tests that never called make() skip it.
        if (app) main->post([&] { app->terminate(); });
        main->runPending();
        // The loop is pumped again after the reset so that work queued while the app is destroyed
        // still runs against a live loop.
        app.reset();
        main->runPending();
        Logger::setSink(previousSink);
    }

    quib::QuibHostApp& make(std::vector<std::string> arguments) {
        // Replaces any app this test made before. The fixture keeps ownership so its destructor
        // can shut the app down.
        app = quib::QuibHostApp::create(config(std::move(arguments)));
        return *app;
    }

    // The host on the simulated desktop, listening on loopback, with its files in the scratch folder.
    quib::QuibHostApp::Config config(std::vector<std::string> arguments) {
        return {.main = main,
                .clock = clock,
                .settings = settings,
                .permissions = std::make_shared<SettablePermissions>(),
                .advertiser = std::make_shared<RecordingServiceAdvertiser>(),
                .loginItem = LoginItem(autostartEntry(scratch), executable),
                .arguments = std::move(arguments),
                .controlSocketPath = scratch.path / "host.sock",
                .listenAddress = "127.0.0.1",
                .dataHome = scratch.path / "data",
                .desktop = desktop->services()};
    }

    // The start-up sequence, as the main loop's task.
    quib::QuibHostApp::Launched launch() {
        // The task writes into `launched` by reference, and runPending runs it before the value is
        // returned.
        quib::QuibHostApp::Launched launched;
        main->post([&] { launched = app->launch(); });
        main->runPending();
        return launched;
    }

    // Pumps the main loop until `condition` holds, for at most 10 s.
    bool eventually(const std::function<bool()>& condition) {
        // Returns false if the condition never held within the 10 s, and the main loop is pumped
        // between checks.
        return testing::eventually(condition, 10s, [this] { main->runPending(); });
    }

    // A test may change this before make(). The default lies outside the install prefix, which
    // keeps the login item unwritten.
    fs::path executable = "/opt/quib/quib-host";

    ScratchFolder scratch{"quib-app"};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<LogSink> previousSink;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // The loop's timers follow the fake clock, so delayed work fires only when a test advances it
    // or pumps the loop.
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    // A test may replace this pointer before make(), and the config picks up whichever store is
    // current.
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<SimulatedDesktop> desktop = std::make_shared<SimulatedDesktop>();
    std::unique_ptr<quib::QuibHostApp> app;
};

// Only the installed host registers itself: an entry naming a build folder would outlive it.
TEST_F(QuibHostApp, EnableLoginItemWritesTheAutostartEntryOfTheInstalledHostOnly) {
    make({"quib-host", "--enable-login-item"});
    ASSERT_TRUE(launch().port);
    // The flag alone writes nothing here: the host runs from /opt/quib, and the log gives that as
    // the reason.
    EXPECT_FALSE(fs::exists(autostartEntry(scratch)));
    EXPECT_TRUE(log->contains("launched from /opt/quib/quib-host, autostart: notRegistered"));
    EXPECT_TRUE(log->contains("autostart not set up: this host runs from /opt/quib/quib-host"));
}

TEST_F(QuibHostApp, EnableLoginItemWritesTheAutostartEntryAndLogsTheOutcome) {
    // Putting the executable under installPrefix()/bin is what lets the flag write the entry, in
    // contrast to the test above.
    executable = LoginItem::installPrefix() / "bin" / "quib-host";
    make({"quib-host", "--enable-login-item"});
    ASSERT_TRUE(launch().port);
    EXPECT_TRUE(fs::exists(autostartEntry(scratch)));
    EXPECT_TRUE(app->state().launchAtLogin().value());
    EXPECT_TRUE(log->contains("autostart after setting up: enabled error=none"));
}

// Given no router and no STUN, away access switched on asks nobody: the stand-ins answer at once
// that there is no gateway and no public address.
TEST_F(QuibHostApp, AwayAccessWithoutAGivenNetworkStaysInTheProcess) {
    // Setting the key before create() means start-up already finds away access on.
    ASSERT_TRUE(settings->setBool(RemoteReachService::enabledKey, true).ok());
    make({"quib-host"});
    ASSERT_TRUE(launch().port);
    auto& reach = *app->server().neighbours().reach;
    // The reach service reports its status asynchronously, hence the polling.
    EXPECT_TRUE(eventually([&] { return reach.status().value().kind == RemoteReachService::Status::Kind::blocked; }));
    EXPECT_EQ(reach.status().value().reason,
              "Your router would not open a port, and nothing on the internet could say what this computer's public "
              "address is.");
    EXPECT_TRUE(log->contains("blocked(\"Your router would not open a port"));
}

TEST_F(QuibHostApp, OtherArgumentsLeaveTheLoginItemAlone) {
    // Near misses: a plural spelling and one without dashes. Neither counts as the flag.
    make({"quib-host", "--enable-login-items", "enable-login-item"});
    ASSERT_TRUE(launch().port);
    EXPECT_FALSE(fs::exists(autostartEntry(scratch)));
    EXPECT_FALSE(log->contains("autostart after setting up"));
}

TEST_F(QuibHostApp, LaunchesWithTheStoredCodeAndServesTheControlSocket) {
    (void)settings->setString("quib.pairingCode.v1", "KX7P2M");
    make({"quib-host"});
    const auto launched = launch();
    EXPECT_EQ(launched.pairingCode, "KX7P2M");
    EXPECT_EQ(launched.port, settings->integer("quib.port"));
    EXPECT_EQ(launched.name, "Test Host");
    // The pairing code must never appear in the log.
    EXPECT_FALSE(log->contains("KX7P2M"));

    // A request is one JSON object ended by a newline, and the whole answer is parsed as one JSON
    // object.
    const Json answer = Json::parse(ask(scratch.path / "host.sock",
                                        R"({"command":"code"})"
                                        "\n",
                                        *main));
    EXPECT_EQ(answer["pairingCode"], "KX7P2M");

    // Pausing from the control tool reaches the injector the server sends phones' input to.
    ask(scratch.path / "host.sock",
        R"({"command":"pause"})"
        "\n",
        *main);
    // The pause is checked at both ends: on the injector itself and in the status the server
    // reports.
    EXPECT_TRUE(app->server().neighbours().injector->isPaused());
    EXPECT_TRUE(app->server().status(std::nullopt).injectionPaused);
}

TEST_F(QuibHostApp, ShutDownReleasesHeldButtonsStopsTheServerAndClosesTheSocket) {
    make({"quib-host"});
    ASSERT_TRUE(launch().port);
    // Listening starts asynchronously after launch.
    EXPECT_TRUE(eventually([&] { return app->server().isListening().value(); }));
    // Holding the left button down gives shut-down something to release.
    app->server().neighbours().injector->click(MouseButton::left, ClickPhase::down, 1);
    ASSERT_EQ(desktop->pressedButtons(), std::set<std::int64_t>{EventButton::left});
    main->post([&] { app->terminate(); });
    main->runPending();
    EXPECT_TRUE(desktop->pressedButtons().empty());
    EXPECT_FALSE(app->server().isListening().value());
    EXPECT_FALSE(app->server().inspect().listenerPort);
    EXPECT_FALSE(fs::exists(scratch.path / "host.sock"));
}

// A settings file left empty that stop could not write back (another program held the settings
// folder's lock past even the last, longer wait) once had "devices saved" logged all the same, and
// the next start drew a new code. The log names at error what the file lacks instead.
TEST_F(QuibHostApp, ShutDownNamesTheValuesItCouldNotSaveAndNeverSaysDevicesWereSaved) {
    // A file-backed store replaces the in-memory one. setTiming moves its waits onto the fake
    // clock so retries cost no real time, and the port is set again because the new store starts
    // empty.
    settings = Settings::atPath(scratch.path / "config" / "defaults.json");
    settings->setTiming(clock, std::make_shared<FakeSleeper>(clock));
    (void)settings->setInteger("quib.port", freePort());
    make({"quib-host"});
    ASSERT_TRUE(launch().port);
    // Empties the file behind the store's back so that only a successful write on shut-down could
    // restore its contents.
    fs::resize_file(settings->path(), 0);
    // The descriptor stays open until the test ends, so the exclusive lock on the settings folder
    // outlasts terminate and every write-back wait.
    const FileDescriptor folder(::open(settings->path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);

    main->post([&] { app->terminate(); });
    main->runPending();
    // Still empty, so nothing was written under the lock.
    EXPECT_EQ(fs::file_size(settings->path()), 0u);
    EXPECT_FALSE(log->contains("shut-down: devices saved"));
    const auto records = log->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const LogRecord& record) {
        // The error record must name quib.port among the values and say they were not saved.
        return record.level == LogLevel::error && record.text.starts_with("Settings: the values of quib.port, ") &&
               record.text.find(" were not saved into ") != std::string::npos;
    })) << ::testing::PrintToString(log->lines());
}

// The app's menus are read from the desktop the host drives, its name from the installed entries.
TEST_F(QuibHostApp, ReadsMenusOfTheDesktopItDrives) {
    const fs::path applications = scratch.path / "share" / "applications";
    fs::create_directories(applications);
    // This entry supplies the name "Editor" used in the note. The environment set next makes the
    // scratch folder the only place searched.
    std::ofstream(applications / "org.example.Editor.desktop") << "[Desktop Entry]\nType=Application\nName=Editor\n";
    ::setenv("XDG_DATA_HOME", (scratch.path / "share").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (scratch.path / "none").c_str(), 1);
    using namespace quib::testing;
    desktop->setTrusted(true);
    desktop->start("org.example.Editor");
    // Three items with key equivalents give the "3 shortcuts" counted in the note.
    desktop->setMenuBar(desktop->app("org.example.Editor")->processID,
                        bar({holding("Edit", {keyed("Undo", "z"), keyed("Copy", "c"), keyed("Paste", "v")})}));
    make({"quib-host"});
    // Profiling runs on the server's menu queue, and onQueue waits there for the payload.
    const auto payload = onQueue(app->server().menuQueue(), [&] {
        return app->server().neighbours().menus->profile("org.example.Editor", false);
    });
    EXPECT_EQ(payload.outcome, MenuProfilePayload::Outcome::read);
    EXPECT_EQ(payload.note, "Read from Editor's own menu bar \u2014 3 shortcuts, 3 of them worth a button.");
}

TEST_F(QuibHostApp, FailsToLaunchWhenThePortIsTaken) {
    // Binding to port 0 takes a free port from the kernel. The acceptor holds it for the whole
    // test, so the host cannot bind it.
    asio::io_context io;
    asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    (void)settings->setInteger("quib.port", taken.local_endpoint().port());
    make({"quib-host"});
    // A launch that could not bind reports no port.
    EXPECT_FALSE(launch().port);
    // The bind error reaches lastError asynchronously.
    ASSERT_TRUE(eventually([&] { return app->server().lastError().value().has_value(); }));
    EXPECT_FALSE(app->server().isListening().value());
    EXPECT_FALSE(app->server().lastError().value()->empty());
}

}  // namespace
}  // namespace quib::apptests

namespace quib::apptests {
namespace {

// Remote reach that remembers what start-up asked of it.
class StartRecordingReach final : public RemoteReachService {
public:
    // Only the start-up calls below record anything; every other override is an inert answer.
    Published<std::vector<QuibCandidate>>& candidates() override { return candidates_; }
    Published<Status>& status() override { return status_; }
    Published<std::optional<std::string>>& detail() override { return detail_; }
    bool isEnabled() const override { return false; }
    void setEnabled(bool) override {}
    std::vector<QuibTransport::Key> listenerKeys() override { return {}; }
    bool isOnSameNetwork(const std::string&) override { return false; }
    RemoteAccessPayload payload(const std::optional<std::string>&, bool) override { return {}; }
    void forget(const std::string&) override {}
    void awayListenerFailed(std::uint16_t, std::string, std::function<void()>) override {}
    void awayListenerFine() override {}
    void deleteLeftMapping() override { calls.push_back("deleteLeftMapping"); }
    void deleteMappingAtExit(std::chrono::milliseconds) override { calls.push_back("deleteMappingAtExit"); }
    void refreshLocal() override { calls.push_back("refreshLocal"); }
    void refresh() override { calls.push_back("refresh"); }
    void watchPath() override { calls.push_back("watchPath"); }
    void start() override { calls.push_back("start"); }
    std::vector<std::string> calls;

private:
    // A private loop used only to back the Published values. It is separate from the fixture's
    // loop.
    std::shared_ptr<MainLoop> main_ = std::make_shared<MainLoop>();
    Published<std::vector<QuibCandidate>> candidates_{main_, {}};
    Published<Status> status_{main_, {}};
    Published<std::optional<std::string>> detail_{main_, std::nullopt};
};

class QuibHostAppRemoteReach : public QuibHostApp {
protected:
    // With nullopt the enabled key is left unset.
    std::vector<std::string> launchWithAway(std::optional<bool> away) {
        if (away) (void)settings->setBool(RemoteReachService::enabledKey, *away);
        auto reach = std::make_shared<StartRecordingReach>();
        auto made = config({"quib-host"});
        // The recording reach is put into the config before create(), so the app uses it from the
        // start.
        made.neighbours.reach = reach;
        app = quib::QuibHostApp::create(std::move(made));
        EXPECT_TRUE(launch().port);
        // The copy holds exactly the calls made during creation and launch.
        return reach->calls;
    }
};

TEST_F(QuibHostAppRemoteReach, StartUpAsksRemoteReachForAddressesAndPathAndMappingOnlyWhenAwayIsOn) {
    // The order matters: the leftover mapping is deleted before refreshing and watching, and start
    // comes last.
    EXPECT_EQ(launchWithAway(true),
              (std::vector<std::string>{"deleteLeftMapping", "refreshLocal", "watchPath", "start"}));
}

TEST_F(QuibHostAppRemoteReach, AwayOffOrUnsetStartsNoMapping) {
    // Without away access the same calls are made, but start is left out.
    EXPECT_EQ(launchWithAway(std::nullopt),
              (std::vector<std::string>{"deleteLeftMapping", "refreshLocal", "watchPath"}));
}

}  // namespace
}  // namespace quib::apptests
