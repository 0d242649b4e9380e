/*
 * Builds the host server and runs its lifetime. Creation wires each protocol topic to the
 * neighbours and queues it uses, then subscribes to the target store and the device registry.
 * start and stop open and close the local TLS listener. Published values live on the main
 * executor, while the listener and connection tables live on the network queue; onMain carries
 * results back to main and holds the server weakly, so work that lands after the server is gone
 * does nothing. Destruction lets queued serial work finish while the network queue still runs,
 * closes everything there, then shuts that queue down.
 */
#include "QuibHost/Server/HostServer.hpp"

#include "QuibHost/Server/HostServerClient.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/Required.hpp"

namespace quib {

using namespace std::chrono_literals;

namespace {

// The configured bind address; one that does not parse means every interface, dual-stack.
asio::ip::address bindAddress(const std::string& text) {
    // The error_code overload reports a bad address instead of throwing. make_address only parses
    // literals: "::" yields the IPv6 any address, while a host name such as "localhost" fails and
    // also falls back to it.
    std::error_code error;
    const auto address = asio::ip::make_address(text, error);
    return error ? asio::ip::address(asio::ip::address_v6::any()) : address;
}

// The neighbours, after checking that none is missing.
HostServerNeighbours wired(HostServerNeighbours neighbours) {
    // required's result is discarded; only its check matters, and each check names the neighbour
    // so that a missing one is reported by name.
    const auto need = [](const auto& neighbour, std::string_view name) {
        (void)required(neighbour, "HostServer", name);
    };
    need(neighbours.targets, "target store");
    need(neighbours.injector, "event injector");
    need(neighbours.router, "target router");
    need(neighbours.catalog, "app catalog");
    need(neighbours.vocabulary, "vocabulary");
    need(neighbours.menus, "menu catalog");
    need(neighbours.approvals, "approval broker");
    need(neighbours.push, "push sender");
    need(neighbours.panelStreamer, "panel streamer");
    need(neighbours.audioStreamer, "audio streamer");
    need(neighbours.windowList, "window list");
    need(neighbours.roster, "window roster");
    need(neighbours.stills, "still capture");
    need(neighbours.reach, "remote reach");
    need(neighbours.uploads, "uploads");
    // Returned unchanged once every check has passed.
    return neighbours;
}

// Who is approved, and under which names: what a change of the approved list tells phones.
std::vector<std::pair<std::string, std::string>> shownOf(const DeviceRegistry::DeviceList& approved) {
    // Pairs follow the registry's order of first approval, so the comparison in approvedChanged
    // treats a reordering as a change too.
    std::vector<std::pair<std::string, std::string>> shown;
    shown.reserve(approved.size());
    for (const auto& device : approved) shown.emplace_back(device.id, device.name);
    return shown;
}

}  // namespace

std::shared_ptr<HostServer> HostServer::create(Config config) {
    // Topics and subscriptions need the server already owned by a shared_ptr: weak_from_this is
    // empty inside a constructor, and ServerLink is built from the shared pointer. That is why
    // they come after make_shared.
    auto server = std::make_shared<HostServer>(Passkey{}, std::move(config));
    server->makeTopics(ServerLink(server));
    server->subscribe();
    return server;
}

// Creation, once the server is shared: each topic gets only the neighbours and queues it uses,
// and `link` to answer through.
void HostServer::makeTopics(const ServerLink& link) {
    const auto& n = neighbours_;
    PointerHandler::Config pointer{
        .injector = n.injector,
        .panelStreamer = n.panelStreamer,
        .clock = clock_,
        .accessibilityGranted = [this] { return accessibilityGranted(); },
    };
    pointer_ = std::make_unique<PointerHandler>(std::move(pointer));
    ApprovalHandler::Config approvals{
        .main = main_,
        .network = network_,
        .registry = registry_,
        .targets = n.targets,
        .approvals = n.approvals,
        .push = n.push,
    };
    // Besides its config, the approval topic reaches the server through *this as its
    // ApprovalAudience.
    approvals_ = std::make_unique<ApprovalHandler>(std::move(approvals), link, *this);
    AwayHandler::Config away{
        .main = main_,
        .network = network_,
        .settings = settings_,
        .clock = clock_,
        .registry = registry_,
        .reach = n.reach,
        .listenAddress = listenAddress_,
    };
    // The away topic reaches the server through *this as its AwayAdmission.
    away_ = std::make_unique<AwayHandler>(std::move(away), link, *this);
    targets_ = std::make_unique<TargetHandler>(
        link, TargetHandler::Config{.targets = n.targets, .main = main_, .injection = queues_.injection()});
    CatalogHandler::Config catalog{
        .targets = n.targets,
        .catalog = n.catalog,
        .vocabulary = n.vocabulary,
        .menus = n.menus,
        .windowList = n.windowList,
        .network = network_,
        .catalogQueue = queues_.catalog(),
        .menuQueue = queues_.menu(),
    };
    catalog_ = std::make_unique<CatalogHandler>(std::move(catalog), link);
    // Must follow the creation of catalog_: the delivery topics capture its raw pointer to offer
    // window lists.
    makeDeliveryTopics(link);
    makeChannelTopics(link);
}

// The topics that act on the desktop for a phone: deliveries and windows. A focus or a window
// that fails offers the app's windows to pick another from.
void HostServer::makeDeliveryTopics(const ServerLink& link) {
    const auto& n = neighbours_;
    // The same callback is handed to both the delivery and the window topic.
    auto offerWindows = [catalog = catalog_.get()](const QuibTarget& target, const ClientRef& to) {
        catalog->sendWindowList(target, target.id, to, false);
    };
    DeliveryHandler::Config delivery{
        .targets = n.targets,
        .router = n.router,
        .main = main_,
        .lanes = lanes_,
        .statusChanged = [this] { broadcastStatus(); },
        .offerWindows = offerWindows,
    };
    delivery_ = std::make_unique<DeliveryHandler>(std::move(delivery), link);
    WindowHandler::Config windows{
        .targets = n.targets,
        .roster = n.roster,
        .injector = n.injector,
        .panelStreamer = n.panelStreamer,
        .main = main_,
        .injectionQueue = queues_.injection(),
        .offerWindows = offerWindows,
    };
    windows_ = std::make_unique<WindowHandler>(std::move(windows), link);
}

// The topics of the connections that leave the line protocol: view, listen and still channels,
// and uploads.
void HostServer::makeChannelTopics(const ServerLink& link) {
    const auto& n = neighbours_;
    SideChannelHandler::Config channels{
        .admission = *this,
        .targets = n.targets,
        .panelStreamer = n.panelStreamer,
        .audioStreamer = n.audioStreamer,
        .stills = n.stills,
        .clock = clock_,
        .network = network_,
    };
    channels_ = std::make_unique<SideChannelHandler>(link, std::move(channels));
    UploadHandler::Config uploads{
        .admission = *this,
        .uploads = n.uploads,
        .targets = n.targets,
        .router = n.router,
        .clock = clock_,
        .main = main_,
        .lanes = lanes_,
        .network = network_,
    };
    uploads_ = std::make_unique<UploadHandler>(link, std::move(uploads));
}

// Members initialise in declaration order. network_ and queues_ are made here, before makeTopics
// hands them to the topics; lanes_ and backlog_, declared after them, build on them.
HostServer::HostServer(Passkey, Config config)
    : main_(std::move(config.main)),
      settings_(std::move(config.settings)),
      clock_(std::move(config.clock)),
      registry_(std::move(config.registry)),
      advertiser_(std::move(config.advertiser)),
      permissions_(required(std::move(config.permissions), "HostServer", "permissions")),
      neighbours_(wired(std::move(config.neighbours))),
      listenAddress_(bindAddress(config.listenAddress)),
      machineInfo_(std::move(config.machineInfo)),
      isListening_(main_, false),
      connectedDevices_(main_, {}),
      lastError_(main_, std::nullopt),
      lastActivity_(main_, std::nullopt),
      connectionNote_(main_, std::nullopt),
      gate_([this](const ClientMessage& message, Client& client) { return isPermitted(message, client); }),
      systemWatch_(std::move(config.sleep), std::move(config.interfaces), std::move(config.interfaceList)),
      network_(NetworkQueue::create("com.brenmoor.quib.host.net", clock_)),
      queues_(clock_) {}

HostServer::~HostServer() {
    // The subscriptions end before anything else, so no store or registry change starts a new
    // broadcast during teardown.
    subscriptions_.clear();
    // Work still queued for deliveries, menus and the catalog may send replies: let it finish
    // while the network queue still runs. Pane listings, on the target store's tmux queue, hold
    // the server only weakly.
    queues_.finishWork();
    (void)network_->sync([this] {
        systemWatch_.stop();
        closeEverything();
    });
    // Shut down only after the close has run; the topics are destroyed after the queues stop.
    network_->shutdown();
}

void HostServer::onMain(std::function<void(HostServer&)> work) {
    // The weak capture drops work that reaches main after the server is gone.
    main_->post([weak = weak_from_this(), work = std::move(work)] {
        if (auto server = weak.lock()) work(*server);
    });
}

// Creation: each subscription holds the server weakly, skips the value current now and
// delivers on the main executor.
void HostServer::subscribe() {
    std::weak_ptr<HostServer> weak = weak_from_this();
    // The saved and the provisional targets both lead to broadcastTargets; the active and
    // unresolved target IDs lead to broadcastStatus.
    auto targets = [weak](const auto&) {
        if (auto s = weak.lock()) s->broadcastTargets();
    };
    auto status = [weak](const auto&) {
        if (auto s = weak.lock()) s->broadcastStatus();
    };
    auto& store = *neighbours_.targets;
    subscriptions_.push_back(store.targets().subscribe(targets, {.skipCurrent = true, .debounce = 120ms}));
    // The provisional list waits longer (200 ms) and ignores repeats of an unchanged value.
    subscriptions_.push_back(
        store.provisionalTargets().subscribe(targets, {.skipCurrent = true, .dropRepeats = true, .debounce = 200ms}));
    subscriptions_.push_back(store.activeTargetID().subscribe(status, {.skipCurrent = true, .debounce = 120ms}));
    subscriptions_.push_back(
        store.unresolvedTargetIDs().subscribe(status, {.skipCurrent = true, .dropRepeats = true, .debounce = 120ms}));
    // Seeded with the current list because the subscription skips it; without the seed, the first
    // change would be compared with nothing and always count as a change.
    shownApproved_ = shownOf(registry_->approved().value());
    subscriptions_.push_back(registry_->approved().subscribe(
        [weak](const DeviceRegistry::DeviceList& approved) {
            if (auto server = weak.lock()) server->approvedChanged(approved);
        },
        {.skipCurrent = true}));
}

// Both subscriptions skip the value current now, drop repeats, and wait for 200 ms of quiet.
void HostServer::beginRemoteAccessWatch() {
    // subscriptions_ belongs to the main executor.
    assertOn(*main_);
    auto tell = [weak = weak_from_this()](const auto&) {
        if (auto server = weak.lock()) server->broadcastRemoteAccess();
    };
    const SubscribeOptions options{.skipCurrent = true, .dropRepeats = true, .debounce = 200ms};
    auto& reach = *neighbours_.reach;
    subscriptions_.push_back(reach.candidates().subscribe(tell, options));
    subscriptions_.push_back(reach.status().subscribe(tell, options));
}

// Main executor. A phone's hello re-stamps its last-seen time, which changes nothing phones are
// told but their status; only a change of who is approved, or of their names, is told in full.
void HostServer::approvedChanged(const DeviceRegistry::DeviceList& approved) {
    assertOn(*main_);
    broadcastStatus();
    auto shown = shownOf(approved);
    // A hello that only re-stamps device "A" keeps the pair ("A", "iPhone"), so only the status
    // goes out. Renaming it to "Work iPhone" changes the pair, and the full round below follows.
    if (shown == shownApproved_) return;
    shownApproved_ = std::move(shown);
    broadcastTargets();
    publishDevices();
    broadcastRemoteAccess();
    startAway();
}

void HostServer::start(const std::string& pairingCode) {
    assertOn(*main_);
    // stop waits for the network queue to close the old listener and connections before the new
    // listener exists.
    stop();
    pairingCode_ = pairingCode;
    const std::string name = hostDisplayName();
    auto listener = makeListener(pairingCode);
    // makeListener has already put the reason into lastError.
    if (!listener) return;
    // The budget is 8, as the waiting note assumes.
    listener->setNewConnectionLimit(connectionBudget);
    // The handler holds the listener weakly, so it does not keep the listener alive; once nothing
    // else holds it, its reports are ignored.
    listener->setStateHandler([this, weak = std::weak_ptr<TlsListener>(listener), name](
                                  TlsListener::State state, const std::optional<std::string>& error) {
        if (auto current = weak.lock()) listenerChanged(current, state, error, name);
    });
    listener->setNewConnectionHandler(
        [this](std::shared_ptr<TlsConnection> connection) { accept(std::move(connection), false); });
    listener->setWaitingHandler([this] { refreshConnectionLimit(); });
    // The network queue is serial: listener_ is set, and old lock-outs are forgotten, only after
    // start has run.
    network_->post([listener] { listener->start(); });
    startAway();
    network_->post([this, listener] {
        listener_ = listener;
        admission_.throttles().clear();
    });
}

std::shared_ptr<TlsListener> HostServer::makeListener(const std::string& pairingCode) {
    // The pre-shared key is derived from the pairing code under the current derivation, so every
    // phone must know the code to complete a handshake.
    const QuibTransport::Key key{std::string(QuibTransport::codeIdentity),
                                 QuibTransport::pskData(pairingCode, QuibTransport::Derivation::current())};
    const auto parameters = QuibTransport::parameters({key}, true);
    // The port comes from the settings and is named in the error text below.
    const std::uint16_t port = ServerSettings::localPort(*settings_);
    auto listener = TlsListener::create(network_->context(), parameters, listenAddress_, port, clock_);
    if (!listener) {
        // The port and the setting it came from, so that the user knows what to change.
        const std::string message = listener.error().message + " (port " + std::to_string(port) + ", the setting " +
                                    std::string(ServerSettings::portKey) + ")";
        // lastError_ belongs to the main executor, so the message travels there.
        onMain([message](HostServer& server) { server.lastError_.set(message); });
        return nullptr;
    }
    return *listener;
}

// Network queue. A report from a listener that was cancelled meanwhile (a stop overtook its
// start) changes nothing.
void HostServer::listenerChanged(const std::shared_ptr<TlsListener>& listener, TlsListener::State state,
                                 const std::optional<std::string>& error, const std::string& name) {
    switch (state) {
        case TlsListener::State::ready:
            if (listener->state() != TlsListener::State::ready) return;
            // Advertises the port the listener reports, with the host name taken at start.
            advertise([name, port = listener->port()](ServiceAdvertiser& advertiser) {
                advertiser.advertise(name, port, ServiceAdvertiser::quibTxtRecord(name));
            });
            onMain([](HostServer& server) {
                server.isListening_.set(true);
                server.lastError_.set(std::nullopt);
            });
            break;
        case TlsListener::State::failed:
            advertise([](ServiceAdvertiser& advertiser) { advertiser.withdraw(); });
            // A failure without a reason clears nothing: it sets an empty message.
            onMain([message = error.value_or("")](HostServer& server) {
                server.isListening_.set(false);
                server.lastError_.set(message);
            });
            break;
        case TlsListener::State::cancelled: onMain([](HostServer& server) { server.isListening_.set(false); }); break;
        case TlsListener::State::setup: break;
    }
}

void HostServer::stop() {
    assertOn(*main_);
    (void)network_->sync([this] { closeEverything(); });
    neighbours_.injector->releaseAllButtons();
    neighbours_.injector->resetScrollPhase();
    // Posted even though stop runs on main, so it lands after the reports the close queued for the
    // main executor, such as the listener's cancellation.
    onMain([](HostServer& server) {
        server.isListening_.set(false);
        server.connectedDevices_.set({});
    });
}

// Network queue. The connections report their end later, after the tables were emptied, so
// those ends count no failed handshake.
void HostServer::closeEverything() {
    // The advertisement is withdrawn only when a local listener was running.
    if (listener_) {
        listener_->cancel();
        advertise([](ServiceAdvertiser& advertiser) { advertiser.withdraw(); });
    }
    listener_.reset();
    away_->listener().close();
    admission_.closeAll();
    // Each connection is cancelled before the table is emptied; their end reports arrive
    // afterwards and find no entry.
    for (auto& [key, client] : clients_) client->connection->cancel();
    clients_.clear();
    endWaiting();
}

// Any thread: the advertiser's calls run one after another on a queue of their own.
void HostServer::advertise(std::function<void(ServiceAdvertiser&)> call) {
    if (!advertiser_) return;
    // Each call holds the advertiser, not the server, and runs on the advertise queue in the order
    // posted.
    queues_.advertise().post([advertiser = advertiser_, call = std::move(call)] { call(*advertiser); });
}

void HostServer::publishDevices() {
    network_->post([this] {
        // The first pass finds devices with a listen channel open, so the second can mark their
        // control connection as hearing. For example, control connections "iPad" and "iPhone",
        // with a listen channel from "iPhone" only, give hearing false and true.
        std::set<std::string> hearing;
        for (const auto& [key, client] : clients_) {
            if (client->isListenChannel && client->deviceID) hearing.insert(*client->deviceID);
        }
        std::vector<ConnectedDevice> devices;
        for (const auto& [key, client] : clients_) {
            if (!client->isControlConnection() || !client->deviceID) continue;
            const std::string& id = *client->deviceID;
            devices.push_back({id, client->name, registry_->isApproved(id), hearing.contains(id)});
        }
        // stable_sort keeps table order among devices with equal names.
        std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        onMain([devices = std::move(devices)](HostServer& server) { server.connectedDevices_.set(devices); });
    });
}

void HostServer::note(const std::string& text) {
    // pub marks the text as public in the log.
    quibLog().info(pub(text));
    onMain([text](HostServer& server) { server.lastActivity_.set(text); });
}

std::string HostServer::hostDisplayName() const { return ServerSettings::hostDisplayName(*settings_, machineInfo_); }

HostServer::Tables HostServer::inspect() {
    Tables tables;
    (void)network_->sync([&] {
        tables.pending = admission_.pending().size();
        tables.clients = clients_.size();
        if (listener_) {
            tables.listenerLimit = listener_->newConnectionLimit();
            tables.listenerPort = listener_->port();
        }
        if (const auto& away = away_->listener().listener()) {
            tables.awayListenerLimit = away->newConnectionLimit();
            tables.awayListenerPort = away->port();
        }
        for (const auto& [source, record] : admission_.throttles().records()) tables.throttles.emplace(source, record);
        // Backlogs are counted over pending connections and clients alike.
        for (const auto* table : {&admission_.pending(), &clients_}) {
            for (const auto& [key, client] : *table) {
                tables.backlogged += client->connection->isBacklogged() ? 1 : 0;
                tables.largestBacklog = std::max(tables.largestBacklog, client->connection->queuedBytes());
            }
        }
    });
    // Advertiser calls the network queue made before are done too.
    (void)queues_.advertise().sync([] {});
    return tables;
}

}  // namespace quib
