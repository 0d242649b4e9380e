#include "QuibHost/Server/PointerHandler.hpp"

#include <cstdio>
#include <string>

#include "Runtime/Logger.hpp"
#include "Shared/Instrumentation.hpp"

namespace quib {
namespace {

// A number with a fixed count of decimals, for log lines.
std::string fixed(double value, int decimals) {
    const int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.pop_back();
    return text;
}

// A unit coordinate kept in 0...1; one that is not a number counts as 0.
double unitClamped(double value) { return value > 0 ? (value > 1 ? 1.0 : value) : 0.0; }

}  // namespace

PointerHandler::PointerHandler(Config config) : config_(std::move(config)), rate_(config_.clock->now()) {}

void PointerHandler::move(const ClientMessage::Move& move) {
    Instrumentation::shared().recordMoveArrival();
    config_.injector->move(move.dx, move.dy);
    countMove();
}

void PointerHandler::countMove() {
    const auto rate = rate_.count(config_.clock->now());
    if (!rate) return;
    quibLog().info("pointer: ", pub(fixed(*rate, 0)), " moves/s, accessibility=", config_.accessibilityGranted());
}

void PointerHandler::scroll(double dx, double dy) {
    quibLog().debug("scroll dx=", pub(fixed(dx, 1)), " dy=", pub(fixed(dy, 1)));
    config_.injector->scroll(dx, dy);
}

void PointerHandler::scroll(ScrollGesturePhase phase) { config_.injector->scroll(phase); }

void PointerHandler::pointAtPanel(double x, double y) {
    const auto frame = config_.panelStreamer->pointableWindowFrame();
    if (!frame || !(frame->width > 0) || !(frame->height > 0)) return;
    config_.injector->point({frame->x + unitClamped(x) * frame->width, frame->y + unitClamped(y) * frame->height});
}

void PointerHandler::click(const ClientMessage::Click& click, HostServerClient& client) {
    quibLog().info("click ", pub(enumName(click.button)), " ", pub(enumName(click.phase)),
                   " accessibility=", config_.accessibilityGranted());
    if (click.phase == ClickPhase::down) client.heldButtons.insert(click.button);
    else client.heldButtons.erase(click.button);
    config_.injector->click(click.button, click.phase, click.clickCount);
}

}  // namespace quib
