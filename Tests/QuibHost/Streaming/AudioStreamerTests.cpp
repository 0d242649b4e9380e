/*
 * Drives the audio streamer through a simulated capture, fake AAC converters, a fake clock and
 * fake listen connections, and checks what each listener receives: frame numbering, which frames
 * describe the format, pausing, the allowed setting, capture texts, failed sends, dropped backlog
 * and how packets are grouped into frames. Every helper in the fixture calls settle afterwards, so
 * the streamer's queues have drained before anything is checked. Connections keep sent frames in
 * flight until completeAll is called, which is how tests build up a backlog.
 */
#include "QuibHost/Streaming/AudioStreamer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/Simulated/SimulatedAudioCapture.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"
#include "Shared/UptimeClock.hpp"
#include "Tests/Support/FakeAacConverterFactory.hpp"
#include "Tests/Support/FakeListenConnection.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;
using Outcome = SimulatedAudioCapture::Outcome;

// At 1024 frames per packet, one packet of this format lasts about 21.3 ms, which is why the
// grouping test advances the clock by 21 ms.
const PcmFormat kStereo48k{48000, 2, PcmFormat::Sample::float32, true};
// The state text a listener gets while quib.listen.allowed is false.
const std::string kNotAllowed = "This computer is set not to send its audio";
// What a Linux host's listeners hear with no sound server.
const std::string kNoSoundServer = "Couldn't capture this computer's audio: the sound server isn't running";

// Per the first test, describing frames also carry sample rate, channels and frames per packet,
// which plain frames leave empty.
bool describes(const AudioFrameReader::Frame& frame) { return frame.header.codec.has_value(); }

// The numbers of the frames that describe the format.
std::vector<std::uint32_t> describing(const FakeListenConnection& connection) {
    std::vector<std::uint32_t> numbers;
    for (const auto& frame : connection.frames())
        if (describes(frame)) numbers.push_back(*frame.header.sequence);
    return numbers;
}

// Inclusive at both ends: numbers(1, 52) gives 52 values.
std::vector<std::uint32_t> numbers(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t n = from; n <= to; ++n) all.push_back(n);
    return all;
}

// The streamer over a simulated sound output and converters whose n-th packet is n bytes of n,
// on a clock that moves only when the test says.
class AudioStreamer : public ::testing::Test {
protected:
    // The capturing sink goes in before the streamer is made, so lines logged while it starts are
    // caught too.
    AudioStreamer() {
        previousSink_ = Logger::setSink(log);
        streamer = make();
    }
    // Drains the queues, releases the streamer, and only then restores the old sink, so lines
    // logged on the way down still land in the capturing one.
    ~AudioStreamer() override {
        settle();
        streamer.reset();
        Logger::setSink(previousSink_);
    }

    // Shares the fixture's fakes, so a test can replace the streamer, as the bitrate test does,
    // while capture, converters, clock and log stay the same.
    std::shared_ptr<quib::AudioStreamer> make() {
        return quib::AudioStreamer::make({capture, converters, settings, nullptr, clock, &samples});
    }

    // Lets every start, stop, opening and buffer under way finish.
    void settle() {
        // The second round catches work that one queue posted onto another after that other had
        // already been synced in the first round.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(streamer->control().sync([] {}));
            ASSERT_TRUE(streamer->capture().openings().sync([] {}));
            ASSERT_TRUE(streamer->capture().queue().sync([] {}));
        }
    }

    // Passing an existing connection repeats the hello on it, which is how tests pause or unpause
    // a listener; per the pause test, that does not count as a new listener.
    std::shared_ptr<FakeListenConnection> attach(const std::string& name, bool paused = false,
                                                 std::shared_ptr<FakeListenConnection> connection = nullptr) {
        if (!connection) connection = std::make_shared<FakeListenConnection>();
        streamer->attach(connection, ListenHelloPayload::make(23, name, "ID-" + name, paused));
        settle();
        return connection;
    }

    // One buffer of `frames` frames: every 1024 of them make one packet.
    void play(std::int64_t frames = 2048) {
        // With the default 2048 frames, one buffer makes two packets, which the fake converters
        // turn into 1 and 2 bytes: payload {1, 2, 2}.
        capture->play(kStereo48k, frames);
        settle();
    }
    // `count` two-packet frames, each sent and completed before the next.
    void playFrames(int count, const std::vector<std::shared_ptr<FakeListenConnection>>& to) {
        // Completing every connection after each buffer leaves nothing waiting, so no frame is
        // dropped for falling behind and the numbers run without gaps.
        for (int n = 0; n < count; ++n) {
            play();
            for (const auto& connection : to) connection->completeAll();
        }
    }
    void advance(Duration by) {
        clock->advance(by);
        settle();
    }

    std::size_t linesWith(std::string_view text) const {
        const auto lines = log->lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<SimulatedAudioCapture> capture = std::make_shared<SimulatedAudioCapture>();
    std::shared_ptr<FakeAacConverterFactory> converters = std::make_shared<FakeAacConverterFactory>();
    Instrumentation samples{clock, settings};
    std::shared_ptr<quib::AudioStreamer> streamer;

private:
    std::shared_ptr<LogSink> previousSink_;
};

TEST_F(AudioStreamer, FramesAreNumberedFromOneDescribeEveryFiftyFirstAndRunOnAcrossAStop) {
    auto pad = attach("Pad");
    EXPECT_EQ(capture->liveStreams(), 1);
    EXPECT_EQ(linesWith("listen: Pad attached"), 1u);

    play();
    auto frames = pad->frames();
    ASSERT_EQ(frames.size(), 1u);
    const AudioFrame& first = frames[0].header;
    EXPECT_EQ(first.kind, AudioFrame::Kind::audio);
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.captureTime, UptimeClock::nanos(*clock));
    EXPECT_EQ(first.codec, AudioFrame::Codec::aac);
    EXPECT_EQ(first.sampleRate, 48000);
    EXPECT_EQ(first.channels, 2);
    EXPECT_EQ(first.framesPerPacket, 1024);
    EXPECT_EQ(first.packets, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(frames[0].payload, (Bytes{1, 2, 2}));
    EXPECT_FALSE(first.reason);

    // 1 plus 51 makes 52 frames; with every fifty-first describing, that is frames 1 and 52.
    pad->completeAll();
    playFrames(51, {pad});
    EXPECT_EQ(pad->sequences(), numbers(1, 52));
    EXPECT_EQ(describing(*pad), (std::vector<std::uint32_t>{1, 52}));
    const AudioFrame plain = pad->frames()[1].header;
    EXPECT_FALSE(plain.sampleRate || plain.channels || plain.framesPerPacket);
    EXPECT_TRUE(plain.packets);

    // Nobody left: capture stops. The next listener's first frame describes, numbered on.
    streamer->detach(pad->identity());
    settle();
    EXPECT_EQ(linesWith("listen: Pad left, nobody listening"), 1u);
    EXPECT_EQ(capture->liveStreams(), 0);
    auto pod = attach("Pod");
    play();
    ASSERT_EQ(pod->frames().size(), 1u);
    // The count carries on from 52 across the stop rather than starting again at 1.
    EXPECT_EQ(pod->frames()[0].header.sequence, 53u);
    EXPECT_TRUE(describes(pod->frames()[0]));
    EXPECT_EQ(pad->sequences().size(), 52u);
}

TEST_F(AudioStreamer, ASecondListenerMakesTheNextFrameDescribeAndStartsTheCountdownAgain) {
    auto pad = attach("Pad");
    playFrames(10, {pad});
    auto pod = attach("Pod");
    // Pad has 1 to 10; frame 11 describes for both and restarts the count, so the next describing
    // frame is 11 + 51 = 62.
    playFrames(52, {pad, pod});
    EXPECT_EQ(describing(*pad), (std::vector<std::uint32_t>{1, 11, 62}));
    EXPECT_EQ(describing(*pod), (std::vector<std::uint32_t>{11, 62}));
    EXPECT_EQ(pod->sequences(), numbers(11, 62));
}

TEST_F(AudioStreamer, PausedListenersKeepCaptureRunningButHearNothingAndRepeatedHellosSwitchThem) {
    auto pad = attach("Pad", true);
    EXPECT_EQ(capture->liveStreams(), 1);
    play();
    play();
    EXPECT_TRUE(pad->frames().empty());
    // A paused listener keeps capture open, yet no converter is ever made for it.
    EXPECT_TRUE(converters->made.empty()) << "sound was encoded that nobody would hear";

    // Unpaused: from the next frame on, which describes.
    attach("Pad", false, pad);
    play();
    ASSERT_EQ(pad->sequences(), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(describes(pad->frames()[0]));

    // Paused again while one frame is in flight and two wait: the waiting ones go.
    play();
    play();
    attach("Pad", true, pad);
    pad->completeAll();
    EXPECT_EQ(pad->sequences(), std::vector<std::uint32_t>{1});
    // While paused, a new buffer is not encoded at all: the converters' packet count stays put.
    const int packets = converters->packetsMade;
    play();
    EXPECT_EQ(converters->packetsMade, packets);
    EXPECT_EQ(linesWith("attached"), 1u) << "a repeated hello counts as a new listener";
    EXPECT_EQ(pad->marks().size(), 1u);
}

TEST_F(AudioStreamer, ListeningOffTellsEveryListenerOnceStopsCaptureAndKeepsThemForWhenItComesBack) {
    (void)settings->setBool("quib.listen.allowed", false);
    auto pad = attach("Pad");
    // The state text arrives at once, stamped with the current capture time, and capture is never
    // opened.
    EXPECT_EQ(pad->states(), std::vector<std::string>{kNotAllowed});
    EXPECT_EQ(pad->frames()[0].header.captureTime, UptimeClock::nanos(*clock));
    EXPECT_EQ(capture->openings(), 0);
    EXPECT_EQ(linesWith("attached"), 0u);

    streamer->setAllowed(true);
    settle();
    EXPECT_EQ(capture->liveStreams(), 1);
    auto pod = attach("Pod");
    play();
    EXPECT_EQ(pad->sequences().size(), 1u);
    EXPECT_EQ(pod->sequences().size(), 1u);

    // A frame still waits behind the one in flight: the state overtakes it, and it is dropped.
    play();
    streamer->setAllowed(false);
    settle();
    EXPECT_EQ(settings->boolean("quib.listen.allowed"), false);
    EXPECT_EQ(capture->liveStreams(), 0);
    for (const auto& listener : {pad, pod}) {
        listener->completeAll();
        // Pad got one state text at attach and one now; pod, attached while allowed, gets only
        // this one.
        EXPECT_EQ(listener->states().size(), listener == pad ? 2u : 1u);
        EXPECT_EQ(listener->states().back(), kNotAllowed);
        EXPECT_EQ(listener->frames().back().header.kind, AudioFrame::Kind::state);
        EXPECT_EQ(listener->sequences().size(), 1u);
    }
    // With capture stopped, this buffer reaches nobody: pod keeps its one audio frame and one
    // state frame.
    capture->play(kStereo48k, 2048);
    settle();
    EXPECT_EQ(pod->frames().size(), 2u);

    streamer->setAllowed(true);
    settle();
    // The first opening came from the earlier setAllowed(true), this is the second.
    EXPECT_EQ(capture->openings(), 2);
    EXPECT_EQ(capture->liveStreams(), 1);
    play();
    EXPECT_EQ(pod->sequences().size(), 2u);
}

TEST_F(AudioStreamer, ACaptureTextReachesEveryListenerOnceUntilSoundHasFlowedInBetween) {
    auto pad = attach("Pad");
    auto pod = attach("Pod", true);
    // The system stops capture and the next opening reports nothing to capture; the watchdog
    // interval lets the streamer try again and hit that outcome.
    const auto outputGoes = [&] {
        capture->stopBySystem("gone");
        capture->setOutcome(Outcome::nothingToCapture, "the sound server isn't running");
        settle();
        advance(SystemAudio::watchdogInterval);
    };
    outputGoes();
    EXPECT_EQ(pad->states(), std::vector<std::string>{kNoSoundServer});
    EXPECT_EQ(pod->states(), std::vector<std::string>{kNoSoundServer}) << "paused listeners are told too";
    advance(SystemAudio::watchdogInterval);
    // Another watchdog round opens capture again but repeats no text, because no sound flowed in
    // between.
    EXPECT_EQ(capture->openings(), 3);
    EXPECT_EQ(pad->states().size(), 1u);

    // Once capture starts and sound flows, losing the output again sends the same text a second
    // time.
    capture->setOutcome(Outcome::start);
    advance(SystemAudio::watchdogInterval);
    play();
    EXPECT_EQ(pad->sequences().size(), 1u);
    outputGoes();
    EXPECT_EQ(pad->states(), (std::vector<std::string>{kNoSoundServer, kNoSoundServer}));
    EXPECT_EQ(pod->states(), (std::vector<std::string>{kNoSoundServer, kNoSoundServer}));
}

TEST_F(AudioStreamer, AFailedSendDetachesOnlyItsListenerAndDetachingAStrangerDoesNothing) {
    auto pad = attach("Pad");
    auto pod = attach("Pod");
    play();
    pad->failNext();
    pod->completeAll();
    // Pad's send of frame 2 fails; pad is dropped without a "left" line, while pod gets frame 2
    // and capture keeps running.
    play();
    EXPECT_EQ(pad->sequences(), std::vector<std::uint32_t>{1});
    EXPECT_EQ(pod->sequences(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(capture->liveStreams(), 1);
    EXPECT_EQ(linesWith("left"), 0u);

    // Detaching the already dropped pad and a connection never attached logs nothing and leaves
    // capture running.
    const auto lines = log->lines().size();
    FakeListenConnection stranger;
    streamer->detach(pad->identity());
    streamer->detach(stranger.identity());
    settle();
    EXPECT_EQ(log->lines().size(), lines);
    EXPECT_EQ(capture->liveStreams(), 1);
    pod->completeAll();
    play();
    EXPECT_EQ(pod->sequences().size(), 3u);
}

// Frames 2 and 3 are dropped to make room for 5 and 6 while frame 1 is in flight.
TEST_F(AudioStreamer, AListenerThatFallsBehindLosesItsOldestFramesSaidOnlyWhileSampling) {
    auto pad = attach("Pad");
    auto pod = attach("Pod");
    // Nothing completes during six buffers: frame 1 stays in flight and the waiting frames end as
    // 4, 5 and 6, for both listeners alike.
    for (int n = 0; n < 6; ++n) play();
    pad->completeAll();
    pod->completeAll();
    EXPECT_EQ(pad->sequences(), (std::vector<std::uint32_t>{1, 4, 5, 6}));
    EXPECT_EQ(pod->sequences(), (std::vector<std::uint32_t>{1, 4, 5, 6}));
    EXPECT_EQ(linesWith("too old"), 0u);

    // With sampling on, the same drop happens again (7 in flight, 8 and 9 dropped) and is logged
    // once per listener, so two lines.
    samples.setEnabled(true);
    for (int n = 0; n < 6; ++n) play();
    pad->completeAll();
    pod->completeAll();
    EXPECT_EQ(pad->sequences(), (std::vector<std::uint32_t>{1, 4, 5, 6, 7, 10, 11, 12}));
    EXPECT_EQ(linesWith("listen: 2 frame(s) too old to send"), 2u);
}

// Three-packet frames last 64 ms: two of them wait at most.
TEST_F(AudioStreamer, AFrameTakesEveryPendingPacketFromTheFirstBuffersTimeAndLastsAsLong) {
    auto pad = attach("Pad");
    const auto began = UptimeClock::nanos(*clock);
    // One buffer of 1024 frames makes one packet, not enough for a frame, so nothing is sent yet.
    play(1024);
    EXPECT_TRUE(pad->frames().empty());
    clock->advance(21ms);
    // Two more packets complete a three-packet frame, stamped with the first buffer's capture time
    // rather than this one's.
    play(2048);
    ASSERT_EQ(pad->frames().size(), 1u);
    EXPECT_EQ(pad->frames()[0].header.packets, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(pad->frames()[0].payload, (Bytes{1, 2, 2, 3, 3, 3}));
    EXPECT_EQ(pad->frames()[0].header.captureTime, began);

    // Four more three-packet frames while frame 1 is in flight: only two may wait, so 2 and 3 are
    // dropped for 4 and 5.
    for (int n = 0; n < 4; ++n) play(3072);
    pad->completeAll();
    EXPECT_EQ(pad->sequences(), (std::vector<std::uint32_t>{1, 4, 5}));
}

TEST_F(AudioStreamer, EachNewListenChannelLeavesAboutFiftyMillisecondsOfSoundUnsent) {
    // 320000 bits per second for 50 ms is 2000 bytes; the lower rates come out under 1024, which
    // acts as the floor.
    EXPECT_EQ(quib::AudioStreamer::notSentLowWater(32000), 1024u);
    EXPECT_EQ(quib::AudioStreamer::notSentLowWater(96000), 1024u);
    EXPECT_EQ(quib::AudioStreamer::notSentLowWater(320000), 2000u);
    auto pad = attach("Pad");
    // The repeated hello sets no second mark: one mark per connection.
    attach("Pad", true, pad);
    EXPECT_EQ(pad->marks(), std::vector<std::size_t>{1024});

    (void)settings->setInteger("quib.listenBitrate", 320000);
    // A fresh streamer is made after the bitrate changes, and the new listener's mark follows it.
    streamer = make();
    EXPECT_EQ(attach("Pod")->marks(), std::vector<std::size_t>{2000});
}

}  // namespace
}  // namespace quib::testing
