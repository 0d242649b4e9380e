#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Targets/TargetRouterService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/SerialQueue.hpp"
#include "Shared/KeyPayload.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/TextPayload.hpp"

namespace quib {

// Text, key chords and focus from a phone: the target is looked up on the network queue, the
// named one is made active on the main executor, and the router does the work on the injection
// queue, which sends the replies. Work queued for later holds its client weakly.
//
// Threads: requests come on the network queue.
class DeliveryHandler {
public:
    struct Config {
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<TargetRouterService> router;
        std::shared_ptr<Executor> main;
        SerialQueue& injectionQueue;
        // Any thread: phones are told the host's status anew (the active target has changed).
        std::function<void()> statusChanged;
        // Any thread: the app's windows for the target, for the phone to pick another from.
        std::function<void(const QuibTarget& target, const ClientRef& to)> offerWindows;
    };

    DeliveryHandler(Config config, ServerLink link);

    // A named target becomes active even when the delivery then fails; the active target is
    // used as it is, without being made active again.
    void deliverText(TextPayload payload, const ClientPtr& client);
    // A chord without a target goes to whatever window is in front; a key never changes the
    // active target, and only a failure is answered.
    void pressKey(KeyPayload payload, const ClientPtr& client);
    // After a failed focus of a target pinned to a window, the phone gets the app's windows to
    // pick another from.
    void focusTarget(const std::string& id, const ClientPtr& client);

private:
    void makeActive(const std::string& id);

    Config config_;
    ServerLink link_;
};

}  // namespace quib
