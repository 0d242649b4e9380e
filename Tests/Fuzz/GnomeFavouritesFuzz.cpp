// Reads the input as gsettings' print of the dash's favourites; whatever it holds, the reader
// answers, and a list it reads prints again, in gsettings' own quoting, to the same strings.
#include "FuzzSupport.hpp"
#include "Platform/Linux/GnomeFavourites.hpp"

namespace {

// The strings as gsettings prints them: single quotes, with a backslash before a quote or a
// backslash.
std::string printed(const std::vector<std::string>& strings) {
    std::string out = "[";
    for (const std::string& s : strings) {
        if (out.size() > 1) out += ", ";
        out += '\'';
        for (char c : s) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        out += '\'';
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
