/*
 * Turns a phone's text, key chords and focus requests into router work. A named target is looked
 * up in the store first, then placeFor takes a place on that target's delivery lane, and only then
 * does post queue the router call, so a full lane is answered as busy before any work is queued. A
 * named target is made active through the main executor only once a place is won. The queued work
 * holds the client as a ClientRef and replies through the link.
 */
#include "QuibHost/Server/DeliveryHandler.hpp"

#include <optional>

#include "Runtime/HostWords.hpp"
#include "Runtime/UnicodeText.hpp"
#include "Shared/DeliveryReceipt.hpp"

namespace quib {

namespace {

constexpr const char* unknownTarget = "Unknown target";
std::string busy() { return std::string(DeliveryLanes::busyText); }

HostMessage error(std::string text) { return HostMessage{HostMessage::Error{std::move(text)}}; }
HostMessage delivered(DeliveryReceipt receipt) { return HostMessage{HostMessage::Delivered{std::move(receipt)}}; }

// A receipt for text that never reached the router.
DeliveryReceipt undelivered(std::optional<std::string> targetID, std::string targetName, const std::string& text,
                            std::string message) {
    // The receipt counts the text in grapheme clusters, so an emoji made of several code points
    // counts as one character.
    const auto characters = static_cast<std::int64_t>(unicode::graphemeCount(text));
    return {false, std::move(targetID), std::move(targetName), characters, false, std::move(message)};
}

}  // namespace

DeliveryHandler::DeliveryHandler(Config config, ServerLink link) : config_(std::move(config)), link_(std::move(link)) {}

void DeliveryHandler::makeActive(const std::string& id) {
    // The id is captured by value, because the work runs later on the main executor, where the
    // store is changed, while requests arrive on the network queue.
    link_.post(*config_.main, [this, id] { config_.targets->setActive(id); });
}

std::optional<DeliveryLanes::Place> DeliveryHandler::placeFor(const std::optional<QuibTarget>& target,
                                                              const HostServerClient& client,
                                                              std::optional<HostMessage> refusal) {
    // A missing target (the front window) takes the apps lane.
    auto place = config_.lanes.take(DeliveryLanes::laneOf(target), client);
    if (place) return place;
    // The refusal is sent before the busy error, so a text's failed receipt reaches the phone
    // first.
    if (refusal) link_.replies().send(std::move(*refusal), client);
    link_.replies().send(error(busy()), client);
    return std::nullopt;
}

void DeliveryHandler::post(const std::optional<QuibTarget>& target, DeliveryLanes::Place place,
                           std::function<void()> work) {
    // The place is moved into the lambda, so the lane count stays held until the lambda is
    // destroyed, after the work has run or when the queue drops it.
    link_.post(config_.lanes.queue(DeliveryLanes::laneOf(target)),
               [place = std::move(place), work = std::move(work)] { work(); });
}

// Answers a text whose target is gone or was never chosen: none then.
std::optional<QuibTarget> DeliveryHandler::textTarget(const TextPayload& payload, const HostServerClient& client) {
    auto& replies = link_.replies();
    // An id that is not found is answered with a failed receipt and an error, and the empty
    // optional is returned.
    if (payload.targetID) {
        const std::string& id = *payload.targetID;
        auto target = config_.targets->safeTarget(id);
        if (!target) {
            const char* gone = "No target with that id \u2014 it may have been removed";
            // The id stands in for the name as well, because no target with that id was found.
            replies.send(delivered(undelivered(id, id, payload.text, gone)), client);
            replies.send(error(unknownTarget), client);
        }
        return target;
    }
    // Without an id, the active target is used.
    auto target = config_.targets->safeActiveTarget();
    if (!target) {
        replies.send(delivered(undelivered(std::nullopt, "\u2014", payload.text,
                                           std::string(said<"No target is selected on ", HostWords::theComputer>))),
                     client);
    }
    return target;
}

void DeliveryHandler::deliverText(TextPayload payload, const ClientPtr& client) {
    const auto target = textTarget(payload, *client);
    if (!target) return;
    // The busy receipt is built up front with the target's name, so a refused text still gets a
    // receipt.
    auto place = placeFor(target, *client, delivered(undelivered(target->id, target->name, payload.text, busy())));
    if (!place) return;
    // This runs only after a place is won, so a busy computer never changes the active target.
    if (payload.targetID) makeActive(*payload.targetID);
    post(target, std::move(*place), [this, payload = std::move(payload), target = *target, to = ClientRef(client)] {
        const DeliveryReceipt receipt = config_.router->deliver(payload.text, target, payload.submit);
        link_.replies().note(receipt.message);
        link_.replies().reply(to, delivered(receipt));
        // A failed delivery is answered twice: its receipt and an error carrying the same message.
        if (!receipt.ok) link_.replies().reply(to, error(receipt.message));
    });
}

void DeliveryHandler::pressKey(KeyPayload payload, const ClientPtr& client) {
    std::optional<QuibTarget> target;
    // The assignment sits inside the condition, so target stays empty when no id is given, and the
    // chord then takes the apps lane.
    if (payload.targetID && !(target = config_.targets->safeTarget(*payload.targetID))) {
        link_.replies().send(error(unknownTarget), *client);
        return;
    }
    auto place = placeFor(target, *client);
    if (!place) return;
    // A success is only noted and never replied to.
    post(target, std::move(*place), [this, chord = std::move(payload.chord), target, to = ClientRef(client)] {
        const auto outcome = config_.router->press(chord, target);
        link_.replies().note(outcome.message);
        if (!outcome.ok) link_.replies().reply(to, error(outcome.message));
    });
}

void DeliveryHandler::focusTarget(const std::string& id, const ClientPtr& client) {
    auto target = config_.targets->safeTarget(id);
    if (!target) {
        link_.replies().send(error(unknownTarget), *client);
        return;
    }
    auto place = placeFor(target, *client);
    if (!place) return;
    makeActive(id);
    post(target, std::move(*place), [this, target = *target, to = ClientRef(client)] {
        auto& replies = link_.replies();
        const auto outcome = config_.router->focus(target, true);
        replies.note(outcome.message);
        replies.reply(to, outcome.ok ? HostMessage{HostMessage::Toast{outcome.message}} : error(outcome.message));
        // statusChanged is called whatever the outcome.
        config_.statusChanged();
        // Windows are offered only when the target has both a pinned window and a bundle id.
        if (!outcome.ok && target.pinnedWindowID && target.bundleID) config_.offerWindows(target, to);
    });
}

}  // namespace quib
