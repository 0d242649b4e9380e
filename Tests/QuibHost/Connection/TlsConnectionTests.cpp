/*
 * Tests TlsConnection against a real TlsListener on an ephemeral loopback port, run by a network
 * queue on a fake clock, with a TestPhone as the peer. SetUp limits the listener to one new
 * connection, starts that connection in the handler and passes it out through a promise. TearDown
 * cancels the listener and the connection on the network queue, then shuts the queue down.
 * recorder() hands out send completions that record, under a mutex, their outcome and whether they
 * ran on the network queue, and completed() polls the call count.
 */
#include "QuibHost/Connection/TlsConnection.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Connection/TlsListener.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/FakeClock.hpp"
#include "Tests/Support/TestPhone.hpp"

using namespace std::chrono_literals;
using quib::Bytes;
using quib::MonoTime;
using quib::Result;

namespace {

// One slot per completion. onNetworkQueue is taken when the completion is called.
struct Completion {
    bool onNetworkQueue = false;
    Result<quib::WriteSpan> outcome;
};

// One connection of a real listener on 127.0.0.1, started, with a phone at the other end.
class TlsConnection : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose. "ABCDEF" is the code the phone below also uses.
        auto made = quib::TlsListener::create(
            network->context(), quib::QuibTransport::parameters("ABCDEF", quib::QuibTransport::Derivation::current()),
            asio::ip::make_address("127.0.0.1"), 0, clock);
        ASSERT_TRUE(made);
        listener = *made;
        std::promise<std::shared_ptr<quib::TlsConnection>> accepted;
        // The listener is set up on the network queue, where it runs.
        ASSERT_TRUE(network->sync([&] {
            listener->setNewConnectionHandler([&](std::shared_ptr<quib::TlsConnection> connection) {
                connection->start();
                accepted.set_value(std::move(connection));
            });
            listener->setNewConnectionLimit(1);
            listener->start();
        }));
        // connect gives back something falsy on success.
        ASSERT_FALSE(phone.connect(listener->port()));
        // Blocks until the handler has started the connection and handed it over.
        connection = accepted.get_future().get();
    }

    void TearDown() override {
        (void)network->sync([&] {
            listener->cancel();
            connection->cancel();
        });
        network->shutdown();
    }

    quib::SendCompletion recorder() {
        // The slot is reserved when the recorder is made, so each completion's position in
        // `completions` follows send order, whenever it is called.
        const std::size_t index = [&] {
            std::lock_guard lock(mutex);
            completions.emplace_back();
            return completions.size() - 1;
        }();
        return [this, index](Result<quib::WriteSpan> outcome) {
            std::lock_guard lock(mutex);
            // A second call for the same slot would overwrite it. `calls` still counts every call,
            // so the tests can catch duplicates.
            completions[index].emplace(Completion{network->isCurrent(), std::move(outcome)});
            ++calls;
        };
    }
    // Waits until `count` completions have been called.
    bool completed(int count) {
        // 2500 polls of 2 ms give roughly a 5 s limit.
        for (int i = 0; i < 2500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (calls >= count) return true;
            }
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::shared_ptr<quib::FakeClock> clock = std::make_shared<quib::FakeClock>();
    std::shared_ptr<quib::NetworkQueue> network = quib::NetworkQueue::create("test.net", clock);
    std::shared_ptr<quib::TlsListener> listener;
    std::shared_ptr<quib::TlsConnection> connection;
    quib::testing::TestPhone phone{"ABCDEF"};
    std::mutex mutex;
    std::vector<std::optional<Completion>> completions;
    int calls = 0;
};

// The descriptor of this process's socket between these two endpoints.
int socketBetween(const asio::ip::tcp::endpoint& local, const asio::ip::tcp::endpoint& remote) {
    // Only sockets pass getsockname, only IPv4 ones pass the family check, and the loop returns
    // the first descriptor whose two ports match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in mine{}, theirs{};
        socklen_t length = sizeof mine;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length) != 0 || mine.sin_family != AF_INET) continue;
        length = sizeof theirs;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) continue;
        if (ntohs(mine.sin_port) == local.port() && ntohs(theirs.sin_port) == remote.port()) return fd;
    }
    return -1;
}

}  // namespace

TEST_F(TlsConnection, SharedMessagesKeepTheirPlaceAmongLinesAndCompleteOnceWhenWritten) {
    const auto frame = std::make_shared<const Bytes>(quib::bytesOf("<frame one>"));
    const auto big = std::make_shared<const Bytes>(Bytes(300000, 'x'));
    // The fake clock does not move during the sends, so every completion should report sentAt as
    // both start and finish.
    clock->advance(5s);
    const MonoTime sentAt = clock->now();
    // false leaves the connection open; the closing form is used in
    // NothingQueuedBehindAClosingReplyIsWritten.
    connection->send("first\n", false);
    connection->send(frame, recorder());
    connection->send("second\n", false);
    connection->send(big, recorder());
    connection->send(frame, recorder());
    // Plain lines and shared buffers interleave in exactly the order they were sent, and the
    // shared frame appears twice.
    const std::string expected = "first\n<frame one>second\n" + std::string(300000, 'x') + "<frame one>";
    std::string received;
    // At most 100 reads of 50 ms each, stopping once enough bytes have arrived.
    for (int i = 0; i < 100 && received.size() < expected.size(); ++i) received += phone.readUntilClosed(50ms);
    EXPECT_TRUE(received == expected) << received.size() << " bytes";
    ASSERT_TRUE(completed(3));
    // Waits a little longer so that any completion called a second time would raise the count
    // above three.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 3);
    for (const auto& one : completions) {
        ASSERT_TRUE(one && one->outcome);
        EXPECT_EQ(one->outcome->started, sentAt);
        EXPECT_EQ(one->outcome->finished, sentAt);
        EXPECT_TRUE(one->onNetworkQueue);
    }
    // Once every send has completed, only the test's own pointer to the frame remains.
    EXPECT_EQ(frame.use_count(), 1);  // the connection no longer holds it
}

// Whatever was never written is told so: behind a closing reply, queued when the connection
// is cut, or sent after its end. No completion runs inside the send that gave it.
TEST_F(TlsConnection, MessagesThatAreNeverWrittenCompleteWithAnError) {
    // 8 MiB frames, with the backlog limit raised to 64 MiB, well above the two queued frames.
    const auto frame = std::make_shared<const Bytes>(Bytes(8 << 20, 'x'));
    bool calledInside = false;
    ASSERT_TRUE(network->sync([&] {
        connection->setBacklogLimit(64 << 20);
        connection->send(frame, recorder());
        connection->send(frame, recorder());
        // Cancelling between sends leaves two frames queued when the connection is cut, and a
        // third sent after its end.
        connection->cancel();
        connection->send(frame, recorder());
        std::lock_guard lock(mutex);
        // Checked inside the same task, so a completion run from within send would already show in
        // the count.
        calledInside = calls > 0;
    }));
    EXPECT_FALSE(calledInside);
    ASSERT_TRUE(completed(3));
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 3);
    for (const auto& one : completions) {
        ASSERT_TRUE(one);
        ASSERT_FALSE(one->outcome);
        EXPECT_EQ(one->outcome.error().message, "The connection ended before the message was sent");
        EXPECT_TRUE(one->onNetworkQueue);
    }
}

TEST_F(TlsConnection, NothingQueuedBehindAClosingReplyIsWritten) {
    connection->send("bye\n", true);
    connection->send(std::make_shared<const Bytes>(quib::bytesOf("late")), recorder());
    // The phone sees only the closing reply before the connection closes.
    EXPECT_EQ(phone.readUntilClosed(5s), "bye\n");
    ASSERT_TRUE(completed(1));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(completions[0]->outcome);
}

TEST_F(TlsConnection, LowWaterMarkReachesTheSocket) {
    // Starts as a failure so that a task that never ran cannot pass.
    Result<void> set = quib::fail("not run");
    ASSERT_TRUE(network->sync([&] { set = connection->setNotSentLowWater(16384); }));
    ASSERT_TRUE(set) << set.error().message;
    // Finds this process's own end of the connection so its socket option can be read back.
    const int fd = socketBetween(connection->localEndpoint(), connection->remoteEndpoint());
    ASSERT_GE(fd, 0);
    int mark = 0;
    socklen_t length = sizeof mark;
    // Reads the option straight from the kernel socket to confirm setNotSentLowWater reached it.
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &mark, &length), 0);
    EXPECT_EQ(mark, 16384);
}

// A connection knows its queue from its socket's context; reading from anywhere else stops the
// process in the builds that check queue affinity.
class TlsConnectionDeathTest : public TlsConnection {};
TEST_F(TlsConnectionDeathTest, KnowsItsQueueAndStopsOffIt) {
    bool onIt = false;
    ASSERT_TRUE(network->sync([&] { onIt = connection->isOnItsQueue(); }));
    EXPECT_TRUE(onIt);
    // Called from the test thread, away from the network queue.
    EXPECT_FALSE(connection->isOnItsQueue());
    if (!QUIB_ASSERT_QUEUES) GTEST_SKIP() << "queue affinity is checked only where assertions are";
    // The threadsafe style re-executes the test in the child, which suits a process that already
    // has other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(connection->receive(1, [](std::string, bool, std::optional<std::string>) {}),
                 "receive ran off its queue network queue");
}
