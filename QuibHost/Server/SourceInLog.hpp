#pragma once

#include <string>

#include "Runtime/Logger.hpp"

namespace quib {

// Writes a log line about a peer: `write` is handed the peer's source (or address) marked as the
// log may show it, public for a peer on the local listener and private for one that came
// through the away listener, whose address says where its owner is.
//   logSource(client.source, client.isAway, [&](auto source) { quibLog().info("from ", source); });
template <class Write>
void logSource(const std::string& source, bool isAway, Write&& write) {
    if (isAway) write(priv(source));
    else write(pub(source));
}

}  // namespace quib
