#pragma once

#include <chrono>
#include <cstdint>

#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Server/HostServerClient.hpp"

namespace quib {

// A peer that does not read what the host sends stops being read from once its backlog passes
// the limit. It is closed when it takes nothing of what waits for a whole `deadline`; a peer
// that reads on, however slowly, is given another deadline each time.
//
// Threads: the network queue, whose timers it sets; it must outlive the work it posts there.
class BacklogWatch {
public:
    static constexpr std::chrono::seconds deadline{30};

    explicit BacklogWatch(NetworkQueue& network) : network_(network) {}

    // Watches the client's connection from now on; the connection's handler holds it weakly.
    void watch(const ClientPtr& client);

private:
    void judge(const ClientPtr& client, std::uint64_t episode, std::uint64_t written);

    NetworkQueue& network_;
};

}  // namespace quib
