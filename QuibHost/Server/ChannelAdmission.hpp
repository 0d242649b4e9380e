#pragma once

#include <string>

#include "QuibHost/Server/Admission.hpp"
#include "QuibHost/Server/HostServerClient.hpp"

namespace quib {

// What a side channel's hello (view, listen, still or upload) asks of the server that accepted
// its connection: the device check every such hello makes first, and the step out of the pending
// set into the connected table. The server implements it.
//
// Threads: the network queue only, where the connections and their tables live.
class ChannelAdmission {
public:
    virtual ~ChannelAdmission() = default;

    // The four hellos with which a connection leaves the line protocol.
    enum class SideChannel { view, listen, upload, still };

    // Whether the hello's key belongs to its device and the device is approved. A refused
    // connection is told why and closed while still pending, so its end counts as a failed
    // handshake of its source.
    virtual bool passesDeviceCheck(SideChannel channel, const std::string& deviceID, const std::string& deviceName,
                                   const HostServerClient& client) = 0;
    // The connection leaves the pending set for the connected table.
    virtual void admit(const ClientPtr& client) = 0;
    // The connections past their first line.
    virtual const Admission::ClientTable& clients() const = 0;
    // Any thread: the panel's device list is built afresh.
    virtual void publishDevices() = 0;
};

}  // namespace quib
