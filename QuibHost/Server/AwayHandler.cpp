#include "QuibHost/Server/AwayHandler.hpp"

#include "QuibHost/Server/ServerSettings.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"

namespace quib {

AwayHandler::AwayHandler(Config config, ServerLink link, AwayAdmission& admission)
    : config_(std::move(config)), link_(std::move(link)), admission_(admission) {}

void AwayHandler::start() {
    config_.network->post([this] { startNow(); });
}

// Rebuilds the away listener when its keys, its port or its state call for it; a listener that
// already serves the same keys on the same port stays. Connections it accepted stay open.
void AwayHandler::startNow() {
    auto& reach = *config_.reach;
    const bool enabled = reach.isEnabled();
    std::vector<QuibTransport::Key> keys;
    if (enabled) keys = reach.listenerKeys();
    const std::uint16_t port = ServerSettings::awayPort(*config_.settings);
    if (listener_.serves(keys, port)) return;
    listener_.close();
    if (!enabled || keys.empty()) reach.awayListenerFine();
    if (!enabled) return;
    if (keys.empty()) {
        quibLog().info("away: no approved device has a key yet, so nothing is listening");
        return;
    }
    listen(std::move(keys), port);
}

// The away listener shares the budget of 8 with the local one, so its limit is set from the
// tables at once rather than left at 8 while connections are open.
void AwayHandler::listen(std::vector<QuibTransport::Key> keys, std::uint16_t port) {
    auto listener = TlsListener::create(config_.network->context(), QuibTransport::parameters(keys, false),
                                        config_.listenAddress, port, config_.clock);
    if (!listener) {
        quibLog().error("away: could not bind port ", port, " (the setting ", pub(ServerSettings::awayPortKey.key()),
                        "): ", pub(listener.error().message));
        config_.reach->awayListenerFailed(port, listener.error().message, listenAgain());
        return;
    }
    const std::size_t deviceCount = keys.size();
    listener_.keep(*listener, std::move(keys), port);
    listener_.listener()->setStateHandler(
        [this, port, deviceCount](TlsListener::State state, const std::optional<std::string>& error) {
            listenerChanged(state, error, port, deviceCount);
        });
    listener_.listener()->setNewConnectionHandler(
        [this](std::shared_ptr<TlsConnection> connection) { admission_.accept(std::move(connection), true); });
    listener_.listener()->setWaitingHandler([this] { admission_.refreshConnectionLimit(); });
    admission_.refreshConnectionLimit();
    listener_.listener()->start();
}

// A failed listener stays in place until the next start replaces it, which remote reach asks for
// at its tries again. It hears of both ends, so that it offers the away port only while
// something answers there.
void AwayHandler::listenerChanged(TlsListener::State state, const std::optional<std::string>& error, std::uint16_t port,
                                  std::size_t deviceCount) {
    if (state == TlsListener::State::failed) {
        quibLog().error("away: listener failed ", pub(error.value_or("")));
        config_.reach->awayListenerFailed(port, error.value_or(""), listenAgain());
    } else if (state == TlsListener::State::ready) {
        quibLog().info("away: listening on ", port, " for ", deviceCount, " device(s)");
        config_.reach->awayListenerFine();
    }
}

// Remote reach calls it at a time of its choosing: it runs only while the server is there.
std::function<void()> AwayHandler::listenAgain() {
    return [this, link = link_, network = config_.network] { link.post(*network, [this] { startNow(); }); };
}

void AwayHandler::stop() {
    config_.network->post([this] {
        listener_.close();
        admission_.dropAwayConnections();
    });
}

void AwayHandler::broadcast() {
    config_.network->post([this] {
        for (const auto& [key, client] : admission_.clients()) {
            if (!client->deviceID || !client->isControlConnection()) continue;
            if (config_.registry->isApproved(*client->deviceID)) sendRemoteAccess(client);
        }
    });
}

// Whether the phone is on this network is decided here; the payload is built on the main
// executor, where remote reach lives; it is sent back on the network queue. A key handed out
// for the first time joins the away listener at once, even when its phone has gone meanwhile.
// The client is held weakly across both hops (see ClientRef); the server need not be on the way
// back, since the network queue runs nothing once the server has gone.
void AwayHandler::sendRemoteAccess(const ClientPtr& client) {
    assertOn(*config_.network);
    const bool isLocalPeer = !client->isAway && config_.reach->isOnSameNetwork(client->source);
    link_.post(*config_.main, [this, to = ClientRef(client), deviceID = client->deviceID, isLocalPeer] {
        RemoteAccessPayload payload = config_.reach->payload(deviceID, isLocalPeer);
        const bool issuedKey = payload.issuedKey().has_value();
        config_.network->post([this, to, payload = std::move(payload), issuedKey]() mutable {
            if (auto client = to.lock())
                link_.replies().send(HostMessage{HostMessage::RemoteAccess{std::move(payload)}}, *client);
            if (issuedKey) startNow();
        });
    });
}

}  // namespace quib
