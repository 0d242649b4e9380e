#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "Runtime/AssertOn.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/RemoteAccess.hpp"

namespace quib {

std::set<std::string> HostServer::connectedDeviceIDs() const {
    assertOn(*network_);
    std::set<std::string> ids;
    for (const auto& [key, client] : clients_) {
        if (client->isControlConnection() && client->deviceID) ids.insert(*client->deviceID);
    }
    return ids;
}

void HostServer::broadcast(const HostMessage& message) {
    auto line = QuibCoder::line(message);
    if (!line) return;
    // The same bytes on every control connection of an approved device.
    network_->post([this, line = std::move(*line)] {
        for (const auto& [key, client] : clients_) {
            if (!client->deviceID || !client->isControlConnection()) continue;
            if (!registry_->isApproved(*client->deviceID)) continue;
            sendRaw(line, *client);
        }
    });
}

// Each device's status differs, so each connection's is encoded on its own.
void HostServer::broadcastStatus() {
    network_->post([this] {
        for (const auto& [key, client] : clients_) {
            if (!client->isControlConnection()) continue;
            send(HostMessage{HostMessage::Status{status(client->deviceID)}}, *client);
        }
    });
}

void HostServer::broadcastTargets() {
    auto [all, provisional] = neighbours_.targets->snapshot();
    all.insert(all.end(), std::make_move_iterator(provisional.begin()), std::make_move_iterator(provisional.end()));
    network_->post(
        [this, all = std::move(all)]() mutable { broadcast(HostMessage{HostMessage::Targets{std::move(all)}}); });
}

// The device's connections are cut before the registry changes, so the reaction to the new
// approved list (a status to every control connection) finds them gone: a revoked phone is
// told nothing before the close. They are cut whether or not the revocation could be saved.
// Every connection its away key opened goes too, whatever device its hello named and whether
// or not it said one; one whose handshake is still under way is refused at its hello, its key
// then being no approved device's.
Result<void> HostServer::revoke(const std::string& deviceID) {
    assertOn(*main_);
    network_->post([this, deviceID] {
        const std::string awayIdentity = RemoteAccess::identity(deviceID);
        auto openedByKey = [&](const Client& client) {
            return client.isAway && client.connection->keyIdentity() == awayIdentity;
        };
        for (const auto& [key, client] : clients_) {
            if (client->deviceID != deviceID && !openedByKey(*client)) continue;
            neighbours_.audioStreamer->detachListener(*client->connection);
            client->connection->cancel();
        }
        admission_.dropPending(openedByKey);
        refreshConnectionLimit();
        admitWaiting();
    });
    auto saved = registry_->revoke(deviceID);
    neighbours_.reach->forget(deviceID);
    neighbours_.push->forget(deviceID);
    startAway();
    broadcastStatus();
    publishDevices();
    return saved;
}

}  // namespace quib
