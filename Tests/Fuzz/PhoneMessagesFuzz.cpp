// Reads the input as lines an approved phone sends on its control connection, and sends those
// that decode to a host on the simulated desktop over loopback TLS (its targets, router and
// stills stand-ins, so that nothing reaches a real terminal or display). Whatever they say, every
// line the host writes back is a message it may send, and the host goes on serving: a ping after
// them is answered with its pong, on the same connection or, when the host closed that one, on a
// new one. Hellos are left out: a second one, or a side channel's, is the hello harnesses' work.
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "FuzzSupport.hpp"
#include "Platform/Simulated/SimulatedDesktop.hpp"
#include "QuibHost/Server/HostServer.hpp"
#include "QuibHost/Targets/EventInjector.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/MainLoop.hpp"
#include "Shared/ClientMessage.hpp"
#include "Shared/HostMessage.hpp"
#include "Tests/Support/FakeStillCapture.hpp"
#include "Tests/Support/FakeTargetStore.hpp"
#include "Tests/Support/FreePort.hpp"
#include "Tests/Support/RecordingTargetRouter.hpp"
#include "Tests/Support/TestHost.hpp"
#include "Tests/Support/TestLines.hpp"
#include "Tests/Support/TestPhone.hpp"

namespace {

using namespace quib;
using namespace std::chrono_literals;

constexpr const char* code = "ABCDEF";
constexpr const char* hello = R"({"hello":{"_0":{"protocolVersion":23,"deviceName":"Phone","deviceID":"D-A"}}})"
                              "\n";

struct Host {
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<SimulatedDesktop> desktop = std::make_shared<SimulatedDesktop>();
    std::shared_ptr<DeviceRegistry> registry = DeviceRegistry::create(main, settings, clock);
    std::shared_ptr<testing::FakeTargetStore> targets = std::make_shared<testing::FakeTargetStore>(main);
    std::shared_ptr<HostServer> server;
    std::unique_ptr<testing::TestPhone> phone;
    std::uint64_t pings = 0;

    Host() {
        (void)settings->setInteger(ServerSettings::portKey, testing::freePort());
        const testing::TestHost parts{.main = main,
                                      .settings = settings,
                                      .clock = clock,
                                      .registry = registry,
                                      .permissions = desktop,
                                      .dataHome = fuzz::scratchFolder("phone-messages")};
        server = parts.loopbackServer(
            {.targets = targets,
             .injector = EventInjector::create(
                 {.desktop = desktop->services(), .permissions = desktop, .clock = clock, .settings = settings}),
             .router = std::make_shared<testing::RecordingTargetRouter>(),
             .roster = desktop,
             .stills = std::make_shared<testing::FakeStillCapture>()});
        main->post([this] {
            (void)registry->approve("D-A", "Phone");
            server->start(code);
        });
        for (int round = 0; round < 500 && !server->isListening().value(); ++round) {
            main->runPending();
            std::this_thread::sleep_for(10ms);
        }
        fuzz::require(server->isListening().value());
        connect();
    }

    // Lets the work the lines left on the server's queues and the target store's finish: such
    // work holds the server while it runs, so none may run on into the next input, or into the
    // exit, where it would end the server on its own thread while the process goes away around it.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            main->runPending();
            for (SerialQueue* queue : {&server->catalogQueue(), &server->menuQueue(), &server->injectionQueue(),
                                       &server->panesQueue(), &targets->tmuxQueue()})
                (void)queue->sync([] {});
        }
    }

    // A new connection of the approved phone, past its welcome.
    void connect() {
        phone = std::make_unique<testing::TestPhone>(code);
        fuzz::require(!phone->connect(server->inspect().listenerPort.value_or(0)));
        phone->write(hello);
        const auto welcome = next();
        fuzz::require(welcome && welcome->starts_with(R"({"welcome")"));
    }

    // The next line from the host, running the main loop while it waits; nothing once the host
    // has closed the connection or said nothing for a while.
    std::optional<std::string> next() {
        for (int round = 0; round < 500; ++round) {
            main->runPending();
            if (auto line = phone->readLine(10ms)) return line;
            if (phone->isClosed()) return std::nullopt;
        }
        return std::nullopt;
    }

    // Whether the host answers a ping with its pong; every line before it must be one the host
    // may send.
    bool answersPing() {
        const std::uint64_t nonce = ++pings;
        phone->write(testing::ping(nonce));
        while (const auto line = next()) {
            const auto message = QuibCoder::decode<HostMessage>(*line);
            fuzz::require(message.ok());
            const auto* pong = std::get_if<HostMessage::Pong>(&message->value);
            if (pong && pong->nonce == nonce) return true;
        }
        return false;
    }
};

// A hello of any channel: the hello harnesses' work, and one of a side channel would turn the
// connection into one that carries frames.
bool isHello(const ClientMessage& message) {
    const auto& value = message.value;
    return std::holds_alternative<ClientMessage::Hello>(value) ||
           std::holds_alternative<ClientMessage::ViewHello>(value) ||
           std::holds_alternative<ClientMessage::UploadHello>(value) ||
           std::holds_alternative<ClientMessage::StillHello>(value) ||
           std::holds_alternative<ClientMessage::ListenHello>(value);
}

// One host serves every input, made before the first.
Host& host() {
    static Host made;
    return made;
}

}  // namespace

// The host's threads go on between inputs with connections half made (a TLS handshake holding
// what it read of the phone's hello), so a leak check at the end of one input sees memory that a
// thread still holds as lost. Leaks of the server are the sanitizer tests' to find, where every
// server ends; here the check is off.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static char noLeakCheck[] = "-detect_leaks=0";
    arguments.insert(arguments.begin() + 1, noLeakCheck);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    fuzz::silenceLog();
    (void)host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::silenceLog();
    auto& host = ::host();
    std::istringstream lines{std::string(fuzz::text(data, size))};
    for (std::string line; std::getline(lines, line);) {
        const auto message = QuibCoder::decode<ClientMessage>(line);
        if (message && !isHello(*message)) host.phone->write(line + "\n");
    }
    if (!host.answersPing()) {
        // A host may close a connection for what it was sent; it must still welcome the phone back.
        fuzz::require(host.phone->isClosed());
        host.connect();
        fuzz::require(host.answersPing());
    }
    host.settle();
    return 0;
}
