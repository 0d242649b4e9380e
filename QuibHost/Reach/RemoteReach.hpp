#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuibHost/Reach/AwayKeys.hpp"
#include "QuibHost/Reach/PathWatch.hpp"
#include "QuibHost/Reach/PortMapperService.hpp"
#include "QuibHost/Reach/PublicAddress.hpp"
#include "QuibHost/Reach/PublicAddressDiscovery.hpp"
#include "QuibHost/Reach/RemoteReachService.hpp"
#include "Runtime/CancelToken.hpp"
#include "Runtime/Executor.hpp"
#include "Runtime/HostWords.hpp"
#include "Runtime/InterfaceList.hpp"
#include "Runtime/Settings.hpp"
#include "Shared/SecretStore.hpp"

namespace quib {

// The owner of away access: the switch, the router's port mapping and the public address, the
// ways to reach the host and how away access fares, and each phone's payload with its away key.
// It lives on the main executor; the router and STUN are asked on the mapper's worker, and each
// answer comes back to the main executor, where only the newest attempt publishes.
class RemoteReach final : public RemoteReachService, public std::enable_shared_from_this<RemoteReach> {
public:
    struct Config {
        std::shared_ptr<Executor> main;
        std::shared_ptr<Settings> settings;
        SecretStore secrets;
        AwayKeys::ApprovedIDs approvedIDs;
        // The router and the public address; both required (give the offline ones for none).
        std::shared_ptr<PortMapperService> mapper = nullptr;
        std::shared_ptr<PublicAddressDiscovery> discovery = nullptr;
        // The local and the away listener's ports, read at each use; both required.
        std::function<std::uint16_t()> localPort = nullptr;
        std::function<std::uint16_t()> awayPort = nullptr;
        // The host's own addresses; none: PublicAddress::interfaces().
        std::function<PublicAddress::Addresses()> addresses = nullptr;
        // The network path; none: it is never watched.
        std::shared_ptr<PathWatch> path = nullptr;
        // The interfaces as the system watch keeps them, which tell whether a phone is on this
        // network (asked at every hello); none: `addresses`.
        std::shared_ptr<InterfaceList> interfaceList = nullptr;
    };

    // What a phone is told when its key could not be stored.
    static constexpr std::string_view keyRefusal =
        said<capitalised<HostWords::thisComputer>, "'s ", HostWords::secretStore, " would not store the away key">;
    static constexpr std::uint32_t lifetime = 7200;
    // After a failure the router or STUN may get over by themselves, the next try comes after
    // this long, doubling up to the last.
    static constexpr std::chrono::seconds firstRetry{60};
    static constexpr std::chrono::seconds lastRetry{15 * 60};

    explicit RemoteReach(Config config);

    Published<std::vector<QuibCandidate>>& candidates() override { return candidates_; }
    Published<Status>& status() override { return status_; }
    Published<std::optional<std::string>>& detail() override { return detail_; }
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;
    std::vector<QuibTransport::Key> listenerKeys() override { return keys_.listenerKeys(); }
    bool isOnSameNetwork(const std::string& source) override;
    // Only an approved phone on the local network is handed its key, and only while away access
    // is on.
    RemoteAccessPayload payload(const std::optional<std::string>& deviceID, bool isLocalPeer) override;
    void forget(const std::string& deviceID) override { keys_.forget(deviceID); }
    void awayListenerFailed(std::uint16_t port, std::string error, std::function<void()> listenAgain) override;
    void awayListenerFine() override;
    void refresh() override;
    void deleteLeftMapping() override;
    void deleteMappingAtExit(std::chrono::milliseconds within) override;
    void refreshLocal() override;
    void watchPath() override;
    void start() override;

private:
    using Outcome = PortMapperService::Outcome;
    using Mapping = PortMapperService::Mapping;
    // One resolve: its number, the away port it maps, and whether the router said that port
    // forwards to another computer.
    struct Attempt {
        std::uint64_t generation = 0;
        std::uint16_t port = 0;
        bool heldElsewhere = false;
    };

    void stop();
    // False, with away access blocked, when the away keys cannot be stored.
    bool keysCanBeStored();
    std::optional<std::string> unavailable() const;
    void pathChanged(const std::string& signature);
    // The host's own addresses, as one text.
    std::string addressKey() const;
    void listenerChanged(std::optional<std::string> failure, std::function<void()> listenAgain);
    void blockForListener();
    // A try again after a failure, or a renewal: what `refresh` does, on the back-off as it stands.
    void tryAgain();
    // Asks the router to delete the mapping of `port`. One this run holds is kept in the settings
    // as due until the router has answered.
    void unmap(std::uint16_t port);
    // Sends the deletion; one that was `due` is forgotten once the router answered.
    void sendUnmap(std::uint16_t port, bool due);
    std::optional<std::uint16_t> unmapDue() const;
    void unmapDone(std::uint16_t port);
    void cancelResolve();
    void resolve();
    template <class Answer>
    void onMain(Attempt attempt, Answer answer);
    void mapped(Attempt attempt, Outcome outcome);
    void askStun(Attempt attempt, std::optional<Mapping> mapping);
    void unmapped(Attempt attempt, const std::optional<StunWire::Reflexive>& answer);
    void forwarded(Attempt attempt, const Mapping& mapping, std::optional<std::string> publicHost,
                   const std::optional<StunWire::Reflexive>& answer);
    void publish(Attempt attempt, Status status, std::optional<std::string> detail,
                 std::optional<QuibCandidate> forwarded);
    void scheduleRenewal(std::uint32_t lifetime);
    void scheduleRetry();
    void scheduleRefresh(std::chrono::seconds after);
    std::vector<QuibCandidate> localCandidates() const;
    std::vector<QuibCandidate> globalCandidates(std::uint16_t port) const;

    std::shared_ptr<Executor> main_;
    std::shared_ptr<Settings> settings_;
    SecretStore secrets_;
    AwayKeys::ApprovedIDs approvedIDs_;
    AwayKeys keys_;
    std::shared_ptr<PortMapperService> mapper_;
    std::shared_ptr<PublicAddressDiscovery> discovery_;
    std::function<std::uint16_t()> localPort_;
    std::function<std::uint16_t()> awayPort_;
    std::function<PublicAddress::Addresses()> addresses_;
    std::shared_ptr<PathWatch> path_;
    std::shared_ptr<InterfaceList> interfaceList_;
    Published<std::vector<QuibCandidate>> candidates_;
    Published<Status> status_;
    Published<std::optional<std::string>> detail_;

    // Main executor only.
    std::uint64_t generation_ = 0;
    CancelToken cancel_;
    // The deletions sent while running: quitting drops them, so that its own is not queued behind
    // one that waits on a silent router. One due is remembered in the settings.
    CancelToken unmaps_;
    Cancellable renewal_;
    std::optional<std::string> lastPathSignature_;
    // The port this run last asked the router to map (a cancelled attempt may still have mapped
    // it), so that it is the one deleted even after the away port setting changed.
    std::optional<std::uint16_t> mappedPort_;
    // The host's addresses when the last attempt began: the mapping and its nonce stay while a
    // path update leaves them so.
    std::optional<std::string> mappedFrom_;
    // The port whose mapping the router holds for this run, from the mapping until its deletion.
    std::optional<std::uint16_t> held_;
    // When the next try after a failure comes.
    std::chrono::seconds retryAfter_ = firstRetry;
    // Why the away listener cannot listen, while it cannot, and what makes it again.
    std::optional<std::string> listenerFailure_;
    std::function<void()> listenAgain_;
};

}  // namespace quib
