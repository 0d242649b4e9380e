// The libcurl poster against a relay stub on 127.0.0.1.

#include "Platform/Linux/CurlPoster.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Tests/Integration/RelayStub.hpp"
#include "Tests/Support/Process/HostProcess.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::RelayStub;

class CurlPoster : public ::testing::Test {
protected:
    CurlPoster() { RelayStub::bypassProxies(); }

    HttpRequest request(const std::string& url, std::string body = R"({"token":"t"})") const {
        HttpRequest request;
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer s3cret"}};
        request.body = std::move(body);
        return request;
    }

    // Posts and waits for the completion. The completion runs on the poster's worker and may
    // still be inside set_value when the answer is read, so it owns its promise.
    HttpResponse post(HttpRequest request) {
        auto done = std::make_shared<std::promise<HttpResponse>>();
        auto answer = done->get_future();
        poster->post(std::move(request), [done](HttpResponse response) { done->set_value(std::move(response)); });
        if (answer.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "no completion";
            return {};
        }
        return answer.get();
    }

    // A request as the router's UPnP side gets them: http only, no redirect, no proxy.
    HttpRequest routerRequest(const std::string& url) const {
        HttpRequest r = request(url);
        r.followRedirects = false;
        r.httpsAllowed = false;
        r.environmentProxy = false;
        return r;
    }

    RelayStub relay;
    std::shared_ptr<quib::CurlPoster> poster = std::make_shared<quib::CurlPoster>();
};

TEST_F(CurlPoster, PostsTheBodyWithItsHeadersAndReadsTheAnswer) {
    relay.respondAlways(RelayStub::Reply::with(410, R"({"reason":"Unregistered"})"));
    const auto response = post(request(relay.url()));
    EXPECT_FALSE(response.failure);
    EXPECT_EQ(response.status, 410);
    EXPECT_EQ(response.body, R"({"reason":"Unregistered"})");
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/push");
    EXPECT_EQ(seen[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer s3cret");
    EXPECT_FALSE(seen[0].headers.contains("expect"));
    EXPECT_EQ(seen[0].body, R"({"token":"t"})");
}

TEST_F(CurlPoster, KeepsOnlyTheStartOfALongAnswer) {
    relay.respondAlways(RelayStub::Reply::with(500, std::string(100 * 1024, 'x')));
    const auto response = post(request(relay.url()));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body.size(), HttpPoster::maxResponseBody);
}

// An answer without end is read only to the limit: the post ends there, without a failure, where
// reading on would end it only at its time out, failed.
TEST_F(CurlPoster, StopsReadingAnEndlessAnswerAtTheLimit) {
    relay.respondAlways(RelayStub::Reply::endless(200, std::string(16 * 1024, 'y')));
    HttpRequest endless = request(relay.url());
    endless.totalTimeout = 25s;  // within the wait for a completion
    const auto response = post(endless);
    EXPECT_FALSE(response.failure) << *response.failure;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(HttpPoster::maxResponseBody, 'y'));
}

TEST_F(CurlPoster, ARedirectStaysAPostWithItsBody) {
    relay.respond([](const RelayStub::Request& request) {
        if (request.path == "/push") return RelayStub::Reply::redirect("/elsewhere");
        return RelayStub::Reply::with(200);
    });
    const auto response = post(request(relay.url()));
    EXPECT_EQ(response.status, 200);
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].path, "/elsewhere");
    EXPECT_EQ(seen[1].body, R"({"token":"t"})");
    EXPECT_EQ(seen[1].headers.at("authorization"), "Bearer s3cret");
}

TEST_F(CurlPoster, RedirectsNeitherLeaveTheWebNorCarryTheSecretToAnotherHost) {
    relay.respond([](const RelayStub::Request&) { return RelayStub::Reply::redirect("ftp://127.0.0.1/push"); });
    EXPECT_TRUE(post(request(relay.url())).failure);

    const std::string otherHost = "http://localhost:" + std::to_string(relay.port()) + "/elsewhere";
    relay.respond([otherHost](const RelayStub::Request& request) {
        if (request.path == "/push") return RelayStub::Reply::redirect(otherHost);
        return RelayStub::Reply::with(200);
    });
    EXPECT_EQ(post(request(relay.url())).status, 200);
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].path, "/elsewhere");
    EXPECT_FALSE(seen[2].headers.contains("authorization"));
}

TEST_F(CurlPoster, RequestsRunSideBySide) {
    relay.respond([](const RelayStub::Request& request) {
        return RelayStub::Reply{200, request.path, std::nullopt, request.path == "/slow" ? 1000ms : 0ms};
    });
    // The worker may still be inside the second completion when the test reads the result, so
    // what the completions touch lives as long as they do.
    struct Finished {
        std::mutex mutex;
        std::vector<std::string> bodies;
        std::promise<void> both;
    };
    const auto finished = std::make_shared<Finished>();
    auto both = finished->both.get_future();
    const auto done = [finished](HttpResponse response) {
        std::lock_guard guard(finished->mutex);
        finished->bodies.push_back(response.body);
        if (finished->bodies.size() == 2) finished->both.set_value();
    };
    poster->post(request(relay.url("/slow")), done);
    ASSERT_TRUE(relay.waitForRequests(1));
    poster->post(request(relay.url("/fast")), done);
    ASSERT_EQ(both.wait_for(30s), std::future_status::ready);
    std::lock_guard guard(finished->mutex);
    EXPECT_EQ(finished->bodies, (std::vector<std::string>{"/fast", "/slow"}));
}

// How often the poster's worker has gone to sleep so far; -1 when there is no such thread.
long workerSleeps() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "quib.host.http") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// With nothing to send, the worker sleeps until the next request instead of waking every second.
TEST_F(CurlPoster, SleepsWhileItHasNothingToSend) {
    relay.respondAlways(RelayStub::Reply::with(200, "{}"));
    EXPECT_EQ(post(request(relay.url())).status, 200);
    std::this_thread::sleep_for(100ms);
    const long before = workerSleeps();
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(workerSleeps(), before);
    EXPECT_EQ(post(request(relay.url())).status, 200);
}

// A burst once opened a connection per request and kept them all: requests past a few wait
// for a connection, and all are answered.
TEST_F(CurlPoster, ABurstSharesAFewConnections) {
    relay.respond([](const RelayStub::Request& request) {
        return RelayStub::Reply{200, request.path, std::nullopt, 500ms};
    });
    struct Finished {
        std::mutex mutex;
        int count = 0;
        std::promise<void> all;
    };
    const auto finished = std::make_shared<Finished>();
    auto all = finished->all.get_future();
    constexpr int burst = quib::CurlPoster::mostConnections + 3;
    for (int n = 0; n < burst; ++n) {
        poster->post(request(relay.url("/" + std::to_string(n))), [finished](HttpResponse) {
            std::lock_guard guard(finished->mutex);
            if (++finished->count == burst) finished->all.set_value();
        });
    }
    ASSERT_TRUE(relay.waitForRequests(quib::CurlPoster::mostConnections));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(relay.requests().size(), static_cast<std::size_t>(quib::CurlPoster::mostConnections));
    ASSERT_EQ(all.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(relay.requests().size(), static_cast<std::size_t>(burst));
}

TEST_F(CurlPoster, AClosedPortGivesNoAnswer) {
    const auto response = post(request("http://127.0.0.1:" + std::to_string(testing::freePort()) + "/push"));
    ASSERT_TRUE(response.failure);
    EXPECT_FALSE(response.failure->empty());
    EXPECT_EQ(response.status, 0);
}

TEST_F(CurlPoster, GetsWithoutABody) {
    relay.respondAlways(RelayStub::Reply::xml(200, "<root/>"));
    HttpRequest get = routerRequest(relay.url("/rootDesc.xml"));
    get.method = HttpRequest::Method::get;
    get.headers.clear();
    const auto response = post(get);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<root/>");
    const auto seen = relay.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/rootDesc.xml");
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(CurlPoster, TakesARedirectForTheAnswerWhenToldNotToFollow) {
    relay.respond([](const RelayStub::Request& request) {
        if (request.path == "/push") return RelayStub::Reply::redirect("/elsewhere", 302);
        return RelayStub::Reply::with(200);
    });
    const auto response = post(routerRequest(relay.url()));
    EXPECT_FALSE(response.failure);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(relay.requests().size(), 1u);
}

TEST_F(CurlPoster, SpeaksOnlyTheSchemesAllowed) {
    const std::string port = std::to_string(relay.port());
    EXPECT_TRUE(post(routerRequest("https://127.0.0.1:" + port + "/push")).failure);
    EXPECT_TRUE(post(routerRequest("file:///etc/hostname")).failure);
    EXPECT_TRUE(post(request("file:///etc/hostname")).failure);
    // Nor does a redirect lead from http to https.
    relay.respond([port](const RelayStub::Request& request) {
        if (request.path == "/push") return RelayStub::Reply::redirect("https://127.0.0.1:" + port + "/s");
        return RelayStub::Reply::with(200);
    });
    HttpRequest following = routerRequest(relay.url());
    following.followRedirects = true;
    EXPECT_TRUE(post(following).failure);
    EXPECT_EQ(relay.requests().size(), 1u);
}

TEST_F(CurlPoster, FailsAnAnswerLongerThanItsLimitWhenAsked) {
    constexpr std::size_t limit = 1024 * 1024;
    relay.respond([](const RelayStub::Request& request) {
        return RelayStub::Reply::xml(200, std::string(request.path == "/long" ? limit + 1 : limit, 'x'));
    });
    HttpRequest strict = routerRequest(relay.url("/long"));
    strict.responseLimit = limit;
    strict.failBeyondLimit = true;
    const auto tooLong = post(strict);
    ASSERT_TRUE(tooLong.failure);
    EXPECT_EQ(*tooLong.failure, "the answer is longer than 1048576 bytes");
    EXPECT_TRUE(tooLong.body.empty());
    strict.url = relay.url("/fits");
    EXPECT_EQ(post(strict).body.size(), limit);
}

TEST_F(CurlPoster, GoesStraightToTheServerWhenToldToIgnoreProxies) {
    RelayStub proxy;
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    EXPECT_EQ(post(routerRequest(relay.url())).status, 200);
    EXPECT_EQ(relay.requests().size(), 1u);
    // The environment's proxy is taken otherwise.
    EXPECT_EQ(post(request(relay.url())).status, 200);
    ::unsetenv("http_proxy");
    EXPECT_EQ(relay.requests().size(), 1u);
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].path, relay.url());
}

TEST_F(CurlPoster, EndsARequestAtItsTimeOutOrACancel) {
    relay.respondAlways(RelayStub::Reply{200, "late", std::nullopt, 1500ms});
    HttpRequest hasty = routerRequest(relay.url());
    hasty.totalTimeout = 50ms;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(post(hasty).failure);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

    CancelToken cancel;
    HttpRequest cancelled = routerRequest(relay.url());
    cancelled.cancel = cancel;
    auto done = std::make_shared<std::promise<HttpResponse>>();
    auto answer = done->get_future();
    poster->post(cancelled, [done](HttpResponse response) { done->set_value(std::move(response)); });
    ASSERT_TRUE(relay.waitForRequests(2));
    started = std::chrono::steady_clock::now();
    cancel.cancel();
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_EQ(answer.get().failure, "cancelled");

    // Cancelled before it starts, it is never sent.
    EXPECT_EQ(post(cancelled).failure, "cancelled");
    EXPECT_FALSE(relay.waitForRequests(3, 200ms));
}

TEST_F(CurlPoster, ResolvesAReferenceAgainstABase) {
    const std::string location = "http://10.0.0.1:5000/dir/rootDesc.xml";
    EXPECT_EQ(poster->resolve(location, "/ctl/IP1"),
              (HttpUrl{"http://10.0.0.1:5000/ctl/IP1", "http", "10.0.0.1", 5000}));
    EXPECT_EQ(poster->resolve(location, "ctl/IP1")->url, "http://10.0.0.1:5000/dir/ctl/IP1");
    EXPECT_EQ(poster->resolve(location, "http://10.0.0.9/x"),
              (HttpUrl{"http://10.0.0.9/x", "http", "10.0.0.9", std::nullopt}));
    EXPECT_EQ(poster->resolve(location, "//10.0.0.9:80/x")->host, "10.0.0.9");
    EXPECT_EQ(poster->resolve(location, "http://10.0.0.1:5000@10.0.0.9/x")->host, "10.0.0.9");
    EXPECT_EQ(poster->resolve({}, "HTTP://0x0a.1/x"), (HttpUrl{"http://10.0.0.1/x", "http", "10.0.0.1", std::nullopt}));
    EXPECT_EQ(poster->resolve({}, "http://10.0.0.1:0/x")->port, std::nullopt);
    EXPECT_EQ(poster->resolve({}, "file:///etc/passwd")->scheme, "file");
    for (const char* bad : {"http://10.0.0.1:99999/x", "http://10.0.0.1:port/x", "/ctl", "", "http://[::1/x"}) {
        EXPECT_FALSE(poster->resolve({}, bad)) << bad;
    }
}

TEST_F(CurlPoster, AcceptsOnlyWebUrls) {
    for (const char* url : {"http://127.0.0.1:9/p", "https://relay.example/push", "HTTPS://relay.example"})
        EXPECT_TRUE(poster->accepts(url)) << url;
    for (const char* url : {"ftp://x", "relay", "", "/push", "mailto:ops@example.org", "https://relay example"})
        EXPECT_FALSE(poster->accepts(url)) << url;
}

}  // namespace
}  // namespace quib
