#pragma once

#include <chrono>
#include <optional>

#include "Runtime/Clock.hpp"

namespace quib {

// When to try again to start a video encoder that would not start (memory running out, say):
// `firstDelay` after the first refusal, twice as long after each further one up to `longestDelay`,
// and at once again after a start or a reset. Pictures that come meanwhile are not encoded, so a
// refusal costs one attempt and one log line per wait instead of one per captured picture.
//
// Not thread-safe: its owner guards it.
class EncoderRetry {
public:
    static constexpr Duration firstDelay = std::chrono::seconds(2);
    static constexpr Duration longestDelay = std::chrono::seconds(64);

    // Whether an attempt may be made at `now`.
    bool isDue(MonoTime now) const { return !nextTry_ || now >= *nextTry_; }
    // Notes a refusal at `now`; how long until the next attempt.
    Duration refused(MonoTime now);
    // The encoder started, or what it starts for changed: the next attempt is made at once.
    void reset();

private:
    std::optional<MonoTime> nextTry_;
    Duration delay_ = firstDelay;
};

}  // namespace quib
