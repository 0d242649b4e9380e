/*
 * Keeps a ledger of approval requests on the main executor and turns every change into two
 * published values, the current pending list and the latest resolution, plus the optional onAdded_
 * and onResolved_ callbacks. submit, decide and withdraw each read ApprovalClock once, change the
 * ledger, republish the pending list, reschedule the single expiry sweep and then report any
 * resolutions. The sweep does the same for requests whose time ran out. Every entry point asserts
 * it runs on the main executor.
 */
#include "QuibHost/Approvals/ApprovalBroker.hpp"

#include <algorithm>

#include "Runtime/AssertOn.hpp"
#include "Runtime/HostWords.hpp"
#include "Runtime/Logger.hpp"
#include "Shared/ApprovalClock.hpp"
#include "Shared/EpochMillis.hpp"

namespace quib {

// The Passkey lets only create construct a broker, so each one lives in a shared_ptr, which
// weak_from_this in scheduleSweep relies on.
std::shared_ptr<ApprovalBroker> ApprovalBroker::create(std::shared_ptr<Executor> main) {
    return std::make_shared<ApprovalBroker>(Passkey{}, std::move(main));
}

// pending_ starts as an empty list and resolved_ as nothing resolved yet; both take the main
// executor.
ApprovalBroker::ApprovalBroker(Passkey, std::shared_ptr<Executor> main)
    : main_(main), pending_(main, {}), resolved_(std::move(main), std::nullopt) {}

// Drops the sweep still waiting.
ApprovalBroker::~ApprovalBroker() { sweep_.cancel(); }

ApprovalLedger::AddOutcome ApprovalBroker::submit(const ApprovalRequest& request) {
    assertOn(*main_);
    const std::int64_t now = ApprovalClock::now();
    auto outcome = ledger_.add(request, now);
    switch (outcome.kind) {
        case ApprovalLedger::AddOutcome::Kind::added:
            publish();
            scheduleSweep(now);
            if (onAdded_) onAdded_(request);
            quibLog().info("approval asked: ", pub(request.targetName), " \u2014 ", pub(request.title));
            break;
        case ApprovalLedger::AddOutcome::Kind::refused:
            quibLog().error("approval refused: ", pub(outcome.resolution->note.value_or("")));
            report(*outcome.resolution);
            break;
        // A duplicate changes nothing, so nothing is published or reported.
        case ApprovalLedger::AddOutcome::Kind::duplicate: break;
    }
    return outcome;
}

void ApprovalBroker::decide(const std::string& id, ApprovalDecision decision, const std::optional<std::string>& reason,
                            const std::optional<std::string>& by) {
    assertOn(*main_);
    const std::int64_t now = ApprovalClock::now();
    auto resolution = ledger_.resolve(id, decision, reason, by, now);
    // resolve gives nothing when the id is unknown or already resolved; the decision is then only
    // logged.
    if (!resolution) {
        quibLog().info("approval ", pub(ApprovalRequest::shownID(id)), ": decision arrived for nothing pending");
        return;
    }
    publish();
    scheduleSweep(now);
    quibLog().info("approval ", pub(enumName(resolution->decision)), " by ",
                   pub(by.value_or(HostWords::theComputer.str())));
    report(*resolution);
}

void ApprovalBroker::withdraw(const std::set<std::string>& ids) {
    assertOn(*main_);
    const std::int64_t now = ApprovalClock::now();
    const auto resolutions = ledger_.withdraw(ids, now);
    // Nothing withdrawn means no republish and no sweep change.
    if (resolutions.empty()) return;
    publish();
    scheduleSweep(now);
    for (const auto& resolution : resolutions) report(resolution);
}

void ApprovalBroker::publish() { pending_.set(ledger_.pending()); }

void ApprovalBroker::report(const ApprovalResolution& resolution) {
    resolved_.set(resolution);
    if (onResolved_) onResolved_(resolution);
}

// One sweep at a time, 50 ms after the earliest expiry (50 ms from now when that has passed),
// and none while nothing waits.
void ApprovalBroker::scheduleSweep(std::int64_t now) {
    sweep_.cancel();
    sweep_ = Cancellable();
    const auto next = ledger_.nextExpiry();
    if (!next) return;
    // Example: an expiry already 200 ms past gives -200, clamped to 0, so the wait is sweepGrace
    // alone; a far expiry is capped at longestSweepWait in total.
    const std::int64_t untilExpiry =
        std::clamp<std::int64_t>(saturatingSubtract(*next, now), 0, (longestSweepWait - sweepGrace).count());
    const auto wait = std::chrono::milliseconds(untilExpiry) + sweepGrace;
    // The weak pointer lets a broker be destroyed with a sweep pending; the sweep then does
    // nothing.
    sweep_ = main_->postAfter(wait, [weak = weak_from_this()] {
        if (auto broker = weak.lock()) broker->runSweep();
    });
}

// The list is republished and the next sweep scheduled even when nothing expired: the clock
// may have moved.
void ApprovalBroker::runSweep() {
    assertOn(*main_);
    const std::int64_t now = ApprovalClock::now();
    const auto resolutions = ledger_.expire(now);
    publish();
    scheduleSweep(now);
    // Resolutions are reported only after the list is republished and the next sweep is set, so a
    // listener sees the list without them.
    for (const auto& resolution : resolutions) {
        quibLog().info("approval expired: ", pub(resolution.requestID), " \u2192 ", pub(enumName(resolution.decision)));
        report(resolution);
    }
}

}  // namespace quib
