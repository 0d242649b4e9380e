/*
 * Reads and writes a still frame as JSON through one shared table of four keys, so decoding and
 * encoding always use the same names.
 */
#include "Shared/StillFrame.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("title", &StillFrame::title),
    field("width", &StillFrame::width),
    field("height", &StillFrame::height),
    field("byteCount", &StillFrame::byteCount),
};

}  // namespace

StillFrame StillFrame::fromJson(const Json& json) { return decodeFields<StillFrame>(json, fields); }

Json StillFrame::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
