#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "QuibHost/App/ControlSocket.hpp"

namespace quib::testing {

// Keeps what a control request is answered with, as a client that reads every line would.
class RecordedReply final : public ControlSocket::Reply {
public:
    void send(const Json& line) override {
        if (!closed_) lines.push_back(line);
    }
    void finish() override { finished = true; }
    bool isOpen() const override { return !closed_; }
    void setClosedHandler(std::function<void()> handler) override { onClosed_ = std::move(handler); }

    // The client goes away.
    void hangUp() {
        closed_ = true;
        if (onClosed_) std::exchange(onClosed_, nullptr)();
    }
    const Json& last() const { return lines.back(); }

    std::vector<Json> lines;
    bool finished = false;

private:
    bool closed_ = false;
    std::function<void()> onClosed_;
};

}  // namespace quib::testing
