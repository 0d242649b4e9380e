#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/ip/address.hpp>

#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Reach/RemoteReachService.hpp"
#include "QuibHost/Server/AwayAdmission.hpp"
#include "QuibHost/Server/AwayListener.hpp"
#include "QuibHost/Server/DeviceRegistry.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/Settings.hpp"

namespace quib {

// Reaching the host from away: the away listener, keyed with the approved devices' away keys,
// and what phones are told about the ways to reach the host.
//
// Threads: remote reach lives on the main executor; the listener, and the connections told, on
// the network queue. Operations marked "any thread" post their work.
class AwayHandler {
public:
    struct Config {
        std::shared_ptr<Executor> main;
        std::shared_ptr<NetworkQueue> network;
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<DeviceRegistry> registry;
        std::shared_ptr<RemoteReachService> reach;
        asio::ip::address listenAddress;
    };

    AwayHandler(Config config, ServerLink link, AwayAdmission& admission);

    // Any thread: the away listener is rebuilt when its keys, its port or its state call for it,
    // or closed with every away connection.
    void start();
    void stop();
    // Any thread: every control connection of an approved device is told how to reach the host.
    void broadcast();
    // Network queue: tells one client how to reach the host from away. The payload is built on
    // the main executor and sent from the network queue, after whatever was sent before.
    void sendRemoteAccess(const ClientPtr& client);

    // Network queue.
    AwayListener& listener() { return listener_; }

private:
    void startNow();
    std::function<void()> listenAgain();
    void listen(std::vector<QuibTransport::Key> keys, std::uint16_t port);
    void listenerChanged(TlsListener::State state, const std::optional<std::string>& error, std::uint16_t port,
                         std::size_t deviceCount);

    Config config_;
    ServerLink link_;
    AwayAdmission& admission_;
    AwayListener listener_;
};

}  // namespace quib
