/*
 * Builds approval requests, either from an asker's arguments through make or from JSON through the
 * field table, and bounds what they hold. cutText trims long texts and marks them, make clamps the
 * timeout, and expiry arithmetic saturates instead of overflowing. isExpired and secondsRemaining
 * compare against a clock reading that the caller supplies.
 */
#include "Shared/ApprovalRequest.hpp"

#include "Runtime/SecureRandom.hpp"
#include "Runtime/UnicodeText.hpp"
#include "Shared/ApprovalClock.hpp"
#include "Shared/EpochMillis.hpp"
#include "Shared/JsonField.hpp"

namespace quib {

namespace {

// Appended only after a cut, so a cut text ends up longer than its bounds by this suffix.
constexpr std::string_view kTruncationSuffix = "\n\u2026 (truncated)";

// The expiry of a request that names none: the default timeout after its creation.
std::int64_t defaultExpiry(const ApprovalRequest& request) {
    // Example: a request created at 1000 ms expires at 1000 + 120 × 1000 = 121000 ms; near the
    // int64 limit, the sum is held at the limit.
    return saturatingAdd(request.createdAtEpochMillis, ApprovalRequest::defaultTimeoutSeconds * 1000);
}

// An unknown kind fails the request; an unknown expiry decision reads as `deny`.
constexpr auto fields = std::tuple{
    field("id", &ApprovalRequest::id).orElse(newUuidString),
    field("targetID", &ApprovalRequest::targetID),
    field("targetName", &ApprovalRequest::targetName).orDefault("an agent").adjustedBy(ApprovalRequest::cutText),
    field("title", &ApprovalRequest::title).orDefault("Asking permission").adjustedBy(ApprovalRequest::cutText),
    field("detail", &ApprovalRequest::detail).orEmpty().adjustedBy(ApprovalRequest::cutText),
    field("kind", &ApprovalRequest::kind).orDefault(ApprovalRequest::Kind::other),
    field("createdAtEpochMillis", &ApprovalRequest::createdAtEpochMillis).orElse(ApprovalClock::now),
    field("expiresAtEpochMillis", &ApprovalRequest::expiresAtEpochMillis).orElse(defaultExpiry),
    field("onExpiry", &ApprovalRequest::onExpiry).unknownAs(ApprovalDecision::deny),
};

}  // namespace

std::string ApprovalRequest::cutText(std::string text) {
    static constexpr unicode::TextBounds bounds{.clusters = maxDetailCharacters,
                                                .bytes = maxTextBytes,
                                                .clusterCodePoints = maxClusterCodePoints,
                                                .nonStarters = maxClusterNonStarters};
    auto cut = unicode::bounded(text, bounds);
    // An uncut text is returned unchanged and without the suffix.
    if (!cut.cut) return text;
    cut.text += kTruncationSuffix;
    return std::move(cut.text);
}

std::string ApprovalRequest::shownID(std::string_view id) {
    // The byte count decides: a 64-byte id is shown whole, while a 65-byte one shows its first
    // bytes up to a character boundary, then an ellipsis.
    if (id.size() <= shownIDBytes) return std::string(id);
    return unicode::prefixBytes(id, shownIDBytes) + "\u2026";
}

ApprovalRequest ApprovalRequest::make(std::string id, std::optional<std::string> targetID, std::string targetName,
                                      std::string title, std::string detail, Kind kind,
                                      std::int64_t createdAtEpochMillis, double timeoutSeconds,
                                      ApprovalDecision onExpiry) {
    // The negated test also catches NaN, whose comparisons are all false: 0.5 s, -3 s and NaN
    // become 1 s, and 1000 s becomes 900.
    if (!(timeoutSeconds > 1)) timeoutSeconds = 1;
    if (timeoutSeconds > maxTimeoutSeconds) timeoutSeconds = maxTimeoutSeconds;
    // The cast truncates toward zero: 1.0007 s gives 1000 ms.
    const auto timeoutMillis = static_cast<std::int64_t>(timeoutSeconds * 1000);
    ApprovalRequest request;
    request.id = std::move(id);
    request.targetID = std::move(targetID);
    request.targetName = cutText(std::move(targetName));
    request.title = cutText(std::move(title));
    request.detail = cutText(std::move(detail));
    request.kind = kind;
    request.createdAtEpochMillis = createdAtEpochMillis;
    request.expiresAtEpochMillis = saturatingAdd(createdAtEpochMillis, timeoutMillis);
    request.onExpiry = onExpiry;
    return request;
}

ApprovalRequest ApprovalRequest::fromJson(const Json& json) { return decodeFields<ApprovalRequest>(json, fields); }

bool ApprovalRequest::isExpired(std::int64_t now) const { return now >= expiresAtEpochMillis; }

std::int64_t ApprovalRequest::secondsRemaining(std::int64_t now) const {
    if (isExpired(now)) return 0;
    // The two times may be farther apart than an int64 holds; their distance always fits unsigned.
    const auto left = static_cast<std::uint64_t>(expiresAtEpochMillis) - static_cast<std::uint64_t>(now);
    // Dividing rounds down: 2999 ms left gives 2 seconds.
    return static_cast<std::int64_t>(left / 1000);
}

Json ApprovalRequest::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
