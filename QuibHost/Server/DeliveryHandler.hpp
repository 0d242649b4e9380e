#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuibHost/Server/DeliveryLanes.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Targets/TargetRouterService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Executor.hpp"
#include "Shared/HostMessage.hpp"
#include "Shared/KeyPayload.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/TextPayload.hpp"

namespace quib {

// Text, key chords and focus from a phone: the target is looked up on the network queue, the
// named one is made active on the main executor, and the router does the work on the target's
// delivery lane, which sends the replies. A device whose lane is full is told the computer is
// busy, in place of the answer the router would have given. Work queued for later holds its
// client weakly.
//
// Threads: requests come on the network queue.
class DeliveryHandler {
public:
    struct Config {
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<TargetRouterService> router;
        std::shared_ptr<Executor> main;
        DeliveryLanes& lanes;
        // Any thread: phones are told the host's status anew (the active target has changed).
        std::function<void()> statusChanged;
        // Any thread: the app's windows for the target, for the phone to pick another from.
        std::function<void(const QuibTarget& target, const ClientRef& to)> offerWindows;
    };

    DeliveryHandler(Config config, ServerLink link);

    // A named target becomes active even when the delivery then fails, though not when the
    // computer is busy; the active target is used as it is, without being made active again.
    void deliverText(TextPayload payload, const ClientPtr& client);
    // A chord without a target goes to whatever window is in front; a key never changes the
    // active target, and only a failure is answered.
    void pressKey(KeyPayload payload, const ClientPtr& client);
    // After a failed focus of a target pinned to a window, the phone gets the app's windows to
    // pick another from.
    void focusTarget(const std::string& id, const ClientPtr& client);

private:
    void makeActive(const std::string& id);
    std::optional<QuibTarget> textTarget(const TextPayload& payload, const HostServerClient& client);
    // A place on the target's lane for one more of the client's deliveries. None when its device
    // has filled it: the client is then told the computer is busy, after `refusal` when one is
    // given (a text's failed receipt).
    std::optional<DeliveryLanes::Place> placeFor(const std::optional<QuibTarget>& target,
                                                 const HostServerClient& client,
                                                 std::optional<HostMessage> refusal = std::nullopt);
    // Runs `work` on the target's lane, holding its place until it has run.
    void post(const std::optional<QuibTarget>& target, DeliveryLanes::Place place, std::function<void()> work);

    Config config_;
    ServerLink link_;
};

}  // namespace quib
