// Reads the input as the targets another owner of the clipboard offers, one a line, each line's
// first tab ending its name and the rest its property type; whatever it offers, the host reads
// each target once, never the owner's protocol targets, and offers back each target once.
#include <set>

#include "FuzzSupport.hpp"
#include "Platform/Linux/X11/X11ClipboardTypes.hpp"

namespace {

using namespace quib;

struct Offered {
    std::vector<std::string> names;
    X11ClipboardTypes::Forms forms;
};

Offered offeredIn(std::string_view text) {
    Offered offered;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t tab = line.find('\t');
        const std::string name(line.substr(0, tab));
        offered.names.push_back(name);
        if (tab != std::string_view::npos) {
            const int format = 8 << (line.size() % 3);  // 8, 16 or 32
            offered.forms[name] = {std::string(line.substr(tab + 1)), format};
        }
    }
    return offered;
}

const std::set<std::string, std::less<>> protocolTargets{"TARGETS",      "MULTIPLE", "TIMESTAMP",
                                                         "SAVE_TARGETS", "DELETE",   "INCR"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::silenceLog();
    const Offered offered = offeredIn(fuzz::text(data, size));
    const std::set<std::string> names(offered.names.begin(), offered.names.end());
    const auto order = X11ClipboardTypes::readingOrder(offered.names);
    std::set<std::string> read;
    PasteboardItem item;
    for (const std::string& target : order) {
        fuzz::require(names.contains(target) && !protocolTargets.contains(target));
        fuzz::require(read.insert(target).second);
        item.set(target, Bytes(target.begin(), target.end()));
    }
    std::set<std::string> offeredBack;
    for (const auto& offer : X11ClipboardTypes::offers({item}, offered.forms)) {
        fuzz::require(offeredBack.insert(offer.target).second);
        fuzz::require(offer.bytes != nullptr);
    }
    const auto latin = X11ClipboardTypes::latin1(fuzz::text(data, size));
    fuzz::require(latin.size() <= size);
    return 0;
}
