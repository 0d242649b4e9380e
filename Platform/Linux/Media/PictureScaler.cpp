/*
 * Turns captured B, G, R, unused pixels into a full-range I420 picture. `scale` checks its input,
 * then either hands pixels of the picture's own size (or one more column or row) to I420Converter,
 * or computes where the scaled pixels sit, rebuilds the swscale context only when source size or
 * placement changed, blackens the bands around them, and has swscale write straight into the
 * picture's planes through frames that borrow both memories. The cached context and the sizes it
 * was built for are the only state kept between calls.
 */
#include "Platform/Linux/Media/PictureScaler.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace quib {
namespace {

// av_frame_free also releases the frame's buffer references; with keepMemory as their free
// function, the borrowed memory stays untouched.
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// swscale takes frames by reference; these lend it memory that stays ours.
void keepMemory(void*, std::uint8_t*) {}

// A frame whose first buffer wraps `memory` without owning it; null when either the frame or the
// buffer could not be made.
Frame lentFrame(std::uint8_t* memory, std::size_t size, int flags) {
    Frame frame(av_frame_alloc());
    if (frame) frame->buf[0] = av_buffer_create(memory, size, keepMemory, nullptr, flags);
    if (frame && !frame->buf[0]) frame.reset();
    return frame;
}

// Bands thinner than this, left by rounding both sides to even, are stretched over instead.
constexpr int thinnestBand = 2;

// A picture 1280 wide takes pixels 1280 or 1281 wide; the extra column is never read.
bool takesOneToOne(int side, int pictureSide) { return side == pictureSide || side == pictureSide + 1; }

}  // namespace

PictureScaler::PictureScaler(int threads) : threads_(std::max(threads, 1)), converter_(threads_) {}

PictureScaler::~PictureScaler() { sws_freeContext(context_); }

// Example: 1000 × 1000 pixels into 1280 × 720 gives a factor of min(1.28, 0.72) = 0.72 and a fit
// of 720 × 720; the 560-pixel gap puts x at 280 and keeps the full height. A gap under two pixels
// leaves the whole picture as the placement.
PictureScaler::Placement PictureScaler::placement(int width, int height, const PixelBuffer& picture) {
    const int outWidth = picture.width(), outHeight = picture.height();
    const double factor = std::min(static_cast<double>(outWidth) / width, static_cast<double>(outHeight) / height);
    Placement inside{0, 0, outWidth, outHeight};
    const int fitWidth = std::clamp(static_cast<int>(std::lround(width * factor)), 1, outWidth);
    const int fitHeight = std::clamp(static_cast<int>(std::lround(height * factor)), 1, outHeight);
    // Even corners, so that the half-size colour planes line up with the full-size one.
    if (outWidth - fitWidth >= thinnestBand) inside = {((outWidth - fitWidth) / 2) & ~1, 0, fitWidth, outHeight};
    if (outHeight - fitHeight >= thinnestBand) inside = {0, ((outHeight - fitHeight) / 2) & ~1, outWidth, fitHeight};
    return inside;
}

// Black in full range: no light, no colour.
void PictureScaler::paintBands(PixelBuffer& picture, const Placement& inside) {
    for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const std::uint8_t black = plane == 0 ? 0 : 128;
        // Chroma bounds are halved, the far end rounded up, so a chroma sample the inside half
        // covers is not blackened: x 280, width 721 paints before 140 and from 501.
        const int fromX = inside.x >> shift, toX = (inside.x + inside.width + shift) >> shift;
        const int fromY = inside.y >> shift, toY = (inside.y + inside.height + shift) >> shift;
        const int rowWidth = picture.planeWidth(plane);
        for (int y = 0; y < picture.planeHeight(plane); ++y) {
            std::uint8_t* row = picture.row(plane, y);
            if (y < fromY || y >= toY) {
                std::memset(row, black, static_cast<std::size_t>(rowWidth));
                continue;
            }
            std::memset(row, black, static_cast<std::size_t>(fromX));
            // The max keeps the count from going negative when the inside reaches the row's end.
            std::memset(row + toX, black, static_cast<std::size_t>(std::max(rowWidth - toX, 0)));
        }
    }
}

bool PictureScaler::prepare(int width, int height, const Placement& target) {
    // The context depends only on source size and placement, so an unchanged pair reuses it.
    if (context_ && width == sourceWidth_ && height == sourceHeight_ && target == target_) return true;
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (!context_) return false;
    av_opt_set_int(context_, "srcw", width, 0);
    av_opt_set_int(context_, "srch", height, 0);
    av_opt_set_pixel_fmt(context_, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(context_, "src_range", 1, 0);
    av_opt_set_int(context_, "dstw", target.width, 0);
    av_opt_set_int(context_, "dsth", target.height, 0);
    av_opt_set_pixel_fmt(context_, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(context_, "dst_range", 1, 0);
    av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(context_, "threads", threads_, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
        // Clearing context_ makes the next call build anew instead of reusing a half-made context.
        sws_freeContext(std::exchange(context_, nullptr));
        return false;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // BT.709 on both sides, full range on both, zero brightness, and contrast and saturation of
    // 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(context_, bt709, 1, bt709, 1, 0, 1 << 16, 1 << 16);
    sourceWidth_ = width;
    sourceHeight_ = height;
    target_ = target;
    return true;
}

bool PictureScaler::scale(const std::uint8_t* pixels, int width, int height, int stride, PixelBuffer& picture) {
    // Each source pixel is four bytes, so a row needs at least width × 4.
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4) return false;
    // Pixels of the picture's size, or one column or row more (an odd side rounded down to
    // even), are taken one to one; the last column or row is left out.
    if (takesOneToOne(width, picture.width()) && takesOneToOne(height, picture.height()))
        return converter_.convert(pixels, picture.width(), picture.height(), stride, picture);
    const Placement inside = placement(width, height, picture);
    if (!prepare(width, height, inside)) return false;
    // Bands are painted first because swscale writes only inside the placement.
    if (inside != Placement{0, 0, picture.width(), picture.height()}) paintBands(picture, inside);

    const std::size_t sourceSize = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // The bytes from plane 0's start to the end of the picture's memory.
    const std::size_t targetSize = picture.memorySize() - static_cast<std::size_t>(picture.data(0) - picture.memory());
    Frame source = lentFrame(const_cast<std::uint8_t*>(pixels), sourceSize, AV_BUFFER_FLAG_READONLY);
    Frame target = lentFrame(picture.data(0), targetSize, 0);
    if (!source || !target) return false;
    source->format = AV_PIX_FMT_BGR0;
    source->width = width;
    source->height = height;
    source->data[0] = const_cast<std::uint8_t*>(pixels);
    source->linesize[0] = stride;
    target->format = AV_PIX_FMT_YUV420P;
    target->width = inside.width;
    target->height = inside.height;
    for (int plane = 0; plane < PixelBuffer::planeCount; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        // Each plane's data starts at the placement's corner; the even corners make the halved
        // chroma offsets exact.
        target->data[plane] = picture.row(plane, inside.y >> shift) + (inside.x >> shift);
        target->linesize[plane] = picture.stride(plane);
    }
    return sws_scale_frame(context_, target.get(), source.get()) >= 0;
}

}  // namespace quib
