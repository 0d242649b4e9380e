#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <vector>

#include "Platform/PixelBuffer.hpp"

namespace quib {

// The blocks of a picture coded finer than the rest: the flat ones. A large change is coded with
// few bits, and its quantiser, raised by the rate limiter while the busy parts take their bits,
// is too coarse for a flat area a level or two lighter than before: it would keep the older
// picture's shade. Every picture codes its flat blocks (each 8x8 quarter even to about a level)
// well below its quantiser, whatever adaptive quantisation made of them, so that a change shows
// such a step at once; the rest is left to the rate factor.
class FlatRegions {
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
