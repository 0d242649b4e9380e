// The audio streamer behind a real connection server, over loopback TLS, recording the test
// run's sound server while a tone plays into its default sink.

#include <gtest/gtest.h>

#include <thread>

#include "Platform/Linux/Media/FfmpegAacConverterFactory.hpp"
#include "Platform/Linux/Media/PulseAudioCapture.hpp"
#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Streaming/AudioStreamer.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/MainLoop.hpp"
#include "Tests/Audio/PulseTools.hpp"
#include "Tests/Audio/TonePlayer.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/ListenChannel.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/TestHost.hpp"
#include "Tests/Support/ToneFrequency.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCode = "KX7P2M";

// The fixture builds the host and streamer in its constructor, after every field below has been
// set up in declaration order. The destructor stops the server on the main loop before it releases
// the streamer, then drains the loop. It restores the log sink last, so messages logged during
// teardown still reach the capturing sink.
class AudioStreamerOverTls : public ::testing::Test {
protected:
    AudioStreamerOverTls() {
        // Log lines go to the capturing sink so the test can look for them. The sink that was
        // there before is kept and put back in the destructor.
        previousSink_ = Logger::setSink(log);
        // The streamer captures through the real PulseAudio backend and converts with FFmpeg's AAC
        // encoder, sharing the fixture's settings and system clock with the host.
        streamer = AudioStreamer::make({.capture = std::make_shared<quib::PulseAudioCapture>(),
                                        .converters = std::make_shared<FfmpegAacConverterFactory>(),
                                        .settings = settings,
                                        .clock = clock});
        // The registry comes from the same host whose loopback server is built next, so devices
        // approved in it can open channels on that server.
        const auto host = TestHost::onFreePort(main, settings, clock, scratch.path);
        registry = host.registry;
        server = host.loopbackServer({.audioStreamer = streamer});
    }
    ~AudioStreamerOverTls() override {
        stopServer(server, *main);
        streamer.reset();
        main->runPending();
        Logger::setSink(previousSink_);
    }

    // Posts the work and drains the loop at once, so the work has run on this thread by the time
    // this returns.
    void onMain(const std::function<void()>& work) {
        main->post(work);
        main->runPending();
    }
    // Checks the condition for up to five seconds, running the main loop's pending work between
    // checks so the server makes progress on this thread.
    bool eventually(const std::function<bool()>& condition) {
        return testing::eventually(condition, 5s, [&] { main->runPending(); });
    }

    // A device holds one listen channel: each of these is another device's.
    std::unique_ptr<ListenChannel> listen(bool paused, const std::string& deviceID) {
        PhoneClient::Options options;
        // The port the server is listening on; value_or(0) covers a server that reports none.
        options.port = server->inspect().listenerPort.value_or(0);
        options.pairingCode = kCode;
        // The hello carries protocol version 23, the name "Pad", the device ID and the paused
        // flag. The ID must already be approved in the registry.
        return ListenChannel::open(options, ListenHelloPayload::make(23, "Pad", deviceID, paused));
    }

    ScratchFolder scratch{"quib-listen"};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<SystemClock> clock = SystemClock::shared();
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<DeviceRegistry> registry;
    std::shared_ptr<AudioStreamer> streamer;
    std::shared_ptr<HostServer> server;

private:
    std::shared_ptr<LogSink> previousSink_;
};

TEST_F(AudioStreamerOverTls, AnUnpausedListenerHearsTheToneBothHearStatesAndRevokingEndsThem) {
    if (!PulseTools::hasServer()) GTEST_SKIP() << "needs the test run's sound server in PULSE_SERVER";
    TonePlayer player;
    // Both IDs are approved before the server starts, so either device may open its listen
    // channel.
    onMain([&] {
        (void)registry->approve("D-L", "Pad");
        (void)registry->approve("D-P", "Pad");
        server->start(kCode);
    });
    ASSERT_TRUE(eventually([&] { return server->isListening().value(); }));
    auto paused = listen(true, "D-P");
    auto hearing = listen(false, "D-L");
    ASSERT_TRUE(paused && hearing);

    // An idle sink's monitor may take two seconds to start; then a second of the tone.
    ASSERT_TRUE(hearing->readUntil([](const auto& frames) { return frames.size() >= 60; }, 8s)) << player.failure();
    const auto frames = hearing->audio();
    // audio() keeps only the frames that carry sound, so equal counts mean no state frame has
    // arrived yet.
    ASSERT_EQ(frames.size(), hearing->frames().size()) << "a state frame came while the tone played";
    const AudioFrame& first = frames.front().header;
    // Sequences start at 1 and rise by one per frame; the loop below checks that frame n carries n
    // + 1.
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.codec, AudioFrame::Codec::aac);
    EXPECT_EQ(first.sampleRate, 48000);
    EXPECT_EQ(first.channels, 2);
    EXPECT_EQ(first.framesPerPacket, 1024);
    for (std::size_t n = 1; n < frames.size(); ++n) EXPECT_EQ(frames[n].header.sequence, n + 1);
    AdtsDecoder decoder;
    ListenChannel::decode(frames, decoder);
    EXPECT_EQ(decoder.sampleRate(), 48000);
    EXPECT_EQ(decoder.channels(), 2);
    ASSERT_GE(decoder.left().size(), 24000u);
    // 24000 samples at 48000 Hz is the last half second of the left channel, so silence from the
    // monitor's start falls outside the window.
    const auto frequency = toneFrequency(std::span(decoder.left()).last(24000), 48000);
    ASSERT_TRUE(frequency);
    EXPECT_NEAR(*frequency, TonePlayer::frequency, 5.0);

    // Both are told that listening was switched off.
    streamer->setAllowed(false);
    // True once the latest frame read carries the not-allowed reason.
    const auto toldOff = [](const std::vector<ListenChannel::Frame>& all) {
        return !all.empty() && all.back().header.reason == std::string(AudioStreamer::notAllowedText);
    };
    EXPECT_TRUE(hearing->readUntil(toldOff, 3s));
    EXPECT_TRUE(paused->readUntil(toldOff, 3s));
    // The paused listener got no audio at all and exactly one state.
    EXPECT_TRUE(paused->audio().empty());
    EXPECT_EQ(paused->states(), std::vector<std::string>{std::string(AudioStreamer::notAllowedText)});

    onMain([&] {
        (void)server->revoke("D-L");
        (void)server->revoke("D-P");
    });
    EXPECT_TRUE(hearing->waitClosed(5s));
    EXPECT_TRUE(paused->waitClosed(5s));
    // The streamer logs this line once the last listener is gone.
    EXPECT_TRUE(eventually([&] { return log->contains("listen: Pad left, nobody listening"); }));
}

}  // namespace
}  // namespace quib::testing
