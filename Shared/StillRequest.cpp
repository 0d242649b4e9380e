/*
 * Converts a still request to and from JSON through one key table shared by both directions, with
 * fallbacks for keys a sender leaves out.
 */
#include "Shared/StillRequest.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// A missing key decodes to its fallback here: version 23, the name "iPhone", empty device and
// target ids, and defaultLongEdge for the long edge.
constexpr auto fields = std::tuple{
    field("protocolVersion", &StillRequest::protocolVersion).orDefault(23),
    field("deviceName", &StillRequest::deviceName).orDefault("iPhone"),
    field("deviceID", &StillRequest::deviceID).orEmpty(),
    field("targetID", &StillRequest::targetID).orEmpty(),
    field("maxLongEdge", &StillRequest::maxLongEdge).orDefault(StillRequest::defaultLongEdge),
};

}  // namespace

StillRequest StillRequest::fromJson(const Json& json) { return decodeFields<StillRequest>(json, fields); }

Json StillRequest::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
