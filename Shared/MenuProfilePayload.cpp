#include "Shared/MenuProfilePayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("bundleID", &MenuProfilePayload::bundleID).orEmpty(),
    // An outcome this build does not know reads as unreadable instead of failing the whole
    // payload; a value that is not text still fails.
    field("outcome", &MenuProfilePayload::outcome).unknownAs(MenuProfilePayload::Outcome::unreadable),
    field("profile", &MenuProfilePayload::profile),
    field("note", &MenuProfilePayload::note).orEmpty(),
};

}  // namespace

MenuProfilePayload MenuProfilePayload::fromJson(const Json& json) {
    return decodeFields<MenuProfilePayload>(json, fields);
}

Json MenuProfilePayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
