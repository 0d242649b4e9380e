/*
 * Keeps what the host's lines say of its targets and turns a --target argument into an identifier.
 * A welcome sets the active target and, until a full list has come, the targets. A status only
 * moves the active target. A target list replaces the targets and sets listed_, so later welcomes
 * no longer overwrite them. choose reads whatever read last stored.
 */
#include "Tools/quib-phone/HostTargets.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "QuibHost/App/TargetLookup.hpp"
#include "Shared/HostMessage.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib {

void HostTargets::read(const std::string& line) {
    auto message = QuibCoder::decode<HostMessage>(line);
    // Lines that do not decode are ignored, leaving all state as it was.
    if (!message) return;
    std::visit(
        [this](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, HostMessage::Welcome>) {
                activeID_ = value.status.activeTargetID;
                if (!value.targets.empty() && !listed_) targets_ = value.targets;
            } else if constexpr (std::is_same_v<Case, HostMessage::Status>) {
                activeID_ = value._0.activeTargetID;
            } else if constexpr (std::is_same_v<Case, HostMessage::Targets>) {
                targets_ = value._0;
                listed_ = true;
            }
        },
        message->value);
}

Result<std::string> HostTargets::choose(const std::optional<std::string>& given) const {
    if (given) {
        // What fits no target the host listed goes as it is: the host's list may have changed
        // since, and its answer is the one that counts.
        const bool fitsOne = std::any_of(targets_.begin(), targets_.end(), [&](const QuibTarget& target) {
            // An empty argument fits only by name: every identifier begins with the empty string.
            return target.name == *given || (!given->empty() && target.id.starts_with(*given));
        });
        if (!fitsOne) return *given;
        // Once something fits, TargetLookup::find picks the identifier, and its error is passed
        // on.
        auto found = TargetLookup::find(targets_, *given);
        if (!found) return found.error();
        return found->id;
    }
    // An empty active identifier counts the same as none.
    if (!activeID_ || activeID_->empty())
        return fail("No target is active on this computer; name one with --target (quibctl targets lists them).");
    return *activeID_;
}

}  // namespace quib
