/*
 * Runs a window capture against a simulated desktop and records what the capture hands back, so
 * tests can check it. The constructor captures the log, grants screen recording, starts two apps
 * and opens the editor's window. make() wires the capture to the fixture's clock, settings,
 * desktop and two serial queues, and start() makes it on first use. settle(), tick() and deliver()
 * move time and drain the queues, so each step is finished before frames(), states() or the log
 * are checked. The callbacks and the accessors share one mutex.
 */
#pragma once

#include <gtest/gtest.h>
#include <deque>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Simulated/SimulatedDesktop.hpp"
#include "QuibHost/Streaming/WindowCapture.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"

namespace quib::streamingtests {

using namespace std::chrono_literals;
using Status = WindowStream::FrameStatus;

// A window capture on a simulated desktop with screen recording granted, the editor frontmost
// with one 1000 × 700-point window at a scale of 2, time on a fake clock, and both of the
// capture's queues in the test's hands so that it can wait for them.
class WindowCaptureFixture : public ::testing::Test {
public:
    // One onState call as recorded: its text and whether the window can be opened.
    struct State {
        std::string text;
        bool canOpen = false;
        bool operator==(const State&) const = default;
    };

protected:
    static constexpr const char* editorID = "org.example.editor";
    static constexpr const char* mailID = "org.example.mail";

    // picture holds only the address of the delivered buffer, for comparing by identity. It does
    // not own the buffer, so it is not to be dereferenced once the buffer's owners let go of it.
    struct Frame {
        const PixelBuffer* picture = nullptr;
        MonoTime time{};
        Rect crop;
        std::int64_t generation = 0;
        bool refinement = false;
    };
    WindowCaptureFixture() {
        // The sink is swapped before any setup step, so log lines from setup are captured too. The
        // old sink is restored in the destructor.
        previousSink_ = Logger::setSink(log);
        desktop->setScreenRecordingGranted(true);
        desktop->start(editorID);
        desktop->nameApp(editorID, "Editor");
        desktop->start(mailID);
        desktop->nameApp(mailID, "Mail");
        desktop->focus(editorID);
        openWindow(editorID, 1, "notes", {100, 200, 1000, 700});
    }
    ~WindowCaptureFixture() override {
        // Held window reads are let go before stopping, so a pass waiting on a read can end before
        // settle() waits on the queues.
        desktop->releaseWindowReads();
        if (capture) capture->stop();
        settle();
        // The capture is dropped only after settle(), so no queued work still refers to it.
        capture.reset();
        Logger::setSink(previousSink_);
    }

    void openWindow(const std::string& app, std::uint32_t id, const std::string& title, Rect frame, bool active = false,
                    bool onScreen = true) {
        SimulatedDesktop::Window window{id, title, frame};
        window.active = active;
        window.onScreen = onScreen;
        desktop->openWindow(app, window);
    }

    std::shared_ptr<WindowCapture> make(std::function<double()> maxEncodedSide = [] { return 2560.0; }) {
        WindowCapture::Config config;
        config.desktop = desktop->services();
        config.screenAccess = access;
        config.clock = clock;
        config.settings = settings;
        config.instrumentation = &instrumentation;
        config.maxEncodedSide = std::move(maxEncodedSide);
        config.queue = queue;
        config.passes = passes;
        // This runs on the capture's queue, hence the lock. Each picture is recorded, then the
        // next queued answer is returned; with no answer queued the picture counts as taken.
        config.onFrame = [this](std::shared_ptr<const PixelBuffer> picture, MonoTime time, const Rect& crop,
                                std::int64_t generation, bool refinement) {
            std::lock_guard lock(mutex_);
            frames_.push_back({picture.get(), time, crop, generation, refinement});
            if (answers_.empty()) return PanelCapture::Handover::taken;
            const auto answer = answers_.front();
            answers_.pop_front();
            return answer;
        };
        config.onState = [this](const std::string& text, bool canOpen) {
            std::lock_guard lock(mutex_);
            states_.push_back({text, canOpen});
        };
        capture = WindowCapture::create(std::move(config));
        return capture;
    }

    // Starts following with the viewers' initial size.
    void start(std::optional<std::string> app, std::optional<std::uint32_t> pinned = std::nullopt,
               Rect crop = WindowCapture::wholeWindow, std::int64_t width = 1179, std::int64_t height = 2556) {
        // On first use the capture is made with the default largest encoded side of 2560.
        if (!capture) make();
        capture->start(std::move(app), pinned, width, height, crop);
        settle();
    }

    // Waits until a pass posted so far, and what it handed to the capture queue, are done.
    void settle() {
        // Work on the capture queue can post a pass, and a pass can post back to the capture
        // queue, so three syncs drain that chain. A failed ASSERT returns from settle() early.
        ASSERT_TRUE(queue->sync([] {}));
        ASSERT_TRUE(passes->sync([] {}));
        ASSERT_TRUE(queue->sync([] {}));
    }
    // One watchdog period, and the pass it runs.
    void tick() {
        // Moving the fake clock fires the watchdog's timer, which posts a pass.
        clock->advance(WindowCapture::watchdogPeriod);
        settle();
    }
    // Hands one sample of the stream to the capture and waits for it to be handled.
    std::shared_ptr<const PixelBuffer> deliver(const std::shared_ptr<SimulatedWindowStream>& stream,
                                               std::int64_t status = Status::complete, bool withPicture = true) {
        auto picture = stream->deliver(status, withPicture);
        // Only the capture queue is synced, because samples are handled there and post no pass.
        EXPECT_TRUE(queue->sync([] {}));
        return picture;
    }

    std::shared_ptr<SimulatedWindowStream> lastStream() const {
        const auto streams = desktop->windowStreams();
        // Gives the most recently opened stream, or null before any stream opens.
        return streams.empty() ? nullptr : streams.back();
    }
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // What the owner answers to the next pictures, in order; taken once these are used up.
    void answer(std::initializer_list<PanelCapture::Handover> answers) {
        std::lock_guard lock(mutex_);
        // New answers go after the ones not yet used, so answers given in two calls keep their
        // order.
        answers_.insert(answers_.end(), answers);
    }
    std::vector<State> states() const {
        std::lock_guard lock(mutex_);
        return states_;
    }
    void forgetStates() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }
    std::size_t logCount(std::string_view text) const {
        // A line counts once if text appears anywhere in it, however often.
        const auto lines = log->lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // Members initialise in declaration order: desktop needs clock, and instrumentation needs
    // clock and settings, so these declarations must stay above them.
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<SimulatedDesktop> desktop = std::make_shared<SimulatedDesktop>(clock);
    std::shared_ptr<Settings> settings = Settings::inMemory();
    Instrumentation instrumentation{clock, settings};
    std::shared_ptr<ScreenAccess> access = std::make_shared<ScreenAccess>(desktop);
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("test.capture", clock);
    std::shared_ptr<SerialQueue> passes = std::make_shared<SerialQueue>("test.capture.resolve", clock);
    std::shared_ptr<WindowCapture> capture;

private:
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    std::deque<PanelCapture::Handover> answers_;
    std::vector<State> states_;
    std::shared_ptr<LogSink> previousSink_;
};

}  // namespace quib::streamingtests
