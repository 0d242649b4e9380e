#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/PixelBuffer.hpp"
#include "Runtime/Geometry.hpp"

namespace quib {

// The last picture handed to the encoder, given again at the next few looks that find the window
// unchanged. The encoder shares its rate out as if 60 pictures came a second, so a large change
// after a pause gets a sixtieth of a second's bits: it is coded coarsely, and the slices coded
// last may keep an older picture's colours. A steady stream refines such a picture over its next
// few, each a little finer than the last (the encoder lowers its quantiser only step by step), but
// an idle window sends none. So the same picture is encoded again `repeats` times, enough for a
// change of a few levels in a flat area to come through; an idle window costs nothing once they
// are spent. One thread at a time.
class IdleRefinement {
public:
    static constexpr int repeats = 8;

    struct Picture {
        std::shared_ptr<const PixelBuffer> picture;
        Rect crop;
        std::int64_t generation = 0;
    };

    // A picture was handed on from the stream `token`; `changed` when it shows new content (a
    // picture asked for with nothing new starts no repeats of its own).
    void handedOn(std::uint64_t token, Picture picture, bool changed);
    // A look of the stream `token` found nothing new: the picture to hand on again, if any.
    std::optional<Picture> idle(std::uint64_t token);

private:
    std::uint64_t token_ = 0;
    Picture last_;
    int left_ = 0;
};

}  // namespace quib
