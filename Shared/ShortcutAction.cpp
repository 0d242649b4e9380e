/*
 * Converts a ShortcutAction to and from JSON through one field table used in both directions. Only
 * chord and note are given no fallback.
 */
#include "Shared/ShortcutAction.hpp"

#include "Runtime/SecureRandom.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// The id fallback comes from newUuidString instead of a fixed value.
constexpr auto fields = std::tuple{
    field("id", &ShortcutAction::id).orElse(newUuidString),
    field("label", &ShortcutAction::label).orDefault("key"),
    field("symbol", &ShortcutAction::symbol).orDefault("keyboard"),
    field("kind", &ShortcutAction::kind).orDefault(ShortcutAction::Kind::key),
    field("chord", &ShortcutAction::chord),
    field("note", &ShortcutAction::note),
    field("glyphOnly", &ShortcutAction::glyphOnly).orDefault(false),
};

}  // namespace

ShortcutAction ShortcutAction::fromJson(const Json& json) { return decodeFields<ShortcutAction>(json, fields); }

Json ShortcutAction::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
