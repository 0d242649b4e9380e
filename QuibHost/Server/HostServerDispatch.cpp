#include <tuple>
#include <type_traits>
#include <variant>

#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/UnicodeText.hpp"
#include "Shared/Instrumentation.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib {
namespace {

// A device name from a hello, cut to its longest: it goes into log lines, the panel and the
// stored device list. Far longer names are cut by bytes first, so that only a short one is split
// into characters.
std::string cappedName(std::string name) {
    constexpr std::size_t longest = HostServer::longestDeviceName;
    if (name.size() <= longest) return name;
    if (name.size() > 16 * longest) name.resize(16 * longest);
    return unicode::prefixGraphemes(name, longest);
}

// The answer to a ping: its nonce, and the host's monotonic time in nanoseconds.
HostMessage pong(const ClientMessage::Ping& ping, MonoTime now) {
    const auto uptime = now.time_since_epoch();
    const auto hostTime =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(uptime).count());
    return HostMessage{HostMessage::Pong{ping.nonce, hostTime}};
}

}  // namespace

// Every way out is timed, when timing samples are on: only the part on this queue is measured.
void HostServer::handle(const std::string& line, const ClientPtr& client) {
    assertOn(*network_);
    Instrumentation& samples = Instrumentation::shared();
    const bool timed = samples.isEnabled();
    const std::uint64_t start = timed ? samples.uptimeNanos() : 0;
    auto decoded = QuibCoder::decode<ClientMessage>(line);
    if (!decoded) send(HostMessage{HostMessage::Error{"Unreadable message"}}, *client);
    else if (!gate_ || gate_(*decoded, *client)) dispatch(*decoded, client);
    if (timed) samples.record("0_decode_dispatch", start);
}

namespace {

// Whether a message passes the gate before its connection's device is approved.
enum class Gating { beforeApproval, approvedOnly };

// One message case's route: whether it passes before approval, and what handles it.
template <class Case>
struct Route {
    using Message = Case;
    Gating admission;
    void (*go)(HostServer& server, Case& message, const HostServer::ClientPtr& client);
};

// How many rows of a table route `Case`.
template <class Case, class... Row>
constexpr int rowsFor = (0 + ... + int(std::is_same_v<typename Row::Message, Case>));

template <class Table, class Variant>
struct RoutesEachCaseOnce : std::false_type {};
template <class... Row, class... Case>
struct RoutesEachCaseOnce<std::tuple<Row...>, std::variant<Case...>>
    : std::bool_constant<sizeof...(Row) == sizeof...(Case) && ((rowsFor<Case, Row...> == 1) && ...)> {};

// A hello's device name is cut to its longest before anything reads it.
template <class Hello>
Hello& named(Hello& hello) {
    hello.deviceName = cappedName(std::move(hello.deviceName));
    return hello;
}

}  // namespace

// The routing table: one row a message case, in the order ClientMessage declares them; the gate
// and the dispatch both read it, so a case cannot be routed without being gated. Work for another
// queue is handed on, never waited for.
struct HostServer::Routes {
    using M = ClientMessage;
    static constexpr Gating open = Gating::beforeApproval;
    static constexpr Gating approved = Gating::approvedOnly;

    static constexpr auto table = std::tuple{
        Route<M::Hello>{open, [](auto& s, auto& m, auto& c) { s.greet(named(m._0), c); }},
        Route<M::Move>{approved, [](auto& s, auto& m, auto&) { s.pointer_->move(m); }},
        Route<M::Scroll>{approved, [](auto& s, auto& m, auto&) { s.pointer_->scroll(m.dx, m.dy); }},
        Route<M::ScrollPhase>{approved, [](auto& s, auto& m, auto&) { s.pointer_->scroll(m._0); }},
        Route<M::PointAtPanel>{approved, [](auto& s, auto& m, auto&) { s.pointer_->pointAtPanel(m.x, m.y); }},
        Route<M::Click>{approved, [](auto& s, auto& m, auto& c) { s.pointer_->click(m, *c); }},
        Route<M::Text>{approved, [](auto& s, auto& m, auto& c) { s.delivery_->deliverText(std::move(m._0), c); }},
        Route<M::Focus>{approved, [](auto& s, auto& m, auto& c) { s.delivery_->focusTarget(m.targetID, c); }},
        Route<M::Key>{approved, [](auto& s, auto& m, auto& c) { s.delivery_->pressKey(std::move(m._0), c); }},
        Route<M::RequestVocabulary>{approved,
                                    [](auto& s, auto& m, auto& c) { s.catalog_->requestVocabulary(m.targetID, c); }},
        Route<M::AddTarget>{approved, [](auto& s, auto& m, auto& c) { s.targets_->add(std::move(m._0), c); }},
        Route<M::UpdateTarget>{approved, [](auto& s, auto& m, auto& c) { s.targets_->update(std::move(m._0), c); }},
        Route<M::AddTargets>{approved, [](auto& s, auto& m, auto& c) { s.targets_->addAll(std::move(m._0), c); }},
        Route<M::RemoveTarget>{approved, [](auto& s, auto& m, auto& c) { s.targets_->remove(m.id, c); }},
        Route<M::ReorderTargets>{approved, [](auto& s, auto& m, auto&) { s.targets_->reorder(std::move(m.ids)); }},
        Route<M::RequestPanes>{approved, [](auto& s, auto&, auto& c) { s.targets_->requestPanes(c); }},
        Route<M::RequestApps>{approved, [](auto& s, auto& m, auto& c) { s.catalog_->requestApps(m.refresh, c); }},
        Route<M::RequestWindows>{approved,
                                 [](auto& s, auto& m, auto& c) { s.catalog_->requestWindows(m.targetID, c); }},
        Route<M::FocusWindow>{approved,
                              [](auto& s, auto& m, auto& c) { s.windows_->focusWindow(m.targetID, m.windowID, c); }},
        Route<M::OpenWindow>{approved,
                             [](auto& s, auto& m, auto& c) { s.windows_->openWindow(m.targetID, m.windowID, c); }},
        Route<M::RequestAppIcons>{
            approved, [](auto& s, auto& m, auto& c) { s.catalog_->requestAppIcons(std::move(m.bundleIDs), c); }},
        Route<M::RequestMenu>{approved,
                              [](auto& s, auto& m, auto& c) { s.catalog_->requestMenu(m.bundleID, m.refresh, c); }},
        Route<M::AgentEvent>{approved, [](auto& s, auto& m, auto&) { s.approvals_->agentEvent(std::move(m._0)); }},
        Route<M::RequestApproval>{approved,
                                  [](auto& s, auto& m, auto& c) { s.approvals_->requestApproval(std::move(m._0), c); }},
        Route<M::ApprovalDecision>{approved, [](auto& s, auto& m, auto& c) { s.approvals_->decide(std::move(m), c); }},
        Route<M::RequestPendingApprovals>{approved, [](auto& s, auto&, auto& c) { s.approvals_->sendPending(c); }},
        Route<M::ViewHello>{open, [](auto& s, auto& m, auto& c) { s.channels_->openView(named(m._0), c); }},
        Route<M::UploadHello>{open, [](auto& s, auto& m, auto& c) { s.uploads_->open(named(m._0), c); }},
        Route<M::StillHello>{open, [](auto& s, auto& m, auto& c) { s.channels_->openStill(named(m._0), c); }},
        Route<M::ListenHello>{open, [](auto& s, auto& m, auto& c) { s.channels_->openListen(named(m._0), c); }},
        Route<M::Ping>{open, [](auto& s, auto& m, auto& c) { s.send(pong(m, s.clock_->now()), *c); }},
        Route<M::RequestRemoteAccess>{approved, [](auto& s, auto&, auto& c) { s.away_->sendRemoteAccess(c); }},
        Route<M::RegisterPush>{approved,
                               [](auto& s, auto& m, auto& c) { s.approvals_->registerPush(std::move(m._0), c); }},
    };
    static_assert(RoutesEachCaseOnce<std::remove_const_t<decltype(table)>, M::Value>::value,
                  "every ClientMessage case needs exactly one row in the routing table");

    template <class Case>
    static constexpr const Route<Case>& of() {
        return std::get<Route<Case>>(table);
    }
};

void HostServer::dispatch(ClientMessage& message, const ClientPtr& client) {
    std::visit([&](auto& payload) { Routes::of<std::decay_t<decltype(payload)>>().go(*this, payload, client); },
               message.value);
}

bool HostServer::passesBeforeApproval(const ClientMessage::Value& value) {
    return std::visit(
        [](const auto& payload) {
            return Routes::of<std::decay_t<decltype(payload)>>().admission == Gating::beforeApproval;
        },
        value);
}

void HostServer::send(const HostMessage& message, const Client& client, bool thenClose) {
    sendEncoded(QuibCoder::line(message), client, thenClose);
}

void HostServer::sendEncoded(Result<std::string> line, const Client& client, bool thenClose) {
    if (!line) {
        // Nothing to write, but a reply that was to close its connection still closes it, once
        // the replies before it are written.
        if (thenClose) client.connection->send(std::string(), true);
        return;
    }
    client.connection->send(std::move(*line), thenClose);
}

void HostServer::sendRaw(std::string bytes, const Client& client, bool thenClose) {
    client.connection->send(std::move(bytes), thenClose);
}

void HostServer::reply(const ClientRef& to, const HostMessage& message, bool thenClose) {
    network_->post([this, to, line = QuibCoder::line(message), thenClose]() mutable {
        if (auto client = to.lock()) sendEncoded(std::move(line), *client, thenClose);
    });
}

// Clients live on the network queue, so the client is looked up there.
void HostServer::sendLater(ClientRef to, std::vector<std::string> lines, bool thenClose) {
    network_->post([to = std::move(to), lines = std::move(lines), thenClose]() mutable {
        auto client = to.lock();
        if (!client) return;
        for (auto& line : lines) client->connection->send(std::move(line), false);
        if (thenClose) client->connection->send(std::string(), true);
    });
}

}  // namespace quib
