/*
 * Converts a text payload (its text, target id and submit flag) to and from JSON through one key
 * table shared by both directions.
 */
#include "Shared/TextPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("text", &TextPayload::text),
    field("targetID", &TextPayload::targetID),
    field("submit", &TextPayload::submit),
};

}  // namespace

TextPayload TextPayload::fromJson(const Json& json) { return decodeFields<TextPayload>(json, fields); }

Json TextPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
