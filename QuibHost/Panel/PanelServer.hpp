#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuibHost/Server/ConnectedDevice.hpp"
#include "Runtime/Published.hpp"
#include "Runtime/Result.hpp"

namespace quib {

// What the panel reads of the connection server and asks of it. The composition root hands the
// panel one over the running server. Main executor.
class PanelServer {
public:
    virtual ~PanelServer() = default;

    // Published on the main executor.
    virtual Published<bool>& isListening() = 0;
    virtual Published<std::vector<ConnectedDevice>>& connectedDevices() = 0;
    virtual Published<std::optional<std::string>>& lastError() = 0;
    virtual Published<std::optional<std::string>>& lastActivity() = 0;
    // That phones are kept waiting for a free connection, while they are.
    virtual Published<std::optional<std::string>>& connectionNote() = 0;
    // The name phones see.
    virtual std::string hostDisplayName() const = 0;

    // The last activity becomes `text`.
    virtual void note(const std::string& text) = 0;
    // The device loses its approval and its connections; the result says whether that is saved.
    virtual Result<void> revoke(const std::string& deviceID) = 0;
    // Once the away switch is stored: the away listener started or stopped, then every approved
    // phone told how to reach the host.
    virtual void switchAway(bool enabled) = 0;
};

}  // namespace quib
