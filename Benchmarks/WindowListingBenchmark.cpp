// One listing of an app's 12 windows of 1280 × 800 with their pictures, on the X display named
// by QUIB_TEST_DISPLAY (else DISPLAY), under its window manager. Ours is the window list as the
// host makes it: the windows read from both sides, then a picture of each on up to four threads,
// each a composite-pixmap grab on a connection of its own, scaled by swscale's area filter to
// 320 × 200 and saved as JPEG by gdk-pixbuf. The baseline takes the same pictures one after
// another with XGetImage on one connection, scaled on one thread, with the same JPEG encoder.
// With five windows of another app, the same, beside xwininfo's listing of the window tree
// followed by the same pictures one by one. Each reports the 50th, 95th and 99th percentile in
// milliseconds; ours also the first listing, before any of its windows was read.
extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <X11/Xutil.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Benchmarks/LatencyCounters.hpp"
#include "Benchmarks/Support/BenchmarkDisplay.hpp"
#include "Platform/Linux/PixbufJpegEncoder.hpp"
#include "Platform/Linux/X11/X11Connection.hpp"
#include "Platform/Linux/X11/X11Desktop.hpp"
#include "QuibHost/Streaming/WindowListing.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int windowCount = 12, windowWidth = 1280, windowHeight = 800;
constexpr const char* appID = "quib-bench-probe";
// Another app, of five windows, laid over each other as the twelve are.
constexpr int fewCount = 5;
constexpr const char* fewAppID = "quib-bench-five";

using quib::bench::displayName;

// Twelve painted windows of one app, claimed by a desktop entry in a folder of their own.
class TestApp {
public:
    static TestApp* shared() {
        static std::unique_ptr<TestApp> app = make(appID, "QuibBenchProbe", windowCount);
        return app.get();
    }
    static TestApp* few() {
        static std::unique_ptr<TestApp> app = make(fewAppID, "QuibBenchFive", fewCount);
        return app.get();
    }
    ~TestApp() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::shared_ptr<quib::X11Connection> connection;
    std::vector<Window> windows;

private:
    static std::unique_ptr<TestApp> make(const std::string& id, const std::string& className, int count) {
        auto made = std::make_unique<TestApp>();
        made->connection = quib::X11Connection::open(displayName());
        if (!made->connection) return nullptr;
        made->folder = std::filesystem::temp_directory_path() / (id + "-apps-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made->folder);
        std::ofstream(made->folder / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Bench Probe\nExec=" << id << "\nStartupWMClass=" << className
            << "\n";
        made->connection->use([&](Display* display) {
            for (int i = 0; i < count; ++i) made->windows.push_back(window(display, i, id, className));
            XSync(display, False);
        });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the window manager takes them on
        return made;
    }
    static Window window(Display* display, int index, const std::string& id, const std::string& className) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 20 * index, 10 * index,
                                                  windowWidth, windowHeight, 0, 0, 0xF8F8F8);
        XClassHint hint{const_cast<char*>(id.c_str()), const_cast<char*>(className.c_str())};
        XSetClassHint(display, window, &hint);
        XMapWindow(display, window);
        XSync(display, False);
        const GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, 0x3050A0u + static_cast<unsigned>(index) * 0x0A0A0Au);
        for (int y = 0; y < windowHeight; y += 40) XFillRectangle(display, window, gc, 0, y, windowWidth, 12);
        XFreeGC(display, gc);
        return window;
    }
};

void ours(benchmark::State& state, TestApp* app, const char* id, int count) {
    if (!app) return state.SkipWithError("no X display (QUIB_TEST_DISPLAY or DISPLAY)");
    const auto apps = std::make_shared<quib::DesktopEntries>(std::vector{app->folder});
    auto desktop = quib::X11Desktop::open(displayName(), apps);
    if (!desktop) return state.SkipWithError("the desktop does not open");
    quib::WindowListing listing({.desktop = desktop->services,
                                 .permissions = desktop->permissions,
                                 .apps = apps,
                                 .jpeg = std::make_shared<quib::PixbufJpegEncoder>()});
    std::vector<double> millis;
    for (auto _ : state) {
        const auto began = Clock::now();
        const auto list = listing.windows(id, std::nullopt, true);
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
        const auto pictured = std::ranges::count_if(list.windows, [](const auto& w) { return w.preview.has_value(); });
        if (std::cmp_not_equal(list.windows.size(), count) || pictured != count)
            return state.SkipWithError("not every window was pictured");
    }
    quib::bench::reportLatencies(state, millis);
    // The first listing finds none of the windows read before.
    if (!millis.empty()) state.counters["first_ms"] = millis.front();
}
BENCHMARK_CAPTURE(ours, twelve, TestApp::shared(), appID, windowCount)
    ->Name("Ours/twelveWindows")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ours, five, TestApp::few(), fewAppID, fewCount)
    ->Name("Ours/fiveWindows")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The window tree as xwininfo prints it, read to the end; false when it did not run.
bool listWithXwininfo() {
    const std::string command = "xwininfo -display '" + displayName() + "' -root -tree";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    char chunk[4096];
    while (std::fread(chunk, 1, sizeof chunk, pipe) > 0) {}
    return ::pclose(pipe) == 0;
}

// `listing`: the windows are listed first by xwininfo, as a script would.
void baseline(benchmark::State& state, TestApp* app, bool listing) {
    if (!app) return state.SkipWithError("no X display (QUIB_TEST_DISPLAY or DISPLAY)");
    const auto size = quib::WindowListing::previewSize(windowWidth, windowHeight);
    quib::PixbufJpegEncoder jpeg;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto began = Clock::now();
        if (listing && !listWithXwininfo()) return state.SkipWithError("xwininfo did not run");
        for (const Window window : app->windows) {
            XImage* image = nullptr;
            app->connection->use([&](Display* display) {
                image = XGetImage(display, window, 0, 0, windowWidth, windowHeight, AllPlanes, ZPixmap);
            });
            if (!image) return state.SkipWithError("XGetImage failed");
            SwsContext* context = sws_getContext(windowWidth, windowHeight, AV_PIX_FMT_BGR0, size.width, size.height,
                                                 AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
            quib::RgbPicture picture{size.width, size.height,
                                     quib::Bytes(static_cast<std::size_t>(size.width * size.height * 3))};
            const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(image->data)};
            const int sourceStride[] = {image->bytes_per_line};
            std::uint8_t* target[] = {picture.pixels.data()};
            const int targetStride[] = {static_cast<int>(picture.stride())};
            sws_scale(context, source, sourceStride, 0, windowHeight, target, targetStride);
            sws_freeContext(context);
            XDestroyImage(image);
            if (!jpeg.encode(picture, 50)) return state.SkipWithError("the JPEG failed");
        }
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    }
    quib::bench::reportLatencies(state, millis);
}
BENCHMARK_CAPTURE(baseline, twelve, TestApp::shared(), false)
    ->Name("XGetImageOneByOne/twelveWindows")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(baseline, five, TestApp::few(), true)
    ->Name("XwininfoAndXGetImage/fiveWindows")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
