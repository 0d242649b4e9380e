#include "QuibHost/Reach/SsdpSearch.hpp"

#include <gtest/gtest.h>

#include "QuibHost/Reach/Wire/UPnPWire.hpp"
#include "Tests/QuibHost/Reach/ScriptedPoster.hpp"
#include "Tests/Support/FakeRouter.hpp"
#include "Tests/Support/LateCancel.hpp"
#include "Tests/Support/UPnPTexts.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Answers = std::vector<FakeRouter::Answer>;
using SteadyClock = std::chrono::steady_clock;

const UDPExchange::Interface loopback{"lo", "127.0.0.1"};

FakeRouter::Answer datagram(std::string_view text, std::chrono::milliseconds delay = 0ms) {
    return {Bytes(text.begin(), text.end()), delay};
}

// An answer of exactly `size` bytes.
std::string answerOfSize(std::string_view location, std::size_t size) {
    std::string text = "HTTP/1.1 200 OK\r\nLOCATION: " + std::string(location) + "\r\nX-PAD: ";
    const std::string end = "\r\n\r\n";
    text.append(size - text.size() - end.size(), 'a');
    return text + end;
}

// Which search a datagram is: 0, 1 or 2.
std::size_t searchIndex(const Bytes& request) {
    const std::string text(request.begin(), request.end());
    for (std::size_t i = 0; i < UPnPWire::searchTargets.size(); ++i) {
        if (text == UPnPWire::searchMessage(UPnPWire::searchTargets[i])) return i;
    }
    return 99;
}

// A search aimed, unicast, at `responder`.
SsdpSearch searchAt(const FakeRouter& responder, Duration window) {
    return SsdpSearch(std::make_shared<ScriptedPoster>(), window, {"127.0.0.1", responder.port()});
}

std::vector<std::string> urls(const std::vector<HttpUrl>& locations) {
    std::vector<std::string> found;
    for (const auto& location : locations) found.push_back(location.url);
    return found;
}

TEST(SsdpSearch, SendsTheThreeSearchesAndListsEachLocationOnceInArrivalOrder) {
    FakeRouter responder([](const Bytes& request) -> Answers {
        switch (searchIndex(request)) {
            case 0:
                return {
                    datagram(ssdpAnswer("http://127.0.0.1:5000/a.xml")),
                    datagram("HTTP/1.1 200 OK\r\nst: x\r\nlocation:  http://127.0.0.1:5000/b.xml \t\r\n\r\n", 20ms)};
            case 1:
                return {datagram(ssdpAnswer("http://127.0.0.1:5000/a.xml"), 40ms),
                        datagram("HTTP/1.1 200 OK\r\nLOCATION http://127.0.0.1:5000/nocolon.xml\r\n\r\n", 40ms),
                        datagram("HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", 40ms)};
            case 2: return {datagram("HTTP/1.1 200 OK\nLOCATION: http://127.0.0.1:5000/c.xml\n\n", 60ms)};
            default: return {};
        }
    });
    const auto search = searchAt(responder, 300ms);
    const auto started = SteadyClock::now();
    const auto found = search.discover(loopback, CancelToken());
    EXPECT_GE(SteadyClock::now() - started, 300ms) << "the window is waited out";
    EXPECT_EQ(urls(found), (std::vector<std::string>{"http://127.0.0.1:5000/a.xml", "http://127.0.0.1:5000/b.xml",
                                                     "http://127.0.0.1:5000/c.xml"}));
    EXPECT_EQ(found[0], (HttpUrl{"http://127.0.0.1:5000/a.xml", "http", "127.0.0.1", 5000}));

    const auto requests = responder.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(searchIndex(requests[i].bytes), i);
}

TEST(SsdpSearch, FindsNothingThatAnswersAfterTheWindow) {
    FakeRouter responder(
        [](const Bytes&) -> Answers { return {datagram(ssdpAnswer("http://127.0.0.1/d.xml"), 500ms)}; });
    EXPECT_TRUE(searchAt(responder, 200ms).discover(std::nullopt, CancelToken()).empty());
}

TEST(SsdpSearch, DropsAnswersTooLongUnreadableOrPointingElsewhere) {
    FakeRouter responder([](const Bytes& request) -> Answers {
        if (searchIndex(request) != 0) return {};
        return {
            datagram(answerOfSize("http://127.0.0.1:5000/long.xml", SsdpSearch::maxDatagram + 1)),
            datagram(ssdpAnswer("http://127.0.0.1:5000/bad-utf8.xml") + "\xC3\x28"),
            datagram(ssdpAnswer("http://127.0.0.2:5000/other-host.xml")),
            datagram(ssdpAnswer("http://127.0.0.1:5000@127.0.0.2/userinfo.xml")),
            datagram(ssdpAnswer("http://localhost:5000/name.xml")),
            datagram(ssdpAnswer("file:///etc/passwd")),
            datagram(ssdpAnswer("https://127.0.0.1/secure.xml")),
            datagram(ssdpAnswer("/relative.xml")),
            datagram(answerOfSize("http://127.0.0.1:5000/fits.xml", SsdpSearch::maxDatagram)),
        };
    });
    const auto found = searchAt(responder, 300ms).discover(std::nullopt, CancelToken());
    EXPECT_EQ(urls(found), (std::vector<std::string>{"http://127.0.0.1:5000/fits.xml"}));
}

TEST(SsdpSearch, ACancelEndsTheSearchAtOnce) {
    FakeRouter responder([](const Bytes&) -> Answers { return {datagram(ssdpAnswer("http://127.0.0.1/d.xml"))}; });
    const auto search = searchAt(responder, 10s);
    LateCancel late(50ms);
    EXPECT_TRUE(search.discover(std::nullopt, late.token).empty());
    EXPECT_LT(late.lingered(), 100ms);
    const CancelToken cancel = late.token;

    // Cancelled before it starts, it sends nothing.
    const std::size_t sent = responder.requests().size();
    EXPECT_TRUE(search.discover(std::nullopt, cancel).empty());
    EXPECT_FALSE(responder.waitForRequests(sent + 1, 100ms));
}

}  // namespace
}  // namespace quib
