#pragma once

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Server/ChannelAdmission.hpp"
#include "QuibHost/Server/DeliveryLanes.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Targets/TargetRouterService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "QuibHost/Targets/UploadService.hpp"
#include "QuibHost/Targets/UploadSession.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/Executor.hpp"
#include "Shared/AttachmentManifest.hpp"

namespace quib {

// Images a phone uploads on a connection of their own: the upload hello, the frames that follow
// it, and their delivery into every target the upload names, one receipt a target.
//
// Threads: the network queue, where the frames arrive; deliveries run on the lanes of their
// targets, and only while the server lives.
class UploadHandler {
public:
    // How long an upload may go without a whole frame before its connection is closed.
    static constexpr std::chrono::seconds stallDeadline{60};

    struct Config {
        ChannelAdmission& admission;
        std::shared_ptr<UploadService> uploads;
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<TargetRouterService> router;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<Executor> main;
        DeliveryLanes& lanes;
        std::shared_ptr<NetworkQueue> network;
    };

    UploadHandler(ServerLink link, Config config);

    // After the device check and the manifest's own checks, every target the upload names must
    // exist; looking them up also adopts a provisional one among them.
    void open(const AttachmentManifest& manifest, const ClientPtr& client);
    // Bytes of the client's upload. The upload is taken by value: a refusal or completion clears
    // the client's reference to it.
    void absorb(std::string_view data, std::shared_ptr<UploadSession> upload, const ClientPtr& client);

private:
    void watchStall(const ClientPtr& client, MonoTime::duration delay);
    struct Batch;
    void deliver(std::vector<UploadAttachment> attachments, const std::shared_ptr<UploadSession>& upload,
                 const ClientPtr& client);
    // The batch's targets on one lane, in the upload's order.
    void deliverOn(DeliveryLanes::Lane lane, std::vector<QuibTarget> targets, const std::shared_ptr<Batch>& batch,
                   const HostServerClient& client);
    // On the target's lane: one target of a completed upload.
    void deliverTo(const QuibTarget& target, Batch& batch);

    ServerLink link_;
    Config config_;
};

}  // namespace quib
