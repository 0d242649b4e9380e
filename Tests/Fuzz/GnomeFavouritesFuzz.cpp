// Reads the input as gsettings' print of the dash's favourites; whatever it holds, the reader
// answers, and a list it reads prints again, in gsettings' own quoting, to the same strings.
#include <cstdio>

#include "FuzzSupport.hpp"
#include "Platform/Linux/GnomeFavourites.hpp"

namespace {

// The strings as gsettings prints them: in single quotes, or double ones when a string holds a
// single quote, with a backslash before the quote or a backslash, and control characters
// escaped by their letters or their code points.
std::string printed(const std::vector<std::string>& strings) {
    static constexpr std::string_view letters = "abfnrtv";
    static constexpr std::string_view controls = "\a\b\f\n\r\t\v";
    std::string out = "[";
    for (const std::string& s : strings) {
        if (out.size() > 1) out += ", ";
        const char quote = s.find('\'') == std::string::npos ? '\'' : '"';
        out += quote;
        for (const char c : s) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == quote || c == '\\') {
                out += '\\';
                out += c;
            } else if (const auto at = controls.find(c); at != std::string_view::npos) {
                out += '\\';
                out += letters[at];
            } else if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
        out += quote;
    }
    return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quib;
    fuzz::silenceLog();
    const auto strings = GnomeFavourites::parseStrings(fuzz::text(data, size));
    if (!strings) return 0;
    fuzz::require(GnomeFavourites::parseStrings(printed(*strings)) == strings);
    return 0;
}
