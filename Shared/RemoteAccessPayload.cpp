/*
 * Converts a RemoteAccessPayload to and from JSON through one shared field table. It can also
 * extract the key the payload may carry, or copy the payload without it.
 */
#include "Shared/RemoteAccessPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("isEnabled", &RemoteAccessPayload::isEnabled).orDefault(false),
    field("candidates", &RemoteAccessPayload::candidates).orEmpty(),
    field("unavailable", &RemoteAccessPayload::unavailable),
    field("keyIdentity", &RemoteAccessPayload::keyIdentity),
    field("keyMaterial", &RemoteAccessPayload::keyMaterial),
};

}  // namespace

std::optional<RemoteAccessPayload::IssuedKey> RemoteAccessPayload::issuedKey() const {
    // Both key parts must be present, with a non-empty identity and material of exactly
    // awayKeyLength bytes. Anything else yields no key, never a partial one.
    if (!keyIdentity || keyIdentity->empty()) return std::nullopt;
    if (!keyMaterial || keyMaterial->size() != awayKeyLength) return std::nullopt;
    return IssuedKey{*keyIdentity, *keyMaterial};
}

RemoteAccessPayload RemoteAccessPayload::withoutKey() const {
    // Clears only the two key fields; isEnabled, candidates and unavailable are copied unchanged.
    RemoteAccessPayload copy = *this;
    copy.keyIdentity.reset();
    copy.keyMaterial.reset();
    return copy;
}

RemoteAccessPayload RemoteAccessPayload::fromJson(const Json& json) {
    return decodeFields<RemoteAccessPayload>(json, fields);
}

Json RemoteAccessPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
