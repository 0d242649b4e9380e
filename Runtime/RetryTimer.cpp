/*
 * Posts `again` to the executor after the fixed interval; a shared flag drops further requests
 * while one is pending.
 */
#include "Runtime/RetryTimer.hpp"

#include <utility>

namespace quib {

RetryTimer::RetryTimer(std::shared_ptr<Executor> executor, Duration interval)
    : executor_(std::move(executor)), interval_(interval) {}

void RetryTimer::schedule(Task again) {
    if (*waiting_) return;
    *waiting_ = true;
    (void)executor_->postAfter(interval_, [waiting = waiting_, again = std::move(again)] {
        *waiting = false;
        // The flag is cleared first, so `again` can schedule its own retry.
        again();
    });
}

}  // namespace quib
