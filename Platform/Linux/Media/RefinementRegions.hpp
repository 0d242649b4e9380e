#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

#include "Platform/PixelBuffer.hpp"

namespace quib {

// Where a settled picture's refinement spends its bits. A large change is coded with few bits,
// and a flat area may keep an older picture's shade a level or two off; the refinement's own
// quantiser, raised by the rate limiter while the change's busy parts take their bits, may be
// too coarse to mend it. A refinement codes every flat block (each 8x8 quarter even to about a
// level) well below the picture's quantiser, whatever adaptive quantisation made of it; the
// rest is left to the rate factor.
class RefinementRegions {
public:
    struct Region {
        int left = 0, top = 0, right = 0, bottom = 0;  // pixels, right and bottom exclusive
        int offset = 0;                                // quantiser steps, negative: finer
    };

    // The regions of `picture` to code finer, each a run of like blocks along one row of blocks.
    static std::vector<Region> find(const PixelBuffer& picture);

    // Hands `regions` to libavcodec as the frame's regions of interest; false when memory ran out.
    static bool attach(AVFrame& frame, const std::vector<Region>& regions);
};

}  // namespace quib
