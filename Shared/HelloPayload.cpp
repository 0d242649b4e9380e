#include "Shared/HelloPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// Phones from before device identities are known by their name.
std::string legacyDeviceID(const HelloPayload& hello) { return "legacy:" + hello.deviceName; }

constexpr auto fields = std::tuple{
    field("protocolVersion", &HelloPayload::protocolVersion).orDefault(4),
    field("deviceName", &HelloPayload::deviceName).orDefault("iPhone"),
    field("deviceID", &HelloPayload::deviceID).orElse(legacyDeviceID),
};

}  // namespace

HelloPayload HelloPayload::fromJson(const Json& json) { return decodeFields<HelloPayload>(json, fields); }

Json HelloPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
