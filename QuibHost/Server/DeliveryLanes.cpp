/*
 * Counts the waiting deliveries per device and lane. Each place is a shared_ptr whose deleter
 * gives its count back, and that deleter holds the shared Waiting, so a place can outlive the
 * lanes.
 */
#include "QuibHost/Server/DeliveryLanes.hpp"

namespace quib {

DeliveryLanes::Lane DeliveryLanes::laneOf(const std::optional<QuibTarget>& target) {
    return target && target->kind == QuibTarget::Kind::tmux ? Lane::panes : Lane::apps;
}

// Deliveries come from approved devices, which have said who they are.
DeliveryLanes::Key DeliveryLanes::keyOf(Lane lane, const HostServerClient& client) {
    // A client with no device id is keyed by its source.
    return {lane, client.deviceID.value_or(client.source)};
}

std::optional<DeliveryLanes::Place> DeliveryLanes::take(Lane lane, const HostServerClient& client) {
    Key key = keyOf(lane, client);
    MutexLock lock(waiting_->mutex);
    const auto found = waiting_->counts.find(key);
    // With waitingLimit 8, a device holding 7 gets an eighth place, and at 8 it is refused.
    if (found != waiting_->counts.end() && found->second >= waitingLimit) return std::nullopt;
    return hold(std::move(key));
}

DeliveryLanes::Place DeliveryLanes::takeAnyway(Lane lane, const HostServerClient& client) {
    MutexLock lock(waiting_->mutex);
    return hold(keyOf(lane, client));
}

DeliveryLanes::Place DeliveryLanes::hold(Key key) {
    ++waiting_->counts[key];
    // The pointer is only a non-null token. When the count falls to zero the key is erased, so the
    // map holds only keys with work waiting.
    return {static_cast<const void*>(waiting_.get()), [waiting = waiting_, key = std::move(key)](const void*) {
                MutexLock lock(waiting->mutex);
                const auto found = waiting->counts.find(key);
                if (--found->second == 0) waiting->counts.erase(found);
            }};
}

}  // namespace quib
