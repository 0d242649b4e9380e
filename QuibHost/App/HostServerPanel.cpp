/*
 * Adapts the running server for the panel; the constructor refuses a null server.
 */
#include "QuibHost/App/HostServerPanel.hpp"

#include "Runtime/Required.hpp"

namespace quib {

HostServerPanel::HostServerPanel(std::shared_ptr<HostServer> server)
    : server_(required(std::move(server), "HostServerPanel", "server")) {}

void HostServerPanel::switchAway(bool enabled) {
    if (enabled) server_->startAway();
    else server_->stopAway();
    // The remote-access state is broadcast after both turning on and turning off.
    server_->broadcastRemoteAccess();
}

}  // namespace quib
