#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuibHost/Approvals/ApprovalBrokerService.hpp"
#include "QuibHost/Approvals/PushSenderService.hpp"
#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Server/ApprovalAudience.hpp"
#include "QuibHost/Server/DeviceRegistry.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Executor.hpp"
#include "Shared/ApprovalResolution.hpp"
#include "Shared/ClientMessage.hpp"

namespace quib {

// Agents' events and permission requests, phones' answers and push registrations, and how the
// approval broker's news reaches phones.
//
// Threads: the broker lives on the main executor; the messages come, and connections are
// written, on the network queue.
class ApprovalHandler {
public:
    struct Config {
        std::shared_ptr<Executor> main;
        std::shared_ptr<NetworkQueue> network;
        std::shared_ptr<DeviceRegistry> registry;
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<ApprovalBrokerService> approvals;
        std::shared_ptr<PushSenderService> push;
    };

    ApprovalHandler(Config config, ServerLink link, ApprovalAudience& audience);

    // Main executor, once at launch: the broker's news goes to phones from then on.
    void begin();

    // Network queue.
    void agentEvent(AgentEvent event);
    void requestApproval(ApprovalRequest request, const ClientPtr& client);
    void decide(ClientMessage::ApprovalDecision decision, const ClientPtr& client);
    void sendPending(const ClientPtr& client);
    void registerPush(PushRegistration registration, const ClientPtr& client);

    // Main executor: how an approval request ended goes to the push sender first, then, on the
    // network queue, to the control connections of approved devices and to the connection that
    // asked, approved or not.
    void deliverResolution(const ApprovalResolution& resolution);

    // Network queue: who is written a resolution, in the table's order. Every connection holding
    // the request's id lets go of it, and the last of them in the table's order is the asker;
    // the audience is the control connections of devices that `isApproved` accepts, and the
    // asker. Side channels never get it: a JSON line would break their frames.
    static std::vector<ClientPtr> resolutionAudience(const Admission::ClientTable& clients,
                                                     const std::string& requestID,
                                                     const std::function<bool(const std::string&)>& isApproved);

private:
    Config config_;
    ServerLink link_;
    ApprovalAudience& audience_;
};

}  // namespace quib
