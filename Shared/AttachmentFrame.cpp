#include "Shared/AttachmentFrame.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// One entry a line, which the formatter would pack into columns.
// clang-format off
constexpr auto fields = std::tuple{
    field("index", &AttachmentFrame::index),
    field("format", &AttachmentFrame::format),
    field("byteCount", &AttachmentFrame::byteCount),
    field("width", &AttachmentFrame::width),
    field("height", &AttachmentFrame::height),
};
// clang-format on

}  // namespace

std::string_view AttachmentFrame::typeIdentifier(Format format) {
    return format == Format::png ? "public.png" : "public.jpeg";
}

std::string_view AttachmentFrame::fileExtension(Format format) { return format == Format::png ? "png" : "jpg"; }

AttachmentFrame AttachmentFrame::fromJson(const Json& json) { return decodeFields<AttachmentFrame>(json, fields); }

Json AttachmentFrame::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
