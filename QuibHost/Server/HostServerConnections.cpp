#include "QuibHost/Connection/PeerAddress.hpp"
#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/SourceInLog.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"

namespace quib {
namespace {

// A wrong key fails the key's check in the handshake (the binder): said as such on every
// attempt, rather than as the TLS error it is underneath. It is the phone's mistake, a warning.
std::optional<std::string> handshakeFailure(const HostServerClient& client, const std::optional<std::string>& error) {
    if (!error || error->find("binder does not verify") == std::string::npos) return error;
    const char* wrong = client.isAway ? "wrong away key" : "wrong pairing code";
    logSource(client.source, client.isAway, [&](auto source) { quibLog().warning(wrong, " from ", source); });
    return wrong;
}

// The line for a connection whose handshake is done: who, and through which interface.
void logReady(const HostServerClient& client, NetworkInterfaces& networkInterfaces) {
    const auto& connection = *client.connection;
    const std::string remote = PeerAddress::endpointText(connection.remoteEndpoint());
    const std::string interfaces = networkInterfaces.describe(connection.localEndpoint().address());
    const bool expensive = false;  // no metered-link notion here
    logSource(remote, client.isAway, [&](auto shown) {
        quibLog().info("client ready: remote=", shown, " interfaces=", pub(interfaces), " expensive=", expensive);
    });
}

// One line for the attempts a lock-out turned away, once it is over; a failure meanwhile (of a
// connection opened before it) lengthened it, and its own end tells instead.
void noteLockOutEnd(ThrottleTable& throttles, const std::string& source, MonoTime now) {
    const auto ended = throttles.endLockOut(source, now);
    if (!ended || ended->refused == 0) return;
    logSource(source, ended->isAway, [&](auto shown) {
        quibLog().info(shown, ": lock-out over, ", ended->refused, " connection(s) turned away during it");
    });
}

}  // namespace

// A locked-out source is turned away without a line of its own: the lock-out's line said it, and
// its end counts what was turned away (noteLockOutEnd), so a flood of attempts is a few lines.
void HostServer::accept(std::shared_ptr<TlsConnection> connection, bool away) {
    assertOn(*network_);
    const std::string source = PeerAddress::sourceKey(connection->remoteEndpoint());
    if (admission_.throttles().refuse(source, clock_->now(), away)) {
        connection->cancel();
        refreshConnectionLimit();
        return;
    }
    if (away) quibLog().info("away: connection from ", priv(source));
    place(Newcomer{std::move(connection), source, away});
}

// A newcomer is started, left waiting (unread) or refused. Only a source whose waiting
// connections have stalled is refused, and only so many wait: the listeners take no more while
// they do, so the rest wait in the kernel's backlog.
// How a newcomer is weighed: Admission.
void HostServer::place(Newcomer newcomer) {
    auto verdict = admission_.weigh(newcomer, clock_->now(), clients_.size());
    if (verdict.displaced) verdict.displaced->connection->cancel();
    switch (verdict.weighed) {
        case Admission::Weighed::refused: newcomer.connection->cancel(); break;
        case Admission::Weighed::waits:
            if (admission_.wait(newcomer)) {
                weighWaitingLater();
                break;
            }
            logSource(newcomer.source, newcomer.away, [](auto source) {
                quibLog().error("refused ", source, ": ", mostWaiting, " connections already wait for a slot");
            });
            newcomer.connection->cancel();
            break;
        case Admission::Weighed::admitted:
            startClient(std::move(newcomer.connection), newcomer.source, newcomer.away);
            break;
    }
    refreshConnectionLimit();
}

void HostServer::startClient(std::shared_ptr<TlsConnection> connection, const std::string& source, bool away) {
    auto client = std::make_shared<Client>(std::move(connection), source, away);
    admission_.enter(client, clock_->now());
    refreshConnectionLimit();
    client->connection->setStateHandler(
        [this, client](TlsConnection::State state, const std::optional<std::string>& error) {
            connectionChanged(client, state, error);
        });
    backlog_.watch(client);
    client->connection->start();
    receive(client);
    armHelloDeadline(client);
}

// When the first connection within its grace reaches its end (Admission::nextWeighing). Past
// that, only a connection's end changes what the waiting newcomers may do, and weighs them again
// itself.
void HostServer::weighWaitingLater() {
    const auto delay = admission_.nextWeighing(clock_->now());
    if (!delay) return;
    (void)network_->postAfter(*delay, [this] {
        admission_.weighingDone();
        admitWaiting();
    });
}

// Oldest first; one that must go on waiting goes to the back, and those behind it are weighed
// all the same, so a source waiting for its own turn holds up no other. Each stays in the queue
// until it is placed, so that the limit the listeners are given counts it meanwhile.
void HostServer::admitWaiting() {
    for (std::size_t n = admission_.waiting().size(); n > 0; --n) {
        auto newcomer = admission_.nextWaiting();
        if (!newcomer) return;
        place(std::move(*newcomer));
    }
}

void HostServer::connectionChanged(const ClientPtr& client, TlsConnection::State state,
                                   const std::optional<std::string>& error) {
    switch (state) {
        case TlsConnection::State::ready: logReady(*client, systemWatch_.networkInterfaces()); break;
        case TlsConnection::State::failed:
        case TlsConnection::State::cancelled:
            neighbours_.panelStreamer->detachViewer(*client->connection);
            neighbours_.audioStreamer->detachListener(*client->connection);
            finish(client, state == TlsConnection::State::failed ? error.value_or("") : std::optional<std::string>());
            break;
        case TlsConnection::State::setup:
        case TlsConnection::State::preparing: break;
    }
}

// A connection still pending when the deadline passes is cancelled. Its end counts no failed
// handshake: either it never finished one, or it knew the key.
void HostServer::armHelloDeadline(const ClientPtr& client) {
    network_->postAfter(helloDeadline, [this, weak = std::weak_ptr<Client>(client)] {
        auto client = weak.lock();
        if (!client || !admission_.pending().contains(client.get())) return;
        logSource(client->source, client->isAway,
                  [](auto source) { quibLog().error("dropping ", source, ": connected but never said hello"); });
        client->connection->cancel();
    });
}

// Waiting newcomers take no slot (Admission::listenerLimit).
void HostServer::refreshConnectionLimit() {
    assertOn(*network_);
    const int limit = admission_.listenerLimit(clients_.size());
    if (listener_) listener_->setNewConnectionLimit(limit);
    away_->listener().setNewConnectionLimit(limit);
    noteWaiting();
}

// The budget stays whole, but a phone kept out by it is said: once in the log when newcomers
// start waiting for a slot and once when none has waited for waitingSettle, and meanwhile in the
// status and the panel. They wait in the server's queue, or inside a listener, which takes one
// from the backlog a moment after the one it held got its slot.
void HostServer::noteWaiting() {
    if (newcomersWait()) {
        if (std::exchange(newcomersWait_, true)) return;
        quibLog().warning("all ", connectionBudget, " connections are in use: newcomers wait for one to free up");
        onMain([](HostServer& server) { server.connectionNote_.set(std::string(waitingNote)); });
        return;
    }
    if (!newcomersWait_ || std::exchange(waitingEndArmed_, true)) return;
    network_->postAfter(waitingSettle, [this] {
        waitingEndArmed_ = false;
        if (!newcomersWait()) endWaiting();
    });
}

bool HostServer::newcomersWait() const {
    const auto holds = [](const std::shared_ptr<TlsListener>& listener) {
        return listener && listener->holdsNewcomer();
    };
    return admission_.waitsForSlot(clients_.size()) || holds(listener_) || holds(away_->listener().listener());
}

void HostServer::endWaiting() {
    if (!std::exchange(newcomersWait_, false)) return;
    quibLog().info("newcomers no longer wait for a free connection");
    onMain([](HostServer& server) { server.connectionNote_.set(std::nullopt); });
}

// Away connections past their first line are only cancelled: their ends then come through
// `finish`, which releases the buttons they hold and withdraws their approval requests. Those
// still pending are taken out first, so that their ends count as no failed handshake.
void HostServer::dropAwayConnections() {
    for (const auto& [key, client] : clients_) {
        if (client->isAway) client->connection->cancel();
    }
    admission_.dropAway();
    refreshConnectionLimit();
    admitWaiting();
}

void HostServer::finish(const ClientPtr& client, const std::optional<std::string>& error) {
    assertOn(*network_);
    const bool wasPending = admission_.pending().erase(client.get()) > 0;
    const bool wasConnected = clients_.erase(client.get()) > 0;
    refreshConnectionLimit();
    if (wasPending || wasConnected) admitWaiting();
    if (auto upload = std::exchange(client->upload, nullptr)) upload->abandon();
    if (wasConnected && client->didHello && client->isControlConnection())
        quibLog().info("connection of ", pub(client->name), " ended", error ? ": " : "", pub(error.value_or("")));
    if (wasConnected) {
        if (!client->heldButtons.empty()) {
            neighbours_.injector->release(std::exchange(client->heldButtons, {}));
        }
        if (!client->approvalIDs.empty()) {
            onMain([ids = std::exchange(client->approvalIDs, {})](HostServer& server) {
                server.neighbours_.approvals->withdraw(ids);
            });
        }
    } else if (wasPending && client->connection->handshakeRefused()) {
        // Only a guess at the key that failed counts against a source: a key whose check in the
        // handshake (the binder) failed, or bytes that are not TLS at all. A peer that ends its
        // connection made no guess: before its ClientHello had arrived whole it had said nothing,
        // and after one whose key verified it knew the key, like a phone's retry that waited in
        // the backlog for a slot while its phone gave up on it. Nor did one that knew the key and
        // never said hello, or whose first line was refused.
        noteHandshakeFailure(client->source, handshakeFailure(*client, error), client->isAway);
    }
    publishDevices();
}

void HostServer::noteHandshakeFailure(const std::string& source, const std::optional<std::string>& reason,
                                      bool isAway) {
    assertOn(*network_);
    const auto failure = admission_.throttles().noteFailure(source, clock_->now());
    if (!failure.lockSeconds) return;
    const std::string why = reason.value_or("closed");
    logSource(source, isAway, [&](auto shown) {
        quibLog().error(shown, ": ", failure.failures, " failed handshakes, locked out ", *failure.lockSeconds, "s (",
                        pub(why), ")");
    });
    network_->postAfter(std::chrono::seconds(*failure.lockSeconds),
                        [this, source] { noteLockOutEnd(admission_.throttles(), source, clock_->now()); });
}

void HostServer::receive(const ClientPtr& client) {
    assertOn(*network_);
    client->connection->receive(TlsConnection::largestRead,
                                [this, client](std::string data, bool isComplete, std::optional<std::string> error) {
                                    if (!data.empty()) take(data, client);
                                    if (isComplete || error) {
                                        client->connection->cancel();
                                        return;
                                    }
                                    receive(client);
                                });
}

// Lines are taken one at a time: after a line that turns the connection into an upload, every
// byte the framer still holds belongs to the upload, line feeds and all. After a view, listen or
// still hello nothing more is read as lines, nor once a reply that closes the connection is on
// its way.
void HostServer::take(const std::string& data, const ClientPtr& client) {
    if (client->connection->isClosing()) return;
    if (client->upload) {
        uploads_->absorb(data, client->upload, client);
        return;
    }
    if (client->isFrameChannel()) return;
    const std::int64_t dropped = client->framer.droppedLines();
    client->framer.feed(data);
    while (!client->connection->isClosing()) {
        auto line = client->framer.nextLine();
        if (!line) {
            // A line past the limit is thrown away as it arrives; its sender hears why.
            if (client->framer.droppedLines() != dropped)
                send(HostMessage{HostMessage::Error{"That text is too long to send"}}, *client);
            return;
        }
        handle(*line, client);
        if (client->upload) {
            uploads_->absorb(client->framer.drain(), client->upload, client);
            return;
        }
        if (client->isFrameChannel()) {
            (void)client->framer.drain();
            return;
        }
    }
}

}  // namespace quib
