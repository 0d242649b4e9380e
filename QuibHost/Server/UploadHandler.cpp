#include "QuibHost/Server/UploadHandler.hpp"

#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/Mutex.hpp"
#include "Runtime/SecureRandom.hpp"

namespace quib {

namespace {

constexpr const char* noSuchTarget = "No target with that id \u2014 it may have been removed";

}  // namespace

UploadHandler::UploadHandler(ServerLink link, Config config) : link_(std::move(link)), config_(std::move(config)) {}

void UploadHandler::open(const AttachmentManifest& manifest, const ClientPtr& client) {
    auto& replies = link_.replies();
    if (!config_.admission.passesDeviceCheck(ChannelAdmission::SideChannel::upload, manifest.deviceID,
                                             manifest.deviceName, *client))
        return;
    if (auto refusal = config_.uploads->refusal(manifest)) {
        replies.note("refused an upload from " + manifest.deviceName + ": " + *refusal);
        replies.send(HostMessage{HostMessage::Error{*refusal}}, *client, true);
        return;
    }
    for (const auto& id : manifest.targetIDs) {
        if (config_.targets->safeTarget(id)) continue;
        replies.note("refused an upload from " + manifest.deviceName + ": " + noSuchTarget);
        replies.send(HostMessage{HostMessage::Error{noSuchTarget}}, *client, true);
        return;
    }
    client->name = manifest.deviceName;
    client->deviceID = manifest.deviceID;
    const std::string batchID = newUuidString();
    client->upload = config_.uploads->open(manifest, batchID);
    client->isUploadChannel = true;
    client->lastFrameAt = config_.clock->now();
    config_.admission.admit(client);
    watchStall(client, stallDeadline);
    quibLog().info("upload ", pub(batchID), ": ", manifest.count, " attachment(s) from ", pub(manifest.deviceName));
    replies.send(HostMessage{HostMessage::UploadReady{batchID}}, *client);
}

void UploadHandler::absorb(std::string_view data, std::shared_ptr<UploadSession> upload, const ClientPtr& client) {
    assertOn(*config_.network);
    if (data.empty() || !upload) return;
    // A frame counts from when its bytes came in, not from when storing it was done.
    const MonoTime arrived = config_.clock->now();
    const std::size_t stored = upload->storedCount();
    UploadSession::Progress progress = upload->append(data);
    if (upload->storedCount() > stored) client->lastFrameAt = arrived;
    switch (progress.kind) {
        case UploadSession::Progress::Kind::refused: {
            client->upload = nullptr;
            quibLog().error("upload ", pub(upload->batchID()), " refused: ", pub(progress.message));
            const std::string text = "Upload refused: " + progress.message;
            link_.replies().note(text);
            link_.replies().send(HostMessage{HostMessage::Error{text}}, *client, true);
            break;
        }
        case UploadSession::Progress::Kind::complete:
            client->upload = nullptr;
            deliver(std::move(progress.attachments), upload, client);
            break;
        case UploadSession::Progress::Kind::waiting: break;
    }
}

// An upload that gets no whole frame for stallDeadline holds a slot of the budget for nothing:
// its connection is closed, which abandons the upload and deletes what it stored. A frame that
// arrives whole starts the wait again; trickling bytes do not.
void UploadHandler::watchStall(const ClientPtr& client, MonoTime::duration delay) {
    assertOn(*config_.network);
    (void)config_.network->postAfter(
        delay, [this, weak = ClientRef(client), upload = std::weak_ptr<UploadSession>(client->upload)] {
            auto client = weak.lock();
            if (!client || !client->upload || client->upload != upload.lock()) return;
            const auto waited = config_.clock->now() - client->lastFrameAt;
            if (waited < stallDeadline) {
                watchStall(client, stallDeadline - waited);
                return;
            }
            quibLog().error("closing upload ", pub(client->upload->batchID()), " from ", pub(client->name),
                            ": no image arrived whole for ", static_cast<std::int64_t>(stallDeadline.count()), "s");
            client->connection->cancel();
        });
}

// One completed upload on its way into its targets, which may run on both lanes at once. The
// receipt that goes last closes the connection; the inbox is pruned then.
struct UploadHandler::Batch {
    std::vector<UploadAttachment> attachments;
    std::shared_ptr<UploadSession> upload;
    ClientRef to;
    Mutex mutex;
    std::size_t left GUARDED_BY(mutex) = 0;
};

// The targets are resolved again, since one may have gone while the images arrived; the ones
// left get the images one after another on their lanes, tmux panes apart from apps, each
// answered with its receipt, the connection closing after the last. When none is left the
// stored images stay in the inbox, which is pruned then too, so that such uploads never grow it
// past its limits.
void UploadHandler::deliver(std::vector<UploadAttachment> attachments, const std::shared_ptr<UploadSession>& upload,
                            const ClientPtr& client) {
    std::vector<QuibTarget> apps, panes;
    for (const auto& id : upload->manifest().targetIDs) {
        auto target = config_.targets->safeTarget(id);
        if (!target) continue;
        auto& lane = DeliveryLanes::laneOf(target) == DeliveryLanes::Lane::panes ? panes : apps;
        lane.push_back(std::move(*target));
    }
    if (apps.empty() && panes.empty()) {
        link_.replies().send(HostMessage{HostMessage::Error{noSuchTarget}}, *client, true);
        link_.post(config_.lanes.queue(DeliveryLanes::Lane::apps), [this] { config_.uploads->prune(); });
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->attachments = std::move(attachments);
    batch->upload = upload;
    batch->to = client;
    {
        MutexLock lock(batch->mutex);
        batch->left = apps.size() + panes.size();
    }
    deliverOn(DeliveryLanes::Lane::apps, std::move(apps), batch, *client);
    deliverOn(DeliveryLanes::Lane::panes, std::move(panes), batch, *client);
}

// The images have all come: the upload is not refused for a full lane, but it counts on it.
void UploadHandler::deliverOn(DeliveryLanes::Lane lane, std::vector<QuibTarget> targets,
                              const std::shared_ptr<Batch>& batch, const HostServerClient& client) {
    if (targets.empty()) return;
    auto work = [this, place = config_.lanes.takeAnyway(lane, client), targets = std::move(targets), batch] {
        for (const auto& target : targets) deliverTo(target, *batch);
    };
    link_.post(config_.lanes.queue(lane), std::move(work));
}

// Each target in turn becomes the active one; the follow-up chord is pressed only after a
// delivery that succeeded, and changes no receipt.
void UploadHandler::deliverTo(const QuibTarget& target, Batch& batch) {
    const UploadSession& upload = *batch.upload;
    const AttachmentManifest& manifest = upload.manifest();
    link_.post(*config_.main, [this, id = target.id] { config_.targets->setActive(id); });
    const DeliveryReceipt receipt = config_.router->deliver(batch.attachments, manifest.text, target, manifest.submit);
    link_.replies().note(receipt.message);
    if (receipt.ok && manifest.followChord) {
        const auto pressed = config_.router->press(*manifest.followChord, target);
        if (!pressed.ok) link_.replies().note(pressed.message);
    }
    if (!receipt.ok) quibLog().error("upload ", pub(upload.batchID()), ": ", pub(receipt.message));
    bool isLast = false;
    {
        MutexLock lock(batch.mutex);
        isLast = --batch.left == 0;
        link_.replies().reply(batch.to, HostMessage{HostMessage::Delivered{receipt}}, isLast);
    }
    if (isLast) config_.uploads->prune();
}

}  // namespace quib
