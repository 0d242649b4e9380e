#include <gtest/gtest.h>

#include <memory>

#include "Runtime/FakeClock.hpp"
#include "Runtime/MainLoop.hpp"
#include "Runtime/RetryTimer.hpp"

using namespace quib;
using namespace std::chrono_literals;

// However often a retry is asked for while one waits, one runs, at the interval after the first
// ask; once it has run, the next ask waits a whole interval again.
TEST(RetryTimer, RunsOneTryAnIntervalAfterTheFirstAskThenWaitsAfresh) {
    auto clock = std::make_shared<FakeClock>();
    auto loop = std::make_shared<MainLoop>(clock);
    RetryTimer retry(loop, 30s);
    int tries = 0;
    const auto ask = [&] { retry.schedule([&] { ++tries; }); };
    ask();
    clock->advance(20s);
    ask();
    loop->runPending();
    EXPECT_EQ(tries, 0);
    clock->advance(10s);
    loop->runPending();
    EXPECT_EQ(tries, 1);

    ask();
    clock->advance(29s);
    loop->runPending();
    EXPECT_EQ(tries, 1);
    clock->advance(1s);
    loop->runPending();
    EXPECT_EQ(tries, 2);
}
