#pragma once

#include <string>
#include <vector>

#include "QuibHost/Server/HostServerClient.hpp"
#include "Runtime/Result.hpp"
#include "Shared/HostMessage.hpp"

namespace quib {

// How the server's topics answer phones and tell the user what happened: the server implements
// it, and each topic holds it through its ServerLink. Everything a topic needs of the server
// beyond this is an interface of the topic's own.
class ServerReplies {
public:
    virtual ~ServerReplies() = default;

    // Any thread: one host message as one line on the client's connection, after every earlier
    // send to it; with `thenClose` the connection closes once the line is written. A message that
    // cannot be encoded is dropped silently, but still closes the connection when asked to.
    virtual void send(const HostMessage& message, const HostServerClient& client, bool thenClose = false) = 0;
    // Any thread: bytes written as they are, such as a line encoded once for many connections.
    virtual void sendRaw(std::string bytes, const HostServerClient& client, bool thenClose = false) = 0;
    // Any thread: a line its caller encoded, or the failure to encode it, which writes nothing
    // but closes all the same when asked to.
    virtual void sendEncoded(Result<std::string> line, const HostServerClient& client, bool thenClose = false) = 0;
    // Any thread: as send, for work that holds its client weakly (see ClientRef). The line is
    // encoded here and written from the network queue, after every earlier send there; a client
    // that has gone by then gets nothing.
    virtual void reply(const ClientRef& to, const HostMessage& message, bool thenClose = false) = 0;
    // Any thread: the lines are written on the network queue, in order, to the client if it is
    // still there; with `thenClose` the connection closes after the last one, even when there is
    // none.
    virtual void sendLater(ClientRef to, std::vector<std::string> lines, bool thenClose = false) = 0;

    // Any thread: a line for the log that also becomes the panel's last activity.
    virtual void note(const std::string& text) = 0;
};

}  // namespace quib
