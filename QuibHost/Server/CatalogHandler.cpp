#include "QuibHost/Server/CatalogHandler.hpp"

#include <set>

#include "Runtime/Logger.hpp"
#include "Shared/AppCatalogPayload.hpp"
#include "Shared/PayloadChunker.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/VocabularyPayload.hpp"
#include "Shared/WindowListPayload.hpp"

namespace quib {

namespace {

constexpr std::size_t suggestionLimit = 30;
constexpr std::int64_t windowListBudget = 262144;

HostMessage error(std::string text) { return HostMessage{HostMessage::Error{std::move(text)}}; }

// Any thread: the lines are written on the network queue, in order, to the client if it is still
// there. Once the network queue has shut down, with the server, nothing is written.
void writeLater(const std::shared_ptr<NetworkQueue>& network, ClientRef to, std::vector<std::string> lines) {
    network->post([to = std::move(to), lines = std::move(lines)]() mutable {
        auto client = to.lock();
        if (!client) return;
        for (auto& line : lines) client->connection->send(std::move(line), false);
    });
}

}  // namespace

CatalogHandler::CatalogHandler(Config config, ServerLink link) : config_(std::move(config)), link_(std::move(link)) {}

// Repeats for a target that come while its request waits to start are answered by it.
void CatalogHandler::requestVocabulary(const std::string& targetID, const ClientPtr& client) {
    auto target = config_.targets->safeTarget(targetID);
    if (!target) {
        link_.replies().send(error("Unknown target"), *client);
        return;
    }
    if (!client->vocabularyRequests->join(target->id)) return;
    sendVocabulary(std::move(*target), client);
}

// The vocabulary's queue belongs to the vocabulary, not to the server, so its task holds only
// what outlives the server: the network queue, which drops work once the server has gone.
void CatalogHandler::sendVocabulary(QuibTarget target, const ClientPtr& client) {
    config_.vocabulary->queue().post([vocabulary = config_.vocabulary, network = config_.network,
                                      to = ClientRef(client), target = std::move(target),
                                      request = client->vocabularyRequests] {
        request->start(target.id);
        const auto terms = vocabulary->terms(target);
        std::vector<std::string> lines;
        const auto chunks = VocabularyPayload::chunked(target.id, terms);
        for (const auto& chunk : chunks) {
            if (auto line = QuibCoder::line(HostMessage{HostMessage::Vocabulary{chunk}}))
                lines.push_back(std::move(*line));
        }
        writeLater(network, to, std::move(lines));
        quibLog().info("vocabulary for ", pub(target.name), ": ", terms.size(), " terms in ", chunks.size(),
                       " chunk(s)");
    });
}

// Apps that already have a target are marked as such in the suggestions. Repeats that come while
// a request waits to start are answered by it, with a fresh scan if any of them asked for one.
void CatalogHandler::requestApps(bool refresh, const ClientPtr& client) {
    if (!client->appsRequest->join(refresh)) return;
    link_.post(config_.catalogQueue, [this, to = ClientRef(client), request = client->appsRequest] {
        const bool refresh = request->start();
        std::set<std::string> targeted;
        for (const auto& target : config_.targets->snapshot().saved) {
            if (target.kind == QuibTarget::Kind::app && target.bundleID) targeted.insert(*target.bundleID);
        }
        auto apps = config_.catalog->suggestions(refresh, targeted, suggestionLimit);
        for (auto& chunk : AppCatalogPayload::chunked(std::move(apps), AppCatalogPayload::Purpose::suggestions)) {
            link_.replies().reply(to, HostMessage{HostMessage::Apps{std::move(chunk)}});
        }
    });
}

// Icons are drawn one at a time and sent a chunk at a time. Drawing stops once the phone has
// gone, its connection is closing or it is not reading what it was sent, so that a request holds
// no more than one chunk, however many icons it names.
void CatalogHandler::requestAppIcons(std::vector<std::string> bundleIDs, const ClientPtr& client) {
    link_.post(config_.catalogQueue, [this, bundleIDs = std::move(bundleIDs), to = ClientRef(client)] {
        PayloadChunker::Filler<MacApp> filler(&MacApp::icon, PayloadChunker::messageBudget);
        std::int64_t sequence = 0;
        bool wanted = true;
        config_.catalog->icons(bundleIDs, [&](MacApp row) {
            if (auto full = filler.add(std::move(row))) wanted = sendIcons(std::move(*full), sequence++, false, to);
            return wanted;
        });
        if (wanted) (void)sendIcons(filler.take(), sequence, true, to);
    });
}

bool CatalogHandler::sendIcons(std::vector<MacApp> apps, std::int64_t sequence, bool isFinal, const ClientRef& to) {
    const AppCatalogPayload chunk{AppCatalogPayload::Purpose::icons, std::move(apps), sequence, isFinal};
    auto line = QuibCoder::line(HostMessage{HostMessage::Apps{chunk}});
    bool wanted = false;
    (void)config_.network->sync([&] {
        const auto client = to.lock();
        if (!client) return;
        link_.replies().sendEncoded(std::move(line), *client);
        wanted = !client->connection->isClosing() && !client->connection->isBacklogged();
    });
    return wanted;
}

// Only an app target with a bundle identifier has windows. Repeats for a target that come while
// its list waits to start are answered by it.
void CatalogHandler::requestWindows(const std::string& targetID, const ClientPtr& client) {
    auto target = config_.targets->safeTarget(targetID);
    if (!target) {
        link_.replies().send(error("Unknown target"), *client);
        return;
    }
    if (target->kind != QuibTarget::Kind::app || !target->bundleID || target->bundleID->empty()) {
        const WindowListPayload none{target->id, {}, "Only an app has windows to pick from.", 0, true};
        link_.replies().send(HostMessage{HostMessage::Windows{none}}, *client);
        return;
    }
    if (!client->windowsRequests->join(target->id)) return;
    sendWindowList(*target, target->id, ClientRef(client), true, client->windowsRequests);
}

void CatalogHandler::sendWindowList(const QuibTarget& target, const std::string& targetID, const ClientRef& to,
                                    bool naming, std::shared_ptr<WaitingRequests> joined) {
    link_.post(config_.catalogQueue, [this, target, targetID, to, naming, joined = std::move(joined)] {
        if (joined) joined->start(targetID);
        auto list = config_.windowList->windows(target.bundleID.value_or(""), target.pinnedWindowID, true);
        if (naming && list.note && list.note->starts_with("is")) list.note = target.name + " " + *list.note;
        for (auto& chunk : WindowListPayload::chunked(std::move(list.windows), targetID, list.note, windowListBudget)) {
            link_.replies().reply(to, HostMessage{HostMessage::Windows{std::move(chunk)}});
        }
    });
}

void CatalogHandler::requestMenu(const std::string& bundleID, bool refresh, const ClientPtr& client) {
    link_.post(config_.menuQueue, [this, bundleID, refresh, to = ClientRef(client)] {
        link_.replies().reply(to, HostMessage{HostMessage::Menu{config_.menus->profile(bundleID, refresh)}});
    });
}

}  // namespace quib
