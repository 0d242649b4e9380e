/*
 * Turns menu commands into calls on the host's parts held in config_: the host state, the device
 * registry, the server, reach, the target store, approvals, the delivery log, the image inbox,
 * screen access, push, and plain callbacks. perform picks a branch from the type of the MenuAction
 * variant's alternative at compile time. It discards results that a menu item cannot show and logs
 * reveal failures instead. The named methods can also be called directly, and those that return a
 * Result report failures to such callers. Optional parts are checked before use: a missing log or
 * inbox gives a failure, and a missing callback does nothing.
 */
#include "QuibHost/Panel/MenuActions.hpp"

#include <type_traits>

#include "QuibHost/Panel/MenuControls.hpp"
#include "Runtime/Logger.hpp"

namespace quib {

namespace {

// A button has no answer to show: what the desktop could not do goes to the log.
void logFailure(const Result<std::filesystem::path>& revealed) {
    // Only failures matter here; the revealed path from a success is dropped.
    if (!revealed) quibLog().error("reveal: ", pub(revealed.error().message));
}

}  // namespace

MenuActions::MenuActions(Config config) : config_(std::move(config)) {}

void MenuActions::perform(const MenuAction& action) {
    // The if constexpr chain has no final else, so an alternative without a branch compiles to
    // nothing and the command is ignored.
    std::visit(
        [this](const auto& command) {
            using Command = std::decay_t<decltype(command)>;
            if constexpr (std::is_same_v<Command, MenuControl::RotatePairingCode>) (void)rotatePairingCode();
            else if constexpr (std::is_same_v<Command, MenuControl::ApproveDevice>)
                (void)approveDevice(command.deviceID, command.name);
            else if constexpr (std::is_same_v<Command, MenuControl::RevokeDevice>) (void)revokeDevice(command.deviceID);
            else if constexpr (std::is_same_v<Command, MenuControl::SetInjectionPaused>)
                setInjectionPaused(command.paused);
            else if constexpr (std::is_same_v<Command, MenuControl::SetAwayEnabled>) setAwayEnabled(command.enabled);
            else if constexpr (std::is_same_v<Command, MenuControl::RetryAway>) retryAway();
            else if constexpr (std::is_same_v<Command, MenuControl::UseTarget>) useTarget(command.targetID);
            else if constexpr (std::is_same_v<Command, MenuControl::RevealDeliveryLog>) logFailure(revealDeliveryLog());
            else if constexpr (std::is_same_v<Command, MenuControl::RevealImageInbox>) logFailure(revealImageInbox());
            else if constexpr (std::is_same_v<Command, MenuControl::AnswerRequest>)
                answerRequest(command.requestID, command.decision);
            else if constexpr (std::is_same_v<Command, MenuControl::OpenAccessibilitySettings>)
                openAccessibilitySettings();
            else if constexpr (std::is_same_v<Command, MenuControl::OpenScreenRecordingSettings>)
                openScreenRecordingSettings();
            else if constexpr (std::is_same_v<Command, MenuControl::SetAudioAllowed>) setAudioAllowed(command.allowed);
            else if constexpr (std::is_same_v<Command, MenuControl::SetLaunchAtLogin>)
                (void)setLaunchAtLogin(command.on);
            else if constexpr (std::is_same_v<Command, MenuControl::OpenSettings>) openSettings();
            else if constexpr (std::is_same_v<Command, MenuControl::Quit>) quit();
        },
        action);
}

Result<void> MenuActions::rotatePairingCode() { return config_.state->rotatePairingCode(); }

Result<void> MenuActions::approveDevice(const std::string& deviceID, const std::string& name) {
    // The server note goes out whether or not the approval was saved; the save result goes only to
    // the caller.
    auto saved = config_.registry->approve(deviceID, name);
    config_.server->note("Approved " + name);
    return saved;
}

Result<void> MenuActions::revokeDevice(const std::string& deviceID) { return config_.server->revoke(deviceID); }

void MenuActions::setInjectionPaused(bool paused) { config_.state->setInjectionPaused(paused); }

void MenuActions::setAudioAllowed(bool allowed) { config_.state->setAudioAllowed(allowed); }

bool MenuActions::loginItemOffered() const { return config_.state->loginItem().isOffered(); }

Result<void> MenuActions::setLaunchAtLogin(bool on) {
    // When the executable is not in the install prefix's bin folder, the login item is left
    // untouched and the install hint becomes the failure.
    if (!loginItemOffered()) return fail(MenuControls::installHint());
    // This returns success even when writing the entry fails; that failure shows in the state's
    // loginItemError instead.
    config_.state->setLaunchAtLogin(on);
    return {};
}

void MenuActions::setAwayEnabled(bool enabled) {
    config_.reach->setEnabled(enabled);
    config_.server->switchAway(enabled);
}

void MenuActions::retryAway() { config_.reach->refresh(); }

void MenuActions::useTarget(const std::optional<std::string>& targetID) { config_.store->setActive(targetID); }

Result<std::filesystem::path> MenuActions::revealDeliveryLog() {
    if (!config_.log) return fail("The delivery log has no folder to live in.");
    return config_.log->reveal();
}

Result<std::filesystem::path> MenuActions::revealImageInbox() {
    if (!config_.inbox) return fail("The image inbox has no folder to live in.");
    return config_.inbox->reveal();
}

void MenuActions::answerRequest(const std::string& requestID, ApprovalDecision decision) {
    // Both trailing optionals are left empty, because a menu answer carries only the decision.
    config_.approvals->decide(requestID, decision, std::nullopt, std::nullopt);
}

void MenuActions::openAccessibilitySettings() { config_.state->openAccessibilitySettings(); }

void MenuActions::openScreenRecordingSettings() {
    // Without screen access the request only adds a line to the log.
    if (config_.screenAccess) return config_.screenAccess->openSettings();
    quibLog().info("view: window capture: this host has no screen capture, so there is nothing to grant");
}

void MenuActions::openSettings() {
    if (config_.openSettings) config_.openSettings();
}

void MenuActions::quit() {
    quibLog().info("quit: asked to end");
    if (config_.quit) config_.quit();
}

bool MenuActions::pushSummary(std::function<void(std::string)> completion) {
    // false tells the caller there is no push part and the completion was not taken; otherwise the
    // completion is handed to summary.
    if (!config_.push) return false;
    config_.push->summary(std::move(completion));
    return true;
}

}  // namespace quib
