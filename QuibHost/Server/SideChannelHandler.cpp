#include "QuibHost/Server/SideChannelHandler.hpp"

#include <variant>

#include "Runtime/HostWords.hpp"
#include "Runtime/Logger.hpp"
#include "Shared/QuibProtocol.hpp"
#include "Shared/StillFrame.hpp"

namespace quib {

namespace {

constexpr const char* noSuchTarget = "No target with that id \u2014 it may have been removed";

}  // namespace

SideChannelHandler::SideChannelHandler(ServerLink link, Config config)
    : link_(std::move(link)), config_(std::move(config)) {}

// The connection leaves the pending set as a channel of frames for the device.
void SideChannelHandler::becomeFrameChannel(SideChannel channel, const std::string& deviceID,
                                            const std::string& deviceName, const ClientPtr& client) {
    client->isViewChannel = channel == SideChannel::view;
    client->isListenChannel = channel == SideChannel::listen;
    client->isStillChannel = channel == SideChannel::still;
    client->name = deviceName;
    client->deviceID = deviceID;
    client->stallWritten = client->connection->writtenBytes();
    client->stallSince = config_.clock->now();
    config_.admission.admit(client);
}

void SideChannelHandler::openView(const ViewHelloPayload& hello, const ClientPtr& client) {
    if (!config_.admission.passesDeviceCheck(SideChannel::view, hello.deviceID, hello.deviceName, *client)) return;
    makeRoom(SideChannel::view, hello.deviceID);
    becomeFrameChannel(SideChannel::view, hello.deviceID, hello.deviceName, client);
    config_.admission.publishDevices();
    config_.panelStreamer->attachViewer(client->connection, hello);
    watchFrameStall(client);
}

void SideChannelHandler::openListen(const ListenHelloPayload& hello, const ClientPtr& client) {
    if (!config_.admission.passesDeviceCheck(SideChannel::listen, hello.deviceID, hello.deviceName, *client)) return;
    makeRoom(SideChannel::listen, hello.deviceID);
    becomeFrameChannel(SideChannel::listen, hello.deviceID, hello.deviceName, client);
    config_.admission.publishDevices();
    config_.audioStreamer->attachListener(client->connection, hello);
    watchFrameStall(client);
}

// A device holds a few view and listen channels at most (Admission::channelsGivingWay): its
// oldest of the kind closes for a new one, so that its idle channels cannot fill every slot.
void SideChannelHandler::makeRoom(SideChannel channel, const std::string& deviceID) {
    const bool view = channel == SideChannel::view;
    for (const auto& oldest : Admission::channelsGivingWay(config_.admission.clients(), deviceID, view)) {
        quibLog().info("closing the oldest ", view ? "view" : "listen", " channel of ", pub(oldest->name),
                       ": a device holds at most ",
                       view ? Admission::viewChannelsPerDevice : Admission::listenChannelsPerDevice);
        oldest->connection->cancel();
    }
}

// The streamers send a channel no more while frames to it are in flight, so a phone that stops
// reading would keep its slot for ever: once it has taken none of the bytes in flight to it for
// frameStallDeadline, the channel is closed, as a stalled upload is. Bytes it takes, however
// slowly, or a time with nothing in flight, start the wait again.
void SideChannelHandler::watchFrameStall(const ClientPtr& client) {
    config_.network->postAfter(frameStallCheck, [this, weak = ClientRef(client)] {
        auto client = weak.lock();
        if (!client || !config_.admission.clients().contains(client.get()) || client->connection->isClosing()) return;
        const std::size_t inFlight = client->connection->queuedBytes();
        const std::uint64_t written = client->connection->writtenBytes();
        const MonoTime now = config_.clock->now();
        if (inFlight == 0 || written != client->stallWritten) {
            client->stallWritten = written;
            client->stallSince = now;
        } else if (now - client->stallSince >= frameStallDeadline) {
            quibLog().error("closing the ", client->isViewChannel ? "view" : "listen", " channel of ",
                            pub(client->name), ": it took none of ", static_cast<std::uint64_t>(inFlight),
                            " bytes in flight for ", static_cast<std::int64_t>(frameStallDeadline.count()), "s");
            client->connection->cancel();
            return;
        }
        watchFrameStall(client);
    });
}

// Refusals before the connection is admitted close it while still pending, so they count as
// failed handshakes of its source, as any refused hello does.
void SideChannelHandler::openStill(const StillRequest& request, const ClientPtr& client) {
    if (!config_.admission.passesDeviceCheck(SideChannel::still, request.deviceID, request.deviceName, *client)) return;
    if (!QuibProtocol::supports(request.protocolVersion)) {
        link_.replies().send(HostMessage{HostMessage::Error{
                                 "That phone speaks protocol " + std::to_string(request.protocolVersion) + "; " +
                                 HostWords::thisComputer.str() + " speaks " + std::to_string(QuibProtocol::version)}},
                             *client, true);
        return;
    }
    auto target = config_.targets->safeTarget(request.targetID);
    if (!target) {
        link_.replies().send(HostMessage{HostMessage::Error{noSuchTarget}}, *client, true);
        return;
    }
    becomeFrameChannel(SideChannel::still, request.deviceID, request.deviceName, client);
    // The capture may answer on any thread; the answer is sent from the network queue, which
    // runs nothing once the server has gone.
    config_.stills->capture(
        *target, request.maxLongEdge,
        [network = config_.network, self = this, to = ClientRef(client)](StillCaptureService::Outcome outcome) {
            network->post([self, to, outcome = std::move(outcome)]() mutable {
                if (auto client = to.lock()) self->answerStill(std::move(outcome), *client);
            });
        });
}

void SideChannelHandler::answerStill(StillCaptureService::Outcome outcome, const HostServerClient& client) {
    auto& replies = link_.replies();
    if (const auto* refusal = std::get_if<StillCaptureService::Refusal>(&outcome)) {
        const std::string text = refusal->message();
        replies.note("Screenshot refused: " + text);
        replies.send(HostMessage{HostMessage::Error{text}}, client, true);
        return;
    }
    const auto& still = std::get<StillCaptureService::Still>(outcome);
    const StillFrame header{still.title, still.width, still.height, static_cast<std::int64_t>(still.png.size())};
    auto frame = StillFrameWriter::encode(header, still.png);
    if (!frame) {
        replies.send(HostMessage{HostMessage::Error{"Couldn't encode the screenshot"}}, client, true);
        return;
    }
    quibLog().info("still: ", still.width, "\u00d7", still.height, ", ", header.byteCount, " bytes to ",
                   pub(client.name));
    replies.sendRaw(std::string(frame->begin(), frame->end()), client, true);
}

}  // namespace quib
