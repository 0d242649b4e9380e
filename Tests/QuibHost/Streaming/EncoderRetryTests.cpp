#include "QuibHost/Streaming/EncoderRetry.hpp"

#include <gtest/gtest.h>

namespace quib {
namespace {

using namespace std::chrono_literals;

// The waits double from 2 s up to 64 s and begin again after a reset; an attempt is due only
// once the wait is over.
TEST(EncoderRetry, WaitsTwiceAsLongAfterEachRefusalUpToSixtyFourSeconds) {
    EncoderRetry retry;
    MonoTime now{};
    EXPECT_TRUE(retry.isDue(now));
    for (const Duration expected : {2s, 4s, 8s, 16s, 32s, 64s, 64s}) {
        const Duration wait = retry.refused(now);
        EXPECT_EQ(wait, expected);
        EXPECT_FALSE(retry.isDue(now + wait - 1ns));
        now += wait;
        EXPECT_TRUE(retry.isDue(now));
    }
    retry.refused(now);
    retry.reset();
    EXPECT_TRUE(retry.isDue(now));
    EXPECT_EQ(retry.refused(now), 2s);
}

}  // namespace
}  // namespace quib
