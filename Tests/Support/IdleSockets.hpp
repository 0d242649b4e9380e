#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

namespace quib::testing {

// Plain TCP connections from one loopback address that never finish TLS: each sends `bytes`
// (none: nothing at all) and then waits; they close when this goes.
class IdleSockets {
public:
    IdleSockets(const std::string& from, std::uint16_t port, int count, const std::string& bytes = "") {
        for (int i = 0; i < count; ++i) {
            auto& socket = sockets_.emplace_back(io_);
            socket.open(asio::ip::tcp::v4());
            socket.bind({asio::ip::make_address(from), 0});
            socket.connect({asio::ip::make_address("127.0.0.1"), port});
            if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
        }
    }

private:
    asio::io_context io_;
    std::vector<asio::ip::tcp::socket> sockets_;
};

}  // namespace quib::testing
