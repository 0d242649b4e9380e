/*
 * Converts the listen greeting (protocol version, device name, device id and pause flag) to and
 * from JSON through one field list that both directions share. make builds the greeting and stores
 * the pause flag only when it is set.
 */
#include "Shared/ListenHelloPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("protocolVersion", &ListenHelloPayload::protocolVersion),
    field("deviceName", &ListenHelloPayload::deviceName),
    field("deviceID", &ListenHelloPayload::deviceID),
    field("paused", &ListenHelloPayload::paused),
};

}  // namespace

ListenHelloPayload ListenHelloPayload::make(std::int64_t protocolVersion, std::string deviceName, std::string deviceID,
                                            bool paused) {
    // A false `paused` becomes nullopt rather than false, so the field is left out when encoded
    // and only true is ever written.
    return ListenHelloPayload{protocolVersion, std::move(deviceName), std::move(deviceID),
                              paused ? std::optional<bool>(true) : std::nullopt};
}

ListenHelloPayload ListenHelloPayload::fromJson(const Json& json) {
    return decodeFields<ListenHelloPayload>(json, fields);
}

Json ListenHelloPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
