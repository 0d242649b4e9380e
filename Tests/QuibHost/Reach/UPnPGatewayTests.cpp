#include "QuibHost/Reach/UPnPGateway.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "QuibHost/Reach/Wire/UPnPWire.hpp"
#include "Runtime/FileDescriptor.hpp"
#include "Tests/QuibHost/Reach/CapturedLog.hpp"
#include "Tests/QuibHost/Reach/ScriptedPoster.hpp"
#include "Tests/Support/FakeRouter.hpp"
#include "Tests/Support/LateCancel.hpp"
#include "Tests/Support/UPnPTexts.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Mapping = PortMapper::Mapping;
using Control = UPnPGateway::Control;

constexpr std::uint16_t awayPort = 61423;
const UDPExchange::Interface loopback{"lo", "127.0.0.1"};

// A TCP port on 127.0.0.1 that takes connections, for the local-address probe to reach.
class Listener {
public:
    Listener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(socket_.get(), 64) != 0 ||
            ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listening port";
        }
        port = ntohs(address.sin_port);
    }
    std::uint16_t port = 0;

private:
    FileDescriptor socket_;
};

// The action a SOAP request calls.
std::string actionOf(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name == "SOAPAction") return value.substr(value.find('#') + 1, value.size() - value.find('#') - 2);
    }
    return {};
}

std::vector<std::string> actions(const std::vector<HttpRequest>& requests) {
    std::vector<std::string> found;
    for (const auto& request : requests)
        found.push_back(request.method == HttpRequest::Method::get ? "GET" : actionOf(request));
    return found;
}

// The router's HTTP side: its description ("{port}" stands for the port it is served on), and an
// answer per call.
struct RouterScript {
    std::string description = gatewayDescription(upnpService(wanIP1, "/ctl/IP1") + upnpService(wanIP2, "/ctl/IP2"));
    std::function<std::optional<HttpResponse>(const std::string& action, int call)> soap =
        [](const std::string& action, int) -> std::optional<HttpResponse> {
        if (action == "GetExternalIPAddress")
            return ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "203.0.113.9"));
        return ScriptedPoster::answer(200, soapAnswer(action, wanIP2));
    };
    // When given, answers the calls in place of `soap`, seeing the whole request.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> soapRequest;
    // Holds the description back instead of answering.
    bool holdDescription = false;
};

// A gateway whose search reaches a responder on 127.0.0.1 that points at the description.
struct Rig {
    explicit Rig(RouterScript script = {}, Duration window = 100ms, std::shared_ptr<Settings> settings = nullptr)
        : responder([this](const Bytes&) -> std::vector<FakeRouter::Answer> {
              const std::string answer = ssdpAnswer(base() + "/rootDesc.xml");
              return {{Bytes(answer.begin(), answer.end())}};
          }),
          poster(std::make_shared<ScriptedPoster>()),
          gateway({poster, timings(window), {"127.0.0.1", responder.port()}, std::move(settings)}),
          httpPort(listener.port) {
        auto description = script.description;
        for (auto at = description.find("{port}"); at != std::string::npos; at = description.find("{port}")) {
            description.replace(at, 6, std::to_string(listener.port));
        }
        poster->setScript([this, script = std::move(script), description,
                           calls = std::make_shared<int>(0)](const HttpRequest& request) {
            // The HTTP port the gateway left is closed.
            if (request.url.rfind(base(), 0) != 0) {
                return std::optional(HttpResponse{"Couldn't connect to server", 0, {}});
            }
            if (script.soapRequest && request.method == HttpRequest::Method::post) return script.soapRequest(request);
            if (request.method == HttpRequest::Method::get) {
                if (script.holdDescription) return std::optional<HttpResponse>();
                return std::optional(ScriptedPoster::answer(200, description));
            }
            return script.soap(actionOf(request), (*calls)++);
        });
    }

    static ReachTimings timings(Duration window) {
        ReachTimings t;
        t.ssdpWindow = window;
        t.http = 2s;
        t.localAddressProbe = 1s;
        return t;
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(httpPort.load()); }
    std::optional<Mapping> map(const CancelToken& cancel = CancelToken()) {
        return gateway.map(awayPort, 7200, loopback, cancel);
    }
    std::size_t searches() const { return responder.requests().size(); }

    Listener listener;
    FakeRouter responder;
    std::shared_ptr<ScriptedPoster> poster;
    UPnPGateway gateway;
    // Where the gateway serves HTTP: a restart may move it.
    std::atomic<std::uint16_t> httpPort;
};

std::optional<HttpResponse> refusal(std::string_view faultString, std::string_view detail = {}) {
    return ScriptedPoster::answer(500, soapFault(faultString, detail));
}

TEST(UPnPGateway, MapsThroughTheMostWantedServiceAndKeepsIt) {
    CapturedLog log;
    Rig rig;
    EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", awayPort, 7200, "UPnP"}));
    const std::string control = rig.base() + "/ctl/IP2";
    EXPECT_EQ(rig.gateway.control(), (Control{control, std::string(wanIP2), "127.0.0.1"}));
    EXPECT_TRUE(log.contains("away: UPnP gateway at " + control));
    EXPECT_TRUE(log.contains("away: UPnP mapped 61423 for 7200s"));

    const auto requests = rig.poster->requests();
    ASSERT_EQ(actions(requests), (std::vector<std::string>{"GET", "AddPortMapping", "GetExternalIPAddress"}));
    EXPECT_EQ(requests[0].url, rig.base() + "/rootDesc.xml");
    for (const auto& request : requests) {
        EXPECT_FALSE(request.followRedirects);
        EXPECT_FALSE(request.httpsAllowed);
        EXPECT_FALSE(request.environmentProxy);
        EXPECT_EQ(request.responseLimit, 1024u * 1024u);
        EXPECT_TRUE(request.failBeyondLimit);
        EXPECT_TRUE(request.cancel);
    }
    const HttpRequest& add = requests[1];
    EXPECT_EQ(add.url, control);
    EXPECT_EQ(add.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", "text/xml; charset=\"utf-8\""},
                               {"SOAPAction", "\"urn:schemas-upnp-org:service:WANIPConnection:2#AddPortMapping\""},
                               {"Expect", ""}}));
    EXPECT_EQ(add.body, UPnPWire::soapBody(wanIP2, "AddPortMapping",
                                           UPnPWire::addPortMappingArguments(awayPort, "127.0.0.1", 7200)));
    EXPECT_NE(add.body.find("<NewInternalClient>127.0.0.1</NewInternalClient>"), std::string::npos);

    // The gateway found is asked again without a new search.
    EXPECT_TRUE(rig.map());
    EXPECT_EQ(rig.searches(), 3u);
    EXPECT_EQ(rig.poster->requests().size(), 5u);
}

TEST(UPnPGateway, TakesTheFirstServiceTypeWhoseControlURLStaysOnTheGateway) {
    RouterScript pppOnly;
    pppOnly.description = gatewayDescription(upnpService(wanPPP1, "/ctl/PPP"));
    Rig ppp(pppOnly);
    EXPECT_TRUE(ppp.map());
    EXPECT_EQ(ppp.gateway.control(), (Control{ppp.base() + "/ctl/PPP", std::string(wanPPP1), "127.0.0.1"}));

    // Another host, another scheme, or a port nothing listens on: the next type is tried.
    RouterScript elsewhere;
    elsewhere.description = gatewayDescription(upnpService(wanIP2, "http://127.0.0.2:{port}/ctl/IP2") +
                                               upnpService(wanIP1, "https://127.0.0.1:{port}/ctl/IP1") +
                                               upnpService(wanPPP1, "//127.0.0.1:{port}/ctl/PPP"));
    Rig skipping(elsewhere);
    EXPECT_TRUE(skipping.map());
    EXPECT_EQ(skipping.gateway.control()->url, skipping.base() + "/ctl/PPP");
    EXPECT_EQ(actions(skipping.poster->requests()),
              (std::vector<std::string>{"GET", "AddPortMapping", "GetExternalIPAddress"}));
}

TEST(UPnPGateway, FindsNoGatewayInAnUnusableDescription) {
    const std::vector<std::optional<HttpResponse>> answers{
        ScriptedPoster::answer(302, gatewayDescription(upnpService(wanIP1, "/ctl/IP1"))),
        ScriptedPoster::answer(200, "\xFF" + gatewayDescription(upnpService(wanIP1, "/ctl/IP1"))),
        ScriptedPoster::answer(200, "<root><service><serviceType>" + std::string(wanIP1) + "</serviceType>"),
        ScriptedPoster::answer(200, gatewayDescription(upnpService(wanIP1, "http://127.0.0.1:1/ctl/IP1"))),
        HttpResponse{"the answer is longer than 1048576 bytes", 0, {}},
    };
    for (const auto& answer : answers) {
        Rig rig;
        rig.poster->setScript([answer](const HttpRequest&) { return answer; });
        EXPECT_FALSE(rig.map());
        EXPECT_EQ(actions(rig.poster->requests()), std::vector<std::string>{"GET"}) << answer->body;
    }
}

TEST(UPnPGateway, LogsEachRefusalAndSearchesAgainAfterBothAttemptsFail) {
    CapturedLog log;
    RouterScript refusing;
    refusing.soap = [](const std::string&, int call) {
        return call == 0 ? refusal("UPnPError", upnpError(725, "OnlyPermanentLeasesSupported"))
                         : refusal("Not authorized");
    };
    Rig rig(refusing);
    EXPECT_FALSE(rig.map());
    EXPECT_TRUE(log.contains("away: UPnP AddPortMapping failed 500 OnlyPermanentLeasesSupported"));
    EXPECT_TRUE(log.contains("away: UPnP AddPortMapping failed 500 Not authorized"));
    EXPECT_EQ(actions(rig.poster->requests()), (std::vector<std::string>{"GET", "AddPortMapping", "AddPortMapping"}));
    EXPECT_FALSE(rig.gateway.control());

    EXPECT_FALSE(rig.map());
    EXPECT_EQ(rig.searches(), 6u);
}

// A gateway that restarted on another HTTP port gives no answer at the kept control URL: it is
// searched for again within the same call, for a mapping and for a deletion alike.
TEST(UPnPGateway, AGatewayThatMovedIsFoundAgainWithinTheCall) {
    RouterScript script;
    script.soap = [](const std::string& action, int) -> std::optional<HttpResponse> {
        if (action == "GetExternalIPAddress")
            return ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "203.0.113.9"));
        if (action == "GetSpecificPortMappingEntry") {
            return ScriptedPoster::answer(
                200, soapAnswer(action, wanIP2, "<NewInternalClient>127.0.0.1</NewInternalClient>"));
        }
        return ScriptedPoster::answer(200, soapAnswer(action, wanIP2));
    };
    Rig rig(script);
    ASSERT_TRUE(rig.map());
    Listener restarted;
    rig.httpPort = restarted.port;
    EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", awayPort, 7200, "UPnP"}));
    EXPECT_EQ(rig.gateway.control().value_or(Control{}).url, rig.base() + "/ctl/IP2");
    EXPECT_EQ(rig.searches(), 6u);
    auto requests = rig.poster->requests();
    ASSERT_EQ(actions({requests.begin() + 3, requests.end()}),
              (std::vector<std::string>{"AddPortMapping", "GET", "AddPortMapping", "GetExternalIPAddress"}));
    EXPECT_EQ(requests[5].url, rig.base() + "/ctl/IP2");

    Listener again;
    rig.httpPort = again.port;
    rig.gateway.unmap(awayPort, loopback, CancelToken());
    requests = rig.poster->requests();
    ASSERT_EQ(actions({requests.begin() + 7, requests.end()}),
              (std::vector<std::string>{"GetSpecificPortMappingEntry", "GET", "GetSpecificPortMappingEntry",
                                        "DeletePortMapping"}));
    EXPECT_EQ(requests.back().url, rig.base() + "/ctl/IP2");

    // A fault is an answer: the gateway is where it was, and no search follows within the call.
    RouterScript faulting;
    faulting.soap = [](const std::string&, int) { return refusal("UPnPError", upnpError(501, "ActionFailed")); };
    Rig live(faulting);
    EXPECT_FALSE(live.map());
    EXPECT_EQ(live.searches(), 3u);
    live.gateway.unmap(awayPort, loopback, CancelToken());
    EXPECT_EQ(live.searches(), 6u) << "a refused mapping forgets the gateway, as before";
    EXPECT_EQ(actions(live.poster->requests()).back(), "GetSpecificPortMappingEntry");
}

// Every host asks for the same away port, so two behind one gateway meet. A WANIPConnection:2
// service reserves another port outside; that one is renewed and deleted. An older service has
// no such call, and the port outside stays with the computer that holds it.
TEST(UPnPGateway, APortHeldByAnotherComputerIsReservedElsewhereRenewedAndDeleted) {
    const auto addArguments = [](std::uint16_t external, std::uint32_t lease) {
        return UPnPWire::addPortMappingArguments(external, awayPort, "127.0.0.1", lease);
    };
    const auto script = [](std::string_view type, bool reserves) {
        RouterScript s;
        if (type == wanIP1) s.description = gatewayDescription(upnpService(wanIP1, "/ctl/IP1"));
        s.soapRequest = [type = std::string(type),
                         reserves](const HttpRequest& request) -> std::optional<HttpResponse> {
            const std::string action = actionOf(request);
            const bool held = request.body.find("<NewExternalPort>61423<") != std::string::npos;
            if (action == "AddPortMapping" && held)
                return refusal("UPnPError", upnpError(718, "ConflictInMappingEntry"));
            if (action == "AddAnyPortMapping") {
                if (!reserves) return refusal("UPnPError", upnpError(728, "NoPortMapsAvailable"));
                return ScriptedPoster::answer(200,
                                              soapAnswer(action, type, "<NewReservedPort>61424</NewReservedPort>"));
            }
            if (action == "GetExternalIPAddress")
                return ScriptedPoster::answer(200, externalAddressAnswer(type, "203.0.113.9"));
            if (action == "GetSpecificPortMappingEntry") {
                return ScriptedPoster::answer(200,
                                              soapAnswer(action, type,
                                                         held ? "<NewInternalClient>192.168.1.30</NewInternalClient>"
                                                              : "<NewInternalClient>127.0.0.1</NewInternalClient>"));
            }
            return ScriptedPoster::answer(200, soapAnswer(action, type));
        };
        return s;
    };
    Rig rig(script(wanIP2, true));
    EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", 61424, 7200, "UPnP"}));
    EXPECT_FALSE(rig.gateway.heldElsewhere(awayPort));
    auto requests = rig.poster->requests();
    ASSERT_EQ(actions(requests),
              (std::vector<std::string>{"GET", "AddPortMapping", "AddAnyPortMapping", "GetExternalIPAddress"}));
    EXPECT_EQ(requests[2].body, UPnPWire::soapBody(wanIP2, "AddAnyPortMapping", addArguments(awayPort, 7200)));

    EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", 61424, 7200, "UPnP"})) << "the renewal";
    requests = rig.poster->requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4].body, UPnPWire::soapBody(wanIP2, "AddPortMapping", addArguments(61424, 7200)));

    rig.gateway.unmap(awayPort, loopback, CancelToken());
    requests = rig.poster->requests();
    ASSERT_EQ(actions({requests.begin() + 6, requests.end()}),
              (std::vector<std::string>{"GetSpecificPortMappingEntry", "DeletePortMapping"}));
    EXPECT_EQ(requests.back().body,
              UPnPWire::soapBody(wanIP2, "DeletePortMapping", UPnPWire::deletePortMappingArguments(61424)));

    Rig refused(script(wanIP2, false));
    EXPECT_FALSE(refused.map());
    EXPECT_TRUE(refused.gateway.heldElsewhere(awayPort));
    const auto sent = actions(refused.poster->requests());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AddPortMapping"), 1) << "a lease-0 retry was sent";
}

// A service that cannot reserve a port is asked for the next ones in turn; the one it takes is
// kept as a reserved one is, in the settings too, so that a gateway made after a restart asks
// for it first. With all of them held, the port is reported held elsewhere.
TEST(UPnPGateway, AnOlderServiceIsAskedForTheNextPortsInTurnAndTheOneTakenIsKept) {
    const auto script = [](std::uint16_t free) {
        RouterScript s;
        s.description = gatewayDescription(upnpService(wanIP1, "/ctl/IP1"));
        s.soapRequest = [free](const HttpRequest& request) -> std::optional<HttpResponse> {
            const std::string action = actionOf(request);
            const auto port = UPnPWire::elementText("NewExternalPort", request.body);
            if (action == "AddPortMapping" && port != std::to_string(free))
                return refusal("UPnPError", upnpError(718, "ConflictInMappingEntry"));
            if (action == "GetExternalIPAddress")
                return ScriptedPoster::answer(200, externalAddressAnswer(wanIP1, "203.0.113.9"));
            if (action == "GetSpecificPortMappingEntry")
                return ScriptedPoster::answer(
                    200, soapAnswer(action, wanIP1, "<NewInternalClient>127.0.0.1</NewInternalClient>"));
            return ScriptedPoster::answer(200, soapAnswer(action, wanIP1));
        };
        return s;
    };
    const auto externalPorts = [](const std::vector<HttpRequest>& requests, std::string_view action) {
        std::vector<std::string> ports;
        for (const auto& request : requests)
            if (actionOf(request) == action)
                ports.push_back(UPnPWire::elementText("NewExternalPort", request.body).value_or("?"));
        return ports;
    };
    auto settings = Settings::inMemory();
    {
        Rig rig(script(61425), 100ms, settings);
        EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", 61425, 7200, "UPnP"}));
        EXPECT_EQ(externalPorts(rig.poster->requests(), "AddPortMapping"),
                  (std::vector<std::string>{"61423", "61424", "61425"}));
        EXPECT_EQ(settings->string("quib.away.routerPort"), "61423:61425");
        EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", 61425, 7200, "UPnP"})) << "the renewal";
        EXPECT_EQ(externalPorts(rig.poster->requests(), "AddPortMapping").back(), "61425");
        EXPECT_TRUE(rig.gateway.unmap(awayPort, loopback, CancelToken()));
        EXPECT_EQ(externalPorts(rig.poster->requests(), "DeletePortMapping"), (std::vector<std::string>{"61425"}));
    }
    Rig restarted(script(61425), 100ms, settings);
    EXPECT_EQ(restarted.map(), (Mapping{"203.0.113.9", 61425, 7200, "UPnP"}));
    EXPECT_EQ(externalPorts(restarted.poster->requests(), "AddPortMapping"), (std::vector<std::string>{"61425"}));

    Rig full(script(61432));
    EXPECT_FALSE(full.map());
    EXPECT_TRUE(full.gateway.heldElsewhere(awayPort));
    EXPECT_EQ(
        externalPorts(full.poster->requests(), "AddPortMapping"),
        (std::vector<std::string>{"61423", "61424", "61425", "61426", "61427", "61428", "61429", "61430", "61431"}));
}

TEST(UPnPGateway, MapsWithoutALeaseWhenTheRouterRefusesALeasedOne) {
    CapturedLog log;
    RouterScript permanentOnly;
    permanentOnly.soap = [](const std::string& action, int call) -> std::optional<HttpResponse> {
        if (call == 0) return refusal("UPnPError", upnpError(725, "OnlyPermanentLeasesSupported"));
        if (action == "GetExternalIPAddress")
            return ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "10.0.0.1"));
        return ScriptedPoster::answer(200, soapAnswer(action, wanIP2));
    };
    Rig rig(permanentOnly);
    EXPECT_EQ(rig.map(), (Mapping{std::nullopt, awayPort, 7200, "UPnP"}));
    EXPECT_TRUE(log.contains("away: UPnP mapped 61423 with no lease — the router refused a leased one"));
    const auto requests = rig.poster->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].body, UPnPWire::soapBody(wanIP2, "AddPortMapping",
                                                   UPnPWire::addPortMappingArguments(awayPort, "127.0.0.1", 0)));
}

// A router that keeps only lasting mappings, with the away port and the one after it held by
// another computer, says so in either order: the lease refused first, or the port held first.
TEST(UPnPGateway, APortHeldByAnotherComputerOnARouterOfLastingMappingsIsMovedWithoutALease) {
    for (const bool portFirst : {false, true}) {
        SCOPED_TRACE(portFirst ? "the port held first" : "the lease refused first");
        RouterScript script;
        script.description = gatewayDescription(upnpService(wanIP1, "/ctl/IP1"));
        script.soapRequest = [portFirst](const HttpRequest& request) -> std::optional<HttpResponse> {
            const std::string action = actionOf(request);
            const bool held = UPnPWire::elementText("NewExternalPort", request.body) != "61425";
            const bool leased = UPnPWire::elementText("NewLeaseDuration", request.body) != "0";
            if (action == "AddPortMapping" && held && (portFirst || !leased))
                return refusal("UPnPError", upnpError(718, "ConflictInMappingEntry"));
            if (action == "AddPortMapping" && leased)
                return refusal("UPnPError", upnpError(725, "OnlyPermanentLeasesSupported"));
            if (action == "GetExternalIPAddress")
                return ScriptedPoster::answer(200, externalAddressAnswer(wanIP1, "203.0.113.9"));
            return ScriptedPoster::answer(200, soapAnswer(action, wanIP1));
        };
        Rig rig(script);
        EXPECT_EQ(rig.map(), (Mapping{"203.0.113.9", 61425, 7200, "UPnP"}));
        EXPECT_FALSE(rig.gateway.heldElsewhere(awayPort));
        std::optional<std::string> lastBody;
        for (const auto& request : rig.poster->requests())
            if (actionOf(request) == "AddPortMapping") lastBody = request.body;
        ASSERT_TRUE(lastBody);
        EXPECT_EQ(*lastBody, UPnPWire::soapBody(wanIP1, "AddPortMapping",
                                                UPnPWire::addPortMappingArguments(61425, awayPort, "127.0.0.1", 0)));
    }
}

TEST(UPnPGateway, HandsOnOnlyAPublicAddressItCanUse) {
    const std::vector<std::pair<std::optional<HttpResponse>, std::optional<std::string>>> answers{
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, " 203.0.113.9 \r\n")), "203.0.113.9"},
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "192.168.0.1")), std::nullopt},
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "100.64.7.1")), std::nullopt},
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "0.0.0.0")), std::nullopt},
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "")), std::nullopt},
        {ScriptedPoster::answer(200, externalAddressAnswer(wanIP2, "not-an-address")), std::nullopt},
        {ScriptedPoster::answer(200, "203.0.113.9"), std::nullopt},
        {refusal("UPnPError", upnpError(501, "ActionFailed")), std::nullopt},
    };
    for (const auto& [answer, expected] : answers) {
        RouterScript script;
        script.soap = [answer = answer](const std::string& action, int) -> std::optional<HttpResponse> {
            if (action == "GetExternalIPAddress") return answer;
            return ScriptedPoster::answer(200, soapAnswer(action, wanIP2));
        };
        Rig rig(script);
        EXPECT_EQ(rig.map(), (Mapping{expected, awayPort, 7200, "UPnP"})) << answer->body;
    }
}

// The gateway lets any computer delete any entry: the port's entry is asked for first, and only
// one that forwards to this host (127.0.0.1 here) is deleted.
TEST(UPnPGateway, UnmapsOnlyItsOwnEntrySearchingWhenNoGatewayIsKept) {
    struct Case {
        std::string name;
        std::optional<HttpResponse> entry;
        std::vector<std::string> actions;
        std::optional<HttpResponse> deletion = refusal("UPnPError", upnpError(714, "NoSuchEntryInArray"));
        bool done = true;  // nothing left due
    };
    const auto entryFor = [](std::string_view client, std::string_view port = "61423") {
        return ScriptedPoster::answer(
            200, soapAnswer("GetSpecificPortMappingEntry", wanIP2,
                            "<NewInternalPort>" + std::string(port) + "</NewInternalPort><NewInternalClient>" +
                                std::string(client) + "</NewInternalClient><NewEnabled>1</NewEnabled>"));
    };
    const std::vector<std::string> asked{"GET", "GetSpecificPortMappingEntry"};
    const std::vector<std::string> deleted{"GET", "GetSpecificPortMappingEntry", "DeletePortMapping"};
    const std::vector<Case> cases{
        {"this host's, gone meanwhile", entryFor("127.0.0.1"), deleted},
        {"this host's", entryFor("127.0.0.1"), deleted,
         ScriptedPoster::answer(200, soapAnswer("DeletePortMapping", wanIP2, ""))},
        {"this host's, refused", entryFor("127.0.0.1"), deleted,
         refusal("UPnPError", upnpError(606, "Action not authorized")), false},
        {"this host's, unanswered", entryFor("127.0.0.1"), deleted, HttpResponse{"Connection reset", 0, {}}, false},
        {"another computer's", entryFor("192.168.1.30"), asked},
        {"another port's of this computer", entryFor("127.0.0.1", "8080"), asked},
        {"none", refusal("UPnPError", upnpError(714, "NoSuchEntryInArray")), asked},
        {"one the gateway will not describe", ScriptedPoster::answer(200, "<not xml"), asked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        RouterScript script;
        script.soap = [&c](const std::string& action, int) -> std::optional<HttpResponse> {
            if (action == "GetSpecificPortMappingEntry") return c.entry;
            return c.deletion;
        };
        Rig rig(script);
        EXPECT_EQ(rig.gateway.unmap(awayPort, loopback, CancelToken()), c.done);
        const auto requests = rig.poster->requests();
        ASSERT_EQ(actions(requests), c.actions);
        EXPECT_EQ(requests[1].body, UPnPWire::soapBody(wanIP2, "GetSpecificPortMappingEntry",
                                                       UPnPWire::portMappingEntryArguments(awayPort)));
        if (c.actions.size() == 3) {
            EXPECT_EQ(requests[2].body,
                      UPnPWire::soapBody(wanIP2, "DeletePortMapping", UPnPWire::deletePortMappingArguments(awayPort)));
        }
        if (c.name == "another computer's") {
            EXPECT_TRUE(log.contains("away: UPnP leaves port 61423 alone: it forwards to 192.168.1.30"));
        }
        if (c.name == "another port's of this computer") {
            EXPECT_TRUE(log.contains("away: UPnP leaves port 61423 alone: it forwards to port 8080 of this computer"));
        }
        EXPECT_TRUE(rig.gateway.control());
        rig.gateway.unmap(awayPort, loopback, CancelToken());
        EXPECT_EQ(rig.searches(), 3u) << "the kept gateway was searched for again";
    }
}

TEST(UPnPGateway, ACancelEndsTheCallAtOnceAndNothingMoreIsSent) {
    Rig searching({}, 10s);
    LateCancel duringSearch(50ms);
    EXPECT_FALSE(searching.map(duringSearch.token));
    EXPECT_LT(duringSearch.lingered(), 100ms);
    EXPECT_TRUE(searching.poster->requests().empty());

    RouterScript held;
    held.holdDescription = true;
    Rig describing(held);
    LateCancel duringDescription(300ms);
    EXPECT_FALSE(describing.map(duringDescription.token));
    EXPECT_LT(duringDescription.lingered(), 100ms);
    const auto requests = describing.poster->requests();
    ASSERT_EQ(actions(requests), std::vector<std::string>{"GET"});
    EXPECT_EQ(requests[0].cancel, duringDescription.token);

    // A kept gateway is not forgotten for a cancel, and is sent nothing once cancelled.
    Rig kept;
    ASSERT_TRUE(kept.map());
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(kept.map(cancelled));
    kept.gateway.unmap(awayPort, loopback, cancelled);
    EXPECT_EQ(kept.poster->requests().size(), 3u);
    EXPECT_TRUE(kept.gateway.control());
}

TEST(UPnPGateway, ProbesTheLocalAddressOnTheControlURLsPortOrPort80) {
    EXPECT_EQ(UPnPGateway::probeEndpoint({"http://10.0.0.1/ctl", "http", "10.0.0.1", std::nullopt}),
              (UDPExchange::Endpoint{"10.0.0.1", 80}));
    EXPECT_EQ(UPnPGateway::probeEndpoint({"http://10.0.0.1:5000/ctl", "http", "10.0.0.1", 5000}),
              (UDPExchange::Endpoint{"10.0.0.1", 5000}));
    EXPECT_EQ(UPnPGateway::probeEndpoint({"http://[fe80::1]/ctl", "http", "[fe80::1]", std::nullopt}),
              (UDPExchange::Endpoint{"fe80::1", 80}));
    // Port 0 is no port: libcurl's reading of a URL with it gives none.
    const auto zero = CurlPoster::resolveUrl({}, "http://10.0.0.1:0/ctl");
    ASSERT_TRUE(zero);
    EXPECT_EQ(UPnPGateway::probeEndpoint(*zero).port, 80);

    Listener listener;
    EXPECT_EQ(UPnPGateway::localAddress({"127.0.0.1", listener.port}, 1s, CancelToken()), "127.0.0.1");
    std::uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port;
    }
    EXPECT_FALSE(UPnPGateway::localAddress({"127.0.0.1", closedPort}, 1s, CancelToken()));
    EXPECT_FALSE(UPnPGateway::localAddress({"localhost", listener.port}, 1s, CancelToken())) << "no name is looked up";
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(UPnPGateway::localAddress({"127.0.0.1", listener.port}, 1s, cancelled));
}

}  // namespace
}  // namespace quib
