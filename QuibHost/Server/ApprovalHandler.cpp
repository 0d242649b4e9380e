#include "QuibHost/Server/ApprovalHandler.hpp"

#include "Runtime/AssertOn.hpp"
#include "Runtime/HostWords.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib {

ApprovalHandler::ApprovalHandler(Config config, ServerLink link, ApprovalAudience& audience)
    : config_(std::move(config)), link_(std::move(link)), audience_(audience) {}

// An event for a target the host does not know is still told, under its raw identifier.
void ApprovalHandler::agentEvent(AgentEvent event) {
    const auto target = config_.targets->safeTarget(event.targetID);
    const std::string name = target ? target->name : event.targetID;
    link_.replies().note(name + ": " + std::string(enumName(event.kind)));
    audience_.broadcast(HostMessage{HostMessage::AgentEvent{event}});
    config_.push->send(event, name, audience_.connectedDeviceIDs());
}

// The connection remembers the id so that its end withdraws the request. When the broker finds
// the id already waiting, the id is dropped again, unless this connection held it before: a
// request repeated by another connection stays with the connection that made it. Only a request
// the broker took is pushed: one it refused or already holds would alert phones for nothing.
void ApprovalHandler::requestApproval(ApprovalRequest request, const ClientPtr& client) {
    if (request.targetID) {
        if (auto target = config_.targets->safeTarget(*request.targetID)) request.targetName = target->name;
    }
    const bool remembered = client->approvalIDs.insert(request.id).second;
    link_.post(*config_.main, [this, request = std::move(request), remembered,
                               connected = audience_.connectedDeviceIDs(), to = ClientRef(client)] {
        const auto outcome = config_.approvals->submit(request);
        if (outcome.kind == ApprovalLedger::AddOutcome::Kind::added) config_.push->send(request, connected);
        if (outcome.kind != ApprovalLedger::AddOutcome::Kind::duplicate) return;
        config_.network->post([this, to, id = request.id, remembered] {
            auto client = to.lock();
            if (!client) return;
            if (remembered) client->approvalIDs.erase(id);
            link_.replies().send(HostMessage{HostMessage::Error{"That request is already waiting"}}, *client);
        });
    });
}

// The phone's name is the decider's; the resolution reaches phones through the broker.
void ApprovalHandler::decide(ClientMessage::ApprovalDecision decision, const ClientPtr& client) {
    link_.post(*config_.main, [this, decision = std::move(decision), by = client->name] {
        config_.approvals->decide(decision.id, decision.decision, decision.reason, by);
    });
}

void ApprovalHandler::sendPending(const ClientPtr& client) {
    link_.post(*config_.main, [this, to = ClientRef(client)] {
        link_.replies().reply(to, HostMessage{HostMessage::PendingApprovals{config_.approvals->pending()}});
    });
}

void ApprovalHandler::registerPush(PushRegistration registration, const ClientPtr& client) {
    if (client->deviceID && config_.registry->isApproved(*client->deviceID)) {
        config_.push->registerDevice(registration, *client->deviceID);
        return;
    }
    link_.replies().send(
        HostMessage{HostMessage::Error{std::string(said<"Approve this device on ", HostWords::theComputer, " first">)}},
        *client);
}

void ApprovalHandler::begin() {
    assertOn(*config_.main);
    config_.approvals->setOnAdded([this, link = link_](const ApprovalRequest& request) {
        if (auto held = link.hold()) audience_.broadcast(HostMessage{HostMessage::ApprovalRequest{request}});
    });
    config_.approvals->setOnResolved([this, link = link_](const ApprovalResolution& resolution) {
        if (auto held = link.hold()) deliverResolution(resolution);
    });
}

void ApprovalHandler::deliverResolution(const ApprovalResolution& resolution) {
    assertOn(*config_.main);
    config_.push->resolved(resolution.requestID);
    auto line = QuibCoder::line(HostMessage{HostMessage::ApprovalResolved{resolution}});
    if (!line) return;
    // A request refused for an id too long to keep reached no phone: only its asker hears of it.
    const bool askerOnly = resolution.requestID.size() > ApprovalRequest::maxIDBytes;
    config_.network->post([this, line = std::move(*line), id = resolution.requestID, askerOnly] {
        const auto approved = [this, askerOnly](const std::string& deviceID) {
            return !askerOnly && config_.registry->isApproved(deviceID);
        };
        for (const auto& client : resolutionAudience(audience_.clients(), id, approved))
            link_.replies().sendRaw(line, *client);
    });
}

std::vector<ClientPtr> ApprovalHandler::resolutionAudience(const Admission::ClientTable& clients,
                                                           const std::string& requestID,
                                                           const std::function<bool(const std::string&)>& isApproved) {
    const HostServerClient* asker = nullptr;
    for (const auto& [key, client] : clients) {
        if (client->approvalIDs.erase(requestID) > 0) asker = client.get();
    }
    std::vector<ClientPtr> audience;
    for (const auto& [key, client] : clients) {
        if (!client->isControlConnection()) continue;
        const bool approved = client->deviceID && isApproved(*client->deviceID);
        if (approved || client.get() == asker) audience.push_back(client);
    }
    return audience;
}

}  // namespace quib
