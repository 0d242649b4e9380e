/*
 * Converts a tmux pane record to and from JSON through one shared key table, and shortens the
 * pane's path to its last two parts.
 */
#include "Shared/TmuxPane.hpp"

#include <vector>

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("id", &TmuxPane::id),
    field("spec", &TmuxPane::spec),
    field("command", &TmuxPane::command),
    field("path", &TmuxPane::path),
};

}  // namespace

// Splits path on '/', dropping the empty pieces left by leading, trailing or doubled slashes, then
// joins the last two with '/': "/usr/local/src/app/" gives "src/app", and "/" or "" gives "".
std::string TmuxPane::shortPath() const {
    std::vector<std::string_view> pieces;
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    // With two pieces or fewer, all of them are kept.
    const std::size_t first = pieces.size() > 2 ? pieces.size() - 2 : 0;
    std::string out;
    for (std::size_t i = first; i < pieces.size(); ++i) {
        if (!out.empty()) out += '/';
        out += pieces[i];
    }
    return out;
}

TmuxPane TmuxPane::fromJson(const Json& json) { return decodeFields<TmuxPane>(json, fields); }

Json TmuxPane::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
