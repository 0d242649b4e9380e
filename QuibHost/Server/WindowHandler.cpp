/*
 * Handles phone requests that point an app target at one of its windows, release it, or open a
 * window. Targets are checked on the calling thread and refused there. Roster and injector calls
 * run on the injection queue, and the store changes and replies go through the main executor.
 * Queued work holds only a ClientRef.
 */
#include "QuibHost/Server/WindowHandler.hpp"

namespace quib {

namespace {

constexpr const char* unknownTarget = "Unknown target";

HostMessage toast(std::string text) { return HostMessage{HostMessage::Toast{std::move(text)}}; }
HostMessage error(std::string text) { return HostMessage{HostMessage::Error{std::move(text)}}; }

bool hasWindows(const QuibTarget& target) {
    // Requires an app kind with a non-empty bundleID. The later *target.bundleID dereferences rely
    // on this check.
    return target.kind == QuibTarget::Kind::app && target.bundleID && !target.bundleID->empty();
}

// The target a window request names, when it is an app with windows; otherwise the phone is told
// why not (`notAnApp` for a target that is no app).
std::optional<QuibTarget> windowedTarget(TargetStoreService& targets, const std::string& targetID, const char* notAnApp,
                                         std::string& refusal) {
    // The reason goes out through `refusal`, which is left untouched when a target is returned.
    auto target = targets.safeTarget(targetID);
    if (!target) refusal = unknownTarget;
    else if (!hasWindows(*target)) refusal = notAnApp;
    else return target;
    return std::nullopt;
}

}  // namespace

WindowHandler::WindowHandler(Config config, ServerLink link) : config_(std::move(config)), link_(std::move(link)) {}

void WindowHandler::focusWindow(const std::string& targetID, std::optional<std::uint32_t> windowID,
                                const ClientPtr& client) {
    std::string refusal;
    auto target = windowedTarget(*config_.targets, targetID, "Only an app can be pointed at a window", refusal);
    if (!target) {
        link_.replies().send(error(std::move(refusal)), *client);
        return;
    }
    link_.post(config_.injectionQueue, [this, target = std::move(*target), windowID, to = ClientRef(client)] {
        // A missing windowID means the phone wants the target to follow its front window again.
        if (windowID) raiseWindow(target, *windowID, to);
        else unpinWindow(target, to);
    });
}

void WindowHandler::openWindow(const std::string& targetID, std::optional<std::uint32_t> windowID,
                               const ClientPtr& client) {
    std::string refusal;
    auto target = windowedTarget(*config_.targets, targetID, "Only an app has windows to open", refusal);
    if (!target) {
        link_.replies().send(error(std::move(refusal)), *client);
        return;
    }
    // With no window given, the target's pinned window is used. If it has neither, the request is
    // refused.
    if (!windowID) windowID = target->pinnedWindowID;
    if (!windowID) {
        link_.replies().send(error(target->name + " isn't pointed at a window"), *client);
        return;
    }
    link_.post(config_.injectionQueue,
               [this, target = std::move(*target), windowID = *windowID, to = ClientRef(client)] {
                   // When the window is not raised, opened.text is the error. Otherwise it is used
                   // as the window's title.
                   const auto opened = config_.roster->open(windowID, *target.bundleID, target.name);
                   if (!opened.raised) {
                       link_.replies().reply(to, error(opened.text));
                       return;
                   }
                   pinWindow(target, windowID, opened.text, "opened ", "Opened ", to);
               });
}

void WindowHandler::unpinWindow(const QuibTarget& target, const ClientRef& to) {
    link_.post(*config_.main, [this, target, to] {
        // Both the pinned id and the title are cleared, and the target is made active.
        config_.targets->setPinnedWindow(std::nullopt, std::nullopt, target.id);
        config_.targets->setActive(target.id);
        link_.replies().reply(to, toast(target.name + " follows its front window again"));
    });
}

// After a refusal the phone gets the app's windows to pick another from.
void WindowHandler::raiseWindow(const QuibTarget& target, std::uint32_t windowID, const ClientRef& to) {
    const auto raised = config_.roster->raise(windowID, *target.bundleID, target.name, true);
    if (!raised.raised) {
        link_.replies().reply(to, error(raised.text));
        // The error is sent before the window list, so the phone sees why before choosing again.
        config_.offerWindows(target, to);
        return;
    }
    // The injector follows the raised window's frame only when raise reported one.
    if (raised.frame) config_.injector->follow(*raised.frame);
    pinWindow(target, windowID, raised.text, "", "Showing ", to);
}

// The activity line names the window by its title, else by its number; the toast by its title,
// else by the target's name.
void WindowHandler::pinWindow(const QuibTarget& target, std::uint32_t windowID, const std::string& title,
                              std::string_view notePrefix, std::string_view toastPrefix, const ClientRef& to) {
    link_.post(*config_.main, [this, target, windowID, title, notePrefix, toastPrefix, to] {
        config_.targets->setPinnedWindow(windowID, title, target.id);
        config_.targets->setActive(target.id);
        config_.panelStreamer->windowPicked();
        // An empty title with window 42 on target "Term" notes "Term: window 42" and toasts
        // "Showing Term". A title "build" gives "Term: build" and "Showing build".
        const std::string shown = title.empty() ? "window " + std::to_string(windowID) : title;
        link_.replies().note(target.name + ": " + std::string(notePrefix) + shown);
        link_.replies().reply(to, toast(std::string(toastPrefix) + (title.empty() ? target.name : title)));
    });
}

}  // namespace quib
