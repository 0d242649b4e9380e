/*
 * Builds a full panel test host in dependency order. The order runs: the recording revealer, log
 * and inbox in the scratch folder, the push sender and the device registry, the server from a
 * TestHost config with the fake store, approvals and reach, then its panel view, the host state,
 * the menu actions and the control commands. Fakes and host-state links append to the shared
 * `calls` list. `observed()` merges that list with what the approvals broker, store, registry,
 * server and host state publish. Helpers run every request as a main-loop task and drain what it
 * queues, so checks see settled state.
 */
#include "Tests/QuibHost/Panel/PanelHost.hpp"

#include <gtest/gtest.h>

#include "Tests/Support/RecordedReply.hpp"
#include "Tests/Support/SettablePermissions.hpp"
#include "Tests/Support/TestControlCommands.hpp"
#include "Tests/Support/TestHost.hpp"

namespace quib::testing {
namespace {

// Records "reveal " plus only the file's name and always reports success.
class RecordingRevealer final : public FileRevealer {
public:
    explicit RecordingRevealer(std::vector<std::string>& calls) : calls_(calls) {}
    Result<void> reveal(const std::filesystem::path& file) override {
        calls_.push_back("reveal " + file.filename().string());
        return {};
    }

private:
    std::vector<std::string>& calls_;
};

}  // namespace

PanelHost::PanelHost(const std::function<void(HostServer::Config&)>& serverChange,
                     const std::filesystem::path& executable) {
    (void)settings->setString("quib.pairingCode.v1", "KX7P2M");
    revealer = std::make_shared<RecordingRevealer>(calls);
    log = std::make_shared<DeliveryLog>(
        DeliveryLog::Config{.dataHome = scratch.path, .clock = clock, .revealer = revealer});
    inbox = std::make_shared<AttachmentInbox>(
        AttachmentInbox::Config{.dataHome = scratch.path, .clock = clock, .revealer = revealer});
    push = PushSender::create({.settings = settings,
                               .secrets = SecretStore(scratch.path / "secrets"),
                               .poster = nullptr,
                               .clock = clock,
                               .main = main});
    registry = DeviceRegistry::create(main, settings, clock);
    auto config = TestHost{.main = main,
                           .settings = settings,
                           .clock = clock,
                           .registry = registry,
                           .permissions = std::make_shared<SettablePermissions>(),
                           .dataHome = scratch.path}
                      .serverConfig({.targets = store, .approvals = approvals, .reach = reach});
    // Runs after TestHost has filled the config, so the test's changes override those values.
    if (serverChange) serverChange(config);
    server = HostServer::create(std::move(config));
    panelServer = std::make_shared<HostServerPanel>(server);
    HostState::Links links;
    // Each link writes a line to `calls` instead of acting.
    links.startServer = [this](const std::string&) { calls.push_back("start server"); };
    links.broadcastStatus = [this] { calls.push_back("broadcast status"); };
    links.setInjectorPaused = [this](bool paused) { calls.push_back(paused ? "injector paused" : "injector on"); };
    links.releaseAllButtons = [this] { calls.push_back("release buttons"); };
    // The host state is created as a main-loop task.
    onMain([&] {
        state = HostState::create({.main = main,
                                   .clock = clock,
                                   .settings = settings,
                                   .permissions = permissions,
                                   .loginItem = LoginItem(scratch.path / "autostart.desktop", executable),
                                   .links = links});
    });
    actions = std::make_shared<MenuActions>(MenuActions::Config{.state = state,
                                                                .registry = registry,
                                                                .server = panelServer,
                                                                .approvals = approvals,
                                                                .reach = reach,
                                                                .store = store,
                                                                .log = log,
                                                                .inbox = inbox,
                                                                .push = push,
                                                                .screenAccess = screenAccess,
                                                                .quit = [this] { ++quits; }});
    commands = testControlCommands(main, state, registry, server, store, actions);
    // Drains setup work queued by the objects above, so a test starts from settled state.
    main->runPending();
}

// The source and the commands go first and the loop is drained, so work they queue while being
// dropped runs before the remaining members are destroyed.
PanelHost::~PanelHost() {
    source_.reset();
    commands.reset();
    main->runPending();
}

// Posting and then draining runs `work` and anything it queues in turn.
void PanelHost::onMain(const std::function<void()>& work) {
    main->post(work);
    main->runPending();
}

Json PanelHost::command(const Json& request) {
    auto reply = std::make_shared<quib::testing::RecordedReply>();
    commands->handle(request, reply);
    main->runPending();
    // A null Json when the request wrote no answer line.
    return reply->lines.empty() ? Json() : reply->last();
}

void PanelHost::perform(const MenuAction& action) {
    onMain([&] { actions->perform(action); });
}

MenuViewModelSource& PanelHost::source() {
    // Made lazily, so tests that never ask for it build no source and nothing subscribes to the
    // host.
    if (!source_) {
        source_ = MenuViewModelSource::create({.main = main,
                                               .server = panelServer,
                                               .approvals = approvals,
                                               .reach = reach,
                                               .store = store,
                                               .state = state,
                                               .registry = registry,
                                               .actions = actions});
    }
    return *source_;
}

std::vector<std::string> PanelHost::observed() const {
    std::vector<std::string> seen = calls;
    // Order is fixed: recorded calls, then decisions, activations, approved and revoked devices,
    // last activity, and finally the pause state; a decision's reason or device is only flagged,
    // not spelled out.
    for (const auto& decision : approvals->decided()) {
        seen.push_back("decide " + decision.id + " " + std::string(enumName(decision.decision)) +
                       (decision.reason || decision.by ? " with a reason or device" : ""));
    }
    for (const auto& id : store->activations()) seen.push_back("active " + id.value_or("none"));
    for (const auto& device : registry->approved().value()) seen.push_back("approved " + device.id + " " + device.name);
    for (const auto& device : registry->revoked().value()) seen.push_back("revoked " + device.id);
    if (auto activity = server->lastActivity().value()) seen.push_back("activity " + *activity);
    seen.push_back(std::string("paused ") + (state->injectionPaused().value() ? "yes" : "no"));
    return seen;
}

}  // namespace quib::testing
