#pragma once

#include <memory>

#include "QuibHost/Connection/TlsConnection.hpp"
#include "QuibHost/Server/Admission.hpp"

namespace quib {

// What the away topic asks of the server's connections; the server implements it.
//
// Threads: the network queue.
class AwayAdmission {
public:
    virtual ~AwayAdmission() = default;

    // A connection the away listener accepted, taken in under the budget shared by both
    // listeners.
    virtual void accept(std::shared_ptr<TlsConnection> connection, bool away) = 0;
    // Sets both listeners' new-connection limits from the tables.
    virtual void refreshConnectionLimit() = 0;
    // Cuts every away connection: those past their first line are cancelled, so that their ends
    // clean up after them; those still pending are taken out first, so that their ends count as
    // no failed handshake. The room they leave goes to newcomers waiting.
    virtual void dropAwayConnections() = 0;
    // The connections past their first line.
    virtual const Admission::ClientTable& clients() const = 0;
};

}  // namespace quib
