// Reads the input as GNOME Shell's record of how much each app was used; whatever it holds, the
// reader answers, with counts that are never negative and IDs lower-cased.
#include "FuzzSupport.hpp"
#include "Platform/Linux/GnomeUsage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quib;
    fuzz::silenceLog();
    for (const auto& [id, use] : GnomeUsage::parse(fuzz::text(data, size))) {
        fuzz::require(!id.empty() && use.count >= 0);
        for (char c : id) fuzz::require(c < 'A' || c > 'Z');
    }
    return 0;
}
