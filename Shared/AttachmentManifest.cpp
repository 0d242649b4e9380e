/*
 * Decodes and encodes an attachment manifest through one field list, so both directions share the
 * same keys in the same order.
 */
#include "Shared/AttachmentManifest.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// A missing protocolVersion reads as 23 and a missing count as 0. A missing device ID, target list
// or text reads as empty. submit and followChord have no fallback.
constexpr auto fields = std::tuple{
    field("protocolVersion", &AttachmentManifest::protocolVersion).orDefault(23),
    field("deviceName", &AttachmentManifest::deviceName).orDefault("iPhone"),
    field("deviceID", &AttachmentManifest::deviceID).orEmpty(),
    field("targetIDs", &AttachmentManifest::targetIDs).orEmpty(),
    field("text", &AttachmentManifest::text).orEmpty(),
    field("submit", &AttachmentManifest::submit),
    field("count", &AttachmentManifest::count).orDefault(0),
    field("followChord", &AttachmentManifest::followChord),
};

}  // namespace

AttachmentManifest AttachmentManifest::fromJson(const Json& json) {
    return decodeFields<AttachmentManifest>(json, fields);
}

Json AttachmentManifest::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
