/*
 * Lists the windows that can be shared, reads single pictures of a window or of part of the
 * display, and opens window streams. The list is read through the shared connection. Frames are
 * read through a second connection that is opened on first use and kept under its own lock.
 * Pictures borrow one of at most pictureConnections sets, each with its own connection, window
 * grab and screen grab; Lent hands a set out and returns it however the read ends. The set that
 * last read the same window is preferred, so its grab can be named again instead of opened anew.
 */
#include "Platform/Linux/X11/X11WindowSource.hpp"

#include <algorithm>
#include <new>

#include "Platform/Linux/Media/RgbScaler.hpp"
#include "Platform/Linux/X11/X11ClientWindows.hpp"

namespace quib {

X11WindowSource::X11WindowSource(std::shared_ptr<X11Connection> connection, std::string displayName,
                                 std::shared_ptr<DesktopEntries> apps, std::shared_ptr<LogindScreenLock> lock,
                                 X11WindowStream::Options streams)
    : connection_(std::move(connection)),
      displayName_(std::move(displayName)),
      apps_(std::move(apps)),
      lock_(std::move(lock)),
      streams_(std::move(streams)) {}

// Walks the stack in the reverse of the order stacking returns, skipping any window describe
// drops; nullopt only when the connection could not be used at all.
std::optional<std::vector<WindowSource::Window>> X11WindowSource::shareableWindows() {
    const auto installed = apps_->installed();
    std::vector<Window> windows;
    const bool read = connection_->use([&](Display* display) {
        const auto active = X11ClientWindows::activeWindow(display);
        const auto desktop = X11ClientWindows::currentDesktop(display);
        const auto stack = X11ClientWindows::stacking(display);
        for (auto window = stack.rbegin(); window != stack.rend(); ++window) {
            if (auto described = describe(display, *window, active, desktop, installed)) {
                windows.push_back(std::move(*described));
            }
        }
    });
    if (!read) return std::nullopt;
    return windows;
}

// The frame is read last: a window that answers it was there for every read before.
std::optional<WindowSource::Window> X11WindowSource::describe(Display* display, ::Window window,
                                                              std::optional<::Window> active,
                                                              std::optional<unsigned long> desktop,
                                                              std::span<const DesktopEntry> installed) const {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    Window described;
    described.number = static_cast<std::uint32_t>(window);
    described.title = X11ClientWindows::title(display, window);
    if (const auto app = X11ClientWindows::owner(display, window, installed)) {
        described.owner =
            Owner{app->id, app->localizedName(), X11ClientWindows::processID(display, window).value_or(0)};
    }
    // Anything that is not a normal window goes to otherLayer, so callers can tell it apart from
    // ordinary app windows.
    described.layer = X11ClientWindows::isNormalWindow(display, window) ? 0 : otherLayer;
    // Shown means all three at once: mapped and viewable, not hidden, and on the current desktop.
    described.onScreen = attributes.map_state == IsViewable && !X11ClientWindows::isHidden(display, window) &&
                         X11ClientWindows::isOnDesktop(display, window, desktop);
    described.active = active == window;
    const auto frame = X11ClientWindows::frame(display, window);
    // A window whose frame cannot be read is left out entirely, even though its other fields were
    // filled.
    if (!frame) return std::nullopt;
    described.frame = *frame;
    return described;
}

// Frames go through their own connection, so a frame query never waits behind the shared one; a
// gone or never-opened connection is opened again here, and nullopt results when that fails.
std::optional<Rect> X11WindowSource::windowFrame(std::uint32_t window) {
    MutexLock lock(framesLock_);
    if (!frames_ || frames_->isGone()) frames_ = X11Connection::open(displayName_);
    if (!frames_) return std::nullopt;
    std::optional<Rect> frame;
    if (!frames_->use([&](Display* display) { frame = X11ClientWindows::frame(display, window); })) return std::nullopt;
    return frame;
}

// A connection's pictures lent for one picture, given back however it ends.
class X11WindowSource::Lent {
public:
    Lent(X11WindowSource& source, std::optional<std::uint32_t> window)
        : source_(source), pictures_(source.lend(window)) {}
    ~Lent() { source_.giveBack(std::move(pictures_)); }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    Pictures& operator*() { return *pictures_; }

private:
    X11WindowSource& source_;
    std::unique_ptr<Pictures> pictures_;
};

// Blocks until a set is idle or fewer than pictureConnections have been made. A new set starts
// without a connection, which keptConnection opens. Otherwise the most recently returned set is
// taken, unless one last read the asked window: with idle sets for windows 5 then 9, asking for 5
// takes 5, asking for 7 or for no window takes 9.
std::unique_ptr<X11WindowSource::Pictures> X11WindowSource::lend(std::optional<std::uint32_t> window) {
    UniqueLock lock(picturesLock_);
    givenBack_.wait(lock.native(),
                    [&]() REQUIRES(picturesLock_) { return !idle_.empty() || opened_ < pictureConnections; });
    if (idle_.empty()) {
        ++opened_;
        return std::make_unique<Pictures>();
    }
    auto chosen = std::prev(idle_.end());
    if (window) {
        const auto same = std::ranges::find_if(idle_, [&](const auto& idle) { return idle->window == *window; });
        if (same != idle_.end()) chosen = same;
    }
    auto pictures = std::move(*chosen);
    idle_.erase(chosen);
    return pictures;
}

void X11WindowSource::giveBack(std::unique_ptr<Pictures> pictures) {
    {
        MutexLock lock(picturesLock_);
        idle_.push_back(std::move(pictures));
    }
    // Notified after the lock is released; one set came back, so one waiter is enough.
    givenBack_.notify_one();
}

std::shared_ptr<X11Connection> X11WindowSource::pictureConnection() {
    MutexLock lock(picturesLock_);
    // Null both when every set is lent and when none has been made yet.
    return idle_.empty() ? nullptr : idle_.back()->connection;
}

// A connection that went away takes what was read through it along.
std::shared_ptr<X11Connection> X11WindowSource::keptConnection(Pictures& pictures, const std::string& displayName) {
    // Reopening drops the grab and screen grab first, since they belong to the old connection; a
    // null result means the server could not be reached.
    if (pictures.connection && !pictures.connection->isGone()) return pictures.connection;
    pictures.grab.reset();
    pictures.screen.reset();
    pictures.connection = X11Connection::open(displayName);
    return pictures.connection;
}

Result<RgbPicture> X11WindowSource::windowPicture(std::uint32_t window, int width, int height) {
    return picture(window, width, height, pictureSettle);
}

Result<RgbPicture> X11WindowSource::windowPreview(std::uint32_t window, int width, int height) {
    return picture(window, width, height, previewSettle);
}

// Memory that runs out fails the picture asked for, not the host. The grab read into may be
// part-made then, so it is made anew next time.
Result<RgbPicture> X11WindowSource::picture(std::uint32_t window, int width, int height,
                                            std::chrono::milliseconds settle) {
    // The set goes back to the pool when this object is destroyed, on every return and on a thrown
    // exception alike.
    Lent pictures(*this, window);
    if (!keptConnection(*pictures, displayName_)) return fail(std::string(X11WindowStream::serverGone));
    try {
        auto picture = readWindow(*pictures, window, width, height, settle);
        // A failed read drops the grab, so the next picture of any window opens a fresh one.
        if (!picture) (*pictures).grab.reset();
        return picture;
    } catch (const std::bad_alloc&) {
        (*pictures).grab.reset();
        return fail(std::string(X11WindowStream::notEnoughMemory));
    }
}

// The last window's grab names its contents again (its size may have changed); another window,
// or one the grab cannot name any more, is grabbed anew. A window that is unmapped (minimised,
// say) has no contents to name: the grab finds it not shown, and so does the server's BadMatch
// for its pixmap, which the grab's trap takes.
Result<RgbPicture> X11WindowSource::readWindow(Pictures& pictures, std::uint32_t window, int width, int height,
                                               std::chrono::milliseconds settle) {
    const auto& connection = pictures.connection;
    // The kept grab is reused only for the same window and only if it can name the window's
    // contents again; a different window or a failed rename discards it.
    if (pictures.grab && (pictures.window != window || !pictures.grab->rename())) pictures.grab.reset();
    if (!pictures.grab) {
        // A window that was covered is painted again once redirected: its picture waits for that.
        auto grab =
            X11WindowGrab::open(connection, window, {.sharedMemory = streams_.frames.sharedMemory, .settle = settle});
        // Checked before the grab's own result, so a vanished server reports serverGone rather
        // than whatever error the grab produced.
        if (connection->isGone()) return fail(std::string(X11WindowStream::serverGone));
        if (!grab) {
            // The grab's not-shown error becomes this source's windowHidden text; every other
            // error passes through unchanged.
            if (grab.error().message == X11WindowGrab::notShown) return fail(std::string(windowHidden));
            return grab.error();
        }
        pictures.grab = std::move(grab).value();
        pictures.window = window;
    }
    auto& grab = *pictures.grab;
    // Always the whole window, starting at 0,0 and at the grab's current size.
    const auto image = grab.grab({0, 0, grab.width(), grab.height()});
    if (connection->isGone()) return fail(std::string(X11WindowStream::serverGone));
    if (!image) return image.error();
    // The grabbed pixels are scaled to the asked width and height.
    return RgbScaler::scale(image.value().pixels, image.value().width, image.value().height, image.value().stride,
                            width, height);
}

Result<RgbPicture> X11WindowSource::displayPicture(const Rect& region, int width, int height) {
    Lent pictures(*this, std::nullopt);
    const auto connection = keptConnection(*pictures, displayName_);
    if (!connection) return fail(std::string(X11WindowStream::serverGone));
    try {
        // The set's screen grab is passed in so it can be kept and reused by later display
        // pictures read through this set.
        return X11ScreenGrab::picture(*connection, region, width, height, streams_.frames.sharedMemory,
                                      &(*pictures).screen);
    } catch (const std::bad_alloc&) {
        (*pictures).screen.reset();
        return fail(std::string(X11WindowStream::notEnoughMemory));
    }
}

// Without a lock service the screen always counts as unlocked.
bool X11WindowSource::screenLocked() { return lock_ && lock_->isLocked(); }

Result<std::shared_ptr<WindowStream>> X11WindowSource::openStream(std::uint32_t window,
                                                                  const WindowStream::Configuration& configuration,
                                                                  std::shared_ptr<Executor> executor,
                                                                  WindowStream::Handlers handlers) {
    auto stream =
        X11WindowStream::open(displayName_, window, configuration, std::move(executor), std::move(handlers), streams_);
    if (!stream) return stream.error();
    // An open failure comes back as its own error; on success the stream is returned as the
    // WindowStream interface.
    return std::shared_ptr<WindowStream>(std::move(stream).value());
}

}  // namespace quib
