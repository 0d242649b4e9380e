#pragma once

#include <memory>

#include "QuibHost/App/ControlCommands.hpp"
#include "QuibHost/App/HostServerPanel.hpp"
#include "QuibHost/Panel/MenuActions.hpp"
#include "QuibHost/Panel/SettingsActions.hpp"

namespace quib::testing {

// The panel's actions over a real server, with its approval broker and remote reach, as the host
// makes them, without a screen to check or a way to quit.
inline std::shared_ptr<MenuActions> testMenuActions(
    std::shared_ptr<HostState> state, std::shared_ptr<DeviceRegistry> registry,
    const std::shared_ptr<HostServer>& server, std::shared_ptr<TargetStoreService> store,
    std::shared_ptr<DeliveryLog> log, std::shared_ptr<AttachmentInbox> inbox, std::shared_ptr<PushSender> push) {
    const auto& neighbours = server->neighbours();
    return std::make_shared<MenuActions>(MenuActions::Config{.state = std::move(state),
                                                             .registry = std::move(registry),
                                                             .server = std::make_shared<HostServerPanel>(server),
                                                             .approvals = neighbours.approvals,
                                                             .reach = neighbours.reach,
                                                             .store = std::move(store),
                                                             .log = std::move(log),
                                                             .inbox = std::move(inbox),
                                                             .push = std::move(push)});
}

// Control commands over the panel's `actions` and the settings window's actions on `store`, as
// the host makes them, with the server's approval broker and remote reach, without a panel to
// print or a target editor.
inline std::shared_ptr<ControlCommands> testControlCommands(std::shared_ptr<Executor> main,
                                                            std::shared_ptr<HostState> state,
                                                            std::shared_ptr<DeviceRegistry> registry,
                                                            std::shared_ptr<HostServer> server,
                                                            std::shared_ptr<TargetStoreService> store,
                                                            std::shared_ptr<MenuActions> actions) {
    auto settings = std::make_shared<SettingsActions>(SettingsActions::Config{.store = store});
    auto neighbours = server->neighbours();
    return ControlCommands::create({.main = std::move(main),
                                    .state = std::move(state),
                                    .registry = std::move(registry),
                                    .server = std::move(server),
                                    .store = std::move(store),
                                    .approvals = std::move(neighbours.approvals),
                                    .reach = std::move(neighbours.reach),
                                    .actions = std::move(actions),
                                    .settings = std::move(settings)});
}

}  // namespace quib::testing
