#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Executor.hpp"
#include "Shared/QuibTarget.hpp"

namespace quib {

// Targets managed from a phone: adding, editing, removing and ordering them, and the tmux panes
// a phone picks from. Pane addresses are resolved on the injection queue (it runs tmux); the
// target list changes on the main executor, which sends the replies. Work queued for later
// holds its client weakly: the list changes even when the phone has gone.
//
// Threads: called on the network queue; the work it posts runs only while the server lives.
class TargetHandler {
public:
    struct Config {
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<Executor> main;
        Executor& injection;
    };

    TargetHandler(ServerLink link, Config config);

    void add(QuibTarget target, const ClientPtr& client);
    void update(QuibTarget target, const ClientPtr& client);
    // Targets that pass are added even when others are refused; the phone hears of both. The
    // whole batch is one change of the list, stored once.
    void addAll(std::vector<QuibTarget> targets, const ClientPtr& client);
    void remove(const std::string& id, const ClientPtr& client);
    void reorder(std::vector<std::string> ids);
    // Without tmux the phone gets an empty list and the store is left alone; otherwise the store
    // reconciles its tmux targets with the same listing once the phone has it. Repeats that come
    // while a listing waits to start are answered by it.
    void requestPanes(const ClientPtr& client);

private:
    // Main executor: how the store took the batch, told to the phone.
    void added(std::vector<QuibTarget> resolved, const ClientRef& to);
    // The target store's tmux queue.
    void listPanes(const ClientRef& to);

    ServerLink link_;
    Config config_;
};

}  // namespace quib
