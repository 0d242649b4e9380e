#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuibHost/Server/HostServerClient.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/HostWords.hpp"
#include "Runtime/Mutex.hpp"
#include "Shared/QuibTarget.hpp"

namespace quib {

// The two queues that deliveries wait on, and how much of them one device may fill. Typing into
// an app raises it and lets it settle, a fifth of a second or more a delivery; a tmux pane needs
// no focus and takes a few hundredths, so it has a lane of its own and never waits behind apps.
// Each lane keeps the order it is given work in, so a target's deliveries arrive as they were
// sent.
//
// A device may have `waitingLimit` deliveries on a lane, the one running included: about two
// seconds of typing into apps. Past that it is told the computer is busy and sends again later,
// rather than piling up work that would go on arriving long after it was sent.
//
// Threads: any. A place taken may outlive the lanes.
class DeliveryLanes {
public:
    enum class Lane { apps, panes };

    static constexpr std::size_t waitingLimit = 8;
    static constexpr std::string_view busyText =
        said<"The ", HostWords::computer, " is still busy with what you sent \u2014 send again in a moment">;

    // A place held on a lane, given back when its last copy goes: once the work that holds it
    // has run, or has been dropped.
    using Place = std::shared_ptr<const void>;

    DeliveryLanes(Executor& apps, Executor& panes) : apps_(apps), panes_(panes) {}

    // A tmux pane's lane, else the apps' lane, which also serves the front window (none).
    static Lane laneOf(const std::optional<QuibTarget>& target);
    Executor& queue(Lane lane) { return lane == Lane::panes ? panes_ : apps_; }

    // A place for one more delivery of the client's device; none when the device has
    // waitingLimit on the lane already.
    std::optional<Place> take(Lane lane, const HostServerClient& client);
    // A place however many the device has: for work taken in already, such as an upload whose
    // images have all come (the connection budget bounds those).
    Place takeAnyway(Lane lane, const HostServerClient& client);

private:
    using Key = std::pair<Lane, std::string>;
    struct Waiting {
        Mutex mutex;
        std::map<Key, std::size_t> counts GUARDED_BY(mutex);
    };

    static Key keyOf(Lane lane, const HostServerClient& client);
    // Counts one more for `key`, given back when the place goes.
    Place hold(Key key) REQUIRES(waiting_->mutex);

    Executor& apps_;
    Executor& panes_;
    const std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace quib
