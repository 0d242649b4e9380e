/*
 * Converts a PushRegistration to and from JSON. One field table holds the keys token, usesSandbox
 * and settings, and fromJson and toJson both read it, so the two directions never disagree.
 */
#include "Shared/PushRegistration.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// usesSandbox and settings carry fallbacks here; token has none.
constexpr auto fields = std::tuple{
    field("token", &PushRegistration::token),
    field("usesSandbox", &PushRegistration::usesSandbox).orDefault(false),
    field("settings", &PushRegistration::settings).orElse([] { return AlertSettings{}; }),
};

}  // namespace

PushRegistration PushRegistration::fromJson(const Json& json) { return decodeFields<PushRegistration>(json, fields); }

Json PushRegistration::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
