/*
 * Drives the PulseAudio capture backend against a real sound server. Opened directly, the backend
 * delivers its buffers straight into a shared Recording. Started through SystemAudio, it runs
 * under a watchdog on a FakeClock, which makes another opening only when a test advances the clock
 * by watchdogInterval. Tests wait on log lines and recorded states produced by the capture
 * threads. Tests that need the run's server skip without one; the others start a private server or
 * point the client at an empty folder. Undo and EnvironmentVariable put back modules, defaults and
 * the environment however a test ends.
 */
#include "Platform/Linux/Media/PulseAudioCapture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "Platform/Headless/HeadlessPermissions.hpp"
#include "Platform/Linux/Media/PulseAudioStream.hpp"
#include "QuibHost/Streaming/ScreenAccess.hpp"
#include "QuibHost/Streaming/SystemAudio.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"
#include "Tests/Audio/PrivatePulseServer.hpp"
#include "Tests/Audio/PulseTools.hpp"
#include "Tests/Audio/Recording.hpp"
#include "Tests/Audio/TonePlayer.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

// Runs `undo` when the scope ends, however it ends.
class Undo {
public:
    // The callable must not be empty, since the destructor calls it without checking.
    explicit Undo(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~Undo() { undo_(); }
    // Copying is deleted so the undo runs exactly once, from the scope that owns it.
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;

private:
    std::function<void()> undo_;
};

// Sets an environment variable for the scope.
class EnvironmentVariable {
public:
    // Saves any old value before overwriting it (setenv's last argument 1 replaces an existing
    // value), so the destructor can restore it.
    EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if it had none.
    ~EnvironmentVariable() {
        if (previous_) ::setenv(name_, previous_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> previous_;
};

class PulseAudioCapture : public ::testing::Test {
protected:
    PulseAudioCapture() { previousSink_ = Logger::setSink(log); }
    // Capture is stopped before it is released; the log sink goes back last.
    ~PulseAudioCapture() override {
        if (audio) audio->stop();
        audio.reset();
        Logger::setSink(previousSink_);
    }

    // Capture over the backend, with a watchdog that fires when the test moves the clock.
    void startCapture() {
        // The callbacks capture the recording's shared_ptr by value, so the recording outlives
        // them. The position argument of each buffer is ignored.
        audio = SystemAudio::make(
            {capture, std::make_shared<ScreenAccess>(std::make_shared<HeadlessPermissions>()), clock},
            [recorded = recording](const PcmBuffer& buffer, std::uint64_t) { recorded->add(buffer); },
            [recorded = recording](const std::string& text) { recorded->addState(text); });
        audio->start();
    }

    // One opening of the backend itself, its buffers going to the recording.
    AudioCapture::Opening openDirectly() {
        // The promise turns the backend's asynchronous answer into a blocking call. The completion
        // captures it by reference, which holds because get() below waits for set_value.
        std::promise<AudioCapture::Opening> opened;
        AudioCapture::Handlers handlers{[recorded = recording](const PcmBuffer& buffer) { recorded->add(buffer); },
                                        [](const std::string&) {}};
        capture->open(queue, std::move(handlers),
                      [&](AudioCapture::Opening opening) { opened.set_value(std::move(opening)); });
        return opened.get_future().get();
    }

    // Polls every 10 ms on the real steady clock, which the FakeClock does not affect, and gives
    // up once the deadline has passed.
    bool logged(std::string_view text, std::chrono::milliseconds timeout = 3s) const {
        for (auto deadline = std::chrono::steady_clock::now() + timeout; !log->contains(text);) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Counts the recorded states equal to text, read under the recording's inspect.
    std::size_t statesSaying(std::string_view text) {
        std::size_t count = 0;
        recording->inspect([&](const Recording& r) { count = std::count(r.states().begin(), r.states().end(), text); });
        return count;
    }

    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    // A fake clock, so the watchdog fires only when a test advances it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<quib::PulseAudioCapture> capture = std::make_shared<quib::PulseAudioCapture>();
    // The serial queue the backend runs its work on; syncing it waits out buffers already queued.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.audio");
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    std::shared_ptr<SystemAudio> audio;

private:
    std::shared_ptr<LogSink> previousSink_;
};

#define SKIP_WITHOUT_SERVER() \
    if (!PulseTools::hasServer()) GTEST_SKIP() << "needs the test run's sound server in PULSE_SERVER"

// A tone played into the default sink comes back from the monitor the server names for it, as
// 48 kHz stereo float in buffers of at most 1024 frames.
TEST_F(PulseAudioCapture, RecordsTheDefaultSinksMonitor) {
    // The tone plays into the default sink for as long as player lives.
    SKIP_WITHOUT_SERVER();
    TonePlayer player;
    auto opening = openDirectly();
    ASSERT_EQ(opening.status, AudioCapture::Opening::Status::running) << opening.reason;
    // The cast to PulseAudioStream gives access to the name of the source it records.
    const auto stream = std::dynamic_pointer_cast<PulseAudioStream>(opening.stream);
    ASSERT_TRUE(stream);
    const std::string monitor = PulseTools::monitorOf(PulseTools::defaultSink());
    ASSERT_FALSE(monitor.empty());
    EXPECT_EQ(stream->source(), monitor);

    // An idle sink's monitor may take two seconds to start.
    EXPECT_TRUE(recording->waitFor(4s, [](const Recording& r) { return r.audibleSamples() >= 24000; }))
        << player.failure();
    // Stopping, then syncing an empty task, ensures every buffer queued before the stop has
    // reached the recording before it is inspected.
    stream->stop();
    ASSERT_TRUE(queue->sync([] {}));
    recording->inspect([](const Recording& r) {
        // These two flags check the format and buffer size named in the comment above the test: 48
        // kHz stereo float, at most 1024 frames.
        EXPECT_FALSE(r.sawOtherFormat());
        EXPECT_FALSE(r.sawLongBuffer());
        const auto frequency = r.frequencyOfLast(24000);
        ASSERT_TRUE(frequency);
        EXPECT_NEAR(*frequency, TonePlayer::frequency, 5.0);
    });
}

// When the default sink changes, the stream stops, and the watchdog's next opening records the
// new default's monitor.
TEST_F(PulseAudioCapture, FollowsTheDefaultSinkWhenItChanges) {
    SKIP_WITHOUT_SERVER();
    const std::string previous = PulseTools::defaultSink();
    ASSERT_FALSE(previous.empty());
    // Adds a 48 kHz stereo null sink named quibsecond. pactl returns the module's index, which is
    // needed to unload it.
    const auto module =
        PulseTools::pactl({"load-module", "module-null-sink", "sink_name=quibsecond", "rate=48000", "channels=2"});
    ASSERT_TRUE(module);
    // Declared once the module exists, so the old default comes back and the module is unloaded
    // even when an assertion returns early.
    const Undo restore([&] {
        (void)PulseTools::pactl({"set-default-sink", previous});
        (void)PulseTools::pactl({"unload-module", *module});
    });

    startCapture();
    ASSERT_TRUE(logged("listen: capturing this computer's output at 48000Hz"));
    TonePlayer player("quibsecond");
    ASSERT_TRUE(PulseTools::pactl({"set-default-sink", "quibsecond"}));
    // The stream stops on the switch, and the fake clock keeps the watchdog from reopening until
    // the next line advances it.
    ASSERT_TRUE(logged("listen: stream stopped the default output changed"));

    clock->advance(SystemAudio::watchdogInterval);
    EXPECT_TRUE(recording->waitFor(3s, [](const Recording& r) { return r.audibleSamples() >= 4800; }))
        << player.failure();
    // At least 24000 samples are in, so the last 19200 lie after the first 4800 (24000 − 4800 =
    // 19200), which were recorded as the new stream started.
    EXPECT_TRUE(recording->waitFor(2s, [](const Recording& r) { return r.audibleSamples() >= 24000; }));
    recording->inspect([](const Recording& r) {
        const auto frequency = r.frequencyOfLast(19200);
        ASSERT_TRUE(frequency);
        EXPECT_NEAR(*frequency, TonePlayer::frequency, 5.0);
    });
}

// Where nothing listens the connection fails at once, nothing starts a server in its place, and
// each opening says the sound server isn't running.
TEST_F(PulseAudioCapture, FindsNothingToCaptureWhereNoServerListens) {
    // mkdtemp replaces the XXXXXX in the string's own buffer, so the pattern becomes the folder's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "quib-nopulse-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const Undo remove([&] { std::filesystem::remove_all(folder); });
    // The folder is empty, so no socket waits at this address. The runtime folder and HOME also
    // point there, so any file a client or a started server made would land in it, which the last
    // check looks for.
    const EnvironmentVariable server("PULSE_SERVER", "unix:" + (folder / "native").string());
    const EnvironmentVariable runtime("XDG_RUNTIME_DIR", folder.string());
    const EnvironmentVariable home("HOME", folder.string());

    const auto opening = openDirectly();
    EXPECT_EQ(opening.status, AudioCapture::Opening::Status::nothingToCapture);
    EXPECT_EQ(opening.reason, "Connection refused");
    EXPECT_EQ(opening.missing, "the sound server isn't running");

    // The first state comes from startCapture's opening; advancing the clock brings the watchdog's
    // second one, and both must give the same text.
    startCapture();
    // The state is captureFailedText followed by the opening's missing text.
    const std::string nothing = std::string(SystemAudio::captureFailedText) + "the sound server isn't running";
    EXPECT_TRUE(recording->waitFor(3s, [&](const Recording& r) { return r.states().size() == 1; }));
    clock->advance(SystemAudio::watchdogInterval);
    EXPECT_TRUE(recording->waitFor(3s, [&](const Recording& r) { return r.states().size() == 2; }));
    EXPECT_EQ(statesSaying(nothing), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something made a server or its files";
}

// A server that dies stops the stream; the retries then find it isn't running.
TEST_F(PulseAudioCapture, ReportsAServerThatDies) {
    const auto server = PrivatePulseServer::start();
    ASSERT_TRUE(server);
    const EnvironmentVariable address("PULSE_SERVER", server->address());
    startCapture();
    ASSERT_TRUE(logged("listen: capturing this computer's output at 48000Hz"));
    // At least one buffer shows the stream was running before the kill.
    ASSERT_TRUE(recording->waitFor(3s, [](const Recording& r) { return r.buffers() > 0; }));

    server->kill();
    EXPECT_TRUE(logged("listen: stream stopped Connection terminated"));
    // Each advance brings one more opening and one more state: retry 1 waits for one state, retry
    // 2 for two.
    for (std::size_t retry = 1; retry <= 2; ++retry) {
        clock->advance(SystemAudio::watchdogInterval);
        EXPECT_TRUE(recording->waitFor(3s, [&](const Recording& r) { return r.states().size() == retry; }));
    }
    EXPECT_EQ(statesSaying("Couldn't capture this computer's audio: the sound server isn't running"), 2u);
}

}  // namespace
}  // namespace quib::testing
