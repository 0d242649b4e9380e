/*
 * Builds the list of one app's windows and, when asked, a picture of each. windows() first checks
 * that the app is running, then reads the accessibility roster and, only with capture permission,
 * the shareable windows. join() merges the two sources into capped, sorted cards, note() picks a
 * single explanation, and previews() photographs the eligible cards on worker threads and encodes
 * them as JPEG. All time limits count from one deadline, fixed at the start of windows().
 */
#include "QuibHost/Streaming/WindowListing.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "Platform/Freedesktop/DesktopEntries.hpp"
#include "Runtime/Mutex.hpp"
#include "Runtime/Required.hpp"
#include "Runtime/WorkerThread.hpp"

namespace quib {
namespace {

// A non-finite value gives 0. Clamping to ±1e15 before the cast keeps the conversion to int64 in
// range. For example, 1919.7 gives 1919 and -3.9 gives -3.
std::int64_t truncated(double points) {
    return std::isfinite(points) ? static_cast<std::int64_t>(std::clamp(std::trunc(points), -1e15, 1e15)) : 0;
}

bool isLarge(double width, double height) {
    // Both sides must strictly exceed 120. A 120×500 window is therefore not large.
    return width > WindowListing::smallestSide && height > WindowListing::smallestSide;
}

// A card with what every listed window has; the caller fills in the rest.
MacWindow cardOf(std::uint32_t id, const std::string& title, const std::string& appName,
                 std::optional<std::uint32_t> pinned) {
    MacWindow card;
    card.id = id;
    card.title = title;
    card.appName = appName;
    // True only when pinned holds a value equal to id. An empty pinned never matches.
    card.isPinned = pinned == id;
    return card;
}

}  // namespace

// A previewThreads of 0 or less becomes 1. A missing clock falls back to the shared system clock.
WindowListing::WindowListing(Config config)
    : desktop_(std::move(config.desktop)),
      permissions_(required(std::move(config.permissions), "WindowListing", "permissions")),
      apps_(std::move(config.apps)),
      jpeg_(std::move(config.jpeg)),
      clock_(config.clock ? std::move(config.clock) : SystemClock::shared()),
      previewThreads_(std::max(config.previewThreads, 1)) {
    // The three services are checked on desktop_ because config.desktop has already been moved
    // whole into it.
    required(desktop_.workspace, "WindowListing", "workspace");
    required(desktop_.roster, "WindowListing", "window roster");
    required(desktop_.windowSource, "WindowListing", "window source");
}

WindowListService::WindowList WindowListing::windows(const std::string& bundleID, std::optional<std::uint32_t> pinned,
                                                     bool withPreviews) {
    // Set once, so the capture read and every preview share the same two-second budget.
    const MonoTime deadline = clock_->now() + timeLimit;
    // Returns before any other service is called, with an empty list and notRunningNote.
    if (desktop_.workspace->runningInstances(bundleID).empty()) return {{}, std::string(notRunningNote)};
    const std::string name = appName(bundleID);
    const auto accessible = desktop_.roster->accessibleWindows(bundleID);
    const auto content = shareableContent(deadline);
    std::vector<WindowSource::Window> candidates;
    if (content) {
        std::ranges::copy_if(*content, std::back_inserter(candidates), [&](const WindowSource::Window& window) {
            // Windows with no owner, another owner or a nonzero layer are never candidates.
            return window.owner && window.owner->bundleID == bundleID && window.layer == 0;
        });
    }
    WindowList list{join(accessible, candidates, name, pinned), std::nullopt};
    // The note is chosen before previews are taken, so missing pictures never change it.
    list.note = note(list.windows, permissions_->accessibilityTrusted(), content.has_value());
    // Without capture content there is nothing to photograph, even when withPreviews is true.
    if (!withPreviews || !content) return list;
    const auto pictures = previews(list.windows, *content, deadline);
    for (auto& window : list.windows) {
        const auto found = pictures.find(window.id);
        // A card whose picture failed or came late keeps its preview unset.
        if (found != pictures.end()) window.preview = found->second;
    }
    return list;
}

std::string WindowListing::appName(const std::string& bundleID) const {
    if (!apps_) return bundleID;
    const auto installed = apps_->installed();
    const auto entry = DesktopEntries::find(installed, bundleID);
    const std::string name = entry ? entry->localizedName() : std::string();
    return name.empty() ? bundleID : name;
}

// Read only with the right to capture, which is checked without asking for it; an answer after
// the limit counts as none.
std::optional<std::vector<WindowSource::Window>> WindowListing::shareableContent(MonoTime deadline) {
    if (!permissions_->screenRecordingGranted()) return std::nullopt;
    auto windows = desktop_.windowSource->shareableWindows();
    if (clock_->now() >= deadline) return std::nullopt;
    return windows;
}

// The accessibility side first, in its order, then what only capture shows; sorted stably and
// cut to the cap.
std::vector<MacWindow> WindowListing::join(const std::vector<WindowRoster::AccessibleWindow>& accessible,
                                           const std::vector<WindowSource::Window>& candidates,
                                           const std::string& appName, std::optional<std::uint32_t> pinned) const {
    CaptureTable byNumber;
    // operator[] lets a later candidate with a repeated number replace an earlier one.
    for (const auto& window : candidates) byNumber[window.number] = window;
    std::set<std::uint32_t> seen;
    std::vector<MacWindow> listed;
    for (const auto& window : accessible) {
        // Roster windows with no number are skipped, and for a repeated number only the first is
        // kept.
        if (!window.number || !seen.insert(*window.number).second) continue;
        const auto captured = byNumber.find(*window.number);
        const bool known = captured != byNumber.end();
        std::optional<WindowRoster::WindowSize> size = window.size;
        // The capture frame overrides the roster size. A window with neither size skips the size
        // filter and is listed.
        if (known) size = WindowRoster::WindowSize{captured->second.frame.width, captured->second.frame.height};
        if (size && !isLarge(size->width, size->height)) continue;
        MacWindow card = cardOf(*window.number, window.title, appName, pinned);
        card.isMinimized = window.minimised;
        // A window that capture does not know still counts as on screen unless it is minimised.
        card.isOnScreen = !window.minimised && (!known || captured->second.onScreen);
        card.isFrontmost = window.main && !window.minimised;
        // Width and height come only from capture, so roster-only cards keep their default size.
        if (known) {
            card.width = truncated(captured->second.frame.width);
            card.height = truncated(captured->second.frame.height);
        }
        listed.push_back(std::move(card));
    }
    for (const auto& window : candidates) {
        if (!isLarge(window.frame.width, window.frame.height) || !window.onScreen) continue;
        // The seen set prevents a window from being listed twice when both sources know its
        // number.
        if (!seen.insert(window.number).second) continue;
        MacWindow card = cardOf(window.number, window.title, appName, pinned);
        card.width = truncated(window.frame.width);
        card.height = truncated(window.frame.height);
        card.canRaise = false;
        listed.push_back(std::move(card));
    }
    // Frontmost cards come first, then on-screen ones, then the larger area. The stable sort keeps
    // join order for ties. For example, 800×600 (480000) comes before 1024×400 (409600).
    std::ranges::stable_sort(listed, [](const MacWindow& a, const MacWindow& b) {
        if (a.isFrontmost != b.isFrontmost) return a.isFrontmost;
        if (a.isOnScreen != b.isOnScreen) return a.isOnScreen;
        return a.width * a.height > b.width * b.height;
    });
    // The cut comes after sorting, so the cap keeps the highest-ranked cards.
    if (listed.size() > listCap) listed.resize(listCap);
    return listed;
}

std::optional<std::string> WindowListing::note(const std::vector<MacWindow>& kept, bool trusted, bool hasContent) {
    // Earlier conditions win. For example, a list with both a minimised card and a capture-only
    // card gets only minimisedNote.
    if (kept.empty()) return std::string(trusted ? noWindowsNote : accessibilityNote);
    if (!hasContent) return std::string(screenRecordingNote);
    if (std::ranges::any_of(kept, &MacWindow::isMinimized)) return std::string(minimisedNote);
    if (std::ranges::any_of(kept, [](const MacWindow& w) { return !w.canRaise; })) return std::string(cannotRaiseNote);
    return std::nullopt;
}

// One job a window that shows something, on a few threads; a job that has not begun by the
// deadline is skipped, and a picture that comes after it is dropped. Every job is waited for.
std::map<std::uint32_t, Bytes> WindowListing::previews(const std::vector<MacWindow>& windows,
                                                       const std::vector<WindowSource::Window>& content,
                                                       MonoTime deadline) {
    CaptureTable byNumber;
    // emplace keeps the first window of a repeated number, unlike join's table.
    for (const auto& window : content) byNumber.emplace(window.number, window);
    std::vector<WindowSource::Window> jobs;
    for (const auto& window : windows) {
        const auto found = byNumber.find(window.id);
        // Only unminimised, on-screen cards that capture knows become jobs.
        if (!window.isMinimized && window.isOnScreen && found != byNumber.end()) jobs.push_back(found->second);
    }
    std::map<std::uint32_t, Bytes> pictures;
    // With no encoder, no thread is started and the map comes back empty.
    if (jobs.empty() || !jpeg_) return pictures;
    Mutex lock;  // guards `pictures`, a local, which the analysis cannot mark
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each pass claims the next index atomically, so every job is taken exactly once. Past the
        // deadline the loop keeps claiming indexes but does no work.
        for (std::size_t at = next++; at < jobs.size(); at = next++) {
            if (clock_->now() >= deadline) continue;
            auto picture = preview(jobs[at]);
            // A picture that finishes after the deadline is discarded rather than stored.
            if (!picture || clock_->now() >= deadline) continue;
            MutexLock hold(lock);
            pictures.emplace(jobs[at].number, std::move(*picture));
        }
    };
    {
        // Threads the system refuses are done without; with none at all, this thread takes them.
        std::vector<std::unique_ptr<WorkerThread>> threads;
        // No more threads than jobs. For example, 3 jobs with 6 allowed threads start 3.
        const auto count = std::min<std::size_t>(jobs.size(), static_cast<std::size_t>(previewThreads_));
        for (std::size_t i = 0; i < count; ++i) {
            auto thread = WorkerThread::start(previewThreadLabel, work);
            // The first refusal stops further starts; the threads already running share all
            // remaining jobs.
            if (!thread) break;
            threads.push_back(std::move(thread).value());
        }
        if (threads.empty()) work();
    }
    return pictures;
}

std::optional<Bytes> WindowListing::preview(const WindowSource::Window& window) {
    const auto size = previewSize(window.frame.width, window.frame.height);
    // The requested pixel size comes from the capture frame, in points.
    const auto picture = desktop_.windowSource->windowPreview(window.number, size.width, size.height);
    if (!picture) return std::nullopt;
    return jpeg_->encode(picture.value(), previewQuality);
}

WindowListing::PreviewSize WindowListing::previewSize(double width, double height) {
    const double longSide = std::max(width, height);
    // A long side of 1 or less leaves the scale at 1. For example, 1600×900 gives a scale of 0.2
    // and a size of 320×180, while 200×100 gives min(1.6, 1) = 1 and keeps its size.
    const double scale = longSide > 1 ? std::min(previewLongSide / longSide, 1.0) : 1.0;
    auto side = [&](double points) {
        const double scaled = std::isfinite(points) ? std::trunc(points * scale) : 0;
        // Each side is clamped to 8 through 320. For example, 4000×20 becomes 320 and trunc(1.6) =
        // 1, which is raised to 8. A non-finite side also becomes 8.
        return static_cast<int>(std::clamp(scaled, static_cast<double>(previewSmallestSide), previewLongSide));
    };
    return {side(width), side(height)};
}

}  // namespace quib
