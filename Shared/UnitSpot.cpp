/*
 * Holds a spot in the unit square and converts it to and from JSON through one shared key table.
 */
#include "Shared/UnitSpot.hpp"

#include <cmath>

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

bool onUnitLine(double v) { return v >= 0 && v <= 1; }
double heldOnUnitLine(double v) { return std::fmin(std::fmax(v, 0.0), 1.0); }

constexpr auto fields = std::tuple{
    field("x", &UnitSpot::x),
    field("y", &UnitSpot::y),
};

}  // namespace

// Rejects a point with either coordinate outside 0 to 1. NaN fails both comparisons, so it is
// rejected too.
std::optional<UnitSpot> UnitSpot::inside(const Point& point) {
    if (!onUnitLine(point.x) || !onUnitLine(point.y)) return std::nullopt;
    return UnitSpot{point.x, point.y};
}

// Clamps each coordinate into 0 to 1, because a decoded spot may hold any number. fmax prefers a
// number over NaN, so NaN becomes 0.
Point UnitSpot::point() const { return Point{heldOnUnitLine(x), heldOnUnitLine(y)}; }

UnitSpot UnitSpot::fromJson(const Json& json) { return decodeFields<UnitSpot>(json, fields); }

Json UnitSpot::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
