/*
 * Describes a window as JSON and picks a title to show for it. It also hashes every field so
 * windows can serve as keys in hashed containers. On decode every field but preview has a default:
 * a missing isOnScreen or canRaise reads as true, and the other flags read as false.
 */
#include "Shared/MacWindow.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

#include "Runtime/UnicodeText.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("id", &MacWindow::id).orDefault(0),
    field("title", &MacWindow::title).orEmpty(),
    field("appName", &MacWindow::appName).orEmpty(),
    field("isMinimized", &MacWindow::isMinimized).orDefault(false),
    field("isOnScreen", &MacWindow::isOnScreen).orDefault(true),
    field("isFrontmost", &MacWindow::isFrontmost).orDefault(false),
    field("isPinned", &MacWindow::isPinned).orDefault(false),
    field("width", &MacWindow::width).orDefault(0),
    field("height", &MacWindow::height).orDefault(0),
    field("preview", &MacWindow::preview),
    field("canRaise", &MacWindow::canRaise).orDefault(true),
};

}  // namespace

std::string MacWindow::displayTitle() const {
    const auto points = unicode::codePoints(title);
    // A title that is empty or only white space, such as "  ", shows the app name instead; all_of
    // is true over no code points, so an empty title counts as blank.
    const bool blank = std::all_of(points.begin(), points.end(), [](char32_t c) { return unicode::isWhiteSpace(c); });
    return blank ? appName : title;
}

MacWindow MacWindow::fromJson(const Json& json) { return decodeFields<MacWindow>(json, fields); }

Json MacWindow::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib

std::size_t std::hash<quib::MacWindow>::operator()(const quib::MacWindow& w) const noexcept {
    std::size_t seed = 0;
    // The usual hash-combine step folds each value into `seed` together with shifted copies of it,
    // so the order of the mix calls changes the result.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::uint32_t>{}(w.id));
    mix(std::hash<std::string>{}(w.title));
    mix(std::hash<std::string>{}(w.appName));
    mix(w.isMinimized);
    mix(w.isOnScreen);
    mix(w.isFrontmost);
    mix(w.isPinned);
    mix(std::hash<std::int64_t>{}(w.width));
    mix(std::hash<std::int64_t>{}(w.height));
    // Mixing the presence flag before the bytes keeps a missing preview apart from an empty one.
    mix(w.preview.has_value());
    if (w.preview) {
        // The preview bytes are viewed as characters without copying, so the standard string_view
        // hash can cover them.
        const std::string_view bytes(reinterpret_cast<const char*>(w.preview->data()), w.preview->size());
        mix(std::hash<std::string_view>{}(bytes));
    }
    mix(w.canRaise);
    return seed;
}
