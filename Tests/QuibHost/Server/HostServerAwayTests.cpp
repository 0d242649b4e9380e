// The away listener, its per-device keys, and the remote-access messages.

#include "HostServerFixture.hpp"

#include <algorithm>

#include "Runtime/Base64.hpp"
#include "Shared/ClientMessage.hpp"
#include "Tests/Support/IdleSockets.hpp"
#include "Tests/Support/TestLines.hpp"

using namespace std::chrono_literals;

namespace quib::testing {

namespace {

const std::string requestRemoteAccess = R"({"requestRemoteAccess":{}})"
                                        "\n";

}  // namespace

class HostServerAway : public HostServer {
protected:
    void SetUp() override {
        HostServer::SetUp();
        awayPort = freePort();
        (void)settings->setInteger(ServerSettings::awayPortKey, awayPort);
        (void)settings->setBool(RemoteReachService::enabledKey, true);
    }

    QuibTransport::Key storeKey(const std::string& deviceID) {
        QuibTransport::Key key{"quib.away.1." + deviceID, QuibTransport::newRemoteKey()};
        EXPECT_TRUE(secrets.write(key.material, SecretStore::awayService, deviceID));
        return key;
    }

    // The phone's next message of this case, skipping others; null when none comes.
    Json next(TestPhone& phone, const std::string& name) {
        while (auto line = nextLine(phone)) {
            Json message = Json::parse(*line);
            if (caseOf(message) == name) return message[name];
        }
        return Json();
    }

    // A phone connected to a port with this key or code, its hello said and its welcome read.
    std::unique_ptr<TestPhone> greeted(std::uint16_t port, const std::string& deviceID,
                                       const std::optional<QuibTransport::Key>& key = std::nullopt) {
        auto phone = key ? std::make_unique<TestPhone>(*key) : std::make_unique<TestPhone>(code);
        EXPECT_FALSE(phone->connect(port));
        phone->write(hello(deviceID, "Phone " + deviceID));
        EXPECT_EQ(caseOf(parse(nextLine(*phone))), "welcome");
        return phone;
    }

    bool awayListening() {
        return eventually([&] { return server->inspect().awayListenerPort == awayPort; });
    }

    std::uint16_t awayPort = 0;
};

TEST_F(HostServerAway, LocalPhoneIsHandedItsKeyWhichTheAwayListenerAcceptsAtOnce) {
    approve("D-A", "Phone");
    const auto port = startServer();
    EXPECT_TRUE(
        eventually([&] { return log->contains("away: no approved device has a key yet, so nothing is listening"); }));
    EXPECT_FALSE(server->inspect().awayListenerPort);

    // A phone on 127.0.0.1 reaches the dual-stack listener as ::ffff:127.0.0.1 and is judged by
    // its plain IPv4 address: a local peer.
    auto local = greeted(port, "D-A");
    const Json remote = next(*local, "remoteAccess")["_0"];
    EXPECT_EQ(remote["isEnabled"], true);
    ASSERT_EQ(remote["keyIdentity"], "quib.away.1.D-A");
    const auto material = base64Decode(remote["keyMaterial"].get<std::string>());
    ASSERT_TRUE(material && material->size() == 32u);
    EXPECT_EQ(secrets.read(SecretStore::awayService, "D-A"), material);
    EXPECT_TRUE(log->contains("away: issued a key for <private>"));
    ASSERT_TRUE(awayListening());
    EXPECT_TRUE(eventually(
        [&] { return log->contains("away: listening on " + std::to_string(awayPort) + " for 1 device(s)"); }));

    // From away the phone is never handed its key, not even when it asks.
    auto away = greeted(awayPort, "D-A", QuibTransport::Key{"quib.away.1.D-A", *material});
    EXPECT_TRUE(log->contains("away: connection from <private>"));
    const Json awayRemote = next(*away, "remoteAccess")["_0"];
    EXPECT_EQ(awayRemote, Json::parse(R"({"isEnabled":true,"candidates":[]})"));
    (void)heardUntilSettled(*away, 2);
    away->write(requestRemoteAccess);
    EXPECT_EQ(next(*away, "remoteAccess")["_0"], awayRemote);

    // Locally it keeps its key across connections.
    auto again = greeted(port, "D-A");
    EXPECT_EQ(next(*again, "remoteAccess")["_0"]["keyMaterial"], remote["keyMaterial"]);
    EXPECT_EQ(failuresOf("127.0.0.1"), 0);
}

// The remote access and the waiting approvals of a welcome are built on the main loop. Work
// still queued there when the server goes must not keep a connection alive past the network
// queue it runs on (the sanitizer flavour sees the use after free).
TEST_F(HostServerAway, WorkLeftOnTheMainLoopOutlivesTheServerHarmlessly) {
    approve("D-A", "Phone");
    approvals->setPending({ApprovalRequest{}});
    const auto port = startServer();
    TestPhone phone(code);
    ASSERT_FALSE(phone.connect(port));
    phone.write(hello("D-A", "Phone"));
    EXPECT_EQ(caseOf(parse(phone.readLine())), "welcome");  // read without running the main loop
    server.reset();
    main->runPending();
}

TEST_F(HostServerAway, RevokedDevicesKeyNoLongerOpensTheAwayListener) {
    approve("D-A", "Phone A");
    approve("D-B", "Phone B");
    const auto keyA = storeKey("D-A");
    const auto keyB = storeKey("D-B");
    startServer();
    ASSERT_TRUE(awayListening());
    greeted(awayPort, "D-A", keyA);

    main->post([&] { (void)server->revoke("D-A"); });
    main->runPending();
    EXPECT_FALSE(secrets.read(SecretStore::awayService, "D-A"));
    EXPECT_TRUE(eventually(
        [&] { return log->contains("away: listening on " + std::to_string(awayPort) + " for 1 device(s)"); }));
    TestPhone refused(keyA);
    EXPECT_TRUE(refused.connect(awayPort)) << "the revoked key still opened the away listener";
    greeted(awayPort, "D-B", keyB);
}

// An away key is its device. A phone's key once opened a session whose hello could name any
// device: another approved phone, welcomed with that phone's approval, or a new one, left
// waiting for approval; and a revocation cut only the connections whose hello named the device.
TEST_F(HostServerAway, AnAwayKeySpeaksForItsOwnDeviceAloneAndGoesWithItsRevocation) {
    approve("BB-1", "Phone 1");
    approve("BB-2", "Phone 2");
    const auto key = storeKey("BB-1");
    const auto otherKey = storeKey("BB-2");
    startServer();
    ASSERT_TRUE(awayListening());
    const std::string foreignHellos[] = {
        hello("BB-2", "Phone 2"), hello("NEW-1", "New phone"),
        R"({"viewHello":{"_0":{"protocolVersion":23,"deviceName":"Phone 2","deviceID":"BB-2","maxWidth":8,"maxHeight":6}}})"
        "\n",
        R"({"listenHello":{"_0":{"protocolVersion":23,"deviceName":"Phone 2","deviceID":"BB-2"}}})"
        "\n"};
    int from = 20;  // each from an address of its own
    for (const auto& line : foreignHellos) {
        const std::string source = "127.0.0." + std::to_string(from++);
        {
            TestPhone phone(key, source);
            ASSERT_FALSE(phone.connect(awayPort));
            phone.write(line);
            EXPECT_EQ(parse(nextLine(phone))["error"]["_0"], "This away key belongs to another device") << line;
            EXPECT_TRUE(phone.waitClosed()) << line;
        }
        // The key verified: a foreign hello is refused, but it is no failed guess at a key.
        EXPECT_TRUE(eventually([&] { return server->inspect().pending == 0; }));
        EXPECT_EQ(failuresOf(source), 0);
    }
    EXPECT_TRUE(server->connectedDevices().value().empty());

    // Sessions of the key that finished their handshake before the revocation go with it,
    // whether they said hello or not.
    auto greetedPhone = greeted(awayPort, "BB-1", key);
    TestPhone silent(key);
    ASSERT_FALSE(silent.connect(awayPort));
    auto other = greeted(awayPort, "BB-2", otherKey);
    ASSERT_TRUE(eventually([&] { return server->inspect().pending == 1; }));
    main->post([&] { (void)server->revoke("BB-1"); });
    main->runPending();
    EXPECT_TRUE(greetedPhone->waitClosed());
    EXPECT_TRUE(silent.waitClosed()) << "a session opened by the revoked key outlived the revocation";
    EXPECT_TRUE(settle(*other));
}

// Where a phone from away is says where its owner is: its address is private in every line,
// and a locked-out source's attempts are counted once the lock-out ends, not logged one by one
// (a flood of wrong keys from a thousand addresses once wrote 44,930 lines in 20 s).
TEST_F(HostServerAway, AddressesOfPhonesFromAwayArePrivateInEveryLine) {
    approve("BB-1", "Phone 1");
    const auto key = storeKey("BB-1");
    startServer();
    ASSERT_TRUE(awayListening());
    TestPhone phone(key, "127.0.0.7");
    ASSERT_FALSE(phone.connect(awayPort));
    phone.write(hello("BB-1", "Phone 1"));
    ASSERT_EQ(caseOf(parse(nextLine(phone))), "welcome");

    const QuibTransport::Key wrongKey{key.identity, QuibTransport::newRemoteKey()};
    for (std::int64_t attempt = 1; attempt <= 3; ++attempt) {
        TestPhone wrong(wrongKey, "127.0.0.8");
        EXPECT_TRUE(wrong.connect(awayPort));
        ASSERT_TRUE(eventually([&] { return failuresOf("127.0.0.8") == attempt; }));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        TestPhone refused(key, "127.0.0.8");
        EXPECT_TRUE(refused.connect(awayPort));
    }
    clock->advance(2s);
    EXPECT_TRUE(
        eventually([&] { return log->contains("<private>: lock-out over, 3 connection(s) turned away during it"); }));

    IdleSockets idle("127.0.0.9", awayPort, 3);
    ASSERT_TRUE(eventually([&] { return server->inspect().pending == 2; }));
    clock->advance(quib::HostServer::pendingGrace);
    EXPECT_TRUE(eventually([&] { return log->contains("refused <private>: 2 of its connections are already"); }));
    clock->advance(quib::HostServer::helloDeadline);
    EXPECT_TRUE(eventually([&] { return log->contains("dropping <private>: connected but never said hello"); }));

    for (const char* line : {"client ready: remote=<private> interfaces=lo(loopback)", "wrong away key from <private>",
                             "<private>: 3 failed handshakes, locked out 2s (wrong away key)"})
        EXPECT_TRUE(log->contains(line)) << line;
    std::size_t lines = 0;
    for (const auto& record : log->records()) {
        ++lines;
        for (const char* address : {"127.0.0.7", "127.0.0.8", "127.0.0.9"})
            EXPECT_EQ(record.text.find(address), std::string::npos) << record.text;
    }
    EXPECT_LT(lines, 40u);
}

TEST_F(HostServerAway, UnchangedKeysAndPortKeepTheListenerAndANewPortMovesIt) {
    approve("D-A", "Phone");
    const auto key = storeKey("D-A");
    startServer();
    ASSERT_TRUE(awayListening());
    auto away = greeted(awayPort, "D-A", key);
    const std::string listening = "away: listening on " + std::to_string(awayPort) + " for 1 device(s)";
    ASSERT_TRUE(eventually([&] { return log->contains(listening); }));
    log->clear();

    server->startAway();
    server->startAway();
    (void)server->inspect();  // runs both, and any ready report a new listener would post
    (void)server->inspect();
    EXPECT_FALSE(log->contains("away: listening on"));

    const std::uint16_t moved = freePort();
    (void)settings->setInteger(ServerSettings::awayPortKey, moved);
    server->startAway();
    EXPECT_TRUE(eventually([&] { return server->inspect().awayListenerPort == moved; }));
    TestPhone old(key);
    EXPECT_TRUE(old.connect(awayPort)) << "the old away port still listens";
    away->write(ping(3));
    EXPECT_EQ(next(*away, "pong")["nonce"], 3) << "a connection the old listener accepted was closed";
}

TEST_F(HostServerAway, StoredPortsOutsideTheirRangeUseTheDefault) {
    for (std::int64_t stored : {0, 80, 1024, 65536, 70000, -1}) {
        (void)settings->setInteger(ServerSettings::awayPortKey, stored);
        EXPECT_EQ(ServerSettings::awayPort(*settings), 61423) << stored;
    }
    (void)settings->remove(ServerSettings::awayPortKey);
    EXPECT_EQ(ServerSettings::awayPort(*settings), 61423);
    for (std::int64_t stored : {1025, 65535}) {
        (void)settings->setInteger(ServerSettings::awayPortKey, stored);
        EXPECT_EQ(ServerSettings::awayPort(*settings), stored);
    }
    // Both listeners cannot share a port.
    const auto local = ServerSettings::localPort(*settings);
    (void)settings->setInteger(ServerSettings::awayPortKey, local);
    EXPECT_EQ(ServerSettings::awayPort(*settings), 61423);
    EXPECT_TRUE(log->contains("quib.awayPort " + std::to_string(local) +
                              " ignored: must not be the port of quib.port, " + std::to_string(local) +
                              "; using 61423"));

    // When the default is the local port too, the next port is taken, and that is said once.
    (void)settings->setInteger(ServerSettings::portKey, 61423);
    for (const std::optional<std::int64_t> stored :
         {std::optional<std::int64_t>(), std::optional<std::int64_t>(61423)}) {
        if (stored) (void)settings->setInteger(ServerSettings::awayPortKey, *stored);
        else (void)settings->remove(ServerSettings::awayPortKey);
        EXPECT_EQ(ServerSettings::awayPort(*settings), 61424);
        EXPECT_EQ(ServerSettings::awayPort(*settings), 61424);
    }
    const std::string why =
        "away: listening on port 61424: quib.awayPort is not set, and its default 61423 is the "
        "port of quib.port";
    const auto lines = log->lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(why) != std::string::npos; }),
              1);
    EXPECT_TRUE(log->contains("quib.awayPort 61423 ignored: must not be the port of quib.port, 61423; using 61424"));
}

// Phones are not sent to an away port nothing answers on. Once it is free, "Try again" makes the
// listener again at once (the back-off's steps do the same, RemoteReach's tests show when).
TEST_F(HostServerAway, AnAwayPortThatCannotBeBoundBlocksAwayAccessUntilItIsTriedAgain) {
    asio::io_context io;
    auto holder = std::make_unique<asio::ip::tcp::acceptor>(io, asio::ip::tcp::endpoint{asio::ip::tcp::v6(), awayPort});
    approve("D-A", "Phone");
    const auto key = storeKey("D-A");
    startServer();
    const std::string blocked = "Quib could not listen on port " + std::to_string(awayPort);
    EXPECT_TRUE(eventually([&] { return log->contains("away: could not bind port " + std::to_string(awayPort)); }));
    EXPECT_TRUE(eventually([&] { return reach->status().value().reason.starts_with(blocked); }));
    for (const auto& candidate : reach->candidates().value()) EXPECT_EQ(candidate.reach, QuibCandidate::Reach::local);

    holder.reset();
    onMain([&] { reach->refresh(); });
    ASSERT_TRUE(awayListening());
    EXPECT_TRUE(eventually([&] { return !reach->status().value().reason.starts_with(blocked); }));
    TestPhone away(key);
    EXPECT_FALSE(away.connect(awayPort));
}

TEST_F(HostServerAway, NewAwayListenerTakesOnlyWhatIsLeftOfTheBudget) {
    (void)settings->setBool(RemoteReachService::enabledKey, false);
    approve("D-A", "Phone");
    storeKey("D-A");
    const auto port = startServer();
    TestPhone first(code);
    TestPhone second(code);
    ASSERT_FALSE(first.connect(port));
    ASSERT_FALSE(second.connect(port));
    ASSERT_TRUE(eventually([&] { return server->inspect().pending == 2; }));

    (void)settings->setBool(RemoteReachService::enabledKey, true);
    server->startAway();
    ASSERT_TRUE(awayListening());
    EXPECT_EQ(server->inspect().awayListenerLimit, 6);
}

// Switching away access off in the settings and starting again only removes the listener;
// stopAway also closes the away connections, and each one's end cleans up after it.
TEST_F(HostServerAway, StopAwayClosesAwayConnectionsAndReleasesWhatTheyHeld) {
    desktop->setDisplays(std::vector<Rect>{{0, 0, 1440, 900}});
    approve("D-A", "Phone");
    const auto key = storeKey("D-A");
    // Stands in for an approval request the away phone submitted.
    server->setGate([&](const ClientMessage& message, quib::HostServer::Client& client) {
        if (std::holds_alternative<ClientMessage::Hello>(message.value) && client.isAway)
            client.approvalIDs.insert("REQ-1");
        return true;
    });
    const auto port = startServer();
    ASSERT_TRUE(awayListening());
    auto away = greeted(awayPort, "D-A", key);
    away->write(R"({"click":{"button":"left","phase":"down","clickCount":1}})"
                "\n");
    ASSERT_TRUE(settle(*away));
    ASSERT_EQ(desktop->pressedButtons(), std::set<std::int64_t>{EventButton::left});
    auto local = greeted(port, "D-A");
    TestPhone pendingAway(key);
    ASSERT_FALSE(pendingAway.connect(awayPort));
    ASSERT_TRUE(eventually([&] { return server->inspect().pending == 1; }));

    (void)settings->setBool(RemoteReachService::enabledKey, false);
    server->startAway();
    EXPECT_TRUE(eventually([&] { return !server->inspect().awayListenerPort; }));
    EXPECT_TRUE(settle(*away));
    EXPECT_EQ(server->inspect().pending, 1u);

    server->stopAway();
    EXPECT_TRUE(away->waitClosed());
    EXPECT_TRUE(pendingAway.waitClosed());
    EXPECT_TRUE(eventually([&] { return desktop->pressedButtons().empty(); }))
        << "the away phone's button stays pressed";
    EXPECT_TRUE(eventually([&] { return approvals->withdrawn() == std::set<std::string>{"REQ-1"}; }));
    EXPECT_EQ(failuresOf("127.0.0.1"), 0) << "the closed pending connection counted as a failed handshake";
    EXPECT_TRUE(settle(*local));
    EXPECT_EQ(server->inspect().clients, 1u);
}

TEST_F(HostServerAway, RemoteAccessGoesOnlyToControlConnectionsOfApprovedDevices) {
    approve("D-A", "Approved");
    QuibTarget uploadTarget;
    uploadTarget.id = "T";
    targets->setSnapshot({{uploadTarget}, {}});  // an upload hello names only targets that exist
    const auto port = startServer();
    auto approved = greeted(port, "D-A");
    auto waiting = greeted(port, "D-W");
    TestPhone upload(code);
    ASSERT_FALSE(upload.connect(port));
    upload.write(R"({"uploadHello":{"_0":{"deviceID":"D-A","deviceName":"Approved","targetIDs":["T"],"count":1}}})"
                 "\n");
    ASSERT_EQ(caseOf(parse(nextLine(upload))), "uploadReady");
    saveSeen();
    for (auto* phone : {approved.get(), waiting.get()}) (void)heardUntilSettled(*phone, 2);

    server->broadcastRemoteAccess();
    EXPECT_EQ(next(*approved, "remoteAccess")["_0"]["isEnabled"], true);
    // The broadcast chose its phones before the approved one's payload was built.
    EXPECT_EQ(casesUntilSettled(*waiting), std::vector<std::string>{});
    EXPECT_FALSE(upload.readLine(50ms));

    waiting->write(requestRemoteAccess);
    EXPECT_EQ(caseOf(parse(nextLine(*waiting))), "error");  // told to wait for approval
}

TEST_F(HostServerAway, BurstOfCandidateChangesIsToldOnce) {
    approve("D-A", "Phone");
    const auto port = startServer();
    auto phone = greeted(port, "D-A");
    (void)heardUntilSettled(*phone, 2);
    main->post([&] { server->beginRemoteAccessWatch(); });
    main->runPending();

    main->post([&] {
        reach->candidates().set({{"192.168.1.20", 61413, QuibCandidate::Reach::local, "this network"}});
        reach->candidates().set({{"192.168.1.21", 61413, QuibCandidate::Reach::local, "this network"}});
    });
    const Json remote = next(*phone, "remoteAccess")["_0"];
    EXPECT_EQ(remote["candidates"][0]["host"], "192.168.1.21");
    EXPECT_FALSE(nextLine(*phone, 400ms)) << "the burst was told more than once";

    main->post([&] { reach->status().set({RemoteReachService::Status::Kind::blocked, "No router"}); });
    EXPECT_EQ(next(*phone, "remoteAccess")["_0"]["isEnabled"], true);
}

}  // namespace quib::testing
