#include "QuibHost/Streaming/IdleRefinement.hpp"

#include <utility>

namespace quib {

void IdleRefinement::handedOn(std::uint64_t token, Picture picture, bool changed) {
    if (token != token_) left_ = 0;
    token_ = token;
    last_ = std::move(picture);
    if (changed) left_ = repeats;
    if (left_ == 0) last_.picture = nullptr;
}

// The picture is let go with the last repeat: the stream's pool wants it back.
std::optional<IdleRefinement::Picture> IdleRefinement::idle(std::uint64_t token) {
    if (token != token_) {
        last_ = {};  // another stream's
        left_ = 0;
    }
    if (left_ == 0 || !last_.picture) return std::nullopt;
    --left_;
    if (left_ > 0) return last_;
    return std::exchange(last_, {});
}

}  // namespace quib
