/*
 * Drives the host's control commands, the JSON requests a command-line tool sends, against a real
 * device registry, remote reach, target store, host server and host state, with a fake clock and a
 * main loop that runs only when told to. The fixture builds them in dependency order: the registry
 * first, because reach asks it for approved IDs; then reach and the store, which the server takes;
 * then the host state on the main executor, and last the menu actions and commands on top. Every
 * request goes through `run`, which hands it to `handle` with a recorded reply and then drains the
 * loop, so anything answered from the main executor is already in the reply. Settings writes pass
 * through a hook that fails while `diskFull` is set, which lets tests see a save fail and a later
 * retry succeed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Headless/HeadlessWorkspace.hpp"
#include "QuibHost/App/ControlCommands.hpp"
#include "QuibHost/Reach/RemoteReach.hpp"
#include "QuibHost/Targets/TargetStore.hpp"
#include "Runtime/AtomicFile.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/MainLoop.hpp"
#include "Shared/ApprovalClock.hpp"
#include "Shared/PairingCode.hpp"
#include "Tests/Support/FakeDiscovery.hpp"
#include "Tests/Support/FakePortMapper.hpp"
#include "Tests/Support/RecordedReply.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/SettablePermissions.hpp"
#include "Tests/Support/TestControlCommands.hpp"
#include "Tests/Support/TestHost.hpp"

namespace quib::apptests {
namespace {

using Device = HostServer::ConnectedDevice;

using testing::RecordedReply;

// Stands in for the desktop's file opener: it keeps every path it is asked to show and, while
// `failure` holds a text, fails with that text.
class RecordingRevealer final : public FileRevealer {
public:
    Result<void> reveal(const std::filesystem::path& file) override {
        // The path is recorded before the failure check, so a test can see that an attempt was
        // made even when showing fails.
        shown.push_back(file);
        if (failure) return fail(*failure);
        return {};
    }
    std::vector<std::filesystem::path> shown;
    std::optional<std::string> failure;
};

// Each test gets a fresh host. The scratch folder holds the settings file, the secrets, the data
// home and, for an installed host, the autostart entry.
class ControlCommands : public ::testing::Test {
protected:
    // `installed`: the host runs from the install prefix, so it offers to start at login.
    explicit ControlCommands(bool installed = false) {
        (void)settings->setString("quib.pairingCode.v1", "KX7P2M");
        (void)settings->setString("quib.serviceName", "Test Host");
        // Created first because the reach config below captures it.
        registry = DeviceRegistry::create(main, settings, clock);
        // `approvedIDs` copies the registry pointer into the lambda rather than capturing `this`.
        // The local port 61413 and the two local addresses come back in the away test as the "this
        // network" and "VPN" candidates; the away port is what gets mapped.
        reach = std::make_shared<RemoteReach>(
            RemoteReach::Config{.main = main,
                                .settings = settings,
                                .secrets = SecretStore(scratch.path / "secrets"),
                                .approvedIDs = [registry = registry] { return registry->approvedIDs(); },
                                .mapper = mapper,
                                .discovery = std::make_shared<testing::FakeDiscovery>(),
                                .localPort = [] { return std::uint16_t{61413}; },
                                .awayPort = [] { return std::uint16_t{61423}; },
                                .addresses =
                                    [] {
                                        return PublicAddress::Addresses{{"192.168.1.20", "100.101.102.103"}, {}};
                                    }});
        // The server gets the same settings, clock and registry as the state, so a change made
        // through either of them shows in the other's answers.
        server = HostServer::create(testing::TestHost{.main = main,
                                                      .settings = settings,
                                                      .clock = clock,
                                                      .registry = registry,
                                                      .permissions = std::make_shared<SettablePermissions>(),
                                                      .dataHome = scratch.path}
                                        .serverConfig({.targets = store, .reach = reach}));
        // These links stand in for the app's own reactions and only record that they were called:
        // rotated codes land in `started`, status broadcasts are counted, and listening switches
        // are kept in order.
        HostState::Links links;
        links.startServer = [this](const std::string& code) { started.push_back(code); };
        links.broadcastStatus = [this] { ++broadcasts; };
        links.setAudioAllowed = [this](bool allowed) { streamerAllowance.push_back(allowed); };
        // The state is created on the main executor and is only touched from there. A host that is
        // not installed gets an entry path that cannot exist and `/bin/true` as its program.
        onMain([&] {
            state = HostState::create(
                {.main = main,
                 .clock = clock,
                 .settings = settings,
                 .permissions = std::make_shared<SettablePermissions>(),
                 .loginItem = installed
                                  ? LoginItem(scratch.path / "autostart" / "quib-host.desktop",
                                              LoginItem::installPrefix() / "bin" / "quib-host")
                                  : LoginItem(std::filesystem::path("/nonexistent/quib-host.desktop"), "/bin/true"),
                 .links = links});
        });
        // Menu actions come before commands because the commands take them. Both reach the same
        // state, registry, server and store as the tests do.
        auto actions = testing::testMenuActions(state, registry, server, store, log, inbox, push);
        commands = testing::testControlCommands(main, state, registry, server, store, actions);
        // The store's first-run seeding, done before any test begins.
        EXPECT_TRUE(store->tmuxQueue().sync([] {}));
        // The sync waits for the store's own queue; draining the main loop afterwards delivers
        // whatever that queue posted back.
        main->runPending();
    }
    // Dropping the commands first and then draining lets any work they leave queued run while the
    // rest of the fixture still exists. The members are destroyed only after this body returns.
    ~ControlCommands() override {
        commands.reset();
        main->runPending();
    }

    // Posting the work and then running the loop at once keeps each step on the main executor
    // while still ending synchronously.
    void onMain(const std::function<void()>& work) {
        main->post(work);
        main->runPending();
    }

    // The reply is shared so that a command which keeps it, as `watch` does, can go on writing
    // lines into it after this returns.
    std::shared_ptr<RecordedReply> run(const Json& request) {
        auto reply = std::make_shared<RecordedReply>();
        commands->handle(request, reply);
        main->runPending();
        return reply;
    }

    // The server republishes its own list after a change of the approved devices; that lands
    // first, so the list set here is the one that stays.
    void connect(std::vector<Device> devices) {
        (void)server->inspect();
        // Drains the republish that `inspect` brought about, so that `set` below is the last list
        // written.
        main->runPending();
        server->connectedDevices().set(std::move(devices));
        main->runPending();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    testing::ScratchFolder scratch{"commands"};
    bool diskFull = false;  // every write of the settings fails
    // Reading goes straight to `defaults.json`; only writing goes through the hook, which fails
    // every time while `diskFull` is set.
    std::shared_ptr<Settings> settings = Settings::atPath(
        scratch.path / "defaults.json", [this](const std::filesystem::path& at, std::string_view text) {
            return diskFull ? Result<void>(fail("No space left on device")) : writeFileAtomically(at, text);
        });
    // The log and the inbox share this one revealer, so `shown` collects what both of them asked
    // to show.
    std::shared_ptr<RecordingRevealer> revealer = std::make_shared<RecordingRevealer>();
    std::shared_ptr<DeliveryLog> log = std::make_shared<DeliveryLog>(
        DeliveryLog::Config{.dataHome = scratch.path, .clock = clock, .revealer = revealer});
    std::shared_ptr<AttachmentInbox> inbox = std::make_shared<AttachmentInbox>(
        AttachmentInbox::Config{.dataHome = scratch.path, .clock = clock, .revealer = revealer});
    // Without tmux, so that no pane of the user's own is seeded.
    std::shared_ptr<TargetStore> store = TargetStore::create({.main = main,
                                                              .settings = settings,
                                                              .clock = clock,
                                                              .log = log,
                                                              .tmux = Tmux(std::vector<std::filesystem::path>{}),
                                                              .apps = std::make_shared<DesktopEntries>(),
                                                              .workspace = std::make_shared<HeadlessWorkspace>()});
    // A null poster means no push is ever sent; the push command can only report on how things are
    // set up.
    std::shared_ptr<PushSender> push = PushSender::create({.settings = settings,
                                                           .secrets = SecretStore(scratch.path / "secrets"),
                                                           .poster = nullptr,
                                                           .clock = clock,
                                                           .main = main});
    std::shared_ptr<DeviceRegistry> registry;
    // Holds mapping requests until a test answers them, and counts every map and unmap it is asked
    // for.
    std::shared_ptr<testing::FakePortMapper> mapper = std::make_shared<testing::FakePortMapper>();
    std::shared_ptr<RemoteReach> reach;
    std::shared_ptr<HostServer> server;
    std::shared_ptr<HostState> state;
    std::shared_ptr<quib::ControlCommands> commands;
    // Only codes from a rotation are pushed here; the fixture's own starting code never appears in
    // it.
    std::vector<std::string> started;
    int broadcasts = 0;
    std::vector<bool> streamerAllowance;
};

// Same host, but with a login item whose entry path the test is able to create and remove.
class InstalledHostCommands : public ControlCommands {
protected:
    InstalledHostCommands() : ControlCommands(true) {}
};

// The status is the entry's own, even before the permission timer has seen it go.
TEST_F(InstalledHostCommands, TheLoginItemStatusReadsTheEntryItself) {
    // Switching the item on writes the entry file under the scratch autostart folder.
    EXPECT_EQ(run({{"command", "login-item"}, {"change", "on"}})->last().value("message", ""), "Launch at login: on");
    // Removing the file behind the state's back is the case the status has to catch.
    std::filesystem::remove(state->loginItem().entryPath());
    const auto status = run({{"command", "login-item"}, {"change", "status"}});
    EXPECT_EQ(status->last().value("message", ""), "Launch at login: off");
    // Asking for the status also updates the state's own flag, not just the message.
    EXPECT_FALSE(state->launchAtLogin().value());
}

// The expected order: connected phones in the order they connected, then approved phones that are
// offline, then revoked ones. R-1 was revoked without ever being approved or connected, and shows
// under the name "iPhone".
TEST_F(ControlCommands, ListsDevicesAsThePanelDoes) {
    onMain([&] {
        (void)registry->approve("A-OFF", "Offline Phone");
        (void)registry->approve("A-ON", "Approved Phone");
        (void)registry->revoke("R-1");
    });
    // W-1 is connected but not approved, so it is listed as waiting.
    connect({{"A-ON", "Approved Phone", true, true}, {"W-1", "Waiting Phone", false, false}});
    const auto reply = run({{"command", "devices"}});
    ASSERT_TRUE(reply->finished);
    EXPECT_EQ(reply->last()["ok"], true);
    EXPECT_EQ(reply->last()["devices"], Json::parse(R"([
        {"id":"A-ON","name":"Approved Phone","state":"approved","connected":true,"hearing":true},
        {"id":"W-1","name":"Waiting Phone","state":"waiting","connected":true,"hearing":false},
        {"id":"A-OFF","name":"Offline Phone","state":"approved","connected":false,"hearing":false},
        {"id":"R-1","name":"iPhone","state":"revoked","connected":false,"hearing":false}])"));
}

// The first approval takes the name the connected phone shows. After a revoke and with nothing
// connected, a second approval still knows the name from the registry. A third attempt is answered
// as a message, not as an error.
TEST_F(ControlCommands, ApprovesAWaitingOrRevokedPhoneUnderItsShownName) {
    connect({{"W-1", "Ada's phone", false, false}});
    auto reply = run({{"command", "approve"}, {"device", "W-1"}});
    EXPECT_EQ(reply->last(), (Json{{"message", "Approved Ada's phone"}, {"ok", true}}));
    EXPECT_TRUE(registry->isApproved("W-1"));
    ASSERT_EQ(registry->approved().value().size(), 1u);
    EXPECT_EQ(registry->approved().value()[0].name, "Ada's phone");
    // The activity note is posted on the main executor, so it is there only after one more drain.
    main->runPending();
    EXPECT_EQ(server->lastActivity().value(), "Approved Ada's phone");

    onMain([&] { (void)registry->revoke("W-1"); });
    connect({});
    reply = run({{"command", "approve"}, {"device", "W-1"}});
    EXPECT_EQ(reply->last()["message"], "Approved Ada's phone");
    EXPECT_TRUE(registry->isApproved("W-1"));

    reply = run({{"command", "approve"}, {"device", "W-1"}});
    EXPECT_EQ(reply->last()["message"], "Ada's phone is already approved");
}

// Each of these is refused with an error line and still finishes the reply; none of them changes
// the registry. A command that is not a string, here 7, is refused as well.
TEST_F(ControlCommands, RefusesUnknownDevicesMissingIdentifiersAndUnknownCommands) {
    auto reply = run({{"command", "approve"}, {"device", "NOPE"}});
    EXPECT_EQ(reply->last(), (Json{{"error", "No phone with the identifier NOPE is connected, approved or revoked."}}));
    EXPECT_TRUE(reply->finished);
    EXPECT_TRUE(registry->approved().value().empty());

    reply = run({{"command", "revoke"}, {"device", "NOPE"}});
    EXPECT_TRUE(reply->last().contains("error"));
    reply = run({{"command", "approve"}});
    EXPECT_EQ(reply->last()["error"], "Say which phone: approve DEVICE-ID (quibctl devices lists them).");
    reply = run({{"command", "reboot"}});
    EXPECT_EQ(reply->last()["error"],
              "Unknown command \"reboot\"; the host knows status, devices, approve, revoke, code, pause, resume, "
              "watch, targets, target, refresh, use, reveal, away, listen, login-item, requests, answer, push, panel, "
              "settings, show, open and quit.");
    // A numeric command value must be rejected and must not be taken as an unknown name.
    reply = run({{"command", 7}});
    EXPECT_TRUE(reply->last().contains("error"));
    EXPECT_TRUE(registry->revoked().value().empty());
}

// A phone that is only waiting cannot be revoked. Revoking an approved one moves it from approved
// to revoked, and doing it again is an error.
TEST_F(ControlCommands, RevokesOnlyAnApprovedPhone) {
    onMain([&] { (void)registry->approve("A-1", "Grace's phone"); });
    connect({{"W-1", "Waiting Phone", false, false}});
    auto reply = run({{"command", "revoke"}, {"device", "W-1"}});
    EXPECT_TRUE(reply->last().contains("error"));
    reply = run({{"command", "revoke"}, {"device", "A-1"}});
    EXPECT_EQ(reply->last()["message"], "Revoked Grace's phone");
    EXPECT_TRUE(registry->isRevoked("A-1"));
    EXPECT_FALSE(registry->isApproved("A-1"));
    reply = run({{"command", "revoke"}, {"device", "A-1"}});
    EXPECT_EQ(reply->last()["error"], "Grace's phone is already revoked.");
}

// The line is worked out on the push queue and answered from the main executor, so it is there
// once both have run (the main executor's first run may or may not have met it already).
TEST_F(ControlCommands, AnswersWithThePushSummary) {
    // The reply may still be empty at this point; the push queue has to run and post back before
    // it is answered.
    const auto reply = run({{"command", "push"}});
    (void)push->inspect();
    main->runPending();
    EXPECT_EQ(reply->last(), (Json{{"summary", "Not set up"}, {"ok", true}}));
    EXPECT_TRUE(reply->finished);
}

// A rotation starts the server once with the new code and saves it. Pause and resume each
// broadcast the status, and the count of two over rotation, pause and resume shows that the
// rotation did not broadcast.
TEST_F(ControlCommands, ShowsAndRotatesTheCodeAndPausesInput) {
    EXPECT_EQ(run({{"command", "code"}})->last(), (Json{{"pairingCode", "KX7P2M"}, {"ok", true}}));
    const auto rotated = run({{"command", "code"}, {"rotate", true}})->last();
    const std::string code = rotated["pairingCode"];
    EXPECT_NE(code, "KX7P2M");
    EXPECT_TRUE(PairingCode::isValid(code));
    EXPECT_EQ(started, std::vector<std::string>{code});
    EXPECT_EQ(settings->string("quib.pairingCode.v1"), code);

    EXPECT_EQ(run({{"command", "pause"}})->last()["injectionPaused"], true);
    EXPECT_TRUE(state->injectionPaused().value());
    EXPECT_EQ(run({{"command", "resume"}})->last()["injectionPaused"], false);
    EXPECT_FALSE(state->injectionPaused().value());
    EXPECT_EQ(broadcasts, 2);

    // The status reads the same state the earlier commands changed: the rotated code, input no
    // longer paused, and nothing connected.
    const Json status = run({{"command", "status"}})->last()["status"];
    EXPECT_EQ(status["hostName"], "Test Host");
    EXPECT_EQ(status["pairingCode"], code);
    EXPECT_EQ(status["listening"], false);
    EXPECT_EQ(status["injectionPaused"], false);
    EXPECT_EQ(status["connectedDevices"], 0);
    EXPECT_FALSE(status.contains("session"));  // said only of a Wayland session
}

// Switching away access on saves the setting and enables reach. Until the mapper answers, the
// status is "working".
TEST_F(ControlCommands, SwitchesAwayAccessThroughRemoteReach) {
    auto reply = run({{"command", "away"}, {"enabled", true}});
    EXPECT_EQ(reply->last(), (Json{{"awayEnabled", true}, {"message", "Away access is on"}, {"ok", true}}));
    EXPECT_EQ(settings->boolean("quib.away.enabled"), true);
    EXPECT_TRUE(server->neighbours().reach->isEnabled());
    EXPECT_EQ(run({{"command", "away"}})->last()["away"]["status"], "working");
    mapper->answer(PortMapperService::Mapping{"203.0.113.7", 40001, 7200, "PCP"});
    main->runPending();
    // Mapped, but no phone has its key yet: the status says so, the panel's texts stay as they are.
    const std::string noKey =
        "No approved phone holds an away key yet, so nothing answers on the away port until a phone on this "
        "network asks for away access.";
    EXPECT_EQ(run({{"command", "status"}})->last()["status"]["awayNote"], noKey);
    EXPECT_EQ(run({{"command", "away"}})->last(),
              (Json{{"away",
                     {{"status", "reachable"},
                      {"note", noKey},
                      {"detail", "PCP \u00B7 203.0.113.7:40001"},
                      {"candidates",
                       {{{"display", "192.168.1.20:61413"}, {"reach", "local"}, {"via", "this network"}},
                        {{"display", "100.101.102.103:61413"}, {"reach", "local"}, {"via", "VPN"}},
                        {{"display", "203.0.113.7:40001"}, {"reach", "forwarded4"}, {"via", "PCP"}}}}}},
                    {"ok", true}}));
    onMain([&] { (void)registry->approve("D-A", "Ada's phone"); });
    // Asking for the away payload on this network gives the phone its key, and that removes the
    // no-key note from both answers.
    ASSERT_TRUE(reach->payload("D-A", true).keyMaterial);  // the phone asks on this network
    EXPECT_FALSE(run({{"command", "away"}})->last()["away"].contains("note"));
    EXPECT_FALSE(run({{"command", "status"}})->last()["status"].contains("awayNote"));

    // A retry asks the mapper again, so there are now two map requests.
    EXPECT_EQ(run({{"command", "away"}, {"retry", true}})->last()["message"], "Trying again");
    EXPECT_EQ(mapper->maps.size(), 2u);
    // A refusal from the router comes back as the away reason, joined to the router's own text.
    mapper->answer(PortMapperService::Failure::refused("the router is set to refuse port forwarding"));
    main->runPending();
    EXPECT_EQ(run({{"command", "away"}})->last()["away"]["reason"],
              "Your router refused to forward a port — the router is set to refuse port forwarding");

    // Switching off saves false and releases the one mapping, and the off answer then carries no
    // detail.
    reply = run({{"command", "away"}, {"enabled", false}});
    EXPECT_EQ(reply->last()["awayEnabled"], false);
    EXPECT_EQ(settings->boolean("quib.away.enabled"), false);
    EXPECT_EQ(mapper->unmaps.size(), 1u);
    const Json off = run({{"command", "away"}})->last()["away"];
    EXPECT_EQ(off["status"], "off");
    EXPECT_FALSE(off.contains("detail"));
    EXPECT_TRUE(off["unavailable"].get<std::string>().starts_with("Direct internet access is off. For another Wi-Fi"));
    // Only a JSON boolean switches it; the string "on" is refused and leaves the setting as it
    // was.
    EXPECT_EQ(run({{"command", "away"}, {"enabled", "on"}})->last()["error"],
              "Say whether to switch it on or off: away on|off.");
    EXPECT_EQ(settings->boolean("quib.away.enabled"), false);
}

// Each switch saves the setting, changes what the status reports and tells the streamer link, in
// that order of calls.
TEST_F(ControlCommands, SwitchesListeningAsThePanelsSwitchDoesAndTheStatusShowsIt) {
    EXPECT_EQ(run({{"command", "status"}})->last()["status"]["audioAllowed"], true);
    auto reply = run({{"command", "listen"}, {"enabled", false}});
    EXPECT_EQ(reply->last(), (Json{{"audioAllowed", false}, {"message", "Phones may not listen"}, {"ok", true}}));
    EXPECT_EQ(settings->boolean("quib.listen.allowed"), false);
    EXPECT_EQ(run({{"command", "status"}})->last()["status"]["audioAllowed"], false);
    reply = run({{"command", "listen"}, {"enabled", true}});
    EXPECT_EQ(reply->last()["message"], "Phones may listen");
    EXPECT_EQ(run({{"command", "status"}})->last()["status"]["audioAllowed"], true);
    EXPECT_EQ(streamerAllowance, (std::vector<bool>{false, true}));
    // A missing value and a number are both refused without calling the streamer link, so it still
    // holds just the two calls made above.
    for (const Json& request : {Json{{"command", "listen"}}, Json{{"command", "listen"}, {"enabled", 1}}}) {
        EXPECT_EQ(run(request)->last()["error"], "Say whether phones may listen: listen on|off.");
    }
    EXPECT_EQ(streamerAllowance.size(), 2u);
}

TEST_F(ControlCommands, WatchersReceiveEveryActivityUntilTheyLeave) {
    // Noted before anyone watches, so this one must not reach the watcher.
    server->note("before watching");
    main->runPending();
    // The watch reply stays open: it starts with one acknowledgement line and grows from there.
    auto watcher = run({{"command", "watch"}});
    EXPECT_FALSE(watcher->finished);
    EXPECT_EQ(watcher->lines, std::vector<Json>{(Json{{"ok", true}, {"watching", true}})});
    EXPECT_EQ(commands->watcherCount(), 1u);

    // The same activity twice is delivered twice; nothing here drops repeats.
    server->note("Approved Ada's phone");
    server->note("Approved Ada's phone");
    main->runPending();
    ASSERT_EQ(watcher->lines.size(), 3u);
    EXPECT_EQ(watcher->lines[1], (Json{{"activity", "Approved Ada's phone"}}));
    EXPECT_EQ(watcher->lines[2], watcher->lines[1]);

    // The pause, its end and a new code show too.
    run({{"command", "pause"}});
    // Each of these commands drains the loop itself, so its activity line is already in the
    // watcher when the next one runs.
    run({{"command", "resume"}});
    run({{"command", "code"}, {"rotate", true}});
    std::vector<std::string> said;
    for (std::size_t i = 3; i < watcher->lines.size(); ++i) said.push_back(watcher->lines[i].value("activity", ""));
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "Input from phones is paused");
    EXPECT_EQ(said[1], "Input from phones is on again");
    EXPECT_EQ(said[2], "New pairing code: " + state->pairingCode().value() +
                           " (every phone was disconnected and must use it; approvals stay)");

    // Hanging up takes the watcher out of the count once the loop has run.
    watcher->hangUp();
    main->runPending();
    EXPECT_EQ(commands->watcherCount(), 0u);
}

// Fills only id, kind and name; every other field of the target keeps its default.
QuibTarget savedTarget(const std::string& id, QuibTarget::Kind kind, const std::string& name) {
    QuibTarget target;
    target.id = id;
    target.kind = kind;
    target.name = name;
    return target;
}

// The expected list has the focused entry from the first run first, then saved targets in the
// order they were added, then provisional ones. Profiles follow kind: tmux gives shell, an app
// whose bundle ID is "code" gives editor, and the focused entry gives app.
TEST_F(ControlCommands, ListsSavedThenProvisionalTargetsAndMakesOnlyASavedOneActive) {
    // The first-run entry's id is generated, so it is read here and put into the expected list
    // below.
    const std::string focused = store->targets().value().at(0).id;  // made on the first run
    onMain([&] {
        store->upsert(savedTarget("T-1", QuibTarget::Kind::tmux, "Agent (work)"));
        auto editor = savedTarget("T-2", QuibTarget::Kind::app, "Editor");
        editor.bundleID = "code";
        store->upsert(editor);
        store->publishProvisional({savedTarget("pane:%9", QuibTarget::Kind::tmux, "Offered")});
        store->setActive("T-2");
    });
    auto reply = run({{"command", "targets"}});
    Json expected = Json::parse(R"json([
        {"id":"","kind":"frontmost","name":"Focused","profile":"app","active":false,"unresolved":false,"provisional":false},
        {"id":"T-1","kind":"tmux","name":"Agent (work)","profile":"shell","active":false,"unresolved":false,"provisional":false},
        {"id":"T-2","kind":"app","name":"Editor","profile":"editor","active":true,"unresolved":false,"provisional":false},
        {"id":"pane:%9","kind":"tmux","name":"Offered","profile":"shell","active":false,"unresolved":false,"provisional":true}])json");
    expected[0]["id"] = focused;
    EXPECT_EQ(reply->last()["targets"], expected);

    // Using a target changes the store's active id and saves it under `TargetStore::activeKey`.
    reply = run({{"command", "use"}, {"target", "T-1"}});
    EXPECT_EQ(reply->last(), (Json{{"message", "Active target: Agent (work)"}, {"ok", true}}));
    EXPECT_EQ(store->activeTargetID().value(), "T-1");
    EXPECT_EQ(settings->string(TargetStore::activeKey), "T-1");

    // A provisional target shows in the list, but `use` refuses it as if it did not exist.
    for (const char* unknown : {"NOPE", "pane:%9"}) {
        reply = run({{"command", "use"}, {"target", unknown}});
        EXPECT_EQ(reply->last()["error"],
                  "No saved target has the identifier " + std::string(unknown) + " (quibctl targets lists them).");
    }
    // The earlier refusals and this one without a target all leave T-1 active.
    reply = run({{"command", "use"}});
    EXPECT_TRUE(reply->last().contains("error"));
    EXPECT_EQ(store->activeTargetID().value(), "T-1");
}

// The first reveal creates an empty log under Quib in the data home and shows that exact path.
TEST_F(ControlCommands, RevealingTheLogMakesItOnceShowsItAndAnswersItsPath) {
    const auto path = scratch.path / "Quib" / "deliveries.log";
    auto reply = run({{"command", "reveal"}, {"item", "log"}});
    EXPECT_EQ(reply->last(), (Json{{"path", path.string()}, {"ok", true}}));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(revealer->shown, std::vector<std::filesystem::path>{path});

    // Once something is recorded the log is not empty, so a second reveal that kept its size shows
    // it was not made again.
    log->record(DeliveryReceipt{true, "T-1", "Editor", 5, true, "Delivered"});
    reply = run({{"command", "reveal"}, {"item", "log"}});
    EXPECT_EQ(reply->last()["path"], path.string());
    EXPECT_GT(std::filesystem::file_size(path), 0u);  // an existing log is left as it is

    reply = run({{"command", "reveal"}, {"item", "everything"}});
    EXPECT_EQ(reply->last()["error"], "Say what to reveal: reveal log, or reveal inbox.");
}

// The inbox folder is created with owner-only permissions, and the revealer is given a path inside
// it, not the folder itself.
TEST_F(ControlCommands, RevealingTheInboxMakesTheOwnerOnlyFolderAndShowsIt) {
    const auto folder = scratch.path / "Quib" / "inbox";
    auto reply = run({{"command", "reveal"}, {"item", "inbox"}});
    EXPECT_EQ(reply->last(), (Json{{"path", folder.string()}, {"ok", true}}));
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
    ASSERT_EQ(revealer->shown.size(), 1u);
    EXPECT_EQ(revealer->shown[0].parent_path(), folder);  // the revealer opens the inbox itself

    // A desktop that showed nothing is a failure, with its reason; the folder stays.
    revealer->failure = "Could not show " + folder.string() + ": no program opens folders";
    reply = run({{"command", "reveal"}, {"item", "inbox"}});
    EXPECT_EQ(reply->last()["error"], *revealer->failure);
    // The log shares the revealer, so it fails with the same text, and the log file still exists.
    reply = run({{"command", "reveal"}, {"item", "log"}});
    EXPECT_EQ(reply->last()["error"], *revealer->failure);
    EXPECT_TRUE(std::filesystem::exists(scratch.path / "Quib" / "deliveries.log"));
}

// As the panel's list and its buttons: an answer from this computer carries no device and no
// reason, and an id that is not waiting is refused.
TEST_F(ControlCommands, ListsWaitingRequestsAndAnswersThemAsThisComputer) {
    // The approval clock is pointed at the fake clock so the seconds left are fixed; it is reset
    // at the end so later tests do not keep it.
    ApprovalClock::use(clock);
    auto& approvals = *server->neighbours().approvals;
    std::vector<ApprovalResolution> resolved;
    onMain([&] {
        approvals.setOnResolved([&](const ApprovalResolution& resolution) { resolved.push_back(resolution); });
        const auto now = ApprovalClock::now();
        // R1 is given 60.5 seconds and is expected to show 60. R2 is stamped 10,000 clock units
        // back with 20 seconds and is expected to show 10 left.
        approvals.submit(ApprovalRequest::make("R1", std::nullopt, "Work", "Run the tests", "",
                                               ApprovalRequest::Kind::command, now, 60.5, ApprovalDecision::approve));
        approvals.submit(ApprovalRequest::make("R2", std::nullopt, "Docs", "Edit README", "",
                                               ApprovalRequest::Kind::edit, now - 10'000, 20, ApprovalDecision::deny));
    });
    EXPECT_EQ(run({{"command", "requests"}})->last()["requests"], Json::parse(R"([
        {"id":"R1","targetName":"Work","title":"Run the tests","secondsLeft":60},
        {"id":"R2","targetName":"Docs","title":"Edit README","secondsLeft":10}])"));

    // An answer from this computer resolves the request once, with neither a device name nor a
    // note.
    EXPECT_EQ(run({{"command", "answer"}, {"request", "R1"}, {"decision", "deny"}})->last(),
              (Json{{"message", "Denied Work: Run the tests"}, {"ok", true}}));
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].decision, ApprovalDecision::deny);
    EXPECT_EQ(resolved[0].reason, ApprovalResolution::Reason::answered);
    EXPECT_FALSE(resolved[0].byDeviceName);
    EXPECT_FALSE(resolved[0].note);

    // R1 was already resolved, so it is no longer waiting and a second answer is refused.
    EXPECT_EQ(run({{"command", "answer"}, {"request", "R1"}, {"decision", "approve"}})->last()["error"],
              "No request with the identifier R1 is waiting (quibctl requests lists them).");
    // An unknown decision is refused and resolves nothing, so there is still one resolution.
    EXPECT_TRUE(run({{"command", "answer"}, {"request", "R2"}, {"decision", "maybe"}})->last().contains("error"));
    EXPECT_EQ(resolved.size(), 1u);
    ApprovalClock::use(nullptr);
}

}  // namespace
}  // namespace quib::apptests

namespace quib::apptests {
namespace {

// A list with any unknown id, or an empty list, removes nothing; the three targets include the
// first-run entry.
TEST_F(ControlCommands, RemovesSavedTargetsAllOrNone) {
    const std::string focused = store->targets().value().at(0).id;
    onMain([&] {
        (void)store->upsert(savedTarget("T-1", QuibTarget::Kind::tmux, "Agent"));
        (void)store->upsert(savedTarget("T-2", QuibTarget::Kind::frontmost, "Desk"));
    });
    auto reply = run({{"command", "targets"}, {"remove", {"T-1", "NOPE"}}});
    EXPECT_EQ(reply->last()["error"], "No saved target has the identifier NOPE (quibctl targets lists them).");
    reply = run({{"command", "targets"}, {"remove", Json::array()}});
    EXPECT_TRUE(reply->last().contains("error"));
    EXPECT_EQ(store->targets().value().size(), 3u);

    // A repeated id is removed once, and the message names the targets in the order they were
    // first given; the first-run entry stays.
    reply = run({{"command", "targets"}, {"remove", {"T-2", "T-1", "T-2"}}});
    EXPECT_EQ(reply->last(), (Json{{"message", "Removed Desk, Agent"}, {"ok", true}}));
    ASSERT_EQ(store->targets().value().size(), 1u);
    EXPECT_EQ(store->targets().value()[0].id, focused);
}

// With the disk full, a change holds until the host restarts, and the tool says so instead of
// reporting success; a revoked phone's connections are cut all the same.
TEST_F(ControlCommands, ChangesThatCannotBeSavedAreReportedAsFailures) {
    // Set up before the disk fills, so these saves go through.
    onMain([&] {
        (void)registry->approve("A-1", "Grace's phone");
        (void)store->upsert(savedTarget("T-1", QuibTarget::Kind::tmux, "Agent"));
    });
    connect({{"W-1", "Ada's phone", false, false}});
    // From here on every settings write fails. The changes still take effect in memory, and each
    // answer is an error that says so.
    diskFull = true;
    const std::string later =
        "(No space left on device); the host keeps trying, and a restart before it succeeds undoes it.";
    auto reply = run({{"command", "approve"}, {"device", "W-1"}});
    EXPECT_EQ(reply->last()["error"], "Approved Ada's phone, but it could not be saved " + later);
    EXPECT_TRUE(registry->isApproved("W-1"));
    reply = run({{"command", "revoke"}, {"device", "A-1"}});
    EXPECT_EQ(reply->last()["error"], "Revoked Grace's phone, but it could not be saved " + later);
    EXPECT_TRUE(registry->isRevoked("A-1"));
    reply = run({{"command", "targets"}, {"remove", {"T-1"}}});
    EXPECT_EQ(reply->last()["error"], "Removed Agent, but it could not be saved " + later);

    diskFull = false;
    // Moving the fake clock on by the registry's retry interval, with the disk writable again,
    // lets the pending saves run when the loop drains.
    clock->advance(DeviceRegistry::retryInterval);
    main->runPending();
    EXPECT_FALSE(registry->hasUnsavedChanges());
    EXPECT_EQ(store->saveFailure(), std::nullopt);
    // A fresh registry over the same file, with no failing hook, shows that the approval and the
    // revoke reached the disk.
    auto reread = DeviceRegistry::create(main, Settings::atPath(scratch.path / "defaults.json"), clock);
    EXPECT_TRUE(reread->isRevoked("A-1"));
    EXPECT_TRUE(reread->isApproved("W-1"));
}

}  // namespace
}  // namespace quib::apptests
