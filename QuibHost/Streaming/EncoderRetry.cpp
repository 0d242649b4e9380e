/*
 * Backs off encoder start attempts, doubling each refusal's wait up to longestDelay.
 */
#include "QuibHost/Streaming/EncoderRetry.hpp"

#include <algorithm>

namespace quib {

// The wait returned precedes the doubling: 2, 4, 8, 16, 32, 64, 64 s.
Duration EncoderRetry::refused(MonoTime now) {
    const Duration wait = delay_;
    nextTry_ = now + wait;
    delay_ = std::min<Duration>(delay_ * 2, longestDelay);
    return wait;
}

void EncoderRetry::reset() {
    nextTry_.reset();
    delay_ = firstDelay;
}

}  // namespace quib
