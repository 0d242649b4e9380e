/*
 * Converts an AgentEvent to and from JSON with one table of four keys and no fallbacks, so both
 * directions use the same key names.
 */
#include "Shared/AgentEvent.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("targetID", &AgentEvent::targetID),
    field("kind", &AgentEvent::kind),
    field("atEpochMillis", &AgentEvent::atEpochMillis),
    field("note", &AgentEvent::note),
};

}  // namespace

AgentEvent AgentEvent::fromJson(const Json& json) { return decodeFields<AgentEvent>(json, fields); }

Json AgentEvent::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
