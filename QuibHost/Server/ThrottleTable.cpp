/*
 * Keeps a map of failure records keyed by source. noteFailure adds to a record and may lock it
 * out, refuse counts connections turned away during a lock-out, and endLockOut reports and resets
 * those counts. prune and makeRoom, both called from noteFailure, keep the map bounded.
 */
#include "QuibHost/Server/ThrottleTable.hpp"

#include <cmath>

namespace quib {

// Lock-out lengths: 3 failures give 2 s, 4 give 4 s, and 10 give 256 s. From 11 on the exponent is
// 9, so the result is 300 s.
std::optional<std::int64_t> ThrottleTable::lockSeconds(std::int64_t failures) {
    if (failures <= 2) return std::nullopt;
    // 2^9 already passes the ceiling, so larger exponents never need computing.
    const std::int64_t exponent = failures - 2;
    if (exponent >= 9) return longestLockSeconds;
    return std::min<std::int64_t>(std::int64_t{1} << exponent, longestLockSeconds);
}

std::optional<std::int64_t> ThrottleTable::secondsLockedOut(const std::string& source, MonoTime now) const {
    const auto found = records_.find(source);
    // A lock-out whose end equals now already counts as over.
    if (found == records_.end() || !found->second.blockedUntil || *found->second.blockedUntil <= now) {
        return std::nullopt;
    }
    // 2.5 s left rounds to 3, and 0.4 s left rounds to 0.
    const double remaining = std::chrono::duration<double>(*found->second.blockedUntil - now).count();
    return static_cast<std::int64_t>(std::lround(remaining));
}

ThrottleTable::Failure ThrottleTable::noteFailure(const std::string& source, MonoTime now) {
    prune(now);
    // Stale records are pruned first, so eviction only happens when the map is still full. A known
    // source is never evicted to make room for itself.
    if (!records_.contains(source)) makeRoom(now);
    Throttle& record = records_[source];
    record.failures += 1;
    record.lastFailure = now;
    Failure failure{record.failures, lockSeconds(record.failures)};
    // Each failure from the third on restarts the lock-out from now. After one or two failures,
    // blockedUntil keeps whatever value it had.
    if (failure.lockSeconds) record.blockedUntil = now + std::chrono::seconds(*failure.lockSeconds);
    return failure;
}

std::optional<std::int64_t> ThrottleTable::refuse(const std::string& source, MonoTime now, bool isAway) {
    auto remaining = secondsLockedOut(source, now);
    if (!remaining) return std::nullopt;
    // The record exists here, since secondsLockedOut found it.
    Throttle& record = records_[source];
    record.refused += 1;
    record.isAway = record.isAway || isAway;
    return remaining;
}

std::optional<ThrottleTable::LockOutEnd> ThrottleTable::endLockOut(const std::string& source, MonoTime now) {
    const auto found = records_.find(source);
    // A record with no blockedUntil also counts as over, so it yields its counts, which may be
    // zero.
    if (found == records_.end() || (found->second.blockedUntil && *found->second.blockedUntil > now)) {
        return std::nullopt;
    }
    Throttle& record = found->second;
    const LockOutEnd ended{record.refused, record.isAway};
    record.refused = 0;
    record.isAway = false;
    return ended;
}

void ThrottleTable::makeRoom(MonoTime now) {
    if (records_.size() < maxSources) return;
    auto isLocked = [now](const Throttle& t) { return t.blockedUntil && *t.blockedUntil > now; };
    auto oldest = records_.end();
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (oldest == records_.end()) {
            oldest = it;
            continue;
        }
        const bool locked = isLocked(it->second), oldestLocked = isLocked(oldest->second);
        // An unlocked record is preferred over a locked one. With equal lock state, the earlier
        // lastFailure wins, and ties keep the record that comes first in map order.
        if (locked != oldestLocked ? !locked : it->second.lastFailure < oldest->second.lastFailure) oldest = it;
    }
    records_.erase(oldest);
}

std::optional<Throttle> ThrottleTable::record(const std::string& source) const {
    const auto found = records_.find(source);
    if (found == records_.end()) return std::nullopt;
    return found->second;
}

void ThrottleTable::prune(MonoTime now) {
    const MonoTime horizon = now - pruneAge;
    // A record whose last failure is exactly pruneAge old is dropped.
    std::erase_if(records_, [&](const auto& entry) { return entry.second.lastFailure <= horizon; });
}

}  // namespace quib
