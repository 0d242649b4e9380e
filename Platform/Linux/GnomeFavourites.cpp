#include "Platform/Linux/GnomeFavourites.hpp"

#include <charconv>

#include "Platform/Freedesktop/DesktopEntry.hpp"
#include "Runtime/Subprocess.hpp"
#include "Runtime/UnicodeText.hpp"

namespace quib {
namespace {

// Reads a printed array of strings from its front, one step at a time.
class StringArrayReader {
public:
    explicit StringArrayReader(std::string_view text) : rest_(text) {}

    std::optional<std::vector<std::string>> read() {
        skipSpaces();
        if (take("@as")) skipSpaces();  // the type GVariant names when the array is empty
        if (!take("[")) return std::nullopt;
        std::vector<std::string> items;
        skipSpaces();
        if (!take("]")) {
            do {
                skipSpaces();
                auto item = quoted();
                if (!item) return std::nullopt;
                if (item->known) items.push_back(std::move(item->text));
                skipSpaces();
            } while (take(","));
            if (!take("]")) return std::nullopt;
        }
        skipSpaces();
        if (!rest_.empty()) return std::nullopt;
        return items;
    }

private:
    bool take(std::string_view token) {
        if (!rest_.starts_with(token)) return false;
        rest_.remove_prefix(token.size());
        return true;
    }
    void skipSpaces() {
        while (!rest_.empty() && std::string_view(" \t\r\n").find(rest_.front()) != std::string_view::npos)
            rest_.remove_prefix(1);
    }
    // An item as GLib prints it, in single or double quotes: a backslash comes before the quote,
    // a backslash, a letter naming a control character (\a \b \f \n \r \t \v), or u and
    // four or U and eight hexadecimal digits of any other character it does not print. An item
    // with any other escape is read to its end and left out (`known` false); none comes back
    // for an item without its closing quote.
    struct Item {
        std::string text;
        bool known = true;
    };
    std::optional<Item> quoted() {
        if (rest_.empty() || (rest_.front() != '\'' && rest_.front() != '"')) return std::nullopt;
        const char quote = rest_.front();
        rest_.remove_prefix(1);
        Item item;
        while (!rest_.empty() && rest_.front() != quote) {
            const char c = rest_.front();
            rest_.remove_prefix(1);
            if (c != '\\') item.text += c;
            else if (!unescape(item.text)) item.known = false;
        }
        if (!take(std::string_view(&quote, 1))) return std::nullopt;
        return item;
    }
    // Appends what the escape at the front stands for and reads past it; false, leaving what
    // follows the backslash unread, for one GLib's printer never writes.
    bool unescape(std::string& text) {
        static constexpr std::string_view letters = "abfnrtv";
        static constexpr std::string_view controls = "\a\b\f\n\r\t\v";
        if (rest_.empty()) return false;
        const char c = rest_.front();
        if (const auto at = letters.find(c); at != std::string_view::npos) text += controls[at];
        else if (c == '\'' || c == '"' || c == '\\') text += c;
        else if (c == 'u' || c == 'U') return codePoint(c == 'u' ? 4 : 8, text);
        else return false;
        rest_.remove_prefix(1);
        return true;
    }
    bool codePoint(std::size_t digits, std::string& text) {
        if (rest_.size() <= digits) return false;
        const auto hex = rest_.substr(1, digits);
        std::uint32_t value = 0;
        const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
        if (error != std::errc() || end != hex.data() + hex.size()) return false;
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        rest_.remove_prefix(1 + digits);
        text += unicode::toUtf8(value);
        return true;
    }

    std::string_view rest_;
};

}  // namespace

std::optional<std::vector<std::string>> GnomeFavourites::parseStrings(std::string_view text) {
    return StringArrayReader(text).read();
}

std::set<std::string> GnomeFavourites::dockedIDs() const {
    const auto gsettings = gsettings_ ? gsettings_ : Subprocess::onPath("gsettings", Subprocess::searchPath());
    if (!gsettings) return {};
    const auto run = Subprocess::run(*gsettings, {"get", "org.gnome.shell", "favorite-apps"}, std::nullopt, timeout);
    if (!run.ok) return {};
    const auto items = parseStrings(run.output);
    if (!items) return {};
    std::set<std::string> ids;
    for (const auto& item : *items)
        if (auto id = DesktopEntry::key(item); !id.empty()) ids.insert(std::move(id));
    return ids;
}

}  // namespace quib
