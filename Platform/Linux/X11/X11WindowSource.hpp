#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "Platform/Freedesktop/DesktopEntries.hpp"
#include "Platform/Linux/LogindScreenLock.hpp"
#include "Platform/Linux/X11/X11Connection.hpp"
#include "Platform/Linux/X11/X11ScreenGrab.hpp"
#include "Platform/Linux/X11/X11WindowGrab.hpp"
#include "Platform/Linux/X11/X11WindowStream.hpp"
#include "Platform/WindowSource.hpp"
#include "Runtime/Mutex.hpp"

namespace quib {

// The windows of an X display that the host may capture: the window manager's clients, front to
// back, numbered by their window IDs, with the titles, frames and owning apps the workspace reads
// too. A window is on the ordinary layer (0) when it is an app's window or a dialog, and on
// another (1) when it is a dock, panel, menu or the like; it is on screen when it is viewable,
// not minimised and on the desktop the window manager shows. A window that goes away while the
// list is read is left out of it. Points are pixels: the backing scale is 1.
//
// The screen is locked when logind says the host's session is. Streams run on a connection of
// their own each (X11WindowStream).
//
// Streams have connections of their own; the listing uses one of its own, under its lock, from
// any thread. A single window's frame is read on one more, opened at the first such read, so that
// a tap never waits behind a listing. Pictures (stills and previews) are taken on up to `pictureConnections` more, one
// picture at a time on each, so that pictures asked for at once are taken at once. Each is kept
// from one picture to the next with what it last read through: its last window's grab (its
// redirection and shared-memory segment, so a window asked for again is read at once) and the
// screen's segment. It is opened again once the server has gone.
class X11WindowSource final : public WindowSource {
public:
    // Owners are told by `apps`; `lock` says whether the screen is locked (none: never).
    // `displayName` is where streams connect.
    X11WindowSource(std::shared_ptr<X11Connection> connection, std::string displayName,
                    std::shared_ptr<DesktopEntries> apps, std::shared_ptr<LogindScreenLock> lock,
                    X11WindowStream::Options streams = {});

    std::optional<std::vector<Window>> shareableWindows() override;
    // Its client area in root coordinates: two round trips.
    std::optional<Rect> windowFrame(std::uint32_t window) override;
    bool screenLocked() override;
    std::optional<double> backingScaleFactor() override { return 1.0; }
    // A client window is captured without the window manager's frame, whose corners are the
    // only rounded ones: the pictures have square corners.
    std::optional<double> windowCornerRadius() override { return std::nullopt; }
    // A window's picture is read through X11WindowGrab (its composite pixmap), the screen's
    // through X11ScreenGrab; both are scaled by RgbScaler.
    Result<RgbPicture> windowPicture(std::uint32_t window, int width, int height) override;
    // The same, waiting up to `previewSettle` for a covered window's painting.
    Result<RgbPicture> windowPreview(std::uint32_t window, int width, int height) override;
    Result<RgbPicture> displayPicture(const Rect& region, int width, int height) override;
    // The connection the last picture was taken on; none before the first.
    std::shared_ptr<X11Connection> pictureConnection();
    Result<std::shared_ptr<WindowStream>> openStream(std::uint32_t window,
                                                     const WindowStream::Configuration& configuration,
                                                     std::shared_ptr<Executor> executor,
                                                     WindowStream::Handlers handlers) override;

    // How long a picture of a window waits, at most, for its app to paint what was covered.
    static constexpr std::chrono::milliseconds pictureSettle{50};
    // And a preview, which no one waits for on its own and which is taken beside the others.
    static constexpr std::chrono::milliseconds previewSettle{150};
    // Pictures taken at once, each on a connection of its own: a window's wait for its app's
    // painting holds up no other picture.
    static constexpr int pictureConnections = 6;
    // The layer of windows that are not ordinary app windows or dialogs.
    static constexpr std::int32_t otherLayer = 1;

private:
    // One client window as listed; none when it went away meanwhile.
    std::optional<Window> describe(Display* display, ::Window window, std::optional<::Window> active,
                                   std::optional<unsigned long> desktop, std::span<const DesktopEntry> installed) const;

    // What one picture connection holds from one picture to the next.
    struct Pictures {
        std::shared_ptr<X11Connection> connection;
        std::uint32_t window = 0;             // the grab's
        std::unique_ptr<X11WindowGrab> grab;  // holds the connection itself
        X11ScreenGrab::KeptSegment screen;
    };
    class Lent;

    // A connection's pictures for one picture, for the caller alone until it gives them back: an
    // idle one, preferably the one that last read `window`; a new one while fewer than
    // `pictureConnections` exist; else the first given back.
    std::unique_ptr<Pictures> lend(std::optional<std::uint32_t> window);
    void giveBack(std::unique_ptr<Pictures> pictures);
    // The connection, opened when there is none or it has gone.
    static std::shared_ptr<X11Connection> keptConnection(Pictures& pictures, const std::string& displayName);
    Result<RgbPicture> picture(std::uint32_t window, int width, int height, std::chrono::milliseconds settle);
    Result<RgbPicture> readWindow(Pictures& pictures, std::uint32_t window, int width, int height,
                                  std::chrono::milliseconds settle);

    std::shared_ptr<X11Connection> connection_;
    std::string displayName_;
    std::shared_ptr<DesktopEntries> apps_;
    std::shared_ptr<LogindScreenLock> lock_;
    X11WindowStream::Options streams_;
    Mutex framesLock_;
    std::shared_ptr<X11Connection> frames_ GUARDED_BY(framesLock_);
    Mutex picturesLock_;  // guards the two below
    std::condition_variable givenBack_;
    std::vector<std::unique_ptr<Pictures>> idle_ GUARDED_BY(picturesLock_);  // the last given back last
    int opened_ GUARDED_BY(picturesLock_) = 0;
};

}  // namespace quib
