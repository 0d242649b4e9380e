/*
 * Implements PanelServer by passing each call to a shared HostServer. The published values handed
 * back are the server's own objects, so panel observers see the server's changes as they happen.
 * Only switchAway does more than forward.
 */
#pragma once

#include <memory>

#include "QuibHost/Panel/PanelServer.hpp"
#include "QuibHost/Server/HostServer.hpp"

namespace quib {

// The panel's view of the running connection server.
class HostServerPanel final : public PanelServer {
public:
    explicit HostServerPanel(std::shared_ptr<HostServer> server);

    Published<bool>& isListening() override { return server_->isListening(); }
    Published<std::vector<ConnectedDevice>>& connectedDevices() override { return server_->connectedDevices(); }
    Published<std::optional<std::string>>& lastError() override { return server_->lastError(); }
    Published<std::optional<std::string>>& lastActivity() override { return server_->lastActivity(); }
    Published<std::optional<std::string>>& connectionNote() override { return server_->connectionNote(); }
    std::string hostDisplayName() const override { return server_->hostDisplayName(); }
    void note(const std::string& text) override { server_->note(text); }
    Result<void> revoke(const std::string& deviceID) override { return server_->revoke(deviceID); }
    void switchAway(bool enabled) override;

private:
    // Never null, because the constructor checks it through required.
    std::shared_ptr<HostServer> server_;
};

}  // namespace quib
