/*
 * Maps an AgentAlert to and from JSON through one field table that both directions share. Decoding
 * fills a missing key from its fallback, such as a fresh UUID for the id or 0.9 for relevance, and
 * encoding writes the same keys.
 */
#include "Shared/AgentAlert.hpp"

#include "Runtime/SecureRandom.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// Fields with no orDefault or orElse here, such as subtitle, targetID and approvalID, get no
// fallback from this table.
constexpr auto fields = std::tuple{
    field("id", &AgentAlert::id).orElse(newUuidString),
    field("threadID", &AgentAlert::threadID).orDefault("target.unknown"),
    field("title", &AgentAlert::title).orDefault("Quib"),
    field("subtitle", &AgentAlert::subtitle),
    field("body", &AgentAlert::body).orDefault("Something needs you"),
    // A kind added by a newer peer reads as the most general one instead of losing the alert.
    field("kind", &AgentAlert::kind).unknownAs(AgentAlert::Kind::waiting),
    field("targetID", &AgentAlert::targetID),
    field("approvalID", &AgentAlert::approvalID),
    field("isSilent", &AgentAlert::isSilent).orDefault(false),
    field("isTimeSensitive", &AgentAlert::isTimeSensitive).orDefault(true),
    field("relevance", &AgentAlert::relevance).orDefault(0.9),
    field("badge", &AgentAlert::badge).orDefault(0),
};

}  // namespace

AgentAlert AgentAlert::fromJson(const Json& json) { return decodeFields<AgentAlert>(json, fields); }

Json AgentAlert::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
