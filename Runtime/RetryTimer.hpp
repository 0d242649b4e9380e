#pragma once

#include <memory>

#include "Runtime/Clock.hpp"
#include "Runtime/Executor.hpp"

namespace quib {

// Another try of something that failed (a save, say), a fixed while after it was asked for, and
// only one waiting at a time however often it is asked for meanwhile.
//
// Threads: `schedule` on the executor's thread; `again` runs there.
class RetryTimer {
public:
    RetryTimer(std::shared_ptr<Executor> executor, Duration interval);

    // Runs `again` once `interval` has passed, unless a try is waiting already. `again` may
    // outlive its owner, so it holds the owner weakly.
    void schedule(Task again);

private:
    std::shared_ptr<Executor> executor_;
    Duration interval_;
    std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);
};

}  // namespace quib
