/*
 * Allocates I420 pictures as one 64-byte-aligned block holding the three planes back to back, each
 * row padded to a multiple of 64. Before each allocation, a refusal hook that tests may set is
 * checked, and a refused size throws std::bad_alloc as if memory had run out.
 */
#include "Platform/PixelBuffer.hpp"

#include <new>
#include <utility>

#include "Runtime/Mutex.hpp"

namespace quib {
namespace {

// Rounds up to a multiple of `alignment`: 100 gives (163 / 64) * 64 = 128.
int alignedStride(int width) {
    constexpr int a = static_cast<int>(PixelBuffer::alignment);
    return (width + a - 1) / a * a;
}

// The refusal tests set, read by every picture made.
struct AllocationRefusal {
    Mutex mutex;
    std::function<bool(int, int)> refuses GUARDED_BY(mutex);
};

AllocationRefusal& allocationRefusal() {
    static AllocationRefusal refusal;
    return refusal;
}

bool isRefused(int width, int height) {
    auto& refusal = allocationRefusal();
    MutexLock lock(refusal.mutex);
    return refusal.refuses && refusal.refuses(width, height);
}

}  // namespace

void PixelBuffer::setAllocationRefusal(std::function<bool(int width, int height)> refuses) {
    auto& refusal = allocationRefusal();
    MutexLock lock(refusal.mutex);
    refusal.refuses = std::move(refuses);
}

// Must match the aligned operator new in the constructor, or freeing is undefined.
void PixelBuffer::AlignedDelete::operator()(std::uint8_t* memory) const {
    ::operator delete (memory, std::align_val_t{alignment});
}

std::shared_ptr<PixelBuffer> PixelBuffer::make(int width, int height) {
    // Null for an invalid size, but the constructor may still throw std::bad_alloc.
    if (!isValidSize(width, height)) return nullptr;
    return std::make_shared<PixelBuffer>(Passkey{}, width, height);
}

PixelBuffer::PixelBuffer(Passkey, int width, int height) : width_(width), height_(height) {
    if (isRefused(width, height)) throw std::bad_alloc();
    std::array<std::size_t, planeCount> offsets{};
    std::size_t size = 0;
    // Offsets grow plane by plane: for 101×3, Y takes 128×3 = 384 bytes, then Cb and Cr take 64×2
    // = 128 each, 640 in all.
    for (int p = 0; p < planeCount; ++p) {
        strides_[p] = alignedStride(planeWidth(p));
        offsets[p] = size;
        size += static_cast<std::size_t>(strides_[p]) * static_cast<std::size_t>(planeHeight(p));
    }
    // Spare bytes at the end, for vector code that reads a little past the last pixel.
    memorySize_ = size + alignment;
    memory_.reset(static_cast<std::uint8_t*>(::operator new (memorySize_, std::align_val_t{alignment})));
    for (int p = 0; p < planeCount; ++p) planes_[p] = memory_.get() + offsets[p];
}

}  // namespace quib
