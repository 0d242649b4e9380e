/*
 * Spreads one job over the caller's thread and a fixed set of workers. run publishes the job and
 * bumps a run counter under the shared mutex. Each worker wakes, runs its own slice and decrements
 * a count, and the last decrement wakes the caller. The destructor sets an ending flag, wakes the
 * workers and joins them.
 */
#include "Runtime/WorkerGroup.hpp"

namespace quib {

WorkerGroup::WorkerGroup(std::string_view label, int threads) {
    for (int slice = 1; slice < threads; ++slice) {
        auto worker = WorkerThread::start(label, [shared = &shared_, slice] { work(*shared, slice); });
        // Stopping at the first refusal keeps the worker slices numbered 1 to workers_.size() with
        // no gaps, so they match threads().
        if (!worker) break;
        workers_.push_back(std::move(*worker));
    }
}

WorkerGroup::~WorkerGroup() {
    {
        MutexLock lock(shared_.mutex);
        shared_.ending = true;
    }
    shared_.wake.notify_all();
    workers_.clear();  // joins them
}

// A worker takes each run's slice once: a run does not return, and so no next run begins,
// before every worker has finished the slice it took.
void WorkerGroup::work(Shared& shared, int slice) {
    std::uint64_t seen = 0;
    for (;;) {
        const Slice* job = nullptr;
        int slices = 1;
        {
            UniqueLock lock(shared.mutex);
            shared.wake.wait(lock.native(), [&] {
                shared.mutex.assertHeld();
                return shared.ending || shared.runs != seen;
            });
            if (shared.ending) return;
            // Keeping the counter rather than a flag means a worker woken again cannot take the
            // same run twice.
            seen = shared.runs;
            job = shared.slice;
            slices = shared.slices;
        }
        (*job)(slice, slices);
        MutexLock lock(shared.mutex);
        if (--shared.unfinished == 0) shared.done.notify_one();
    }
}

void WorkerGroup::run(const Slice& slice) {
    const int slices = threads();
    if (slices == 1) return slice(0, 1);
    {
        MutexLock lock(shared_.mutex);
        shared_.slice = &slice;
        shared_.slices = slices;
        shared_.unfinished = slices - 1;
        ++shared_.runs;
    }
    shared_.wake.notify_all();
    slice(0, slices);
    UniqueLock lock(shared_.mutex);
    shared_.done.wait(lock.native(), [&] {
        shared_.mutex.assertHeld();
        return shared_.unfinished == 0;
    });
    shared_.slice = nullptr;
}

}  // namespace quib
