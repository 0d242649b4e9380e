#include "Platform/Linux/Media/FlatRegions.hpp"

extern "C" {
#include <libavutil/frame.h>
}

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quib {
namespace {

using Shade = std::function<std::uint8_t(int x, int y)>;

std::shared_ptr<PixelBuffer> pictureOf(int width, int height, const Shade& shade) {
    auto picture = PixelBuffer::make(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture->row(0, y)[x] = shade(x, y);
    for (int plane = 1; plane < PixelBuffer::planeCount; ++plane)
        for (int y = 0; y < picture->planeHeight(plane); ++y)
            for (int x = 0; x < picture->planeWidth(plane); ++x)
                picture->row(plane, y)[x] = shade(2 * x, 2 * y) / 2 + 64;
    return picture;
}

// The offset the regions give the block holding (`x`, `y`); 0 where none covers it.
int offsetAt(const std::vector<FlatRegions::Region>& regions, int x, int y) {
    for (const auto& region : regions)
        if (x >= region.left && x < region.right && y >= region.top && y < region.bottom) return region.offset;
    return 0;
}

// Only flat blocks are coded finer, an edge between two flat shades the most; busy blocks and
// those only partly flat are left as they are. The blocks at the picture's edges, cut short, are
// judged by what they hold.
TEST(FlatRegions, CodesFinerTheFlatBlocksOnly) {
    std::minstd_rand random(7);
    std::vector<std::uint8_t> noise(200 * 100);
    for (auto& sample : noise) sample = static_cast<std::uint8_t>(random());
    const auto noisy = [&](int x, int y) { return noise[static_cast<std::size_t>(y * 200 + x)]; };
    const auto flat = [](int, int) { return std::uint8_t{90}; };
    const int flatOffset = offsetAt(FlatRegions::find(*pictureOf(200, 100, flat)), 8, 8);
    EXPECT_LT(flatOffset, 0);
    struct Case {
        std::string what;
        Shade shade;
        int busyRows;  // rows of blocks from the top left alone; those below are flat
    };
    const std::vector<Case> cases{
        {"flat", flat, 0},
        {"noise", noisy, 7},
        {"noise over a flat strip", [&](int x, int y) { return y < 37 ? noisy(x, y) : std::uint8_t{90}; }, 3},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto regions = FlatRegions::find(*pictureOf(200, 100, test.shade));
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 13; ++column)
                EXPECT_EQ(offsetAt(regions, column * 16 + 8, row * 16 + 8), row < test.busyRows ? 0 : flatOffset)
                    << column << "," << row;
    }
    const auto edge = FlatRegions::find(*pictureOf(32, 16, [](int x, int) { return x < 8 ? 20 : 220; }));
    EXPECT_LT(offsetAt(edge, 8, 8), flatOffset);
    EXPECT_EQ(offsetAt(edge, 24, 8), flatOffset);
}

// One region a run of like blocks along a row, with the offset as a share of the quantiser's
// range, as libavcodec reads it.
TEST(FlatRegions, HandsOnRunsOfBlocksAsTheFramesRegionsOfInterest) {
    const auto picture = pictureOf(
        64, 48, [](int x, int y) { return static_cast<std::uint8_t>(y >= 16 && y < 20 ? ((x % 2) ? 255 : 0) : 128); });
    const auto regions = FlatRegions::find(*picture);
    ASSERT_EQ(regions.size(), 2u) << "the flat rows of blocks, each one run";
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(regions[run].left, 0);
        EXPECT_EQ(regions[run].right, 64);
        EXPECT_EQ(regions[run].top, 32 * run);
        EXPECT_EQ(regions[run].bottom, 32 * run + 16);
    }

    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    ASSERT_TRUE(FlatRegions::attach(*frame, regions));
    const AVFrameSideData* data = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_REGIONS_OF_INTEREST);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->size, 2 * sizeof(AVRegionOfInterest));
    const auto* region = reinterpret_cast<const AVRegionOfInterest*>(data->data) + 1;
    EXPECT_EQ(region->self_size, sizeof(AVRegionOfInterest));
    EXPECT_EQ(region->top, 32);
    EXPECT_EQ(region->bottom, 48);
    EXPECT_EQ(region->left, 0);
    EXPECT_EQ(region->right, 64);
    EXPECT_EQ(region->qoffset.num, regions[1].offset);
    EXPECT_EQ(region->qoffset.den, 51);

    ASSERT_TRUE(FlatRegions::attach(*frame, {}));
    EXPECT_EQ(frame->nb_side_data, 1) << "no regions add nothing";
}

}  // namespace
}  // namespace quib
