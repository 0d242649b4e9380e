#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuibHost/Apps/AppCatalogService.hpp"
#include "QuibHost/Apps/MenuCatalogService.hpp"
#include "QuibHost/Apps/VocabularyService.hpp"
#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Server/WaitingRequests.hpp"
#include "QuibHost/Streaming/WindowListService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/SerialQueue.hpp"
#include "Shared/MacApp.hpp"
#include "Shared/QuibTarget.hpp"

namespace quib {

// Requests a phone makes for what the host knows: recognition terms, the app catalog and icons,
// an app's windows and its menu-bar shortcuts. Each runs on the queue of the area that answers
// it and replies in chunks where answers can be long.
//
// Threads: requests come on the network queue; the work runs on the vocabulary's queue, the
// catalog queue (apps, icons and window lists) or the menu queue.
class CatalogHandler {
public:
    struct Config {
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<AppCatalogService> catalog;
        std::shared_ptr<VocabularyService> vocabulary;
        std::shared_ptr<MenuCatalogService> menus;
        std::shared_ptr<WindowListService> windowList;
        std::shared_ptr<NetworkQueue> network;
        SerialQueue& catalogQueue;
        SerialQueue& menuQueue;
    };

    CatalogHandler(Config config, ServerLink link);

    void requestVocabulary(const std::string& targetID, const ClientPtr& client);
    void requestApps(bool refresh, const ClientPtr& client);
    void requestAppIcons(std::vector<std::string> bundleIDs, const ClientPtr& client);
    void requestWindows(const std::string& targetID, const ClientPtr& client);
    void requestMenu(const std::string& bundleID, bool refresh, const ClientPtr& client);

    // Any thread: the app's windows for a target, in chunks of `windows` messages (at least one),
    // each sent as it is encoded. With `naming`, a note about the app that begins "is" gets the
    // target's name in front; otherwise the note goes as the roster gave it. `joined` holds the
    // requests that wait for this list, told when it starts.
    void sendWindowList(const QuibTarget& target, const std::string& targetID, const ClientRef& to, bool naming,
                        std::shared_ptr<WaitingRequests> joined = nullptr);

private:
    void sendVocabulary(QuibTarget target, const ClientPtr& client);
    // Catalog queue: one chunk of icons, written from the network queue; whether the client
    // still takes more (it is there, not closing, and reading what it is sent).
    bool sendIcons(std::vector<MacApp> apps, std::int64_t sequence, bool isFinal, const ClientRef& to);

    Config config_;
    ServerLink link_;
};

}  // namespace quib
