/*
 * Gives a menu command a normalised title for matching, plus JSON coding and hashing over its
 * menu, title and chord. normalisedTitle lower-cases and trims the title, drops one trailing
 * ellipsis, and collapses inner runs of white space.
 */
#include "Shared/MenuCommand.hpp"

#include "Runtime/UnicodeText.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

bool dropSuffix(std::string& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.resize(text.size() - suffix.size());
    return true;
}

// The pieces between runs of white space, joined with one space.
std::string collapsedWhiteSpace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (const char32_t scalar : unicode::codePoints(text)) {
        if (unicode::isWhiteSpace(scalar)) {
            // Leading white space never sets the flag while `out` is empty, and trailing white
            // space sets it with nothing after, so both are dropped.
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += unicode::toUtf8(scalar);
    }
    return out;
}

constexpr auto fields = std::tuple{
    field("menu", &MenuCommand::menu),
    field("title", &MenuCommand::title),
    field("chord", &MenuCommand::chord),
};

}  // namespace

std::string MenuCommand::normalisedTitle() const {
    // Trimming comes before the suffix checks and collapsing after, so "Find …" becomes "find "
    // and then "find". Only one ellipsis is removed: the character form is tried first, then three
    // dots.
    std::string text(unicode::trimWhiteSpace(unicode::lower(title)));
    dropSuffix(text, "\u2026");
    dropSuffix(text, "...");
    return collapsedWhiteSpace(text);
}

MenuCommand MenuCommand::fromJson(const Json& json) { return decodeFields<MenuCommand>(json, fields); }

Json MenuCommand::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib

std::size_t std::hash<quib::MenuCommand>::operator()(const quib::MenuCommand& command) const noexcept {
    std::size_t seed = std::hash<std::string>{}(command.menu);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string>{}(command.title));
    mix(std::hash<quib::KeyChord>{}(command.chord));
    return seed;
}
