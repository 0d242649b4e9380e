/*
 * Builds, decodes and encodes audio frames, and splits a frame's payload into byte ranges, one per
 * packet, from its packet sizes. make sets only the kind and capture time and leaves every other
 * member at its default. state builds on make and adds a reason.
 */
#include "Shared/AudioFrame.hpp"

#include "Shared/JsonField.hpp"
#include "Shared/UptimeClock.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("kind", &AudioFrame::kind),
    field("captureTime", &AudioFrame::captureTime),  // every other key is optional
    field("codec", &AudioFrame::codec),
    field("sampleRate", &AudioFrame::sampleRate),
    field("channels", &AudioFrame::channels),
    field("framesPerPacket", &AudioFrame::framesPerPacket),
    field("packets", &AudioFrame::packets),
    field("sequence", &AudioFrame::sequence),
    field("reason", &AudioFrame::reason),
};

}  // namespace

AudioFrame AudioFrame::make(Kind kind, std::uint64_t captureTime) {
    AudioFrame frame;
    frame.kind = kind;
    frame.captureTime = captureTime;
    return frame;
}

AudioFrame AudioFrame::state(std::string reason, MonoTime now) {
    // The capture time is the uptime clock's reading of now, in nanoseconds.
    AudioFrame frame = make(Kind::state, UptimeClock::nanos(now));
    frame.reason = std::move(reason);
    return frame;
}

std::optional<std::vector<AudioFrame::Range>> AudioFrame::packetRanges(std::span<const std::uint8_t> payload) const {
    if (!packets || packets->empty()) return std::nullopt;
    std::vector<Range> ranges;
    ranges.reserve(packets->size());
    std::size_t offset = 0;
    for (const std::int64_t size : *packets) {
        // The size is compared with the remaining length rather than offset plus size, so the
        // check cannot overflow. A size of zero or below fails the whole split.
        if (size < 1 || static_cast<std::uint64_t>(size) > payload.size() - offset) return std::nullopt;
        ranges.push_back(Range{offset, offset + static_cast<std::size_t>(size)});
        offset = ranges.back().end;
    }
    // The sizes must cover the payload exactly. Sizes 3 and 5 over 8 bytes give the ranges 0 to 3
    // and 3 to 8, but over 9 bytes they give nothing.
    if (offset != payload.size()) return std::nullopt;
    return ranges;
}

AudioFrame AudioFrame::fromJson(const Json& json) { return decodeFields<AudioFrame>(json, fields); }

Json AudioFrame::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
