#include "QuibHost/Server/DeliveryHandler.hpp"

#include <optional>

#include "Runtime/HostWords.hpp"
#include "Runtime/UnicodeText.hpp"
#include "Shared/DeliveryReceipt.hpp"

namespace quib {

namespace {

constexpr const char* unknownTarget = "Unknown target";

HostMessage error(std::string text) { return HostMessage{HostMessage::Error{std::move(text)}}; }
HostMessage delivered(DeliveryReceipt receipt) { return HostMessage{HostMessage::Delivered{std::move(receipt)}}; }

// A receipt for text that never reached the router.
DeliveryReceipt undelivered(std::optional<std::string> targetID, std::string targetName, const std::string& text,
                            std::string message) {
    const auto characters = static_cast<std::int64_t>(unicode::graphemeCount(text));
    return {false, std::move(targetID), std::move(targetName), characters, false, std::move(message)};
}

}  // namespace

DeliveryHandler::DeliveryHandler(Config config, ServerLink link) : config_(std::move(config)), link_(std::move(link)) {}

void DeliveryHandler::makeActive(const std::string& id) {
    link_.post(*config_.main, [this, id] { config_.targets->setActive(id); });
}

void DeliveryHandler::deliverText(TextPayload payload, const ClientPtr& client) {
    auto& replies = link_.replies();
    std::optional<QuibTarget> target;
    if (payload.targetID) {
        const std::string& id = *payload.targetID;
        target = config_.targets->safeTarget(id);
        if (!target) {
            const char* gone = "No target with that id \u2014 it may have been removed";
            replies.send(delivered(undelivered(id, id, payload.text, gone)), *client);
            replies.send(error(unknownTarget), *client);
            return;
        }
        makeActive(id);
    } else if (!(target = config_.targets->safeActiveTarget())) {
        replies.send(delivered(undelivered(std::nullopt, "\u2014", payload.text,
                                           std::string(said<"No target is selected on ", HostWords::theComputer>))),
                     *client);
        return;
    }
    link_.post(config_.injectionQueue,
               [this, payload = std::move(payload), target = std::move(*target), to = ClientRef(client)] {
                   const DeliveryReceipt receipt = config_.router->deliver(payload.text, target, payload.submit);
                   link_.replies().note(receipt.message);
                   link_.replies().reply(to, delivered(receipt));
                   if (!receipt.ok) link_.replies().reply(to, error(receipt.message));
               });
}

void DeliveryHandler::pressKey(KeyPayload payload, const ClientPtr& client) {
    std::optional<QuibTarget> target;
    if (payload.targetID && !(target = config_.targets->safeTarget(*payload.targetID))) {
        link_.replies().send(error(unknownTarget), *client);
        return;
    }
    link_.post(config_.injectionQueue,
               [this, chord = std::move(payload.chord), target = std::move(target), to = ClientRef(client)] {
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
    makeActive(id);
    link_.post(config_.injectionQueue, [this, target = std::move(*target), to = ClientRef(client)] {
        auto& replies = link_.replies();
        const auto outcome = config_.router->focus(target, true);
        replies.note(outcome.message);
        replies.reply(to, outcome.ok ? HostMessage{HostMessage::Toast{outcome.message}} : error(outcome.message));
        config_.statusChanged();
        if (!outcome.ok && target.pinnedWindowID && target.bundleID) config_.offerWindows(target, to);
    });
}

}  // namespace quib
