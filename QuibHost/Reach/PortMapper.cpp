/*
 * Asks the local router to forward a TCP port to this host. PCP is tried first, then NAT-PMP, then
 * UPnP, and the first real mapping wins. `map` and `unmap` post their work to `worker_` and call
 * `done` from there only when the work was not cancelled. `mappedVia_` records which means made
 * each port's mapping, so that `unmap` can ask that means first. The PCP nonce is the one value
 * read and written under `mutex_`, and `forgetMapping` replaces it, so that later requests and
 * answers no longer match the earlier mapping.
 */
#include "QuibHost/Reach/PortMapper.hpp"

#include "QuibHost/Reach/UPnPMapping.hpp"
#include "QuibHost/Reach/Wire/PortMapWire.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/Required.hpp"

namespace quib {
namespace {

using PCP = PortMapWire::PCP;
using NATPMP = PortMapWire::NATPMP;

// The IANA protocol number for TCP, which a PCP answer must name to be taken as ours.
constexpr std::uint8_t tcp = 6;
// The client address a PCP request names when this side's own address towards the router is
// unknown: sixteen zero bytes.
const Bytes unspecifiedAddress(16, 0);
// The suggested external address of an IPv4 mapping: the family's own all-zeros address,
// ::ffff:0.0.0.0, which routers that check the family take for "any" where they refuse "::".
const Bytes anyIPv4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};

bool isMapping(const PortMapper::Outcome& outcome) { return std::holds_alternative<PortMapper::Mapping>(outcome); }

bool isFailure(const PortMapper::Outcome& outcome, PortMapper::Failure::Kind kind) {
    const auto* failure = std::get_if<PortMapper::Failure>(&outcome);
    return failure && failure->kind == kind;
}

// Whether a PCP answer is the one to our request, not a stray or replayed datagram about
// another mapping.
bool answers(const PCP::MapResponse& response, const Bytes& nonce, std::uint16_t internalPort) {
    return response.nonce == nonce && response.protocolNumber == tcp && response.internalPort == internalPort;
}

// A success that maps port 0, or for no time when time was asked for, maps nothing a phone can use.
bool mapsNothing(std::uint16_t externalPort, std::uint32_t granted, std::uint32_t asked) {
    // For example, asking 3600 s and getting port 0 or 0 s maps nothing. A deletion asks 0, so its
    // answer of port 0 for 0 s still counts as success.
    return asked != 0 && (externalPort == 0 || granted == 0);
}

// A result code outside the known set is a refusal carrying that code's message.
// `cannotProvideExternal` becomes `carrierGradeNAT`, which stops `runMap` from trying NAT-PMP and
// UPnP.
PortMapper::Outcome judge(const PCP::MapResponse& response, std::uint16_t internalPort, std::uint32_t lifetime) {
    const auto result = PCP::result(response.result);
    if (!result) return PortMapper::Failure::refused(PCP::messageForCode(response.result));
    if (*result == PCP::Result::cannotProvideExternal) {
        return PortMapper::Failure::carrierGradeNAT(std::string(PCP::message(*result)));
    }
    if (*result != PCP::Result::success) {
        const std::string reason(PCP::message(*result));
        quibLog().info("away: PCP refused — ", pub(reason));
        return PortMapper::Failure::refused(reason);
    }
    if (mapsNothing(response.externalPort, response.lifetime, lifetime)) {
        quibLog().info("away: PCP answered success with port ", response.externalPort, " for ", response.lifetime,
                       "s, which maps nothing");
        return PortMapper::Failure::silent();
    }
    // A successful deletion also returns a `Mapping`, with whatever port and lifetime the router
    // echoed.
    if (lifetime == 0) quibLog().info("away: PCP deleted the mapping of ", internalPort);
    else
        quibLog().info("away: PCP mapped ", internalPort, " → ", response.externalPort, " for ", response.lifetime,
                       "s");
    return PortMapper::Mapping{PortMapWire::ipv4(response.externalAddress), response.externalPort, response.lifetime,
                               "PCP"};
}

// The client address a PCP request names: this side's address as the exchange saw it.
std::optional<Bytes> clientAddress(const std::optional<std::string>& localAddress) {
    if (!localAddress) return std::nullopt;
    // The IPv4-mapped IPv6 form is preferred; any other address is taken as plain IPv6.
    if (auto mapped = PortMapWire::mappedIPv6(*localAddress)) return mapped;
    return PortMapWire::ipv6Bytes(*localAddress);
}

std::optional<Bytes> pcpRequest(std::span<const std::uint8_t> client, const Bytes& nonce, std::uint16_t internalPort,
                                std::uint32_t lifetime) {
    // The internal port is also the suggested external port, with `anyIPv4` as the suggested
    // external address.
    auto request = PCP::mapRequest(client, nonce, internalPort, internalPort, anyIPv4, lifetime);
    // A request of any other length is never sent: `pcp` reports it as silence.
    if (!request || request->size() != PCP::requestLength) return std::nullopt;
    return request;
}

}  // namespace

// Without a `findGateway` the system's default finder is used, and the UPnP side must be given.
// Each instance starts with its own nonce.
PortMapper::PortMapper(Config config)
    : timings_(config.timings),
      upnp_(required(std::move(config.upnp), "PortMapper", "UPnP side")),
      findGateway_(config.findGateway ? std::move(config.findGateway) : &GatewayFinder::find),
      nonce_(PortMapWire::newNonce()),
      worker_("com.brenmoor.quib.host.gateway") {}

PortMapper::~PortMapper() = default;

void PortMapper::map(std::uint16_t internalPort, std::uint32_t lifetime, CancelToken cancel,
                     std::function<void(Outcome)> done) {
    worker_.post([this, internalPort, lifetime, cancel = std::move(cancel), done = std::move(done)] {
        auto outcome = runMap(internalPort, lifetime, cancel);
        // The means is recorded before `done` runs, so an `unmap` posted after this job finds it.
        // A cancelled map leaves no outcome, and `done` is not called.
        noteMapped(internalPort, outcome);
        if (outcome && done) done(std::move(*outcome));
    });
}

void PortMapper::unmap(std::uint16_t internalPort, CancelToken cancel, std::function<void(bool)> done) {
    worker_.post([this, internalPort, cancel = std::move(cancel), done = std::move(done)] {
        if (const auto heard = runUnmap(internalPort, cancel); heard && done) done(*heard);
    });
}

void PortMapper::noteMapped(std::uint16_t internalPort, const Step& step) {
    const auto* mapping = step ? std::get_if<Mapping>(&*step) : nullptr;
    // Only a success is recorded; a failure leaves an earlier entry for the port in place.
    if (mapping) mappedVia_[internalPort] = mapping->via;
}

void PortMapper::run(std::function<void()> job) { worker_.post(std::move(job)); }

void PortMapper::forgetMapping() {
    // The new nonce is drawn outside the lock, which is held only for the swap.
    Bytes fresh = PortMapWire::newNonce();
    MutexLock lock(mutex_);
    nonce_ = std::move(fresh);
}

Bytes PortMapper::nonce() const {
    MutexLock lock(mutex_);
    return nonce_;
}

// Looked up afresh on every map and unmap, never cached.
std::optional<PortMapper::Gateway> PortMapper::gateway() const { return findGateway_(); }

PortMapper::Step PortMapper::runMap(std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    const auto gateway = this->gateway();
    if (!gateway) {
        // With no gateway only UPnP is tried, since it may find a device by itself. Its failure is
        // reported as `noGateway`.
        auto byUPnP = upnpMap(std::nullopt, internalPort, lifetime, cancel);
        if (!byUPnP || isMapping(*byUPnP)) return byUPnP;
        return heldElsewhere(Failure::noGateway(), internalPort);
    }
    const Step byPCP = pcp(*gateway, internalPort, lifetime, cancel);
    // A `carrierGradeNAT` answer ends the chain: no other means can get past it.
    if (!byPCP || isMapping(*byPCP) || isFailure(*byPCP, Failure::Kind::carrierGradeNAT)) return byPCP;
    const Step byNATPMP = natPMP(*gateway, internalPort, lifetime, cancel);
    if (!byNATPMP || isMapping(*byNATPMP)) return byNATPMP;
    const Step byUPnP = upnpMap(gateway, internalPort, lifetime, cancel);
    if (!byUPnP || isMapping(*byUPnP)) return byUPnP;
    // What the caller reports is PCP's failure: NAT-PMP's is never told.
    return heldElsewhere(std::get<Failure>(*byPCP), internalPort);
}

PortMapper::Outcome PortMapper::heldElsewhere(Failure failure, std::uint16_t internalPort) const {
    // The UPnP side says whether the port is already taken on the router, so the caller learns
    // more than a bare failure.
    failure.heldElsewhere = upnp_->heldElsewhere(internalPort);
    return failure;
}

// The means that made the mapping is asked first and, when it answers, alone: a deletion at quit
// has about a second, which a silent PCP and NAT-PMP before UPnP would use up.
std::optional<bool> PortMapper::runUnmap(std::uint16_t internalPort, const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    const auto gateway = this->gateway();
    std::string first;  // owned: the entry it comes from goes at once
    if (const auto made = mappedVia_.find(internalPort); made != mappedVia_.end()) {
        // The entry is erased before the means is asked, so a deletion that fails leaves no stale
        // record. An answer or a cancel ends the work here.
        first = std::move(made->second);
        mappedVia_.erase(made);
        const auto heard = unmapBy(gateway, first, internalPort, cancel);
        if (!heard || *heard) return heard;
    }
    bool heard = false;
    // Every other means is asked in turn. `heard` is true when any of them answered, and a cancel
    // drops the rest and returns nothing.
    for (const std::string_view via : {"PCP", "NAT-PMP", "UPnP"}) {
        if (via == first) continue;
        const auto one = unmapBy(gateway, via, internalPort, cancel);
        if (!one) return std::nullopt;
        heard = heard || *one;
    }
    return heard;
}

std::optional<bool> PortMapper::unmapBy(const std::optional<Gateway>& gateway, std::string_view via,
                                        std::uint16_t internalPort, const CancelToken& cancel) {
    if (via == "UPnP") {
        // UPnP is asked even with no gateway; the cancel is checked only after it returns.
        const bool heard = upnp_->unmap(internalPort, gateway ? gateway->interface : std::nullopt, cancel);
        if (cancel.isCancelled()) return std::nullopt;
        return heard;
    }
    // PCP and NAT-PMP need a gateway to talk to, so without one they count as not heard.
    if (!gateway) return false;
    const Step step = via == "PCP" ? pcp(*gateway, internalPort, 0, cancel) : natPMP(*gateway, internalPort, 0, cancel);
    if (!step) return std::nullopt;
    // Any answer but silence counts as heard, a refusal included: a NAT-PMP refusal still ends the
    // fallback in `runUnmap`.
    return !isFailure(*step, Failure::Kind::silent);
}

// At most two attempts, each sent again halfway through when no answer came. Routers check the
// client address a request names against the one it came from, so it names the address this
// side has towards the router from the first send on; should the exchange leave from another
// one, it goes once more naming that, and that answer, when one comes, is the one judged.
PortMapper::Step PortMapper::pcp(const Gateway& gateway, std::uint16_t internalPort, std::uint32_t lifetime,
                                 const CancelToken& cancel) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read again on each attempt, so a `forgetMapping` between attempts takes effect at once.
        const Bytes nonce = this->nonce();
        const Bytes client =
            clientAddress(UDPExchange::localAddress(gateway.endpoint, gateway.interface)).value_or(unspecifiedAddress);
        const auto request = pcpRequest(client, nonce, internalPort, lifetime);
        if (!request) return Failure::silent();
        auto first = UDPExchange::ask(*request, gateway.endpoint, gateway.interface, pcpSchedule(), cancel);
        if (cancel.isCancelled()) return std::nullopt;
        // No reply within the schedule: the next attempt starts with a freshly read address and
        // nonce.
        if (!first) continue;
        // A router that only speaks NAT-PMP answers this way. Silence sends `runMap` on to
        // NAT-PMP.
        if (PCP::saysUseNATPMP(first->reply)) return Failure::silent();
        Bytes answer = std::move(first->reply);
        const auto seenFrom = clientAddress(first->localAddress);
        if (seenFrom && *seenFrom != client) {
            // If the resend gets no reply, the first reply is the one judged.
            if (auto again = pcpResend(gateway, *seenFrom, nonce, internalPort, lifetime, cancel))
                answer = std::move(*again);
        }
        if (cancel.isCancelled()) return std::nullopt;
        const auto response = PCP::parseMapResponse(answer);
        // A stray answer, or one that does not parse, uses up this attempt.
        if (!response || !answers(*response, nonce, internalPort)) continue;
        return judge(*response, internalPort, lifetime);
    }
    // Both attempts got nothing usable.
    return Failure::silent();
}

std::optional<Bytes> PortMapper::pcpResend(const Gateway& gateway, const Bytes& client, const Bytes& nonce,
                                           std::uint16_t internalPort, std::uint32_t lifetime,
                                           const CancelToken& cancel) {
    const auto request = pcpRequest(client, nonce, internalPort, lifetime);
    if (!request) return std::nullopt;
    auto answer = UDPExchange::ask(*request, gateway.endpoint, gateway.interface, pcpSchedule(), cancel);
    if (!answer) return std::nullopt;
    return std::move(answer->reply);
}

UDPExchange::Schedule PortMapper::pcpSchedule() const {
    return {timings_.portMapping, timings_.pcpResend, timings_.clock};
}

UDPExchange::Schedule PortMapper::natpmpSchedule() const {
    return {timings_.portMapping, timings_.natpmpResend, timings_.clock};
}

// A deletion suggests no external port, as the standard asks of one.
PortMapper::Step PortMapper::natPMP(const Gateway& gateway, std::uint16_t internalPort, std::uint32_t lifetime,
                                    const CancelToken& cancel) {
    // Mapping port 5000 for 3600 s suggests external port 5000; a deletion suggests 0.
    const Bytes request = NATPMP::mapRequest(internalPort, lifetime == 0 ? 0 : internalPort, lifetime);
    const auto answer = UDPExchange::ask(request, gateway.endpoint, gateway.interface, natpmpSchedule(), cancel);
    if (cancel.isCancelled()) return std::nullopt;
    const auto response = answer ? NATPMP::parseMapResponse(answer->reply) : std::nullopt;
    if (!response) return Failure::silent();
    // Any nonzero result code is a refusal, with that code's message.
    if (response->result != 0) return Failure::refused(NATPMP::messageForCode(response->result));
    if (mapsNothing(response->externalPort, response->lifetime, lifetime)) {
        quibLog().info("away: NAT-PMP answered success with port ", response->externalPort, " for ", response->lifetime,
                       "s, which maps nothing");
        return Failure::silent();
    }
    // A deletion needs no public address: asking for it would spend time a quit does not have.
    if (lifetime == 0) {
        quibLog().info("away: NAT-PMP deleted the mapping of ", internalPort);
        return Mapping{std::nullopt, response->externalPort, response->lifetime, "NAT-PMP"};
    }
    const auto external =
        UDPExchange::ask(NATPMP::externalAddressRequest, gateway.endpoint, gateway.interface, natpmpSchedule(), cancel);
    if (cancel.isCancelled()) return std::nullopt;
    const auto address = external ? NATPMP::parseExternalAddressResponse(external->reply) : std::nullopt;
    std::optional<std::string> host;
    // A failed address lookup leaves the host empty, but the mapping is still returned.
    if (address && address->result == 0) host = address->address;
    quibLog().info("away: NAT-PMP mapped ", internalPort, " → ", response->externalPort, " for ", response->lifetime,
                   "s");
    return Mapping{std::move(host), response->externalPort, response->lifetime, "NAT-PMP"};
}

PortMapper::Step PortMapper::upnpMap(const std::optional<Gateway>& gateway, std::uint16_t internalPort,
                                     std::uint32_t lifetime, const CancelToken& cancel) {
    // The gateway's interface is passed when one was found, so UPnP searches on the same network.
    auto mapping = upnp_->map(internalPort, lifetime, gateway ? gateway->interface : std::nullopt, cancel);
    if (cancel.isCancelled()) return std::nullopt;
    if (mapping) return Outcome{std::move(*mapping)};
    // UPnP gives no reason for a failure, so it is reported as silence.
    return Failure::silent();
}

}  // namespace quib
