/*
 * Holds which agent events may raise an alert, and reads and writes those settings as JSON. A
 * master switch gates the per-kind switches in allows, and isMuted checks a set of muted target
 * ids. The quiet interval is held within its bounds both by the constructor and by decoding.
 */
#include "Shared/AlertSettings.hpp"

#include <utility>

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("isEnabled", &AlertSettings::isEnabled).orDefault(true),
    field("waiting", &AlertSettings::waiting).orDefault(true),
    field("failed", &AlertSettings::failed).orDefault(true),
    field("done", &AlertSettings::done).orDefault(false),
    field("approvals", &AlertSettings::approvals).orDefault(true),
    field("playsSound", &AlertSettings::playsSound).orDefault(true),
    field("quietSeconds", &AlertSettings::quietSeconds)
        .orDefault(30.0)
        .clampedTo(AlertSettings::minQuietSeconds, AlertSettings::maxQuietSeconds),
    field("mutedTargetIDs", &AlertSettings::mutedTargetIDs).orEmpty(),
};

}  // namespace

AlertSettings::AlertSettings(bool isEnabled, bool waiting, bool failed, bool done, bool approvals, bool playsSound,
                             double quietSeconds, std::set<std::string> mutedTargetIDs)
    : isEnabled(isEnabled),
      waiting(waiting),
      failed(failed),
      done(done),
      approvals(approvals),
      playsSound(playsSound),
      quietSeconds(clampedQuietSeconds(quietSeconds)),
      mutedTargetIDs(std::move(mutedTargetIDs)) {}

// A value equal to maxQuietSeconds is kept, one just above it becomes maxQuietSeconds, and any
// value at or below minQuietSeconds becomes minQuietSeconds.
double AlertSettings::clampedQuietSeconds(double seconds) {
    if (seconds <= minQuietSeconds) return minQuietSeconds;
    if (seconds > maxQuietSeconds) return maxQuietSeconds;
    return seconds;
}

bool AlertSettings::allows(AgentEvent::Kind kind) const {
    if (!isEnabled) return false;
    switch (kind) {
        case AgentEvent::Kind::done: return done;
        case AgentEvent::Kind::waiting: return waiting;
        case AgentEvent::Kind::failed: return failed;
    }
    // Reached only for a Kind outside the three named cases, such as one cast from a number; such
    // a kind is never allowed.
    return false;
}

bool AlertSettings::isMuted(const std::optional<std::string>& targetID) const {
    // An event with no target is never muted.
    return targetID && mutedTargetIDs.contains(*targetID);
}

AlertSettings AlertSettings::fromJson(const Json& json) { return decodeFields<AlertSettings>(json, fields); }

Json AlertSettings::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
