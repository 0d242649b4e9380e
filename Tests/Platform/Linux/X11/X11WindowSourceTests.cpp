// The windows of the shared test display as capture lists them.

#include "Tests/Support/X11/CaptureFixture.hpp"

#include <X11/Xatom.h>

#include <array>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "Platform/Linux/X11/X11WindowSource.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

// CaptureTest supplies the control connection, the desktop entries folder, and the helpers for
// opening, painting and framing windows.
class X11WindowSourceTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // Without a control connection CaptureTest::SetUp went no further, and source is left
        // null.
        if (!control) return;
        source = std::make_unique<X11WindowSource>(X11Connection::open(testDisplayName()), testDisplayName(),
                                                   std::make_shared<DesktopEntries>(std::vector{apps.path}), nullptr);
    }

    std::optional<WindowSource::Window> listed(Window window) {
        // The listing is fetched anew on each call, so every poll sees the current state.
        const auto windows = source->shareableWindows();
        if (!windows) return std::nullopt;
        const auto found =
            std::ranges::find(*windows, static_cast<std::uint32_t>(window), &WindowSource::Window::number);
        if (found == windows->end()) return std::nullopt;
        return *found;
    }
    // Where the window stands in the listing, front first; -1 when it is not listed.
    std::ptrdiff_t place(Window window) {
        // A failed listing counts as empty, so the window's place is then -1.
        const auto windows = source->shareableWindows().value_or(std::vector<WindowSource::Window>{});
        const auto found =
            std::ranges::find(windows, static_cast<std::uint32_t>(window), &WindowSource::Window::number);
        // The iterator difference is the window's index, 0 being the front.
        return found == windows.end() ? -1 : found - windows.begin();
    }
    void activate(Window window) {
        withControl([&](Display* display) { X11ClientWindows::requestActivation(display, window); });
        // Activation is requested on the control connection, and the wait lasts until the listing
        // marks the window active.
        ASSERT_TRUE(eventually([&] { return listed(window) && listed(window)->active; }));
    }
    void setCardinal(ClientWindow& window, const char* property, unsigned long value) {
        window.use([&](Display* display) {
            // Xlib takes format-32 property data as an array of long, so the value is widened to
            // long before its address is passed.
            const long unit = static_cast<long>(value);
            XChangeProperty(display, window.window(), XInternAtom(display, property, False), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&unit), 1);
            XSync(display, False);
        });
    }
    void setWindowType(ClientWindow& window, const char* type) {
        window.use([&](Display* display) {
            // An atom is sent through the same format-32 path, as a single item.
            const Atom atom = XInternAtom(display, type, False);
            XChangeProperty(display, window.window(), XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&atom), 1);
            XSync(display, False);
        });
    }

    std::unique_ptr<X11WindowSource> source;
};

TEST_F(X11WindowSourceTest, ListsAppWindowsFrontToBackWithTheirAppAndWhetherTheyShowOrLead) {
    auto back = openWindow("Back");
    auto front = openWindow("Front");
    // The stray window's class is not in any desktop entry in the folder, so it is listed without
    // an owner.
    auto stray = ClientWindow::open(testDisplayName(), {.instance = "quib-stray", .className = "QuibStray"});
    ASSERT_TRUE(back && front && stray);
    activate(front->window());
    // If neither window is listed both places are -1 and the comparison fails, so the wait keeps
    // polling.
    ASSERT_TRUE(eventually([&] { return place(front->window()) < place(back->window()); }));

    const auto listing = listed(front->window());
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->title, "Front");
    // The owner is taken from the desktop entry that CaptureTest writes for the probe app.
    EXPECT_EQ(listing->owner, (WindowSource::Owner{probeApp, "Capture Probe", 4321}));
    EXPECT_EQ(listing->layer, 0);
    EXPECT_EQ(listing->frame, frameOf(front->window()));
    EXPECT_TRUE(listing->onScreen);
    EXPECT_FALSE(listed(back->window())->active);
    EXPECT_EQ(listed(stray->window())->owner, std::nullopt);

    activate(back->window());
    EXPECT_TRUE(eventually([&] { return place(back->window()) < place(front->window()); }));
    EXPECT_FALSE(listed(front->window())->active);
    EXPECT_EQ(source->backingScaleFactor(), 1.0);
    EXPECT_FALSE(source->screenLocked());
}

TEST_F(X11WindowSourceTest, DocksAreOffTheNormalLayerAndMinimisedOrElsewhereWindowsOffScreen) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    // A dialog stays on the normal layer 0; a dock moves to otherLayer.
    setWindowType(*window, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(listed(window->window())->layer, 0);
    setWindowType(*window, "_NET_WM_WINDOW_TYPE_DOCK");
    EXPECT_EQ(listed(window->window())->layer, X11WindowSource::otherLayer);

    std::optional<unsigned long> current;
    control->use([&](Display* display) { current = X11ClientWindows::currentDesktop(display); });
    // The desktop check runs only when the window manager reports a current desktop.
    if (current) {
        // A window on another desktop is off screen; 0xFFFFFFFF, the EWMH value for all desktops,
        // puts it back on screen.
        setCardinal(*window, "_NET_WM_DESKTOP", *current + 1);
        EXPECT_FALSE(listed(window->window())->onScreen);
        setCardinal(*window, "_NET_WM_DESKTOP", 0xFFFFFFFFu);
        EXPECT_TRUE(listed(window->window())->onScreen);
    }

    // Iconifying takes effect later, so the listing is polled until the window shows as off
    // screen.
    withControl([&](Display* display) { XIconifyWindow(display, window->window(), DefaultScreen(display)); });
    EXPECT_TRUE(eventually([&] { return listed(window->window()) && !listed(window->window())->onScreen; }));
}

// The starts of this process's System V shared-memory mappings.
std::set<std::string> sharedSegments() {
    std::set<std::string> starts;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // Each System V segment attached to the process appears as a line tagged SYSV; the start
        // address before the '-' identifies it.
        if (line.find("SYSV") != std::string::npos) starts.insert(line.substr(0, line.find('-')));
    }
    return starts;
}

// Stills and previews come one after another: each is read on the connection and through the
// shared memory the one before used, a window's picture showing what the window shows now.
TEST_F(X11WindowSourceTest, PicturesKeepTheirConnectionAndSharedMemoryFromOneToTheNext) {
    auto window = openWindow();
    ASSERT_TRUE(window);
    const auto number = static_cast<std::uint32_t>(window->window());
    // The segments before any picture is taken, to count the ones the source adds.
    const auto before = sharedSegments();
    std::shared_ptr<X11Connection> connection;
    std::set<std::string> kept;
    for (const Colour colour : {Colour{200, 40, 40}, Colour{40, 200, 40}, Colour{40, 40, 200}}) {
        paint(*window, colour);
        // A 40×30 picture, sampled at its centre (20, 15).
        const auto picture = source->windowPicture(number, 40, 30);
        ASSERT_TRUE(picture) << picture.error().message;
        const auto [red, green, blue] = picture.value().at(20, 15);
        EXPECT_TRUE((Colour{red, green, blue}.near(colour))) << Colour{red, green, blue};
        // The first picture fixes the connection and segment set; each later one must reuse both,
        // neither opening nor freeing any.
        if (!connection) {
            connection = source->pictureConnection();
            kept = sharedSegments();
        }
        EXPECT_EQ(source->pictureConnection(), connection);
        EXPECT_EQ(sharedSegments(), kept);
    }
    // Window pictures of this size add exactly one segment in all.
    EXPECT_EQ(kept.size(), before.size() + 1);

    for (int still = 0; still < 2; ++still) {
        ASSERT_TRUE(source->displayPicture({0, 0, 320, 200}, 160, 100));
        EXPECT_EQ(source->pictureConnection(), connection);
        // Display stills add one segment more than the window pictures, and the second still
        // reuses it rather than adding another.
        EXPECT_EQ(sharedSegments().size(), kept.size() + 1);
    }
}

// Pictures asked for at once are taken at once, each on a connection of its own: one window's
// wait for its app's painting holds up no other. These windows are painted without pause, so
// each picture waits its whole limit for the painting to settle.
TEST_F(X11WindowSourceTest, PicturesAskedForAtOnceWaitForTheirWindowsTogether) {
    std::vector<std::unique_ptr<ClientWindow>> windows;
    const std::array colours{Colour{200, 40, 40}, Colour{40, 200, 40}, Colour{40, 40, 200}, Colour{200, 200, 40}};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        windows.push_back(openWindow());
        ASSERT_TRUE(windows.back());
    }
    std::atomic<bool> painting{true};
    // Repainting every 2 ms keeps the windows from ever settling, so each picture runs to its
    // pictureSettle limit.
    std::thread painter([&] {
        while (painting) {
            for (std::size_t i = 0; i < windows.size(); ++i) paint(*windows[i], colours[i]);
            std::this_thread::sleep_for(2ms);
        }
    });
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::optional<Colour>> seen(windows.size());
    {
        std::vector<std::thread> takers;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // Each taker writes only its own slot of seen, so the threads touch no common element.
            takers.emplace_back([&, i] {
                const auto picture = source->windowPicture(static_cast<std::uint32_t>(windows[i]->window()), 40, 30);
                if (!picture) return;
                const auto [red, green, blue] = picture.value().at(20, 15);
                seen[i] = Colour{red, green, blue};
            });
        }
        // The clock stops only once every taker has finished.
        for (auto& taker : takers) taker.join();
    }
    const auto took = std::chrono::steady_clock::now() - began;
    painting = false;
    painter.join();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        ASSERT_TRUE(seen[i]) << "window " << i;
        EXPECT_TRUE(seen[i]->near(colours[i])) << *seen[i];
    }
    // Four waits taken one after another would last at least four pictureSettle limits; under
    // three shows they overlapped.
    EXPECT_LT(took, X11WindowSource::pictureSettle * 3) << "the waits ran one after another";
}

}  // namespace
}  // namespace quib::testing
