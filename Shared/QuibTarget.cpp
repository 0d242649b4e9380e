/*
 * Converts a QuibTarget to and from JSON through one field table that both directions share, and
 * tells whether its tmux target is a pane id.
 */
#include "Shared/QuibTarget.hpp"

#include "Runtime/SecureRandom.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// Every field has a fallback except bundleID, tmuxTarget, profileID and the two pinned-window
// fields.
constexpr auto fields = std::tuple{
    field("id", &QuibTarget::id).orElse(newUuidString),
    field("name", &QuibTarget::name).orDefault("Target"),
    field("kind", &QuibTarget::kind).orDefault(QuibTarget::Kind::frontmost),
    field("bundleID", &QuibTarget::bundleID),
    field("tmuxTarget", &QuibTarget::tmuxTarget),
    field("submitOnSend", &QuibTarget::submitOnSend).orDefault(true),
    field("allowAutoSubmit", &QuibTarget::allowAutoSubmit).orDefault(true),
    field("symbol", &QuibTarget::symbol).orDefault("square.dashed"),
    field("profileID", &QuibTarget::profileID),
    field("pinnedWindowID", &QuibTarget::pinnedWindowID),
    field("pinnedWindowTitle", &QuibTarget::pinnedWindowTitle),
    field("isProvisional", &QuibTarget::isProvisional).orDefault(false),
};

}  // namespace

// True only when a tmux target is present and starts with '%', the form of tmux pane ids. "%3"
// passes; "main:1" and an absent target do not.
bool QuibTarget::hasStableTmuxID() const { return tmuxTarget && tmuxTarget->starts_with('%'); }

QuibTarget QuibTarget::fromJson(const Json& json) { return decodeFields<QuibTarget>(json, fields); }

Json QuibTarget::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
