#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "QuibHost/Connection/NetworkQueue.hpp"
#include "QuibHost/Server/ChannelAdmission.hpp"
#include "QuibHost/Server/HostServerClient.hpp"
#include "QuibHost/Server/ServerLink.hpp"
#include "QuibHost/Streaming/AudioStreamerService.hpp"
#include "QuibHost/Streaming/PanelStreamerService.hpp"
#include "QuibHost/Streaming/StillCaptureService.hpp"
#include "QuibHost/Targets/TargetStoreService.hpp"
#include "Runtime/Clock.hpp"
#include "Shared/ListenHelloPayload.hpp"
#include "Shared/StillRequest.hpp"
#include "Shared/ViewHelloPayload.hpp"

namespace quib {

// The view, listen and still hellos, with which a connection leaves the line protocol. View and
// listen channels are handed to the streamers and left to them; a still channel gets one
// picture, or one refusal, and is closed.
//
// Threads: the network queue only; a still's capture may answer on any thread, and its answer
// is sent from the network queue.
class SideChannelHandler {
public:
    // How long a view or listen channel may take none of the bytes in flight to it, and how
    // often that is looked at.
    static constexpr std::chrono::seconds frameStallDeadline{60};
    static constexpr std::chrono::seconds frameStallCheck{5};

    struct Config {
        ChannelAdmission& admission;
        std::shared_ptr<TargetStoreService> targets;
        std::shared_ptr<PanelStreamerService> panelStreamer;
        std::shared_ptr<AudioStreamerService> audioStreamer;
        std::shared_ptr<StillCaptureService> stills;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<NetworkQueue> network;
    };

    SideChannelHandler(ServerLink link, Config config);

    // The protocol version of the hello plays no part: a phone too old for the control
    // connection may still watch and listen.
    void openView(const ViewHelloPayload& hello, const ClientPtr& client);
    void openListen(const ListenHelloPayload& hello, const ClientPtr& client);
    void openStill(const StillRequest& request, const ClientPtr& client);

private:
    using SideChannel = ChannelAdmission::SideChannel;
    void becomeFrameChannel(SideChannel channel, const std::string& deviceID, const std::string& deviceName,
                            const ClientPtr& client);
    void makeRoom(SideChannel channel, const std::string& deviceID);
    void watchFrameStall(const ClientPtr& client);
    void answerStill(StillCaptureService::Outcome outcome, const HostServerClient& client);

    ServerLink link_;
    Config config_;
};

}  // namespace quib
