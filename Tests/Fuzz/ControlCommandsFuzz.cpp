// Reads the input as one request on the control socket and carries it out on a host of its own
// (headless, no tmux, no phones, its files in a scratch folder); whatever the request says, the
// answer ends with "ok": true or an "error" sentence, and the host takes the next request.
#include <filesystem>

#include "FuzzSupport.hpp"
#include "Platform/Freedesktop/DesktopEntries.hpp"
#include "Platform/Headless/HeadlessWorkspace.hpp"
#include "QuibHost/App/ControlCommands.hpp"
#include "QuibHost/Reach/RemoteReach.hpp"
#include "QuibHost/Targets/TargetStore.hpp"
#include "Runtime/BoundedJson.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/MainLoop.hpp"
#include "Tests/Support/FakeDiscovery.hpp"
#include "Tests/Support/FakePortMapper.hpp"
#include "Tests/Support/RecordedReply.hpp"
#include "Tests/Support/SettablePermissions.hpp"
#include "Tests/Support/TestControlCommands.hpp"
#include "Tests/Support/TestHost.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

// Shows nothing, so that no file manager starts.
class SilentRevealer final : public FileRevealer {
public:
    // Reports success without doing anything.
    Result<void> reveal(const fs::path&) override { return {}; }
};

// Fields are set up in declaration order, so the folder, clock and main loop exist before the log,
// inbox, store, registry, reach and server that take them. The clock is fake and never advanced
// here, so no timed work fires.
struct Host {
    // scratchFolder keeps one folder per process, so every input shares the same files.
    fs::path folder = fuzz::scratchFolder("commands");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<FileRevealer> revealer = std::make_shared<SilentRevealer>();
    std::shared_ptr<DeliveryLog> log =
        std::make_shared<DeliveryLog>(DeliveryLog::Config{.dataHome = folder, .clock = clock, .revealer = revealer});
    std::shared_ptr<AttachmentInbox> inbox = std::make_shared<AttachmentInbox>(
        AttachmentInbox::Config{.dataHome = folder, .clock = clock, .revealer = revealer});
    // With no folders to read, no desktop entries are found.
    std::shared_ptr<DesktopEntries> apps = std::make_shared<DesktopEntries>(std::vector<fs::path>{});
    std::shared_ptr<Workspace> workspace = std::make_shared<HeadlessWorkspace>(apps);
    std::shared_ptr<TargetStore> store = TargetStore::create({.main = main,
                                                              .settings = settings,
                                                              .clock = clock,
                                                              .log = log,
                                                              .tmux = Tmux(std::vector<fs::path>{}),
                                                              .apps = apps,
                                                              .workspace = workspace});
    std::shared_ptr<PushSender> push = PushSender::create(
        {.settings = settings, .secrets = SecretStore(folder / "secrets"), .clock = clock, .main = main});
    std::shared_ptr<DeviceRegistry> registry = DeviceRegistry::create(main, settings, clock);
    // Reach gets fake port mapping and discovery, fixed local and away ports, and one private
    // address. It asks the registry for approved IDs each time it needs them.
    std::shared_ptr<RemoteReach> reach = std::make_shared<RemoteReach>(
        RemoteReach::Config{.main = main,
                            .settings = settings,
                            .secrets = SecretStore(folder / "secrets"),
                            .approvedIDs = [registry = registry] { return registry->approvedIDs(); },
                            .mapper = std::make_shared<testing::FakePortMapper>(),
                            .discovery = std::make_shared<testing::FakeDiscovery>(),
                            .localPort = [] { return std::uint16_t{61413}; },
                            .awayPort = [] { return std::uint16_t{61423}; },
                            .addresses =
                                [] {
                                    return PublicAddress::Addresses{{"192.168.1.20"}, {}};
                                }});
    std::shared_ptr<HostServer> server =
        HostServer::create(testing::TestHost{.main = main,
                                             .settings = settings,
                                             .clock = clock,
                                             .registry = registry,
                                             .permissions = std::make_shared<SettablePermissions>(),
                                             .dataHome = folder}
                               .serverConfig({.targets = store, .reach = reach}));
    std::shared_ptr<HostState> state;
    std::shared_ptr<ControlCommands> commands;

    Host() {
        // HostState is created inside a main-loop task. settle() runs that task so state exists
        // before the commands below are built with it.
        main->post([this] {
            state = HostState::create({.main = main,
                                       .clock = clock,
                                       .settings = settings,
                                       .permissions = std::make_shared<SettablePermissions>(),
                                       .loginItem = LoginItem(folder / "autostart" / "quib-host.desktop", "/bin/true"),
                                       .links = {}});
        });
        settle();
        const TargetEditorActions::Config editing{.main = main,
                                                  .store = store,
                                                  .workspace = workspace,
                                                  .apps = apps,
                                                  .tmux = Tmux(std::vector<fs::path>{}),
                                                  .tmuxQueue = std::shared_ptr<Executor>(store, &store->tmuxQueue())};
        auto actions = testing::testMenuActions(state, registry, server, store, log, inbox, push);
        commands = ControlCommands::create(
            {.main = main,
             .state = state,
             .registry = registry,
             .server = server,
             .store = store,
             .approvals = server->neighbours().approvals,
             .reach = reach,
             .actions = actions,
             .settings = std::make_shared<SettingsActions>(SettingsActions::Config{.store = store, .editing = editing}),
             .editor = std::make_shared<TargetEditorCommands>(TargetEditorCommands::Config{.editor = editing})});
    }

    // The empty sync returns once the tmux queue's earlier tasks have run, and then the main
    // loop's pending work runs.
    void settle() {
        (void)store->tmuxQueue().sync([] {});
        main->runPending();
    }
};

// Accepts an object whose "ok" is true, or whose "error" is a non-empty string. For example,
// {"ok":true} and {"error":"x"} pass, while {"ok":false} and {"error":""} fail.
bool endsAnswer(const Json& line) {
    if (!line.is_object()) return false;
    const auto ok = line.find("ok");
    if (ok != line.end() && *ok == true) return true;
    const auto error = line.find("error");
    return error != line.end() && error->is_string() && !error->get_ref<const std::string&>().empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::silenceLog();
    // Built on the first input and kept for all that follow, so every request must leave the host
    // able to take the next one.
    static Host host;
    auto request = BoundedJson::parse(fuzz::text(data, size));
    // Input that is not a JSON object, or that BoundedJson refuses, is dropped without running
    // anything.
    if (!request || !request->is_object()) return 0;
    // Ending the host would end the harness.
    if (const auto command = request->find("command"); command != request->end() && *command == "quit") return 0;
    // The client leaves once the request is carried out, which ends a watch.
    auto reply = std::make_shared<quib::testing::RecordedReply>();
    host.commands->handle(*request, reply);
    // A second pass runs work that the first pass's tasks may have posted to the other queue.
    host.settle();
    host.settle();
    // Only a finished reply is checked; one still open, such as a watch, has no final line yet.
    if (reply->finished) fuzz::require(!reply->lines.empty() && endsAnswer(reply->last()));
    // Hanging up, then settling, lets the handler react to the client leaving before the next
    // input arrives.
    reply->hangUp();
    host.settle();
    return 0;
}
