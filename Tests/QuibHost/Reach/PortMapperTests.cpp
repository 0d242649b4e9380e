/*
 * Drives PortMapper against a FakeRouter on the loopback link. It checks the order of PCP, then
 * NAT-PMP, then a recorded UPnP fallback, the exact request bytes sent, how router answers become
 * a Mapping or a Failure, and what is logged. Rig builds a mapper whose gateway lookup returns the
 * fake router's endpoint on loopback. mapNow and unmapNow turn the mapper's callback-based calls
 * into blocking ones. RecordingUPnP notes each UPnP call together with how many datagrams the
 * router had received by then, which shows that UPnP comes after the other protocols. The
 * retransmission test steps a FakeClock by hand.
 */
#include "QuibHost/Reach/PortMapper.hpp"

#include <gtest/gtest.h>

#include <future>

#include "QuibHost/Reach/UPnPMapping.hpp"
#include "QuibHost/Reach/Wire/PortMapWire.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"
#include "Tests/QuibHost/Reach/CapturedLog.hpp"
#include "Tests/Support/FakeRouter.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::FakeRouter;
using Answers = std::vector<FakeRouter::Answer>;
using Mapping = PortMapper::Mapping;
using Failure = PortMapper::Failure;
using SteadyClock = std::chrono::steady_clock;

// The away port every test maps; as 0xEFEF it appears as the byte pair 0xEF, 0xEF in each expected
// request.
constexpr std::uint16_t awayPort = 61423;  // 0xEFEF
// The interface the gateway lookup reports; tests compare the interface UPnP receives against it.
const UDPExchange::Interface loopback{"lo", "127.0.0.1"};
// The reply scripted routers give a PCP request when they are to speak only NAT-PMP; the mapper is
// expected to move to NAT-PMP on it at once, without waiting out PCP's exchange.
const Bytes natpmpOnly{0x00, 0x81, 0x00, 0x01, 0x00, 0x00, 0x04, 0xD2};

// Records the calls of the mapper's last resort, and how many datagrams the router had by then.
class RecordingUPnP final : public UPnPMapping {
public:
    // One recorded map or unmap call; routerRequests is the router's datagram count at the moment
    // of the call, or 0 when no router was given.
    struct Call {
        bool isMap = false;
        std::uint16_t port = 0;
        std::optional<UDPExchange::Interface> interface;
        CancelToken cancel;
        std::size_t routerRequests = 0;
    };

    explicit RecordingUPnP(const FakeRouter* router = nullptr) : router_(router) {}

    // Ignores the requested lifetime and returns the preset answer, so a test scripts UPnP success
    // by setting `answer`.
    std::optional<Mapping> map(std::uint16_t port, std::uint32_t,
                               const std::optional<UDPExchange::Interface>& interface,
                               const CancelToken& cancel) override {
        record({true, port, interface, cancel});
        return answer;
    }
    // Reports a deletion as successful exactly when a map answer is preset.
    bool unmap(std::uint16_t port, const std::optional<UDPExchange::Interface>& interface,
               const CancelToken& cancel) override {
        record({false, port, interface, cancel});
        return answer.has_value();
    }
    // Setting `taken` is how a test makes the mapper's Failure carry heldElsewhere.
    bool heldElsewhere(std::uint16_t) const override { return taken; }
    // Returns a copy under the lock, because the mapper records calls from its worker while the
    // test reads them.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::optional<Mapping> answer;
    bool taken = false;

private:
    void record(Call call) {
        call.routerRequests = router_ ? router_->requests().size() : 0;
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    const FakeRouter* router_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

// Sets only the port-mapping exchange and the clock; every other timing keeps its default.
ReachTimings timings(Duration exchange, std::shared_ptr<Clock> clock = nullptr) {
    ReachTimings t;
    t.portMapping = exchange;
    t.clock = std::move(clock);
    return t;
}

// A mapper that finds `router` over the loopback link.
struct Rig {
    // upnp gets a pointer to `router`, which is declared first and so already built; the gateway
    // lambda captures the endpoint by value.
    explicit Rig(FakeRouter::Script script, Duration exchange = 250ms, std::shared_ptr<Clock> clock = nullptr)
        : router(std::move(script)), upnp(std::make_shared<RecordingUPnP>(&router)) {
        const auto endpoint = router.endpoint();
        mapper = std::make_unique<PortMapper>(PortMapper::Config{timings(exchange, std::move(clock)), upnp, [endpoint] {
                                                                     return PortMapper::Gateway{endpoint, loopback};
                                                                 }});
    }

    // Keeps only the datagram bytes, dropping the arrival times the router also records.
    std::vector<Bytes> requests() const {
        std::vector<Bytes> bytes;
        for (const auto& request : router.requests()) bytes.push_back(request.bytes);
        return bytes;
    }

    FakeRouter router;
    std::shared_ptr<RecordingUPnP> upnp;
    std::unique_ptr<PortMapper> mapper;
};

// Maps awayPort for 7200 s and blocks until the callback delivers the outcome, flagging a test
// failure if 20 s pass first.
PortMapper::Outcome mapNow(PortMapper& mapper, const CancelToken& cancel = CancelToken()) {
    std::promise<PortMapper::Outcome> outcome;
    mapper.map(awayPort, 7200, cancel, [&](PortMapper::Outcome o) { outcome.set_value(std::move(o)); });
    auto future = outcome.get_future();
    if (future.wait_for(20s) != std::future_status::ready) ADD_FAILURE() << "the mapping never ended";
    return future.get();
}

// Whether the router answered the deletion.
bool unmapNow(PortMapper& mapper) {
    // The same blocking pattern as mapNow, for a deletion of awayPort.
    std::promise<bool> done;
    mapper.unmap(awayPort, CancelToken(), [&](bool heard) { done.set_value(heard); });
    auto heard = done.get_future();
    if (heard.wait_for(20s) != std::future_status::ready) ADD_FAILURE() << "the deletion never ended";
    return heard.get();
}

// A PCP request as the mapper sends it over the loopback link: the client address is the link's
// own, ::ffff:127.0.0.1, from the first send on, and the suggested external address is the
// IPv4 family's all-zeros address, ::ffff:0.0.0.0.
Bytes pcpRequest(const Bytes& nonce, std::uint32_t lifetime = 7200) {
    Bytes request{2, 1, 0, 0};  // version 2, MAP
    // A lifetime of 0 gives the deletion form that the unmap test expects.
    appendBigEndian(request, lifetime);
    request.insert(request.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1});
    request.insert(request.end(), nonce.begin(), nonce.end());
    request.insert(request.end(), {6, 0, 0, 0, 0xEF, 0xEF, 0xEF, 0xEF});  // TCP, both ports 61423
    request.insert(request.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0});
    return request;
}

// One reply of a single datagram: FakeRouter's PCP answer to `request` with the given result, a
// 7200 s lifetime and external port 40001.
Answers pcpAnswer(const Bytes& request, std::uint8_t result, std::string_view host = "203.0.113.7") {
    return {{FakeRouter::pcpAnswer(request, result, 7200, host, 40001)}};
}

// True when the request's client-address field is all zeros; the first test's router answers such
// a request with result 12.
bool namesNoClient(const Bytes& request) { return FakeRouter::pcpClientAddress(request) == Bytes(16, 0); }

// A router that checks the client address against the request's source answers the first
// request: there is no second one naming the right address.
TEST(PortMapper, MapsByPCPNamingItsOwnAddressInTheFirstRequest) {
    CapturedLog log;
    Rig rig([](const Bytes& request) { return pcpAnswer(request, namesNoClient(request) ? 12 : 0); });
    EXPECT_EQ(mapNow(*rig.mapper), PortMapper::Outcome(Mapping{"203.0.113.7", 40001, 7200, "PCP"}));
    EXPECT_TRUE(log.contains("away: PCP mapped 61423 → 40001 for 7200s"));
    // Exactly one datagram: the first request already names the loopback address, so the router's
    // check never rejects it.
    EXPECT_EQ(rig.requests(), std::vector<Bytes>{pcpRequest(rig.mapper->nonce())});
    EXPECT_TRUE(rig.upnp->calls().empty());

    // A router that answers 12 to every request; the test expects it reported as refused with this
    // reason.
    Rig refusing([](const Bytes& request) { return pcpAnswer(request, 12); });
    EXPECT_EQ(mapNow(*refusing.mapper),
              PortMapper::Outcome(Failure::refused("the router disagreed about this computer's address")));
    EXPECT_TRUE(log.contains("away: PCP refused — the router disagreed about this computer's address"));
}

TEST(PortMapper, TurnsToNATPMPAtOnceForARouterThatSpeaksNoPCP) {
    CapturedLog log;
    Rig rig(
        [](const Bytes& request) -> Answers {
            if (FakeRouter::isPCP(request)) return {{natpmpOnly}};
            if (FakeRouter::isNATPMPMap(request)) return {{FakeRouter::natpmpMapAnswer(request, 0, 40002, 3600)}};
            return {{FakeRouter::natpmpAddressAnswer(0, "203.0.113.8")}};
        },
        5s);
    EXPECT_EQ(mapNow(*rig.mapper), PortMapper::Outcome(Mapping{"203.0.113.8", 40002, 3600, "NAT-PMP"}));
    EXPECT_TRUE(log.contains("away: NAT-PMP mapped 61423 → 40002 for 3600s"));

    const auto requests = rig.router.requests();
    // PCP once, then NAT-PMP's map request, then its question for the public address.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(FakeRouter::isPCP(requests[0].bytes));
    EXPECT_EQ(requests[1].bytes, (Bytes{0, 2, 0, 0, 0xEF, 0xEF, 0xEF, 0xEF, 0x00, 0x00, 0x1C, 0x20}));
    EXPECT_EQ(requests[2].bytes, (Bytes{0, 0}));
    EXPECT_LT(requests[1].at - requests[0].at, 2s);
}

TEST(PortMapper, TriesASilentRouterTwiceWithPCPThenNATPMP) {
    // The router never answers PCP, so each PCP exchange has to run out before the next step.
    constexpr auto exchange = 150ms;
    Rig rig(
        [](const Bytes& request) -> Answers {
            if (FakeRouter::isNATPMPMap(request)) return {{FakeRouter::natpmpMapAnswer(request, 0, 40002, 3600)}};
            if (FakeRouter::isNATPMPAddress(request)) return {{FakeRouter::natpmpAddressAnswer(0, "203.0.113.8")}};
            return {};
        },
        exchange);
    EXPECT_EQ(mapNow(*rig.mapper), PortMapper::Outcome(Mapping{"203.0.113.8", 40002, 3600, "NAT-PMP"}));
    const auto requests = rig.router.requests();
    // Two PCP attempts, then NAT-PMP's map request and its address question.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(FakeRouter::isPCP(requests[0].bytes) && FakeRouter::isPCP(requests[1].bytes));
    EXPECT_EQ(requests[1].bytes, requests[0].bytes) << "the second attempt is the same request";
    EXPECT_TRUE(FakeRouter::isNATPMPMap(requests[2].bytes));
    // Each gap must be at least 135 ms of the 150 ms exchange, leaving 10% for timer slack: each
    // step waits for the exchange before it to expire.
    EXPECT_GE(requests[1].at - requests[0].at, exchange * 9 / 10);
    EXPECT_GE(requests[2].at - requests[1].at, exchange * 9 / 10);
}

TEST(PortMapper, StopsAtCarrierGradeNATWithoutAskingFurther) {
    // Result 11 is expected to end the attempt as carrier-grade NAT: only PCP datagrams are sent
    // and UPnP is never asked.
    Rig rig([](const Bytes& request) { return pcpAnswer(request, 11); });
    EXPECT_EQ(mapNow(*rig.mapper),
              PortMapper::Outcome(Failure::carrierGradeNAT(
                  "the router has no public address to forward — this looks like carrier-grade NAT")));
    for (const auto& request : rig.requests()) EXPECT_TRUE(FakeRouter::isPCP(request));
    EXPECT_TRUE(rig.upnp->calls().empty());
}

TEST(PortMapper, ReportsPCPsRefusalWhenNATPMPAndUPnPFailToo) {
    // PCP answers result 2 and NAT-PMP's map request gets result 2 too; UPnP has no preset answer,
    // so all three fail.
    Rig rig([](const Bytes& request) -> Answers {
        if (FakeRouter::isPCP(request)) return pcpAnswer(request, 2);
        return {{FakeRouter::natpmpMapAnswer(request, 2, 0, 0)}};
    });
    // A token of the test's own, to check that it is the one passed on to UPnP.
    const CancelToken job;
    EXPECT_EQ(mapNow(*rig.mapper, job),
              PortMapper::Outcome(Failure::refused("the router is set to refuse port forwarding")));
    const auto calls = rig.upnp->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].isMap);
    EXPECT_EQ(calls[0].interface, loopback);
    EXPECT_EQ(calls[0].cancel, job);
    // UPnP is asked only after both other requests reached the router, and on the gateway's
    // interface.
    EXPECT_EQ(calls[0].routerRequests, 2u) << "PCP's refusal, then NAT-PMP";

    // The failure tells when UPnP found the port forwarding to another computer.
    rig.upnp->taken = true;
    // With UPnP reporting the port as held elsewhere, the failure keeps PCP's reason and only
    // gains the flag.
    auto refused = Failure::refused("the router is set to refuse port forwarding");
    refused.heldElsewhere = true;
    EXPECT_EQ(mapNow(*rig.mapper), PortMapper::Outcome(refused));
}

TEST(PortMapper, MakesTheBestOfOddAnswers) {
    // NAT-PMP maps but never tells the public address.
    Rig noAddress([](const Bytes& request) -> Answers {
        if (FakeRouter::isPCP(request)) return {{natpmpOnly}};
        if (FakeRouter::isNATPMPMap(request)) return {{FakeRouter::natpmpMapAnswer(request, 0, 40002, 3600)}};
        return {};
    });
    // The address question goes unanswered, yet the mapping stands with no host.
    EXPECT_EQ(mapNow(*noAddress.mapper), PortMapper::Outcome(Mapping{std::nullopt, 40002, 3600, "NAT-PMP"}));

    // A public address that is a real IPv6 one is no IPv4 host.
    Rig ipv6([](const Bytes& request) { return pcpAnswer(request, 0, "2001:db8::1"); });
    // An IPv6 external address yields a PCP mapping without a host rather than a failure.
    EXPECT_EQ(mapNow(*ipv6.mapper), PortMapper::Outcome(Mapping{std::nullopt, 40001, 7200, "PCP"}));

    // A code without a name.
    Rig code14([](const Bytes& request) -> Answers {
        // NAT-PMP gets no answer here, so the reported failure is PCP's, worded with the bare
        // number.
        return FakeRouter::isPCP(request) ? pcpAnswer(request, 14) : Answers{};
    });
    EXPECT_EQ(mapNow(*code14.mapper), PortMapper::Outcome(Failure::refused("the router refused with code 14")));
}

// A router that answered success with port 0 (or, by PCP, for no time) was reported reachable
// at "203.0.113.7:0", and phones were handed port 0. An answer that maps nothing is no mapping:
// the next protocol is asked, and when none maps, PCP's failure is what the caller hears.
TEST(PortMapper, ASuccessThatMapsNothingIsNoMapping) {
    // Each case scripts PCP's port and lifetime and NAT-PMP's port; NAT-PMP always answers with
    // lifetime 3600, and the address question with 203.0.113.8.
    struct Case {
        const char* what;
        std::uint16_t pcpPort;
        std::uint32_t pcpLifetime;
        std::uint16_t natpmpPort;
        PortMapper::Outcome expected;
    };
    const std::vector<Case> cases{
        {"PCP port 0, NAT-PMP maps", 0, 7200, 40002, Mapping{"203.0.113.8", 40002, 3600, "NAT-PMP"}},
        {"PCP lifetime 0, NAT-PMP maps", 40001, 0, 40002, Mapping{"203.0.113.8", 40002, 3600, "NAT-PMP"}},
        {"both port 0", 0, 7200, 0, Failure::silent()},
    };
    for (const auto& [what, pcpPort, pcpLifetime, natpmpPort, expected] : cases) {
        CapturedLog log;
        // The init-captures copy the case's values into the script that the rig keeps.
        Rig rig([&, pcpPort = pcpPort, pcpLifetime = pcpLifetime,
                 natpmpPort = natpmpPort](const Bytes& request) -> Answers {
            if (FakeRouter::isPCP(request))
                return {{FakeRouter::pcpAnswer(request, 0, pcpLifetime, "203.0.113.7", pcpPort)}};
            if (FakeRouter::isNATPMPMap(request)) return {{FakeRouter::natpmpMapAnswer(request, 0, natpmpPort, 3600)}};
            return {{FakeRouter::natpmpAddressAnswer(0, "203.0.113.8")}};
        });
        EXPECT_EQ(mapNow(*rig.mapper), expected) << what;
        // UPnP is asked only when NAT-PMP also maps nothing; a NAT-PMP mapping ends the attempt.
        EXPECT_EQ(rig.upnp->calls().size(), natpmpPort == 0 ? 1u : 0u) << what;
        EXPECT_TRUE(log.contains("which maps nothing")) << what;
    }
}

TEST(PortMapper, TakesAnAnswerAboutAnotherMappingForNoAnswer) {
    // Byte 24 is the nonce's first, 36 the protocol, 41 the internal port's low byte.
    for (const std::size_t foreign : {24, 36, 41}) {
        // A shared counter, so attempts are counted across every copy of the script.
        auto attempt = std::make_shared<int>(0);
        Rig rig([attempt, foreign](const Bytes& request) {
            ++*attempt;
            Answers answers = pcpAnswer(request, 0);
            if (*attempt == 1) answers[0].bytes[foreign] ^= 0x01;
            return answers;
        });
        EXPECT_EQ(mapNow(*rig.mapper), PortMapper::Outcome(Mapping{"203.0.113.7", 40001, 7200, "PCP"})) << foreign;
        EXPECT_EQ(rig.requests().size(), 2u) << "the second attempt mapped, after a foreign byte " << foreign;
    }
}

// The means that mapped the port deletes it alone when it answers; a port whose means is not
// known (mapped by an earlier run) is deleted by every means.
TEST(PortMapper, UnmapDeletesByTheMeansThatMappedElseByEveryMeansWithTheMappingsNonce) {
    // PCP echoes the requested lifetime, with port 0 for a deletion; NAT-PMP's map request always
    // gets port 0 and lifetime 0, so only PCP ever maps here.
    Rig rig([](const Bytes& request) -> Answers {
        if (FakeRouter::isPCP(request)) {
            const std::uint32_t lifetime = FakeRouter::lifetimeOf(request);
            return {{FakeRouter::pcpAnswer(request, 0, lifetime, "203.0.113.7", lifetime == 0 ? 0 : 40001)}};
        }
        if (FakeRouter::isNATPMPMap(request)) return {{FakeRouter::natpmpMapAnswer(request, 0, 0, 0)}};
        return {{FakeRouter::natpmpAddressAnswer(0, "203.0.113.8")}};
    });
    (void)mapNow(*rig.mapper);
    // The first datagram is PCP's successful map request; its nonce is what the deletions must
    // name.
    const Bytes mapped = rig.requests()[0];
    CapturedLog log;
    // Since PCP made the mapping, the mapper deletes it by PCP alone, reusing the nonce with
    // lifetime 0.
    EXPECT_TRUE(unmapNow(*rig.mapper));
    auto requests = rig.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], pcpRequest(FakeRouter::pcpNonce(mapped), 0));
    EXPECT_TRUE(rig.upnp->calls().empty());

    // Again, as for a mapping of an earlier run: PCP once, then NAT-PMP's map request suggesting
    // no external port (and no question for the public address, which a deletion does not need),
    // then UPnP.
    EXPECT_TRUE(unmapNow(*rig.mapper));
    // The first deletion succeeded and left the means unknown, so this second one takes the
    // every-means path.
    requests = rig.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2], pcpRequest(FakeRouter::pcpNonce(mapped), 0));
    EXPECT_EQ(requests[3], (Bytes{0, 2, 0, 0, 0xEF, 0xEF, 0, 0, 0, 0, 0, 0}));
    auto calls = rig.upnp->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].isMap);
    EXPECT_EQ(calls[0].port, awayPort);
    EXPECT_EQ(calls[0].interface, loopback);
    // UPnP runs only after all four datagrams, as the last means.
    EXPECT_EQ(calls[0].routerRequests, 4u);
    // A deletion is logged as one, never as a mapping to port 0.
    EXPECT_TRUE(log.contains("away: PCP deleted the mapping of 61423"));
    EXPECT_TRUE(log.contains("away: NAT-PMP deleted the mapping of 61423"));
    EXPECT_FALSE(log.contains("mapped 61423"));

    // After the path changed, a deletion names the new nonce.
    rig.mapper->forgetMapping();
    // forgetMapping draws a fresh nonce.
    EXPECT_NE(rig.mapper->nonce(), FakeRouter::pcpNonce(mapped));
    unmapNow(*rig.mapper);
    requests = rig.requests();
    ASSERT_GT(requests.size(), 4u);
    // The fifth datagram, the first of this deletion, carries the fresh nonce.
    EXPECT_EQ(FakeRouter::pcpNonce(requests[4]), rig.mapper->nonce());
}

// A router that never answers gets each request again within its exchange, on the mapper's
// clock: PCP at 0 and 450 ms of each of its two exchanges of 900 ms, NAT-PMP at 0, 250 and
// 750 ms of its one; the retransmissions are the same datagram.
TEST(PortMapper, SendsEachRequestAgainWithinItsExchangeAsTheClockGoes) {
    auto clock = std::make_shared<FakeClock>();
    Rig rig([](const Bytes&) { return Answers{}; }, 900ms, clock);
    std::promise<PortMapper::Outcome> outcome;
    rig.mapper->map(awayPort, 7200, CancelToken(), [&](PortMapper::Outcome o) { outcome.set_value(std::move(o)); });
    struct Step {
        Duration advance;
        std::size_t requests;
    };
    // Cumulative times 0, 450, 900, 1350 and 1800 ms give PCP's four sends, two in each 900 ms
    // exchange. At 1800 ms NAT-PMP sends its first request, and 2050 and 2550 ms are its resends
    // at 250 and 750 ms.
    const std::vector<Step> steps{{0ms, 1}, {450ms, 2}, {450ms, 3}, {450ms, 4}, {450ms, 5}, {250ms, 6}, {500ms, 7}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.requests);
        clock->advance(step.advance);
        // waitForRequests lets the mapper's worker catch up after each clock step before the count
        // is checked.
        ASSERT_TRUE(rig.router.waitForRequests(step.requests, 5s));
        EXPECT_EQ(rig.router.requests().size(), step.requests);
    }
    // At 2700 ms NAT-PMP's exchange, begun at 1800 ms, runs out, and the outcome is silent.
    clock->advance(150ms);
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(future.get(), PortMapper::Outcome(Failure::silent()));
    const auto requests = rig.requests();
    ASSERT_EQ(requests.size(), 7u);
    // Every PCP send is the same datagram, retries included.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[i], pcpRequest(rig.mapper->nonce())) << i;
    for (std::size_t i = 4; i < 7; ++i)
        EXPECT_EQ(requests[i], (Bytes{0, 2, 0, 0, 0xEF, 0xEF, 0xEF, 0xEF, 0, 0, 0x1C, 0x20}));
}

TEST(PortMapper, UnmapNeverOvertakesAMapStillWaitingOnTheRouter) {
    Rig rig(
        [](const Bytes& request) -> Answers {
            if (!FakeRouter::isPCP(request)) return {};
            return {{FakeRouter::pcpAnswer(request, 0, FakeRouter::lifetimeOf(request), "203.0.113.7", 40001), 200ms}};
        },
        1s);
    std::promise<PortMapper::Outcome> mapped;
    std::promise<void> unmapped;
    rig.mapper->map(awayPort, 7200, CancelToken(), [&](PortMapper::Outcome o) { mapped.set_value(std::move(o)); });
    // Gives the map time to send its PCP request before the unmap is queued.
    std::this_thread::sleep_for(50ms);
    rig.mapper->unmap(awayPort, CancelToken(), [&](bool) { unmapped.set_value(); });
    ASSERT_EQ(unmapped.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(mapped.get_future().get(), PortMapper::Outcome(Mapping{"203.0.113.7", 40001, 7200, "PCP"}));

    bool deleting = false;
    for (const auto& request : rig.requests()) {
        // Once a deletion (lifetime 0) appears, every later request must also be one: no mapping
        // request may follow it.
        const bool deletion = FakeRouter::lifetimeOf(request) == 0;
        EXPECT_FALSE(deleting && !deletion) << "a mapping request after the first deletion";
        deleting = deleting || deletion;
    }
    EXPECT_TRUE(deleting);
}

TEST(PortMapper, ACancelledJobSendsNothingMoreAndReportsNothing) {
    // A silent router and a 10 s exchange, so only cancellation can end the job quickly.
    Rig rig([](const Bytes&) { return Answers{}; }, 10s);
    CancelToken cancel;
    std::atomic<bool> reported = false;
    rig.mapper->map(awayPort, 7200, cancel, [&](PortMapper::Outcome) { reported = true; });
    // A job queued behind it with the same token never starts.
    rig.mapper->unmap(awayPort, cancel, [&](bool) { reported = true; });
    // Cancels only after the first PCP request is out.
    ASSERT_TRUE(rig.router.waitForRequests(1, 5s));
    cancel.cancel();
    const auto cancelled = SteadyClock::now();
    rig.mapper.reset();  // waits for the worker's jobs to end
    // Destruction finishing within 50 ms shows that the pending exchange stopped on cancel instead
    // of running out its 10 s.
    EXPECT_LT(SteadyClock::now() - cancelled, 50ms);
    EXPECT_FALSE(reported);
    // No resend, no NAT-PMP and no UPnP after the cancel, and neither callback ran.
    EXPECT_EQ(rig.router.requests().size(), 1u);
    EXPECT_TRUE(rig.upnp->calls().empty());
}

TEST(PortMapper, WithoutAGatewayAsksUPnPOnAnyLink) {
    auto upnp = std::make_shared<RecordingUPnP>();
    // A gateway lookup that finds nothing, so the mapper goes straight to UPnP.
    PortMapper mapper({timings(250ms), upnp, [] { return std::optional<PortMapper::Gateway>(); }});
    // With UPnP failing too, the outcome is noGateway.
    EXPECT_EQ(mapNow(mapper), PortMapper::Outcome(Failure::noGateway()));
    upnp->taken = true;
    EXPECT_TRUE(std::get<Failure>(mapNow(mapper)).heldElsewhere);

    upnp->answer = Mapping{"203.0.113.9", awayPort, 7200, "UPnP"};
    EXPECT_EQ(mapNow(mapper), PortMapper::Outcome(*upnp->answer));
    // The deletion goes to UPnP, which made the mapping, and succeeds because `answer` is set.
    EXPECT_TRUE(unmapNow(mapper));

    const auto calls = upnp->calls();
    // Three maps and one unmap, none of them given an interface, since there is no gateway link.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].isMap && calls[1].isMap && calls[2].isMap && !calls[3].isMap);
    for (const auto& call : calls) EXPECT_EQ(call.interface, std::nullopt);
}

}  // namespace
}  // namespace quib
