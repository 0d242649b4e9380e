/*
 * Keeps the last picture handed on and the steps it has left: handedOn and a key frame restart the
 * steps, answered spends them, and idle offers the picture again, released once encoded with no
 * plain steps left.
 */
#include "QuibHost/Streaming/IdleRefinement.hpp"

#include <utility>

namespace quib {

void IdleRefinement::handedOn(std::uint64_t token, Picture picture) {
    token_ = token;
    last_ = std::move(picture);
    encoded_ = false;
    refining_ = false;
    startSteps();
}

void IdleRefinement::answered(PanelCapture::Handover handover) {
    using Handover = PanelCapture::Handover;
    // A refinement the link paced marks held_, so the next taken step is spent from heldLeft_;
    // takenAtLinkPace does both at once.
    const bool paced = handover == Handover::heldBack || handover == Handover::takenAtLinkPace;
    if (paced && refining_) held_ = true;
    const bool taken = handover == Handover::taken || handover == Handover::takenAtLinkPace;
    if (taken) {
        if (refining_ && held_ && heldLeft_ > 0) --heldLeft_;
        else if (refining_ && left_ > 0) --left_;
    }
    if (handover == Handover::takenAfresh) startSteps();  // what the steps refined is gone
    if (taken || handover == Handover::takenAfresh) {
        held_ = false;
        encoded_ = true;
    }
    releaseWhenDone();
}

std::optional<IdleRefinement::Offer> IdleRefinement::idle(std::uint64_t token) {
    if (token != token_) {
        last_ = {};  // another stream's
        left_ = heldLeft_ = 0;
    }
    if (!last_.picture) return std::nullopt;
    // A picture never taken yet is offered as it was, not as a refinement.
    refining_ = encoded_;
    return Offer{last_, refining_};
}

void IdleRefinement::startSteps() {
    held_ = false;
    left_ = steps;
    heldLeft_ = maxSteps - steps;
}

// The picture is let go once it needs nothing more: the stream's pool wants it back.
void IdleRefinement::releaseWhenDone() {
    // Only left_ is checked, so held steps still left do not keep the picture.
    if (encoded_ && left_ == 0) last_ = {};
}

}  // namespace quib
