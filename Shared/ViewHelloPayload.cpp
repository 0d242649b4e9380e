/*
 * Builds a view hello payload (protocol version, device name and id, maximum width and height, and
 * crop) and converts it to and from JSON through one key table shared by both directions.
 */
#include "Shared/ViewHelloPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("protocolVersion", &ViewHelloPayload::protocolVersion),
    field("deviceName", &ViewHelloPayload::deviceName),
    field("deviceID", &ViewHelloPayload::deviceID),
    field("maxWidth", &ViewHelloPayload::maxWidth),
    field("maxHeight", &ViewHelloPayload::maxHeight),
    field("crop", &ViewHelloPayload::crop),
};

}  // namespace

// The crop goes through UnitRect::make, so the full unit square {0, 0, 1, 1} leaves crop empty.
// Any other rectangle is stored as given, without clamping.
ViewHelloPayload ViewHelloPayload::make(std::int64_t protocolVersion, std::string deviceName, std::string deviceID,
                                        std::int64_t maxWidth, std::int64_t maxHeight, const Rect& crop) {
    return ViewHelloPayload{protocolVersion, std::move(deviceName), std::move(deviceID), maxWidth,
                            maxHeight,       UnitRect::make(crop)};
}

// An empty crop reads back as the full rect. A stored one is clamped on the way out, so even an
// odd decoded value yields a rectangle inside the unit square.
Rect ViewHelloPayload::cropRect() const { return crop ? crop->rect() : UnitRect::full.rect(); }

ViewHelloPayload ViewHelloPayload::fromJson(const Json& json) { return decodeFields<ViewHelloPayload>(json, fields); }

Json ViewHelloPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
