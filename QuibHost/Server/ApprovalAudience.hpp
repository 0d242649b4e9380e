#pragma once

#include <set>
#include <string>

#include "QuibHost/Server/Admission.hpp"
#include "Shared/HostMessage.hpp"

namespace quib {

// What the approval topic reads of the server's connections besides its replies; the server
// implements it.
class ApprovalAudience {
public:
    virtual ~ApprovalAudience() = default;

    // Any thread: encoded here once, then written on the network queue to every control
    // connection of an approved device. A message that cannot be encoded is dropped silently.
    virtual void broadcast(const HostMessage& message) = 0;
    // Network queue: the devices of the control connections, which are not pushed alerts while
    // they are connected.
    virtual std::set<std::string> connectedDeviceIDs() const = 0;
    // Network queue: the connections past their first line.
    virtual const Admission::ClientTable& clients() const = 0;
};

}  // namespace quib
