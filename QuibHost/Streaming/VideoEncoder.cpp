/*
 * Wraps a video session factory in an encoder that holds at most one session, opened for one
 * picture size with the first codec in codecOrder that accepts it. prepare() must succeed before
 * encode() takes a picture, and a new size closes the old session before opening another. encode()
 * decides under lock_ whether the picture is forced as a key frame, then submits it outside the
 * lock with a Submission. That Submission's handler runs on the session's thread, packages the
 * result and hands it, or nothing, to the caller's output handler. Key frames are forced after a
 * new session, a failure, a lost forced picture, or keyframeInterval without one.
 */
#include "QuibHost/Streaming/VideoEncoder.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "QuibHost/Streaming/VideoPackager.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/Required.hpp"

namespace quib {

// What the output handler of one submitted picture carries.
struct VideoEncoder::Submission {
    // Held weakly so that a pending output does not keep the encoder alive; finish() then notes
    // nothing on it.
    std::weak_ptr<VideoEncoder> encoder;
    std::shared_ptr<VideoPackager> packager;
    bool forced = false;
    std::uint64_t submittedAt = 0;  // uptime nanoseconds
    Instrumentation* instrumentation = nullptr;
    OutputHandler output;
};

std::shared_ptr<VideoEncoder> VideoEncoder::create(Config config) {
    return std::make_shared<VideoEncoder>(Passkey{}, std::move(config));
}

VideoEncoder::VideoEncoder(Passkey, Config config)
    : sessions_(required(std::move(config.sessions), "VideoEncoder", "video session factory")),
      clock_(config.clock ? std::move(config.clock) : SystemClock::shared()),
      instrumentation_(config.instrumentation ? *config.instrumentation : Instrumentation::shared()),
      lastKeyframeAt_(clock_->now()) {}

VideoEncoder::~VideoEncoder() { invalidate(); }

VideoSession::Rates VideoEncoder::rates(std::int64_t bitRate, double frameRate) {
    // Two limits on top of the average: for 800000 bps (100000 bytes a second), at most 50000
    // bytes in any quarter second and 130000 in any second, so a quarter second may carry twice
    // the average.
    const double bytesPerSecond = static_cast<double>(bitRate) / 8;
    return {
        .bitRate = bitRate,
        .frameRate = std::clamp(frameRate, minFrameRate, maxFrameRate),
        .limits = {{.bytes = static_cast<std::int64_t>(bytesPerSecond * 0.5), .seconds = 0.25},
                   {.bytes = static_cast<std::int64_t>(bytesPerSecond * 1.3), .seconds = 1.0}},
    };
}

bool VideoEncoder::prepare(std::int64_t width, std::int64_t height, std::int64_t bitRate, double frameRate) {
    {
        MutexLock guard(lock_);
        // An open session of the same size is kept as it is, so the bitRate and frameRate given
        // here apply only to a new session; later changes go through updateRate().
        if (session_ && width_ == width && height_ == height) return true;
    }
    invalidate();
    constexpr std::int64_t maxSide = std::numeric_limits<std::int32_t>::max();
    std::shared_ptr<VideoSession> session;
    ViewFrame::Codec codec = codecOrder.back();
    // A side that is not positive or does not fit the factory's int is never offered to it, and
    // the size counts as refused.
    if (width > 0 && height > 0 && width <= maxSide && height <= maxSide) {
        for (const ViewFrame::Codec candidate : codecOrder) {
            codec = candidate;
            session =
                sessions_->open(codec, static_cast<int>(width), static_cast<int>(height), rates(bitRate, frameRate));
            if (session) break;
        }
    }
    if (!session) {
        noteRefused(width, height);
        return false;
    }
    {
        MutexLock guard(lock_);
        // Cleared so that a later refusal of this same size is logged again.
        refusedSize_.reset();
        session_ = std::move(session);
        packager_ = std::make_shared<VideoPackager>(codec);
        codec_ = codec;
        width_ = width;
        height_ = height;
        // The first picture of a new session is a key frame.
        forceKeyframe_ = true;
    }
    quibLog().info("view: encoder ", pub(enumName(codec)), " ", width, "x", height, " @ ", bitRate / 1000, " kbps");
    return true;
}

PanelEncoder::Taken VideoEncoder::encode(std::shared_ptr<const PixelBuffer> picture, MonoTime presentationTime,
                                         bool refinement, OutputHandler output) {
    std::shared_ptr<VideoSession> session;
    Submission submission;
    submission.encoder = weak_from_this();
    submission.instrumentation = &instrumentation_;
    submission.output = std::move(output);
    {
        MutexLock guard(lock_);
        if (!session_) return Taken::refused;
        // Pictures come only when the window changes, so the interval is kept in time, not frames.
        const MonoTime now = clock_->now();
        if (now - lastKeyframeAt_ >= keyframeInterval) forceKeyframe_ = true;
        // The request is consumed here, whether it came from the interval or from forceKeyframe(),
        // and the interval restarts from this submission.
        submission.forced = std::exchange(forceKeyframe_, false);
        if (submission.forced) lastKeyframeAt_ = now;
        session = session_;
        submission.packager = packager_;
    }
    submission.submittedAt = instrumentation_.uptimeNanos();
    using Coding = VideoSession::Coding;
    const Coding coding = submission.forced ? Coding::keyframe : refinement ? Coding::refinement : Coding::plain;
    const int status =
        session->submit(std::move(picture), presentationTime, coding, outputHandler(std::move(submission)));
    // A picture the session would not take makes the next one a key frame.
    if (status != 0) {
        quibLog().error("view: encode failed ", status);
        forceKeyframe();
        return Taken::refused;
    }
    return submission.forced ? Taken::asKeyframe : Taken::asAsked;
}

VideoSession::Handler VideoEncoder::outputHandler(Submission submission) {
    return [submission = std::move(submission)](const VideoSession::Result& result) {
        finish(submission.encoder.lock(), submission, result);
    };
}

// Runs on the session's thread. When the encoder is gone, the output is still delivered, but
// nothing is noted on the encoder.
void VideoEncoder::finish(const std::shared_ptr<VideoEncoder>& encoder, const Submission& submission,
                          const VideoSession::Result& result) {
    Instrumentation& samples = *submission.instrumentation;
    if (samples.isEnabled()) samples.record("view_encode", submission.submittedAt);
    // Every failure still calls the output handler, with nothing, so the caller can count the
    // picture out of the encoder.
    const auto fail = [&](bool forceNext) {
        if (encoder && forceNext) encoder->forceKeyframe();
        submission.output(std::nullopt);
    };
    if (result.status != 0) {
        quibLog().error("view: encode returned ", result.status);
        return fail(true);
    }
    if (!result.picture) {
        if (samples.isEnabled() && result.droppedFrame)
            quibLog().info("view: encoder dropped a frame to hold the rate");
        // A good status with no picture: only a lost forced picture makes the next one a key
        // frame; a lost plain or refinement picture does not.
        return fail(submission.forced);
    }
    auto packaged = submission.packager->package(result.picture->data, result.picture->isKeyframe);
    if (!packaged) return fail(true);
    // Any key frame that comes out, forced or not, restarts the keyframe interval.
    if (encoder && packaged->isKeyframe) encoder->noteKeyframe();
    submission.output(std::move(*packaged));
}

// Said once for each size in a row refused: the streamer tries again while the refusal lasts.
void VideoEncoder::noteRefused(std::int64_t width, std::int64_t height) {
    {
        MutexLock guard(lock_);
        const std::pair size{width, height};
        // A size refused again in a row is not logged again; a different size is logged and
        // becomes the one remembered.
        if (refusedSize_ == size) return;
        refusedSize_ = size;
    }
    quibLog().error("view: no encoder available for ", width, "x", height);
}

void VideoEncoder::noteKeyframe() {
    MutexLock guard(lock_);
    lastKeyframeAt_ = clock_->now();
}

void VideoEncoder::invalidate() {
    std::shared_ptr<VideoSession> session;
    {
        MutexLock guard(lock_);
        // The session is taken out under lock_ and closed only after the lock is released.
        session = std::move(session_);
        session_ = nullptr;
        packager_ = nullptr;
        width_ = 0;
        height_ = 0;
    }
    if (session) session->close();
}

void VideoEncoder::updateRate(std::int64_t bitRate, double frameRate) {
    std::shared_ptr<VideoSession> session;
    {
        MutexLock guard(lock_);
        session = session_;
    }
    // With no session open, the new rates are dropped; a session opened later takes the rates
    // given to prepare().
    if (session) session->setRates(rates(bitRate, frameRate));
}

void VideoEncoder::forceKeyframe() {
    MutexLock guard(lock_);
    forceKeyframe_ = true;
}

}  // namespace quib
