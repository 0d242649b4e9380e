#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/WindowRoster.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Streaming/PanelStreamerService.hpp"
#include "QuibHost/Targets/EventInjectorService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/SerialQueue.hpp"
#include "Shared/QuibTarget.hpp"

namespace quib {

// Pointing an app target at one of its windows, or back at its front window, and bringing a
// minimised window back. The target is looked up on the network queue and the roster raises the
// window on the injection queue; the pin and the active target change on the main executor, which
// then notes the change and replies. Work queued for later holds its client weakly.
//
// Threads: requests come on the network queue.
class WindowHandler {
public:
    struct Config {
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<WindowRoster> roster;
        std::shared_ptr<EventInjectorService> injector;
        std::shared_ptr<PanelStreamerService> panelStreamer;
        std::shared_ptr<Executor> main;
        SerialQueue& injectionQueue;
        // Any thread: the app's windows for the target, for the phone to pick another from.
        std::function<void(const QuibTarget& target, const ClientRef& to)> offerWindows;
    };

    WindowHandler(Config config, ServerLink link);

    void focusWindow(const std::string& targetID, std::optional<std::uint32_t> windowID, const ClientPtr& client);
    // The window named, else the one the target is pinned to.
    void openWindow(const std::string& targetID, std::optional<std::uint32_t> windowID, const ClientPtr& client);

private:
    // Injection queue: raising the target's window and pinning the target to it, or unpinning
    // it; the target becomes active. Pinning notes the target's name, ": ", `notePrefix` and the
    // window, and replies a toast of `toastPrefix` and the window's title.
    void raiseWindow(const QuibTarget& target, std::uint32_t windowID, const ClientRef& to);
    void unpinWindow(const QuibTarget& target, const ClientRef& to);
    void pinWindow(const QuibTarget& target, std::uint32_t windowID, const std::string& title,
                   std::string_view notePrefix, std::string_view toastPrefix, const ClientRef& to);

    Config config_;
    ServerLink link_;
};

}  // namespace quib
