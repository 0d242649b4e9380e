#include "Platform/Linux/Media/FlatRegions.hpp"

extern "C" {
#include <libavutil/rational.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace quib {
namespace {

constexpr int blockSide = 16;
// libavcodec scales a region's offset by the quantiser's range, 0 to 51 at 8 bits.
constexpr int quantiserRange = 51;
// A quarter flat enough to show a level's error: its samples vary by about a level at most.
constexpr std::uint64_t flatQuarterSpread = 64 * 2;
// How much finer than the picture's quantiser a flat block is coded, adaptive quantisation's
// offset included: about 9 steps more than the 15 that gives an even block. A starved picture
// runs at a coarse quantiser, and a level's error in a flat block would outlive it: a flat
// block under a row of noise stayed two levels off after three refinements now and then. Costs
// little: a block already right has nothing to code at any quantiser. Blocks only partly flat
// are left alone: coded finer, they took the bits a page of text needed (8 dB less after two
// refinements).
constexpr double finer = 24;
constexpr int finest = -30;
// Adaptive quantisation's offset for a block of `energy`: libx264's variance mode at strength 1.
double adaptiveOffset(std::uint64_t energy) {
    return 1.0397 * (std::log2(static_cast<double>(std::max<std::uint64_t>(energy, 1))) - 14.427);
}

// Sums of samples and of their squares over a rectangle of a plane.
struct Sums {
    std::uint32_t count = 0, sum = 0;
    std::uint64_t squares = 0;
    // The spread of the samples about their mean, scaled to `scale` samples.
    std::uint64_t variance(std::uint64_t scale) const {
        if (count == 0) return 0;
        const std::uint64_t spread = squares - std::uint64_t{sum} * sum / count;
        return spread * scale / count;
    }
    Sums& operator+=(const Sums& other) {
        count += other.count;
        sum += other.sum;
        squares += other.squares;
        return *this;
    }
};

// The sums over the 8x8 square at (`x`, `y`) of `plane`, cut at the plane's edges: a quarter of
// a block's luma, or the whole of its chroma.
Sums sumsOf(const PixelBuffer& picture, int plane, int x, int y) {
    constexpr int side = 8;
    const int width = std::min(x + side, picture.planeWidth(plane)) - x;
    const int bottom = std::min(y + side, picture.planeHeight(plane));
    if (width <= 0 || bottom <= y) return {};
    std::uint32_t sum = 0, squares = 0;  // at most 64 x 255 x 255
    const auto add = [&](auto columns) {
        for (int row = y; row < bottom; ++row) {
            const std::uint8_t* at = picture.row(plane, row) + x;
            for (int column = 0; column < columns; ++column) {
                sum += at[column];
                squares += std::uint32_t{at[column]} * at[column];
            }
        }
    };
    // Whole rows of eight, the common case, with a width the compiler knows: it unrolls them.
    if (width == side) add(std::integral_constant<int, side>{});
    else add(width);
    return {static_cast<std::uint32_t>(width * (bottom - y)), sum, squares};
}

// The offset a block at (`column`, `row`) is given, 0 when it needs none.
int offsetOf(const PixelBuffer& picture, int column, int row) {
    const int x = column * blockSide, y = row * blockSide;
    Sums whole;
    for (int q = 0; q < 4; ++q) {
        const Sums quarter = sumsOf(picture, 0, x + (q % 2) * 8, y + (q / 2) * 8);
        if (quarter.variance(64) > flatQuarterSpread) return 0;
        whole += quarter;
    }
    // The energy adaptive quantisation weighs a block by: its samples' spread in all three planes
    // (a block of flat quarters of different shades is an edge, which it codes coarser).
    std::uint64_t energy = whole.variance(256);
    for (int plane = 1; plane < PixelBuffer::planeCount; ++plane)
        energy += sumsOf(picture, plane, x / 2, y / 2).variance(64);
    const double coarser = adaptiveOffset(energy);
    if (coarser <= -finer) return 0;
    return std::max(finest, static_cast<int>(std::lround(-coarser - finer)));
}

}  // namespace

std::vector<FlatRegions::Region> FlatRegions::find(const PixelBuffer& picture) {
    std::vector<Region> regions;
    const int columns = (picture.width() + blockSide - 1) / blockSide;
    const int rows = (picture.height() + blockSide - 1) / blockSide;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int offset = offsetOf(picture, column, row);
            if (offset == 0) continue;
            const int left = column * blockSide, top = row * blockSide;
            if (!regions.empty() && regions.back().top == top && regions.back().right == left &&
                regions.back().offset == offset) {
                regions.back().right += blockSide;
                continue;
            }
            regions.push_back({left, top, left + blockSide, top + blockSide, offset});
        }
    }
    return regions;
}

bool FlatRegions::attach(AVFrame& frame, const std::vector<Region>& regions) {
    if (regions.empty()) return true;
    AVFrameSideData* data =
        av_frame_new_side_data(&frame, AV_FRAME_DATA_REGIONS_OF_INTEREST, regions.size() * sizeof(AVRegionOfInterest));
    if (!data) return false;
    auto* out = reinterpret_cast<AVRegionOfInterest*>(data->data);
    for (const auto& region : regions) {
        *out++ = AVRegionOfInterest{.self_size = sizeof(AVRegionOfInterest),
                                    .top = region.top,
                                    .bottom = region.bottom,
                                    .left = region.left,
                                    .right = region.right,
                                    .qoffset = av_make_q(region.offset, quantiserRange)};
    }
    return true;
}

}  // namespace quib
