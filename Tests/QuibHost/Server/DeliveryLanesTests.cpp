/*
 * Tests DeliveryLanes: which lane each target kind maps to, that each lane hands back the queue it
 * was built with, and how many places a device may hold on a lane. A place is held as long as its
 * Place object lives, even inside work posted to a queue. takeAnyway gives a place past the limit,
 * and that place still counts.
 */
#include "QuibHost/Server/DeliveryLanes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "Tests/Support/HeldQueue.hpp"

namespace quib::testing {
namespace {

using Lane = DeliveryLanes::Lane;

HostServerClient clientOf(std::optional<std::string> deviceID, std::string source = "127.0.0.1") {
    // Only the device ID and the source are set, because those are what these tests vary.
    HostServerClient client(nullptr, std::move(source), false);
    client.deviceID = std::move(deviceID);
    return client;
}

}  // namespace

TEST(DeliveryLanes, PanesHaveALaneOfTheirOwnAndEverythingElseTypesIntoApps) {
    QuibTarget target;
    for (const auto& [kind, lane] :
         {std::pair{QuibTarget::Kind::tmux, Lane::panes}, std::pair{QuibTarget::Kind::app, Lane::apps},
          std::pair{QuibTarget::Kind::frontmost, Lane::apps}}) {
        target.kind = kind;
        // Only tmux targets map to panes; app and frontmost targets, and no target at all, map to
        // apps.
        EXPECT_EQ(DeliveryLanes::laneOf(target), lane);
    }
    EXPECT_EQ(DeliveryLanes::laneOf(std::nullopt), Lane::apps);

    HeldQueue apps, panes;
    DeliveryLanes lanes(apps, panes);
    EXPECT_EQ(&lanes.queue(Lane::apps), &apps);
    EXPECT_EQ(&lanes.queue(Lane::panes), &panes);
}

// Each device has its own places on each lane; one comes back when the work holding it goes,
// and work taken in anyway counts against the limit too.
TEST(DeliveryLanes, ADeviceHasALimitedNumberOfPlacesOnEachLane) {
    HeldQueue apps, panes;
    DeliveryLanes lanes(apps, panes);
    const auto phone = clientOf("D-A"), sameDevice = clientOf("D-A", "10.0.0.2"), other = clientOf("D-B");
    std::vector<DeliveryLanes::Place> held;
    for (std::size_t taken = 0; taken < DeliveryLanes::waitingLimit; ++taken) {
        // Odd counts use phone and even counts use sameDevice. Both are D-A from different
        // sources, so hitting the limit shows that places are counted per device ID.
        auto place = lanes.take(Lane::apps, taken % 2 ? phone : sameDevice);
        ASSERT_TRUE(place) << taken;
        held.push_back(std::move(*place));
    }
    EXPECT_FALSE(lanes.take(Lane::apps, phone));
    EXPECT_TRUE(lanes.take(Lane::panes, phone));
    EXPECT_TRUE(lanes.take(Lane::apps, other));
    EXPECT_TRUE(lanes.take(Lane::apps, clientOf(std::nullopt)));  // known by its source

    auto last = std::move(held.back());
    held.pop_back();
    // The moved Place lives in the posted task, so its place returns only when runAll runs and
    // destroys that task.
    apps.post([place = std::move(last)] {});
    EXPECT_FALSE(lanes.take(Lane::apps, phone)) << "work waiting on the lane holds its place";
    apps.runAll();
    EXPECT_TRUE(lanes.take(Lane::apps, phone));

    // Held while the lane is already full; the later take fails until reset releases it.
    auto anyway = lanes.takeAnyway(Lane::apps, phone);
    EXPECT_FALSE(lanes.take(Lane::apps, phone));
    EXPECT_TRUE(lanes.takeAnyway(Lane::apps, phone));
    anyway.reset();
    EXPECT_TRUE(lanes.take(Lane::apps, phone));
}

}  // namespace quib::testing
