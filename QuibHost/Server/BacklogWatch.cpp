/*
 * Watches each client's connection for a backlog and, on each new backlog episode, checks after
 * every `deadline` whether the peer read anything since the last check, closing it after a full
 * deadline with no progress; the episode counter on the client lets a later episode supersede
 * timers of an earlier one.
 */
#include "QuibHost/Server/BacklogWatch.hpp"

#include "QuibHost/Server/SourceInLog.hpp"
#include "Runtime/Logger.hpp"

namespace quib {

void BacklogWatch::watch(const ClientPtr& client) {
    client->connection->setBacklogHandler(
        [this, weak = ClientRef(client)](TlsConnection::Backlog change, std::size_t queued) {
            auto client = weak.lock();
            if (!client) return;
            // An overflow is only logged here and starts no timer.
            if (change == TlsConnection::Backlog::overflowed) {
                logSource(client->source, client->isAway, [&](auto source) {
                    quibLog().error("closing ", source, ": ", static_cast<std::uint64_t>(queued),
                                    " bytes were waiting for it to read");
                });
                return;
            }
            if (change != TlsConnection::Backlog::over) return;
            // Bumping the episode makes timers armed for an earlier episode stale.
            judge(client, ++client->backlogEpisodes, client->connection->writtenBytes());
        });
}

void BacklogWatch::judge(const ClientPtr& client, std::uint64_t episode, std::uint64_t written) {
    network_.postAfter(deadline, [this, weak = ClientRef(client), episode, written] {
        auto client = weak.lock();
        // Stale episode, cleared backlog or a gone client ends this chain without closing.
        if (!client || client->backlogEpisodes != episode || !client->connection->isBacklogged()) return;
        const std::uint64_t now = client->connection->writtenBytes();
        // E.g. 1000 bytes written when armed, 1500 now: another deadline measured from 1500.
        if (now != written) {
            judge(client, episode, now);
            return;
        }
        logSource(client->source, client->isAway, [&](auto source) {
            quibLog().error("closing ", source, ": it read nothing of ",
                            static_cast<std::uint64_t>(client->connection->queuedBytes()), " waiting bytes for ",
                            static_cast<std::int64_t>(deadline.count()), "s");
        });
        client->connection->cancel();
    });
}

}  // namespace quib
