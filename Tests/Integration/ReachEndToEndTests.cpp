#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tests/Support/Eventually.hpp"
#include "Tests/Support/Process/HostProcess.hpp"
#include "Tests/Support/WireBytes.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::eventuallyShows;
using testing::HostProcess;
using testing::quibctl;
using testing::TempHome;

// The protocol the fake router speaks in this run, and the public address it gives.
std::string protocol() {
    if (std::getenv("QUIB_FAKE_ROUTER_NATPMP")) return "NAT-PMP";
    if (std::getenv("QUIB_FAKE_ROUTER_PCP")) return "PCP";
    return "UPnP";
}
std::string publicHost() { return protocol() == "UPnP" ? "203.0.113.9" : "203.0.113.7"; }
// With 61423 held by another computer, the router's UPnP side takes the next port.
int publicPort() {
    if (protocol() != "UPnP") return 40001;
    return std::getenv("QUIB_FAKE_ROUTER_HELD") ? 61424 : 61423;
}
std::string publicEndpoint() { return publicHost() + ":" + std::to_string(publicPort()); }

// What the fake router did, in order: "mapped" and "deleted" for each request of this run's
// protocol that added or deleted a mapping.
std::vector<std::string> mappingLines(const std::string& record) {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        if (protocol() == "UPnP") {
            if (line.starts_with("http POST ") && line.find("#AddPortMapping ") != std::string::npos)
                lines.push_back("mapped");
            if (line.starts_with("http POST ") && line.find("#DeletePortMapping ") != std::string::npos)
                lines.push_back("deleted");
            continue;
        }
        const std::string prefix = protocol() == "PCP" ? "pcp " : "natpmp ";
        if (line == prefix + "deleted 61423") lines.push_back("deleted");
        else if (line.starts_with(prefix + "mapped ")) lines.push_back("mapped");
    }
    return lines;
}

// How many deletions of the away port's mapping the router has seen, by this run's protocol.
std::size_t deletions(const std::string& record) {
    const std::string line = (protocol() == "UPnP"  ? "upnp deleted " + std::to_string(publicPort())
                              : protocol() == "PCP" ? std::string("pcp deleted 61423")
                                                    : std::string("natpmp deleted 61423"));
    std::size_t count = 0;
    std::ifstream in(record);
    for (std::string text; std::getline(in, text);) count += text == line;
    return count;
}

// The external ports the UPnP requests after the first `skip` lines of the record asked to add.
std::vector<std::string> portsAskedFor(const std::string& record, std::size_t skip) {
    std::vector<std::string> ports;
    std::ifstream in(record);
    std::size_t at = 0;
    for (std::string line; std::getline(in, line);) {
        if (at++ < skip || !line.starts_with("http POST ") || line.find("#AddPortMapping ") == std::string::npos)
            continue;
        const Bytes body = testing::hex(line.substr(line.rfind(' ') + 1));
        const std::string text(body.begin(), body.end());
        const auto start = text.find("<NewExternalPort>");
        if (start != std::string::npos)
            ports.push_back(text.substr(start + 17, text.find('<', start + 17) - start - 17));
    }
    return ports;
}

std::size_t lineCount(const std::string& record) {
    std::ifstream in(record);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

bool listsForwarded(const Json& payload) {
    const Json expected{{"host", publicHost()}, {"port", publicPort()}, {"reach", "forwarded4"}, {"via", protocol()}};
    for (const Json& candidate : payload.value("candidates", Json::array())) {
        if (candidate == expected) return true;
    }
    return false;
}

// What a command writes to its standard output.
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// As a person would: away on through the control tool, with the host finding the router through
// its own route table; the router maps by PCP (or by NAT-PMP or UPnP, when it speaks only that),
// a phone is told the way in, a retry asks the router again, and away off leaves the router
// holding nothing.
TEST(QuibHostReach, AwayAccessMapsThroughTheRouterAndLeavesNothingBehind) {
    const char* record = std::getenv("QUIB_FAKE_ROUTER_RECORD");
    if (!std::getenv("QUIB_ROUTER_NAMESPACE") || !record) {
        GTEST_SKIP() << "runs only inside private-network.sh's router namespace (the ReachEndToEnd test)";
    }
    TempHome home;
    (void)home.defaults()->setInteger("quib.awayPort", 61423);
    testing::setStunServersBeforeStart(home, {"10.77.0.1:3478"});
    auto started = testing::startWithApprovedPhone(home);
    ASSERT_TRUE(started.phone.phone);
    auto& phone = *started.phone.phone;

    ASSERT_EQ(quibctl(home, {"away", "on"}).status, 0);
    EXPECT_TRUE(eventuallyShows(home, {"away"}, "status: reachable\n")) << started.host->log();
    EXPECT_TRUE(eventuallyShows(home, {"away"}, "detail: " + protocol() + " \u00B7 " + publicEndpoint() + "\n"));
    EXPECT_TRUE(eventuallyShows(home, {"away"}, "candidate: " + publicEndpoint() + " forwarded4 " + protocol() + "\n"));
    bool told = false;
    for (int i = 0; i < 10 && !told; ++i) {
        auto next = phone.receiveCase("remoteAccess", 10s);
        ASSERT_TRUE(next) << next.error().message << "\n" << started.host->log();
        told = listsForwarded((*next)["_0"]);
    }
    EXPECT_TRUE(told) << "the phone was never told the forwarded way in";

    const auto mapped = mappingLines(record).size();
    EXPECT_GE(mapped, 1u);
    EXPECT_EQ(quibctl(home, {"away", "retry"}).status, 0);
    EXPECT_TRUE(testing::eventually([&] { return mappingLines(record).size() > mapped; }, 15s))
        << "the retry sent the router nothing";

    EXPECT_EQ(quibctl(home, {"away", "off"}).status, 0);
    EXPECT_TRUE(testing::eventually([&] { return mappingLines(record).back() == "deleted"; }, 15s))
        << "the router still holds the mapping";
    EXPECT_TRUE(eventuallyShows(home, {"away"}, "status: off\n"));
}

// However the host is asked to end, it deletes its mapping on the way out. One the router does
// not hear (it is out) is kept, and sent at the next start; a port reserved outside is asked for
// first again.
TEST(QuibHostReach, QuittingDeletesTheMappingAndOneTheRouterMissedGoesAtTheNextStart) {
    const char* record = std::getenv("QUIB_FAKE_ROUTER_RECORD");
    if (!std::getenv("QUIB_ROUTER_NAMESPACE") || !record) {
        GTEST_SKIP() << "runs only inside private-network.sh's router namespace (the ReachEndToEnd test)";
    }
    const std::string outage = std::string(record) + ".outage";
    TempHome home;
    (void)home.defaults()->setInteger("quib.awayPort", 61423);
    (void)home.defaults()->setBool("quib.away.enabled", true);
    testing::setStunServersBeforeStart(home, {"10.77.0.1:3478"});
    const auto reachable = [&] { return eventuallyShows(home, {"away"}, "status: reachable\n"); };

    // The record holds what the router did for the other tests of this run too.
    const std::size_t earlier = deletions(record);
    auto host = HostProcess::start(home);
    ASSERT_TRUE(host);
    ASSERT_TRUE(reachable()) << host->log();
    host->process().signal(SIGTERM);
    EXPECT_TRUE(testing::eventually([&] { return deletions(record) == earlier + 1; }, 2s)) << host->log();
    EXPECT_EQ(host->process().wait(10s), 0);

    const auto before = lineCount(record);
    host = HostProcess::start(home);
    ASSERT_TRUE(host);
    ASSERT_TRUE(reachable()) << host->log();
    if (protocol() == "UPnP") {
        const auto asked = portsAskedFor(record, before);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), std::to_string(publicPort())) << "the port taken before was not asked for first";
    }
    { std::ofstream(outage) << "out"; }
    EXPECT_EQ(quibctl(home, {"quit"}).status, 0);
    EXPECT_TRUE(host->process().wait(10s));
    EXPECT_EQ(deletions(record), earlier + 1) << "a router that is out heard a deletion\n" << host->log();
    EXPECT_EQ(home.defaults()->integer("quib.away.unmapDue"), 61423);

    std::filesystem::remove(outage);
    (void)home.defaults()->setBool("quib.away.enabled", false);
    host = HostProcess::start(home);
    ASSERT_TRUE(host);
    EXPECT_TRUE(testing::eventually([&] { return deletions(record) == earlier + 2; }, 15s)) << host->log();
    EXPECT_TRUE(testing::eventually([&] { return !home.defaults()->contains("quib.away.unmapDue"); }, 15s))
        << host->log();
    EXPECT_EQ(host->stop(), 0);
}

// A second opinion on the router, which is written from the same reading as the host: a stock
// client gets from it the public address and the mapping the host got.
TEST(QuibHostReach, AStockClientGetsFromTheRouterWhatTheHostGets) {
    if (!std::getenv("QUIB_ROUTER_NAMESPACE")) {
        GTEST_SKIP() << "runs only inside private-network.sh's router namespace (the ReachEndToEnd test)";
    }
    if (protocol() == "PCP") GTEST_SKIP() << "no stock client here speaks PCP";
    if (std::getenv("QUIB_FAKE_ROUTER_HELD")) GTEST_SKIP() << "the port the stock client asks for is held";
    const char* client = protocol() == "NAT-PMP" ? "/usr/bin/natpmpc" : "/usr/bin/upnpc";
    if (::access(client, X_OK) != 0) {
        GTEST_SKIP() << client << " is not installed (Debian's " << (protocol() == "NAT-PMP" ? "natpmpc" : "miniupnpc")
                     << "); the host's own mapping is tested without it";
    }
    if (protocol() == "NAT-PMP") {
        const std::string out = outputOf(std::string(client) + " -g 10.77.0.1 -a 61423 61423 tcp 7200 2>&1");
        EXPECT_NE(out.find("Public IP address : " + publicHost()), std::string::npos) << out;
        EXPECT_NE(out.find("Mapped public port " + std::to_string(publicPort()) + " protocol TCP to local port 61423"),
                  std::string::npos)
            << out;
        return;
    }
    const std::string out = outputOf(std::string(client) + " -i -a 10.77.0.2 61423 61423 TCP 2>&1");
    EXPECT_NE(out.find("external " + publicEndpoint() + " TCP is redirected to internal 10.77.0.2:61423"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace quib
