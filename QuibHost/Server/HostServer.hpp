#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "Platform/InterfaceWatch.hpp"
#include "Platform/Permissions.hpp"
#include "Platform/ServiceAdvertiser.hpp"
#include "Platform/SleepWatch.hpp"
#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Connection/TlsConnection.hpp"
#include "QuibHost/Connection/TlsListener.hpp"
#include "QuibHost/Server/Admission.hpp"
#include "QuibHost/Server/ApprovalAudience.hpp"
#include "QuibHost/Server/ApprovalHandler.hpp"
#include "QuibHost/Server/AwayAdmission.hpp"
#include "QuibHost/Server/AwayHandler.hpp"
#include "QuibHost/Server/AwayListener.hpp"
#include "QuibHost/Server/BacklogWatch.hpp"
#include "QuibHost/Server/CatalogHandler.hpp"
#include "QuibHost/Server/ChannelAdmission.hpp"
#include "QuibHost/Server/ConnectedDevice.hpp"
#include "QuibHost/Server/DeliveryHandler.hpp"
#include "QuibHost/Server/DeliveryLanes.hpp"
#include "QuibHost/Server/DeviceRegistry.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/Neighbours/HostServerNeighbours.hpp"
#include "QuibHost/Server/NetworkInterfaces.hpp"
#include "QuibHost/Server/PointerHandler.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Server/ServerQueues.hpp"
#include "QuibHost/Server/ServerReplies.hpp"
#include "QuibHost/Server/ServerSettings.hpp"
#include "QuibHost/Server/SideChannelHandler.hpp"
#include "QuibHost/Server/SystemWatch.hpp"
#include "QuibHost/Server/TargetHandler.hpp"
#include "QuibHost/Server/ThrottleTable.hpp"
#include "QuibHost/Server/UploadHandler.hpp"
#include "QuibHost/Server/WaitingRequests.hpp"
#include "QuibHost/Server/WindowHandler.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/HostWords.hpp"
#include "Runtime/InterfaceList.hpp"
#include "Runtime/Published.hpp"
#include "Runtime/Result.hpp"
#include "Runtime/SerialQueue.hpp"
#include "Runtime/Settings.hpp"
#include "Shared/ApprovalResolution.hpp"
#include "Shared/ClientMessage.hpp"
#include "Shared/HostMessage.hpp"
#include "Shared/HostStatus.hpp"
#include "Shared/MacApp.hpp"

namespace quib {

// The one owner of every phone connection: the local TLS listener and its advertisement,
// accepted connections under one budget of 8, the 10-second first-line deadline, the lock-out
// of sources whose handshakes keep failing, the receive loop that turns bytes into lines, the
// dispatch of each line, and the replies.
//
// Threads: start, stop and the published values belong to the main executor. Listeners,
// connections and every table belong to the network queue (one thread). Deliveries, menus and
// the catalog have serial queues of their own; tmux panes are listed on the target store's tmux
// queue. Operations marked "any thread" post their work.
//
// Each topic of the protocol (the pointer, approvals, away access, ...) is a class of its own
// that the server owns and routes messages to; topics answer through ServerReplies, and reach
// the connections through small interfaces of their own, all of which the server implements.
class HostServer final : public ServerReplies,
                         public ApprovalAudience,
                         public AwayAdmission,
                         public ChannelAdmission,
                         public std::enable_shared_from_this<HostServer> {
public:
    using Client = HostServerClient;
    using ClientPtr = quib::ClientPtr;
    using ClientRef = quib::ClientRef;

    using ConnectedDevice = quib::ConnectedDevice;  // QuibHost/Server/ConnectedDevice.hpp

    struct Config {
        std::shared_ptr<Executor> main;
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<DeviceRegistry> registry;
        std::shared_ptr<ServiceAdvertiser> advertiser;
        HostServerNeighbours neighbours;  // every one required
        // Where the local listener binds: "::" is dual-stack on every interface.
        std::string listenAddress = "::";
        std::filesystem::path machineInfo = ServerSettings::machineInfoPath;
        // What the desktop lets the host do, for the status phones are sent; required.
        std::shared_ptr<Permissions> permissions = nullptr;
        // What the system watch listens to; none: sleep, wake or network changes go unnoticed.
        std::shared_ptr<SleepWatch> sleep = nullptr;
        std::shared_ptr<InterfaceWatch> interfaces = nullptr;
        // The interface addresses, kept between the watch's reports; share it with whoever else
        // reads them (remote reach). None: the server's own.
        std::shared_ptr<InterfaceList> interfaceList = nullptr;
    };

    // Decides whether a decoded message of a client is dispatched; it sends its own refusals.
    using Gate = std::function<bool(const ClientMessage& message, Client& client)>;

    // Admission's rules (Admission.hpp).
    static constexpr int connectionBudget = Admission::connectionBudget;
    static constexpr std::size_t pendingPerSource = Admission::pendingPerSource;
    static constexpr std::chrono::seconds pendingGrace = Admission::pendingGrace;
    // How long a connection with more than its backlog limit waiting may read nothing of it
    // before it is closed.
    static constexpr std::chrono::seconds backlogDeadline = BacklogWatch::deadline;
    static constexpr std::chrono::seconds helloDeadline{10};
    // How long no newcomer must have waited for a slot before that is said: a listener takes the
    // next one from the backlog a moment after the one it held got its slot.
    static constexpr std::chrono::seconds waitingSettle{1};
    static constexpr std::chrono::seconds uploadStallDeadline = UploadHandler::stallDeadline;
    // How long a phone not approved may keep its connection, and a slot, waiting for approval.
    static constexpr std::chrono::seconds approvalDeadline{60};
    static constexpr std::chrono::seconds frameStallDeadline = SideChannelHandler::frameStallDeadline;
    static constexpr std::chrono::seconds frameStallCheck = SideChannelHandler::frameStallCheck;
    // The longest device name a hello keeps, in characters; the rest is cut off.
    static constexpr std::size_t longestDeviceName = 64;
    static constexpr std::size_t mostWaiting = Admission::mostWaiting;
    static constexpr std::int64_t maxLineBytes = HostServerClient::maxLineBytes;
    static constexpr std::chrono::milliseconds interfaceSettle = SystemWatch::interfaceSettle;

    static std::shared_ptr<HostServer> create(Config config);
    ~HostServer();
    HostServer(const HostServer&) = delete;
    HostServer& operator=(const HostServer&) = delete;

    // Published on the main executor.
    Published<bool>& isListening() { return isListening_; }
    Published<std::vector<ConnectedDevice>>& connectedDevices() { return connectedDevices_; }
    Published<std::optional<std::string>>& lastError() { return lastError_; }
    Published<std::optional<std::string>>& lastActivity() { return lastActivity_; }
    // Says that phones are kept waiting for a free connection while every one is in use; none
    // otherwise.
    Published<std::optional<std::string>>& connectionNote() { return connectionNote_; }
    static constexpr std::string_view waitingNote = "Phones are waiting for a free connection: all 8 are in use";
    static_assert(connectionBudget == 8, "the waiting note names the budget");

    // Main executor. start stops everything, then listens anew with the code's key. stop closes
    // both listeners and every connection and returns once the network queue has done so; it
    // must not be called from the network queue's tasks.
    void start(const std::string& pairingCode);
    void stop();
    const std::string& pairingCode() const { return pairingCode_; }

    // Network queue.
    void accept(std::shared_ptr<TlsConnection> connection, bool away) override;
    void refreshConnectionLimit() override;
    void finish(const ClientPtr& client, const std::optional<std::string>& error);
    // The reason goes into the lock-out's line; an away peer's source is private there.
    void noteHandshakeFailure(const std::string& source, const std::optional<std::string>& reason, bool isAway);
    void receive(const ClientPtr& client);
    void handle(const std::string& line, const ClientPtr& client);

    // Any thread.
    void publishDevices() override;
    void note(const std::string& text) override;
    std::string hostDisplayName() const;

    // Any thread: the replies (ServerReplies).
    void send(const HostMessage& message, const Client& client, bool thenClose = false) override;
    void sendRaw(std::string bytes, const Client& client, bool thenClose = false) override;
    void reply(const ClientRef& to, const HostMessage& message, bool thenClose = false) override;
    void sendEncoded(Result<std::string> line, const Client& client, bool thenClose = false) override;
    void sendLater(ClientRef to, std::vector<std::string> lines, bool thenClose = false) override;

    // Any thread: encoded here once, then written on the network queue to every control
    // connection of an approved device. A message that cannot be encoded is dropped silently.
    void broadcast(const HostMessage& message) override;

    // Any thread; each posts its work to the network queue, in call order. The status goes to
    // every control connection past its hello, approved or not, built for its own device; the
    // targets (saved, then provisional, read here) to those of approved devices.
    void broadcastStatus();
    void broadcastTargets();
    void broadcastRemoteAccess() { away_->broadcast(); }
    void startAway() { away_->start(); }
    void stopAway() { away_->stop(); }

    // Main executor: the device loses its approval and its away key and push subscription; its
    // connections are cut without a word; everyone else is sent the new status. The result says
    // whether the revocation is saved (DeviceRegistry::revoke).
    Result<void> revoke(const std::string& deviceID);

    // Any thread: what a phone is told about the host, built for one device (none: not approved).
    HostStatus status(const std::optional<std::string>& deviceID) const;

    // Network queue: the devices of the control connections, which are not pushed alerts while
    // they are connected.
    std::set<std::string> connectedDeviceIDs() const override;

    using ClientTable = Admission::ClientTable;
    // Network queue: the connections past their first line.
    const ClientTable& clients() const override { return clients_; }

    // Main executor, once at launch. The system watch stops the server before the computer
    // sleeps (holding the sleep back until it has), starts it again on wake, and restarts it when
    // the set of active network interfaces changes. The remote-access watch tells approved phones
    // again whenever the ways to reach the host or the away status change.
    void beginApprovals() { approvals_->begin(); }
    void beginSystemWatch();
    void beginRemoteAccessWatch();

    // Replaces the gate (network queue or before start).
    void setGate(Gate gate) { gate_ = std::move(gate); }

    NetworkQueue& networkQueue() { return *network_; }
    SerialQueue& injectionQueue() { return queues_.injection(); }
    SerialQueue& menuQueue() { return queues_.menu(); }
    SerialQueue& catalogQueue() { return queues_.catalog(); }
    SerialQueue& panesQueue() { return queues_.panes(); }
    const HostServerNeighbours& neighbours() const { return neighbours_; }

    // A consistent view of the connection tables, taken on the network queue once the advertiser
    // calls queued before have run (diagnostics, tests).
    struct Tables {
        std::size_t pending = 0;
        std::size_t clients = 0;
        std::optional<int> listenerLimit;
        std::optional<std::uint16_t> listenerPort;
        std::optional<int> awayListenerLimit;
        std::optional<std::uint16_t> awayListenerPort;  // of the running away listener
        std::map<std::string, Throttle> throttles;
        std::size_t backlogged = 0;      // connections that stopped being read: too much waits for them
        std::size_t largestBacklog = 0;  // the most bytes waiting for one connection
    };
    Tables inspect();

private:
    struct Passkey {};

public:
    HostServer(Passkey, Config config);

private:
    void makeTopics(const ServerLink& link);
    void makeDeliveryTopics(const ServerLink& link);
    void makeChannelTopics(const ServerLink& link);
    void subscribe();
    void approvedChanged(const DeviceRegistry::DeviceList& approved);
    std::shared_ptr<TlsListener> makeListener(const std::string& pairingCode);
    void listenerChanged(const std::shared_ptr<TlsListener>& listener, TlsListener::State state,
                         const std::optional<std::string>& error, const std::string& name);
    void closeEverything();
    void connectionChanged(const ClientPtr& client, TlsConnection::State state,
                           const std::optional<std::string>& error);
    void armHelloDeadline(const ClientPtr& client);
    void armApprovalDeadline(const ClientPtr& client);
    using Newcomer = Admission::Newcomer;
    void place(Newcomer newcomer);
    void startClient(std::shared_ptr<TlsConnection> connection, const std::string& source, bool away);
    void admitWaiting();
    void weighWaitingLater();
    void take(const std::string& data, const ClientPtr& client);
    // Every client message case's route: whether it passes before approval and what handles it
    // (HostServerDispatch.cpp). The gate and the dispatch both read it.
    struct Routes;
    static bool passesBeforeApproval(const ClientMessage::Value& value);
    void dispatch(ClientMessage& message, const ClientPtr& client);
    // The desktop trusts the host and the injector's accessibility interface is not disabled.
    bool accessibilityGranted() const;
    bool isPermitted(const ClientMessage& message, Client& client);
    void greet(const HelloPayload& hello, const ClientPtr& client);
    void welcome(const ClientPtr& client, bool approved);
    void refuseUntilApproved(Client& client);
    // "Waiting for approval on <host>" and the ending that names the menu item to open.
    std::string waitForApprovalText(std::string_view ending = panelEnding) const;

    static constexpr std::string_view panelEnding = said<" \u2014 open ", HostWords::panel>;
    void refuseForeignKey(const Client& client);
    bool passesDeviceCheck(SideChannel channel, const std::string& deviceID, const std::string& deviceName,
                           const Client& client) override;
    void advertise(std::function<void(ServiceAdvertiser&)> call);
    void admit(const ClientPtr& client) override;
    void dropAwayConnections() override;
    void noteWaiting();
    bool newcomersWait() const;
    void endWaiting();
    void goingToSleep();
    void wake();
    void onMain(std::function<void(HostServer&)> work);

    std::shared_ptr<Executor> main_;
    std::shared_ptr<Settings> settings_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DeviceRegistry> registry_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::shared_ptr<Permissions> permissions_;
    HostServerNeighbours neighbours_;
    asio::ip::address listenAddress_;
    std::filesystem::path machineInfo_;

    Published<bool> isListening_;
    Published<std::vector<ConnectedDevice>> connectedDevices_;
    Published<std::optional<std::string>> lastError_;
    Published<std::optional<std::string>> lastActivity_;
    Published<std::optional<std::string>> connectionNote_;

    // Main executor.
    std::string pairingCode_;
    std::vector<Subscription> subscriptions_;
    // Who is approved, and under which names: what a change of the approved list tells phones.
    std::vector<std::pair<std::string, std::string>> shownApproved_;

    // Network queue.
    std::shared_ptr<TlsListener> listener_;
    // The connections not past their first line, the newcomers waiting and the lock-outs.
    Admission admission_;
    ClientTable clients_;           // past their first line
    bool newcomersWait_ = false;    // for a slot: every one is taken
    bool waitingEndArmed_ = false;  // a look whether none waits any more is scheduled
    Gate gate_;
    // Sleep, wake and the network interfaces.
    SystemWatch systemWatch_;

    // The topics, made at creation. They are destroyed after the queues below, which may run
    // their work until they stop.
    std::unique_ptr<PointerHandler> pointer_;
    std::unique_ptr<ApprovalHandler> approvals_;
    std::unique_ptr<AwayHandler> away_;
    std::unique_ptr<TargetHandler> targets_;
    std::unique_ptr<SideChannelHandler> channels_;
    std::unique_ptr<UploadHandler> uploads_;
    std::unique_ptr<CatalogHandler> catalog_;
    std::unique_ptr<DeliveryHandler> delivery_;
    std::unique_ptr<WindowHandler> windows_;

    // Declared last so they stop first; the network queue outlives the serial queues, whose
    // tasks may still send.
    std::shared_ptr<NetworkQueue> network_;
    ServerQueues queues_;
    DeliveryLanes lanes_{queues_.injection(), queues_.panes()};
    // Sets timers on the network queue, which stops before any member goes.
    BacklogWatch backlog_{*network_};
};

}  // namespace quib
