// The panel streamer behind a real connection server, over loopback TLS, showing a window of
// the test's own on the shared test display as H.264 that libavcodec decodes.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Linux/Media/FfmpegVideoSessionFactory.hpp"
#include "Platform/Linux/X11/X11Desktop.hpp"
#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Streaming/PanelStreamer.hpp"
#include "QuibHost/Targets/EventInjector.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/MainLoop.hpp"
#include "Runtime/WorkerThread.hpp"
#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/FakeTargetStore.hpp"
#include "Tests/Support/TestHost.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"
// Last: Xlib's macros clash with the names above.
#include "Tests/Support/ViewChannelReader.hpp"
#include "Tests/Support/X11/CaptureFixture.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCode = "KX7P2M";

using Decoder = H264Decoder;

Colour middleOf(const AVFrame& picture) {
    const auto [red, green, blue] = H264Decoder::middleOf(picture);
    return {red, green, blue};
}

// A phone's view channel, named `name`, that shows at most `width` × `height`.
PhoneClient::Options phoneOptions(std::uint16_t port) {
    PhoneClient::Options options;
    options.port = port;
    options.pairingCode = kCode;
    return options;
}

struct Viewer : ViewChannelReader {
    Viewer(std::uint16_t port, const std::string& name, std::int64_t width, std::int64_t height,
           double bitsPerSecond = 0)
        : ViewChannelReader(phoneOptions(port), ViewHelloPayload::make(23, name, "D-V", width, height, {0, 0, 1, 1}),
                            bitsPerSecond) {}
};

// Sessions whose every picture takes `delay` longer to come out: an encoder slower than the
// capture's looks.
class SlowVideoSessionFactory : public VideoSessionFactory {
public:
    explicit SlowVideoSessionFactory(Duration delay) : delay_(delay) {}
    std::shared_ptr<VideoSession> open(ViewFrame::Codec codec, int width, int height,
                                       const VideoSession::Rates& rates) override {
        auto session = inner_.open(codec, width, height, rates);
        return session ? std::make_shared<Slow>(std::move(session), delay_) : nullptr;
    }

private:
    struct Slow : VideoSession {
        Slow(std::shared_ptr<VideoSession> inner, Duration delay) : inner(std::move(inner)), delay(delay) {}
        void setRates(const Rates& rates) override { inner->setRates(rates); }
        int submit(std::shared_ptr<const PixelBuffer> picture, MonoTime at, Coding coding, Handler handler) override {
            return inner->submit(std::move(picture), at, coding, [this, handler](const Result& result) {
                std::this_thread::sleep_for(delay);
                handler(result);
            });
        }
        void close() override { inner->close(); }
        const std::shared_ptr<VideoSession> inner;
        const Duration delay;
    };
    FfmpegVideoSessionFactory inner_;
    const Duration delay_;
};

class PanelStreamerOnX11 : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!control) return;
        previousSink_ = Logger::setSink(log);
        desktop = X11Desktop::open(testDisplayName(), std::make_shared<DesktopEntries>(std::vector{apps.path}));
        ASSERT_TRUE(desktop);
        QuibTarget probe;
        probe.id = "P";
        probe.name = "Probe";
        probe.kind = QuibTarget::Kind::app;
        probe.bundleID = probeApp;
        targets->setSnapshot({{probe}, {}}, "P");
        (void)settings->setReal(PanelStreamer::viewerAllowanceKey, allowance.count());
        streamer =
            PanelStreamer::onDesktop({.main = main, .targets = targets, .clock = streamerClock, .settings = settings},
                                     desktop->services, std::make_shared<ScreenAccess>(desktop->permissions), sessions);
        const auto host = TestHost::onFreePort(main, settings, clock, scratch.path);
        registry = host.registry;
        server = host.loopbackServer({.injector = EventInjector::create({.desktop = desktop->services,
                                                                         .permissions = desktop->permissions,
                                                                         .clock = clock,
                                                                         .settings = settings}),
                                      .panelStreamer = streamer});
        main->post([&] {
            (void)registry->approve("D-V", "Pad");
            server->start(kCode);
        });
        ASSERT_TRUE(eventually([&] { return server->isListening().value(); }, 5s, [&] { main->runPending(); }));
    }
    void TearDown() override {
        stopServer(server, *main);
        streamer.reset();
        main->runPending();
        if (previousSink_) Logger::setSink(previousSink_);
    }
    std::uint16_t port() { return server->inspect().listenerPort.value_or(0); }
    // Where the pointer is on the screen.
    Point pointer() {
        Point at;
        withControl([&](Display* display) {
            Window root = None, child = None;
            int x = 0, y = 0, windowX = 0, windowY = 0;
            unsigned int mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
            at = {static_cast<double>(x), static_cast<double>(y)};
        });
        return at;
    }

    // `steps` large changes, each with a small step in grey below, seen by a reader of
    // `bitsPerSecond` (0: as fast as it can): the last picture before the next change shows it.
    void expectEveryStepShown(int steps, double bitsPerSecond) {
        auto window = openWindow();
        ASSERT_TRUE(window);
        // As large as the window manager lets it be on the 1920 x 1080 screen, sides even.
        withControl([&](Display* display) { XResizeWindow(display, window->window(), 1920, 1080); });
        int width = 0, height = 0;
        ASSERT_TRUE(eventually([&] {
            const auto frame = frameOf(window->window());
            width = frame ? static_cast<int>(frame->width) & ~1 : 0;
            height = frame ? static_cast<int>(frame->height) & ~1 : 0;
            return height > 1000;
        }));
        const int noiseRows = height * 2 / 3;
        warpPointer(2, 2);
        std::minstd_rand random(5);
        std::vector<std::vector<std::uint32_t>> noises(
            3, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(noiseRows)));
        for (auto& noise : noises)
            for (auto& pixel : noise) pixel = random() & 0xFFFFFF;
        const auto change = [&](const std::vector<std::uint32_t>& noise, int grey) {
            window->use([&](Display* display) {
                XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                                             reinterpret_cast<char*>(const_cast<std::uint32_t*>(noise.data())), width,
                                             noiseRows, 32, 0);
                const GC gc = XCreateGC(display, window->window(), 0, nullptr);
                XPutImage(display, window->window(), gc, image, 0, 0, 0, 0, width, noiseRows);
                XSetForeground(display, gc, static_cast<unsigned long>(grey * 0x010101));
                XFillRectangle(display, window->window(), gc, 0, noiseRows, width, height - noiseRows);
                XFreeGC(display, gc);
                image->data = nullptr;
                XDestroyImage(image);
                XSync(display, False);
            });
        };
        change(noises[0], 60);

        Viewer view(port(), "Pad", width, height, bitsPerSecond);
        ASSERT_FALSE(view.videoFrames(1, 8s).empty()) << "no video came";
        Decoder decoder;
        std::size_t decoded = 0;
        // A slow reader gets the steps further apart.
        const auto quiet = bitsPerSecond > 0 ? 1000ms : 300ms;
        // Reads until `coming` more pictures came (however slowly this build encodes them) and
        // then none for a while, then decodes what came; the grey rows of the last picture that
        // differ from `grey`.
        const auto staleRowsOnceIdle = [&](int grey, std::size_t coming) {
            auto frames = view.videoFrames(view.videoFrames(0, 0ms).size() + coming, 8s);
            const auto giveUp = std::chrono::steady_clock::now() + 8s;
            while (std::chrono::steady_clock::now() < giveUp) {
                auto more = view.videoFrames(frames.size() + 1, quiet);
                if (more.size() == frames.size()) break;
                frames = std::move(more);
            }
            H264Decoder::Picture last(nullptr, [](AVFrame*) {});
            for (; decoded < frames.size(); ++decoded) {
                auto picture = decoder.decode(frames[decoded].header, frames[decoded].payload);
                if (picture) last = std::move(picture);
            }
            std::vector<int> stale;
            if (!last) return std::vector<int>{-1};
            for (int y = noiseRows + 8; y < height; y += 16)
                for (const int x : {8, width / 2, width - 8})
                    if (std::abs(last->data[0][y * last->linesize[0] + x] - grey) > 1) {
                        stale.push_back(y);
                        break;
                    }
            return stale;
        };
        (void)staleRowsOnceIdle(60, 0);
        for (int step = 1; step <= steps; ++step) {
            const int grey = 60 + 4 * step;
            change(noises[static_cast<std::size_t>(step) % noises.size()], grey);
            // The change's picture, then at least one refinement once the window is idle.
            const auto stale = staleRowsOnceIdle(grey, 2);
            EXPECT_TRUE(stale.empty()) << "change " << step << ": grey " << grey << " is missing from row "
                                       << stale.front() << " on, " << stale.size() << " rows of blocks in all";
        }
    }

    const std::chrono::duration<double> allowance{1.5};
    std::shared_ptr<VideoSessionFactory> sessions = std::make_shared<FfmpegVideoSessionFactory>();

    ScratchFolder scratch{"quib-view"};
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<SystemClock> clock = SystemClock::shared();
    // The streamer's and its capture's; the server, its main loop and the window's stream keep
    // real time.
    std::shared_ptr<Clock> streamerClock = clock;
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<FakeTargetStore> targets = std::make_shared<FakeTargetStore>(main);
    std::optional<X11Desktop::Opened> desktop;
    std::shared_ptr<DeviceRegistry> registry;
    std::shared_ptr<PanelStreamer> streamer;
    std::shared_ptr<HostServer> server;

private:
    std::shared_ptr<LogSink> previousSink_;
};

}  // namespace

TEST_F(PanelStreamerOnX11, ViewersOfTwoSizesGetTheSameDecodableFramesOfTheWindow) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    paint(*window, green);
    Viewer tall(port(), "Tall", 1179, 2556);
    Viewer small(port(), "Small", 800, 600);

    const auto first = small.videoFrames(1, 8s);
    ASSERT_FALSE(first.empty()) << "no video came";
    const ViewFrame& header = first.front().header;
    EXPECT_EQ(header.codec, ViewFrame::Codec::h264);
    EXPECT_EQ(header.isKeyframe, true);
    EXPECT_TRUE(header.parameterSets);
    EXPECT_EQ(header.title, "Probe");
    ASSERT_TRUE(header.width && header.height);
    EXPECT_LE(*header.width, 800);
    EXPECT_LE(*header.height, 600);

    Decoder decoder;
    const auto picture = decoder.decode(header, first.front().payload);
    ASSERT_TRUE(picture) << "the first frame does not decode";
    EXPECT_EQ(picture->width, *header.width);
    EXPECT_EQ(picture->height, *header.height);
    EXPECT_TRUE(middleOf(*picture).near(green, 12)) << middleOf(*picture);

    // The taller phone watches the same stream, made for the smaller one.
    const auto seen = tall.videoFrames(1, 5s);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().header.width, header.width);
    EXPECT_EQ(seen.back().header.height, header.height);

    // Repainted, the window reaches the phone in its new colour.
    paint(*window, blue);
    bool blueCame = false;
    for (std::size_t wanted = first.size() + 1; wanted < first.size() + 60 && !blueCame; ++wanted) {
        const auto frames = small.videoFrames(wanted, 2s);
        if (frames.size() < wanted) break;
        const auto next = decoder.decode(frames.back().header, frames.back().payload);
        blueCame = next && middleOf(*next).near(blue, 12);
    }
    EXPECT_TRUE(blueCame);
}

}  // namespace quib::testing

namespace quib::testing {

TEST_F(PanelStreamerOnX11, APointAtThePictureLandsOnTheWindowOnlyOnceThePhoneHasSeenIt) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    paint(*window, yellow);
    const auto frame = frameOf(window->window());
    ASSERT_TRUE(frame);
    PhoneClient::Options options;
    options.port = port();
    options.pairingCode = kCode;
    auto phone = PhoneClient::connect(options);
    ASSERT_TRUE(phone);
    ASSERT_TRUE((*phone)->sendHello("D-V", "Pad"));
    warpPointer(1, 1);

    Viewer view(port(), "Pad", 800, 600);
    ASSERT_FALSE(view.videoFrames(1, 8s).empty());
    const auto seenAt = std::chrono::steady_clock::now();
    ASSERT_TRUE((*phone)->sendLine(R"({"pointAtPanel":{"x":0.5,"y":0.5}})"));
    std::this_thread::sleep_for(300ms);
    ASSERT_LT(std::chrono::steady_clock::now() - seenAt, allowance) << "the machine was too slow to tell";
    EXPECT_EQ(pointer(), (Point{1, 1})) << "a point within the allowance is not mapped";

    std::this_thread::sleep_until(seenAt + allowance);
    ASSERT_TRUE((*phone)->sendLine(R"({"pointAtPanel":{"x":0.5,"y":0.5}})"));
    const Point centre{frame->x + frame->width / 2, frame->y + frame->height / 2};
    EXPECT_TRUE(testing::eventually([&] {
        const Point at = pointer();
        return std::abs(at.x - centre.x) <= 1 && std::abs(at.y - centre.y) <= 1;
    })) << "the pointer is at "
        << pointer().x << "," << pointer().y;
}

}  // namespace quib::testing

namespace quib::testing {

// The window's stream ends as it closes, and the viewer hears of it well before the next
// watchdog pass.
TEST_F(PanelStreamerOnX11, AViewerIsToldAtOnceThatTheWindowClosed) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    Viewer view(port(), "Pad", 800, 600);
    ASSERT_FALSE(view.videoFrames(1, 8s).empty());
    const std::size_t told = view.stateReasons(0, 0ms).size();
    window.reset();
    const auto reasons = view.stateReasons(told + 1, 1s);
    ASSERT_EQ(reasons.size(), told + 1) << "nothing was said within a second";
    EXPECT_EQ(reasons.back(), std::string("No window found for ") + probeApp);
}

// A capture thread the system refuses fails that view with the reason, and the host goes on: the
// next viewer is served.
TEST_F(PanelStreamerOnX11, AThreadTheSystemRefusesFailsThatViewAndTheNextIsServed) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    WorkerThread::setStartRefusal(
        [](std::string_view label) { return label == "com.brenmoor.quib.host.capture.grab"; });
    {
        Viewer refused(port(), "Pad", 800, 600);
        const auto reasons = refused.stateReasons(1, 8s);
        WorkerThread::setStartRefusal(nullptr);
        ASSERT_FALSE(reasons.empty()) << "the viewer was told nothing";
        EXPECT_EQ(reasons.front(),
                  "Capture failed: the stream cannot be started: Couldn't start a thread: Resource temporarily "
                  "unavailable");
    }
    Viewer view(port(), "Pad", 800, 600);
    EXPECT_FALSE(view.videoFrames(1, 8s).empty());
}

// A picture memory cannot be found for stops that view's stream with the reason, and the host
// goes on: the next viewer is served.
TEST_F(PanelStreamerOnX11, APictureMemoryCannotBeFoundForFailsThatViewAndTheNextIsServed) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    PixelBuffer::setAllocationRefusal([](int, int) { return true; });
    {
        Viewer starved(port(), "Pad", 800, 600);
        const auto reasons = starved.stateReasons(1, 8s);
        PixelBuffer::setAllocationRefusal(nullptr);
        ASSERT_FALSE(reasons.empty()) << "the viewer was told nothing";
        EXPECT_EQ(reasons.front(), "Capture stopped: not enough memory");
    }
    Viewer view(port(), "Pad", 800, 600);
    EXPECT_FALSE(view.videoFrames(1, 8s).empty());
}

namespace {

// The streamer's time stands still but where the test moves it: no watchdog pass sees the window
// between the test's changes.
class PanelStreamerOnX11StillTime : public PanelStreamerOnX11 {
protected:
    PanelStreamerOnX11StillTime() { streamerClock = fakeClock; }
    std::shared_ptr<FakeClock> fakeClock = std::make_shared<FakeClock>();
};

}  // namespace

// 0.2 s after the window moved, or shrank, a point at the picture lands where the window is now:
// the watchdog's last look at it was 1.5 s ago.
TEST_F(PanelStreamerOnX11StillTime, APointLandsWhereTheWindowIsNowNotWhereTheLastPassSawIt) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    paint(*window, yellow);
    PhoneClient::Options options;
    options.port = port();
    options.pairingCode = kCode;
    auto phone = PhoneClient::connect(options);
    ASSERT_TRUE(phone);
    ASSERT_TRUE((*phone)->sendHello("D-V", "Pad"));
    Viewer view(port(), "Pad", 800, 600);
    ASSERT_FALSE(view.videoFrames(1, 8s).empty());
    fakeClock->advance(std::chrono::duration_cast<Duration>(allowance));

    struct Change {
        const char* what;
        std::function<void(Display*)> make;
        UnitSpot spot;
    };
    const std::vector<Change> changes{
        {"moved", [&](Display* display) { XMoveWindow(display, window->window(), 600, 420); }, {0.5, 0.5}},
        {"shrunk", [&](Display* display) { XResizeWindow(display, window->window(), 160, 100); }, {0.9, 0.9}},
    };
    for (const auto& change : changes) {
        const auto before = frameOf(window->window());
        ASSERT_TRUE(before);
        withControl(change.make);
        std::optional<Rect> after;
        ASSERT_TRUE(eventually([&] {
            after = frameOf(window->window());
            return after && after != before;
        })) << change.what;
        fakeClock->advance(200ms);
        ASSERT_TRUE((*phone)->sendLine(R"({"pointAtPanel":{"x":)" + std::to_string(change.spot.x) + R"(,"y":)" +
                                       std::to_string(change.spot.y) + "}}"));
        const Point wanted{after->x + change.spot.x * after->width, after->y + change.spot.y * after->height};
        EXPECT_TRUE(testing::eventually([&] {
            const Point at = pointer();
            return std::abs(at.x - wanted.x) <= 1 && std::abs(at.y - wanted.y) <= 1;
        })) << change.what
            << ": the pointer is at " << pointer().x << "," << pointer().y;
        EXPECT_TRUE(after->contains(pointer())) << change.what;
    }
}

// A large change costs a picture many times the rate's share of one, so x264 starves its last
// slices: a small step in a flat block below (here 4 levels of grey, the bottom third) may not
// be in it. Once the window falls idle the picture is encoded again at a finer setting, which a
// slow reader gets too, over more time.
TEST_F(PanelStreamerOnX11, TheLastPictureBeforeTheWindowFallsIdleShowsASmallStepUnderALargeChange) {
    expectEveryStepShown(20, 0);
}

// A slow reader gets the steps as it takes what went before them, further apart and each with
// what the time since allowed.
TEST_F(PanelStreamerOnX11, AReaderAtThreeOrOneAndAHalfMegabitsSeesEveryStepOnceTheWindowRests) {
    for (const double bitsPerSecond : {3e6, 1.5e6}) {
        SCOPED_TRACE(bitsPerSecond);
        expectEveryStepShown(6, bitsPerSecond);
    }
}

namespace {

// The encoder takes three of the capture's looks a picture: a refinement offered while one is
// in the encoder is turned away and offered again.
class PanelStreamerOnX11SlowEncoder : public PanelStreamerOnX11 {
protected:
    PanelStreamerOnX11SlowEncoder() { sessions = std::make_shared<SlowVideoSessionFactory>(50ms); }
};

}  // namespace

TEST_F(PanelStreamerOnX11SlowEncoder, AnEncoderSlowerThanTheLooksStillRefinesEveryStep) { expectEveryStepShown(6, 0); }

}  // namespace quib::testing
