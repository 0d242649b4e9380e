/*
 * Rations open connections against connectionBudget. A client joins pending_ through enter,
 * stamped with an increasing order and its accept time, while newcomers that cannot go ahead yet
 * queue in waiting_, up to mostWaiting of them. weigh decides each newcomer and, when the budget
 * is used up, may displace the oldest stalled client of the source that holds the most pending
 * ones. listenerLimit, waitsForSlot and nextWeighing tell the caller how many to accept and when
 * to weigh the queue again.
 */
#include "QuibHost/Server/Admission.hpp"

#include <algorithm>
#include <map>

#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/SourceInLog.hpp"
#include "Runtime/Logger.hpp"

namespace quib {

Admission::Verdict Admission::weigh(const Newcomer& newcomer, MonoTime now, std::size_t connected) {
    const std::string& source = newcomer.source;
    // A pending client accepted at or before graceEnded has waited at least pendingGrace for its
    // first line.
    const MonoTime graceEnded = now - pendingGrace;
    std::size_t held = 0;
    bool stalled = false;
    for (const auto& [key, client] : pending_) {
        if (client->source != source) continue;
        ++held;
        stalled = stalled || client->acceptedAt <= graceEnded;
    }
    // At the per-source cap, a source whose pending clients are all still within grace only waits,
    // since they may yet send their first line; one with a stalled client is refused.
    if (held >= pendingPerSource) {
        if (!stalled) return {Weighed::waits, nullptr};
        logSource(source, newcomer.away, [](auto shown) {
            quibLog().error("refused ", shown, ": ", pendingPerSource,
                            " of its connections are already waiting for their first line");
        });
        return {Weighed::refused, nullptr};
    }
    // Pending clients count against the budget alongside connected ones. weigh never adds to
    // pending_; enter does.
    if (static_cast<int>(pending_.size() + connected) < connectionBudget) return {Weighed::admitted, nullptr};
    // The displaced client is already out of pending_, but its connection is not cancelled here;
    // it is handed back in the verdict.
    if (auto displaced = makeRoomFor(newcomer, now)) return {Weighed::admitted, std::move(displaced)};
    return {Weighed::waits, nullptr};
}

Admission::ClientPtr Admission::makeRoomFor(const Newcomer& newcomer, MonoTime now) {
    const std::string& source = newcomer.source;
    struct Holder {
        std::size_t count = 0;
        ClientPtr oldest;  // the oldest past its grace
    };
    const MonoTime graceEnded = now - pendingGrace;
    std::map<std::string, Holder> holders;
    for (const auto& [key, client] : pending_) {
        Holder& holder = holders[client->source];
        ++holder.count;
        if (client->acceptedAt > graceEnded) continue;
        // Only clients past their grace may be displaced, and among them the lowest order, the
        // earliest entered, is kept.
        if (!holder.oldest || client->order < holder.oldest->order) holder.oldest = client;
    }
    const std::size_t newcomerHolds = holders.contains(source) ? holders[source].count : 0;
    const Holder* most = nullptr;
    for (const auto& [key, holder] : holders) {
        // A source qualifies only with strictly more pending than the newcomer's source and a
        // stalled client; the larger count wins, and ties go to the older stalled client. For
        // example, A holds 3 with stalled order 9, B holds 3 with stalled order 4, and the
        // newcomer's source holds 1: B's order-4 client is dropped.
        if (holder.count <= newcomerHolds || !holder.oldest) continue;
        if (!most || holder.count > most->count ||
            (holder.count == most->count && holder.oldest->order < most->oldest->order))
            most = &holder;
    }
    if (!most) return nullptr;
    ClientPtr victim = most->oldest;
    pending_.erase(victim.get());
    logSource(victim->source, victim->isAway, [&](auto dropped) {
        logSource(source, newcomer.away, [&](auto from) {
            quibLog().info("dropping ", dropped, ": its waiting connection gives way to one from ", from);
        });
    });
    return victim;
}

std::vector<Admission::ClientPtr> Admission::channelsGivingWay(const ClientTable& connected,
                                                               const std::string& deviceID, bool view) {
    std::vector<ClientPtr> held;
    for (const auto& [key, client] : connected) {
        if (client->deviceID != deviceID || client->connection->isClosing()) continue;
        if (view ? client->isViewChannel : client->isListenChannel) held.push_back(client);
    }
    // One below the per-device limit is kept, leaving room for the new channel. The surplus
    // returned is the oldest by order, so four held with three kept gives the single oldest.
    // Closing channels are not counted.
    const std::size_t kept = (view ? viewChannelsPerDevice : listenChannelsPerDevice) - 1;
    if (held.size() <= kept) return {};
    std::sort(held.begin(), held.end(), [](const ClientPtr& a, const ClientPtr& b) { return a->order < b->order; });
    held.resize(held.size() - kept);
    return held;
}

bool Admission::wait(Newcomer& newcomer) {
    // On refusal the newcomer is left untouched, so the caller still owns it; it is moved from
    // only when it is queued.
    if (waiting_.size() >= mostWaiting) return false;
    waiting_.push_back(std::move(newcomer));
    return true;
}

std::optional<Admission::Newcomer> Admission::nextWaiting() {
    if (waiting_.empty()) return std::nullopt;
    Newcomer newcomer = std::move(waiting_.front());
    waiting_.pop_front();
    return newcomer;
}

void Admission::enter(const ClientPtr& client, MonoTime now) {
    // Pre-increment makes the first order 1 and each later one larger; makeRoomFor and
    // channelsGivingWay compare it as age.
    client->order = ++accepted_;
    client->acceptedAt = now;
    pending_.emplace(client.get(), client);
}

int Admission::listenerLimit(std::size_t connected) const {
    const int open = static_cast<int>(connected + pending_.size());
    int limit = std::max(connectionBudget - open, 0);
    // With the budget used up, some client pending and room in the queue, one more accept is
    // allowed, so the newcomer can be weighed and either displace a stalled client or wait.
    if (limit == 0 && !pending_.empty() && waiting_.size() < mostWaiting) limit = 1;
    return limit;
}

bool Admission::waitsForSlot(std::size_t connected) const {
    return !waiting_.empty() && static_cast<int>(connected + pending_.size()) >= connectionBudget;
}

std::optional<MonoTime::duration> Admission::nextWeighing(MonoTime now) {
    if (weighArmed_ || waiting_.empty()) return std::nullopt;
    MonoTime first = MonoTime::max();
    for (const auto& [key, client] : pending_) {
        // Only clients still in grace count, since their grace end is when they can become
        // displaceable. With now at 12 and accepts at 5 and 8 under a grace of 10, the ends are 15
        // and 18, and 3 is returned.
        if (client->acceptedAt + pendingGrace > now) first = std::min(first, client->acceptedAt + pendingGrace);
    }
    if (first == MonoTime::max()) return std::nullopt;
    // While weighArmed_ stays set, no further delay is returned, so at most one is outstanding.
    weighArmed_ = true;
    return first - now;
}

void Admission::dropAway() {
    std::erase_if(pending_, [](const auto& entry) {
        if (!entry.second->isAway) return false;
        // The connection is cancelled before its entry is erased, while the predicate still holds
        // the client.
        entry.second->connection->cancel();
        return true;
    });
    std::erase_if(waiting_, [](const Newcomer& newcomer) {
        if (newcomer.away) newcomer.connection->cancel();
        return newcomer.away;
    });
}

void Admission::dropPending(const std::function<bool(const HostServerClient&)>& which) {
    std::erase_if(pending_, [&](const auto& entry) {
        if (!which(*entry.second)) return false;
        entry.second->connection->cancel();
        return true;
    });
}

void Admission::closeAll() {
    // Only waiting and pending connections are cancelled; connected clients are left as they are.
    for (auto& newcomer : waiting_) newcomer.connection->cancel();
    waiting_.clear();
    for (auto& [key, client] : pending_) client->connection->cancel();
    pending_.clear();
}

}  // namespace quib
