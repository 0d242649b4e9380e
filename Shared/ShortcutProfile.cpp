/*
 * Converts a ShortcutProfile to and from JSON through one field table. The id and name fallbacks
 * are "app" and "App", the values the built-in app profile uses.
 */
#include "Shared/ShortcutProfile.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// commands, bundleIDs and actions may be empty lists.
constexpr auto fields = std::tuple{
    field("id", &ShortcutProfile::id).orDefault("app"),      field("name", &ShortcutProfile::name).orDefault("App"),
    field("commands", &ShortcutProfile::commands).orEmpty(), field("bundleIDs", &ShortcutProfile::bundleIDs).orEmpty(),
    field("actions", &ShortcutProfile::actions).orEmpty(),
};

}  // namespace

ShortcutProfile ShortcutProfile::fromJson(const Json& json) { return decodeFields<ShortcutProfile>(json, fields); }

Json ShortcutProfile::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
