#pragma once

#include <functional>
#include <memory>

#include "QuibHost/Server/ServerReplies.hpp"
#include "Runtime/Executor.hpp"

namespace quib {

// A topic's way back to the server that owns it. The server outlives its topics, so the replies
// may be used from any call the server makes and from the server's own queues; work a topic
// posts elsewhere runs only while the server is still there, and holds it, and so the topic,
// alive while it runs.
//
// Threads: any.
class ServerLink {
public:
    explicit ServerLink(const std::shared_ptr<ServerReplies>& server) : server_(server), replies_(server.get()) {}

    ServerReplies& replies() const { return *replies_; }

    // The server, held alive for as long as the result is kept; none once it has gone. For
    // callbacks that other areas call at a time of their choosing.
    std::shared_ptr<ServerReplies> hold() const { return server_.lock(); }

    // `work` runs on `queue` after what was posted there before, unless the server has gone by
    // then.
    void post(Executor& queue, std::function<void()> work) const {
        queue.post([server = server_, work = std::move(work)] {
            if (auto alive = server.lock()) work();
        });
    }

private:
    std::weak_ptr<ServerReplies> server_;
    ServerReplies* replies_;
};

}  // namespace quib
