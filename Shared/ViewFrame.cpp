/*
 * Builds view frames and converts them to and from JSON through one key table. The crop is kept as
 * an optional unit rectangle. A state frame takes its time from the uptime clock and carries a
 * reason, while its other fields stay at their defaults.
 */
#include "Shared/ViewFrame.hpp"

#include "Shared/JsonField.hpp"
#include "Shared/UptimeClock.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("kind", &ViewFrame::kind),
    field("title", &ViewFrame::title),
    field("captureTime", &ViewFrame::captureTime),
    field("codec", &ViewFrame::codec),
    field("isKeyframe", &ViewFrame::isKeyframe),
    field("width", &ViewFrame::width),
    field("height", &ViewFrame::height),
    field("parameterSets", &ViewFrame::parameterSets),
    field("cornerRadius", &ViewFrame::cornerRadius),
    field("columns", &ViewFrame::columns),
    field("rows", &ViewFrame::rows),
    field("pointer", &ViewFrame::pointer),
    field("crop", &ViewFrame::crop),
    field("reason", &ViewFrame::reason),
    field("canOpen", &ViewFrame::canOpen),
};

}  // namespace

// Sets only the kind, title and capture time. Every other field keeps its default.
ViewFrame ViewFrame::make(Kind kind, std::string title, std::uint64_t captureTime) {
    ViewFrame frame;
    frame.kind = kind;
    frame.title = std::move(title);
    frame.captureTime = captureTime;
    return frame;
}

// canOpen is written only when true, so a false leaves the field's default untouched.
ViewFrame ViewFrame::state(std::string reason, std::string title, bool canOpen, MonoTime now) {
    ViewFrame frame = make(Kind::state, std::move(title), UptimeClock::nanos(now));
    frame.reason = std::move(reason);
    if (canOpen) frame.canOpen = true;
    return frame;
}

// UnitRect::make gives nothing for the exact unit square, so a full-frame crop is stored as no
// crop.
void ViewFrame::setCrop(const Rect& rect) { crop = UnitRect::make(rect); }

// Without a crop, this is the full rect. Either way the result goes through UnitRect::rect, which
// clamps it inside the unit square.
Rect ViewFrame::cropRect() const { return crop ? crop->rect() : UnitRect::full.rect(); }

ViewFrame ViewFrame::fromJson(const Json& json) { return decodeFields<ViewFrame>(json, fields); }

Json ViewFrame::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
