#pragma once

#include <functional>
#include <memory>

#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/PointerRate.hpp"
#include "QuibHost/Streaming/PanelStreamerService.hpp"
#include "QuibHost/Targets/EventInjectorService.hpp"
#include "Runtime/Clock.hpp"
#include "Shared/ClientMessage.hpp"

namespace quib {

// A phone's pointer: moves, scrolls, clicks and pointing at the mirrored window go to the
// injector at once, on the network queue, so that they never wait behind deliveries. Moves of
// every connection together are counted, and their rate logged at most once a second.
//
// Threads: the network queue only.
class PointerHandler {
public:
    struct Config {
        std::shared_ptr<EventInjectorService> injector;
        std::shared_ptr<PanelStreamerService> panelStreamer;
        std::shared_ptr<Clock> clock;
        // Whether the desktop lets the host inject input, for the log lines.
        std::function<bool()> accessibilityGranted;
    };

    explicit PointerHandler(Config config);

    void move(const ClientMessage::Move& move);
    void scroll(double dx, double dy);
    void scroll(ScrollGesturePhase phase);
    // (x, y) is a spot of the mirrored window's picture in unit coordinates.
    void pointAtPanel(double x, double y);
    // The connection remembers what it holds down, so that its end lets go of exactly that.
    void click(const ClientMessage::Click& click, HostServerClient& client);

private:
    void countMove();

    Config config_;
    PointerRate rate_;
};

}  // namespace quib
