/*
 * Accepts TCP connections on one address and port and hands each one to the connection handler as
 * a TlsConnection that shares one server TLS context and the clock. How many it hands over is set
 * by a budget of new connections. While the budget is zero, one accepted socket is held as waiting
 * and accepting stops until the budget returns or that peer is found gone. Resource shortages
 * pause accepting with a doubling back-off, and any other accept error fails the listener. create
 * must be followed by start, and a final state report releases the handlers.
 */
#include "QuibHost/Connection/TlsListener.hpp"

#include <poll.h>

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include "Runtime/Logger.hpp"

namespace quib {

Result<std::shared_ptr<TlsListener>> TlsListener::create(asio::io_context& io,
                                                         const QuibTransport::Parameters& parameters,
                                                         const asio::ip::address& bindAddress, std::uint16_t port,
                                                         std::shared_ptr<Clock> clock) {
    auto context = QuibTransport::serverContext(parameters);
    // A context that cannot be built is returned as the error, before any socket is opened.
    if (!context) return context.error();
    auto listener = std::make_shared<TlsListener>(io, *context, parameters.tcp, std::move(clock));
    const asio::ip::tcp::endpoint endpoint(bindAddress, port);
    auto& acceptor = listener->acceptor_;
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    // Turning v6_only off lets an IPv6 address such as :: take IPv4 peers too.
    if (!error && bindAddress.is_v6()) acceptor.set_option(asio::ip::v6_only(false), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    // Each step runs only if all earlier ones succeeded; on any error the new listener is dropped
    // and the message returned.
    if (error) return quib::fail(error.message());
    // Read back so that port 0 yields the port the kernel chose.
    listener->port_ = acceptor.local_endpoint(error).port();
    return listener;
}

TlsListener::TlsListener(asio::io_context& io, std::shared_ptr<asio::ssl::context> context,
                         QuibTransport::TcpOptions tcp, std::shared_ptr<Clock> clock)
    : acceptor_(io), context_(std::move(context)), tcp_(tcp), clock_(std::move(clock)) {}

void TlsListener::start() {
    // Only the first start counts.
    if (state_ != State::setup) return;
    state_ = State::ready;
    postReport(State::ready, std::nullopt);
    armAccept();
}

void TlsListener::setNewConnectionLimit(int limit) {
    // A negative limit counts as zero.
    limit_ = std::max(limit, 0);
    // A held socket is handed over at once when the budget allows, but not from inside the
    // connection handler (delivering_), which would re-enter deliver.
    if (limit_ > 0 && waiting_ && !delivering_) {
        asio::ip::tcp::socket socket = std::move(*waiting_);
        waiting_.reset();
        postWaitingChanged();
        deliver(std::move(socket));
    }
    armAccept();
}

void TlsListener::armAccept() {
    // At most one accept is outstanding, and none while a socket is held or during back-off; the
    // kernel's backlog keeps the rest.
    if (state_ != State::ready || accepting_ || waiting_ || backingOff_) return;
    accepting_ = true;
    acceptor_.async_accept([self = shared_from_this()](const std::error_code& error, asio::ip::tcp::socket socket) {
        self->accepted(error, std::move(socket));
    });
}

void TlsListener::accepted(const std::error_code& error, asio::ip::tcp::socket socket) {
    accepting_ = false;
    if (state_ != State::ready) return;
    if (error) {
        // A peer that gave up while queued: keep listening.
        if (error == asio::error::connection_aborted || error == asio::error::interrupted ||
            error == asio::error::try_again) {
            armAccept();
            return;
        }
        // A shortage that trying again at once would only repeat, spinning a core.
        if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
            error == std::errc::too_many_files_open_in_system || error == asio::error::no_memory) {
            backOff(error);
            return;
        }
        fail(error);
        return;
    }
    // A success ends the back-off, so the next shortage starts again from firstBackOff.
    if (backOff_) {
        quibLog().info("The listener on port ", port_, " takes connections again");
        backOff_.reset();
    }
    (void)QuibTransport::applyTcpOptions(socket, tcp_);
    if (limit_ > 0) deliver(std::move(socket));
    else hold(std::move(socket));
    armAccept();
}

namespace {

// The peer has closed its side or reset the connection: a phone that gave up on it.
bool peerHasGone(asio::ip::tcp::socket& socket) {
    // A timeout of 0 only looks and never blocks.
    pollfd looked{socket.native_handle(), POLLRDHUP, 0};
    return ::poll(&looked, 1, 0) == 1 && (looked.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

// A newcomer whose peer has already gone is let go at once, so that those given up in the
// backlog while every slot was taken are never taken for someone waiting.
void TlsListener::hold(asio::ip::tcp::socket socket) {
    // A dropped socket closes as it is destroyed; waiting_ stays empty, so the caller's armAccept
    // goes on accepting.
    if (peerHasGone(socket)) return;
    waiting_.emplace(std::move(socket));
    postWaitingChanged();
    armWaitingCheck();
}

void TlsListener::armWaitingCheck() {
    // Only one check is pending at a time.
    if (checkArmed_) return;
    checkArmed_ = true;
    clock_->scheduleAfter(waitingCheck, [weak = weak_from_this()] {
        // The timer may fire off the network queue, so the check is posted back to the acceptor's
        // executor.
        if (auto self = weak.lock()) asio::post(self->acceptor_.get_executor(), [self] { self->checkWaiting(); });
    });
}

void TlsListener::checkWaiting() {
    checkArmed_ = false;
    if (!waiting_ || state_ != State::ready) return;
    // A peer still connected is looked at again after another waitingCheck.
    if (!peerHasGone(*waiting_)) {
        armWaitingCheck();
        return;
    }
    waiting_.reset();
    postWaitingChanged();
    armAccept();
}

void TlsListener::postWaitingChanged() {
    if (!waitingHandler_) return;
    // The handler is read when the post runs, so one cleared by cancel or fail is never called.
    asio::post(acceptor_.get_executor(), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->waitingHandler_) self->waitingHandler_();
    });
}

void TlsListener::backOff(const std::error_code& error) {
    if (!backOff_) {
        backOff_ = firstBackOff;
        quibLog().error("The listener on port ", port_, " cannot take connections (", pub(error.message()),
                        "); trying again in ", std::chrono::duration_cast<std::chrono::milliseconds>(*backOff_).count(),
                        " ms");
    } else {
        // The delays grow firstBackOff, twice it, four times it and so on up to longestBackOff;
        // only the first is logged.
        backOff_ = std::min<Duration>(*backOff_ * 2, longestBackOff);
    }
    backingOff_ = true;
    clock_->scheduleAfter(*backOff_, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        asio::post(self->acceptor_.get_executor(), [self] {
            self->backingOff_ = false;
            self->armAccept();
        });
    });
}

void TlsListener::deliver(asio::ip::tcp::socket socket) {
    // The budget is spent even when no handler is set, and the connection is then dropped.
    limit_ = std::max(limit_ - 1, 0);
    auto connection = std::make_shared<TlsConnection>(std::move(socket), context_, clock_);
    if (!connectionHandler_) return;
    delivering_ = true;
    connectionHandler_(std::move(connection));
    delivering_ = false;
}

void TlsListener::cancel() {
    // Cancelling twice, or after a failure, does nothing.
    if (state_ == State::cancelled || state_ == State::failed) return;
    state_ = State::cancelled;
    std::error_code ignored;
    acceptor_.close(ignored);
    waiting_.reset();
    connectionHandler_ = nullptr;
    waitingHandler_ = nullptr;
    postReport(State::cancelled, std::nullopt);
}

void TlsListener::fail(const std::error_code& error) {
    state_ = State::failed;
    std::error_code ignored;
    acceptor_.close(ignored);
    waiting_.reset();
    connectionHandler_ = nullptr;
    waitingHandler_ = nullptr;
    postReport(State::failed, error.message());
}

void TlsListener::postReport(State state, std::optional<std::string> error) {
    const bool final = state == State::failed || state == State::cancelled;
    // A final state takes the handler out, so it runs once and the listener holds it no longer.
    StateHandler handler = final ? std::exchange(stateHandler_, nullptr) : stateHandler_;
    if (!handler) return;
    asio::post(acceptor_.get_executor(),
               [handler = std::move(handler), state, error = std::move(error)] { handler(state, error); });
}

}  // namespace quib
