/*
 * Streams one captured window, or a mirrored pane, to every viewer. Capture pictures, mirror
 * frames and state texts all meet in send, which writes a frame once, picks receivers under lock_
 * and hands the same bytes to each connection. Viewers are kept in clients_ by connection
 * identity, each with in-flight frame and byte counters; sendCompleted lowers these, feeds video
 * timings to the pacer and drops viewers whose send failed. Handlers given to capture, mirror and
 * connections are wrapped by whilePresent, tied to presence_, which the destructor marks not
 * alive. Only create builds a working streamer, since begin must run once it is owned.
 */
#include "QuibHost/Streaming/PanelStreamer.hpp"

#include <algorithm>

#include "QuibHost/Connection/TlsViewConnection.hpp"
#include "QuibHost/Streaming/PaneMirror.hpp"
#include "QuibHost/Streaming/VideoEncoder.hpp"
#include "QuibHost/Streaming/WindowCapture.hpp"
#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/Required.hpp"

namespace quib {

PanelStreamer::ViewClient::ViewClient(std::shared_ptr<ViewConnection> connection, const ViewHelloPayload& hello)
    : connection(std::move(connection)) {
    adopt(hello);
}

// Sides are clamped before comparing, so two hellos asking for sizes above largestSide both end at
// largestSide and report no change. The name is always taken but never counts as a change.
bool PanelStreamer::ViewClient::adopt(const ViewHelloPayload& hello) {
    const std::int64_t width = clampedSide(hello.maxWidth);
    const std::int64_t height = clampedSide(hello.maxHeight);
    const Rect wanted = hello.cropRect();
    const bool changed = width != maxWidth || height != maxHeight || wanted != crop;
    name = hello.deviceName;
    maxWidth = width;
    maxHeight = height;
    crop = wanted;
    return changed;
}

// A viewer with nothing in flight always takes the next frame, so a budget smaller than one frame
// cannot starve it.
bool PanelStreamer::ViewClient::canTakeNext(std::int64_t budget) const {
    return inFlightFrames == 0 || (inFlightFrames < VideoPacer::maxFramesInFlight && inFlightBytes < budget);
}

bool PanelStreamer::ViewClient::hasStalled(MonoTime now) const {
    return inFlightFrames > 0 && now - waitingSince >= stallLimit;
}

std::int64_t PanelStreamer::ViewClient::clampedSide(std::int64_t side) {
    return std::clamp(side, smallestSide, largestSide);
}

double PanelStreamer::readViewerAllowance(const Settings* settings) {
    if (!settings) return defaultViewerAllowance;
    return settings->get(viewerAllowanceKey);
}

// Stalled viewers are left out unless every viewer is stalled, when all count. Size is the
// smallest asked; crop is the box around every crop. Viewers at 1280x720 and 1920x1080, with crops
// spanning x 0 to 0.5 and 0.25 to 1, give 1280x720 over x 0 to 1.
PanelStreamer::Demand PanelStreamer::demandOf(const std::map<const void*, ViewClient>& clients) {
    if (clients.empty()) return {};
    const bool allStalled =
        std::all_of(clients.begin(), clients.end(), [](const auto& entry) { return entry.second.stalled; });
    // Width and height start at largestSide for the minimum; left and top start at 1, right and
    // bottom at 0, for the box.
    Demand demand{largestSide, largestSide, {}};
    double left = 1, top = 1, right = 0, bottom = 0;
    for (const auto& [identity, client] : clients) {
        if (client.stalled && !allStalled) continue;
        demand.width = std::min(demand.width, client.maxWidth);
        demand.height = std::min(demand.height, client.maxHeight);
        left = std::min(left, client.crop.minX());
        top = std::min(top, client.crop.minY());
        right = std::max(right, client.crop.maxX());
        bottom = std::max(bottom, client.crop.maxY());
    }
    demand.crop = {left, top, right - left, bottom - top};
    return demand;
}

std::shared_ptr<PanelStreamer> PanelStreamer::create(Config config) {
    auto streamer = std::make_shared<PanelStreamer>(Passkey{}, std::move(config));
    streamer->begin();
    return streamer;
}

std::shared_ptr<PanelStreamer> PanelStreamer::onDesktop(Config config, const DesktopServices& desktop,
                                                        std::shared_ptr<ScreenAccess> screenAccess,
                                                        std::shared_ptr<VideoSessionFactory> sessions) {
    // Any encoder or capture factory already in the config is replaced by the desktop ones.
    config.encoder = VideoEncoder::create({std::move(sessions), config.clock});
    config.makeCapture = [desktop, screenAccess = std::move(screenAccess), clock = config.clock,
                          settings = config.settings](PanelCapture::FrameHandler onFrame,
                                                      PanelCapture::StateHandler onState) {
        return WindowCapture::create({.desktop = desktop,
                                      .screenAccess = screenAccess,
                                      .clock = clock,
                                      .settings = settings,
                                      .maxEncodedSide = nullptr,
                                      .queue = nullptr,
                                      .passes = nullptr,
                                      .onFrame = std::move(onFrame),
                                      .onState = std::move(onState)});
    };
    return create(std::move(config));
}

// Targets, encoder and capture factory must be given; the viewer allowance is read from the
// settings only once here.
PanelStreamer::PanelStreamer(Passkey, Config config)
    : main_(std::move(config.main)),
      targets_(required(std::move(config.targets), "PanelStreamer", "target store")),
      encoder_(required(std::move(config.encoder), "PanelStreamer", "encoder")),
      clock_(config.clock ? std::move(config.clock) : SystemClock::shared()),
      tmux_(std::move(config.tmux)),
      tmuxControl_(std::move(config.tmuxControl)),
      viewerAllowance_(readViewerAllowance(config.settings.get())),
      interfaces_(config.interfaces ? std::move(config.interfaces) : [] { return InterfaceAddresses::list(); }),
      instrumentation_(config.instrumentation ? *config.instrumentation : Instrumentation::shared()),
      makeCapture_(required(std::move(config.makeCapture), "PanelStreamer", "capture")),
      makeMirror_(std::move(config.makeMirror)),
      control_(std::string(controlLabel), clock_) {}

// Presence is marked dead under its mutex before closing_ is set.
PanelStreamer::~PanelStreamer() {
    {
        SharedMutexLock lock(presence_->mutex);
        presence_->alive = false;
    }
    closing_.store(true);
}

void PanelStreamer::begin() {
    capture_ =
        makeCapture_(whilePresent([this](std::shared_ptr<const PixelBuffer> picture, MonoTime at, const Rect& crop,
                                         std::int64_t generation, bool refinement) {
                         return encodeAndSend(std::move(picture), at, crop, generation, refinement);
                     }),
                     whilePresent([this](const std::string& reason, bool canOpen) { sendState(reason, canOpen); }));
    const PaneSource::FrameHandler onPane =
        whilePresent([this](const ViewFrame& frame, const Bytes& payload) { paneFrame(frame, payload); });
    // The default mirror takes tmuxControl_ by move.
    if (makeMirror_) mirror_ = makeMirror_(onPane);
    else mirror_ = PaneMirror::create({onPane, tmux_, clock_, nullptr, std::move(tmuxControl_)});
    // The factories are one-shot; clearing them releases what they captured.
    makeCapture_ = nullptr;
    makeMirror_ = nullptr;
    watchTargets();
}

// The server's calls come on the network queue, which is the connection's.
void PanelStreamer::attachViewer(const std::shared_ptr<TlsConnection>& connection, const ViewHelloPayload& hello) {
    assertOn([&] { return connection->isOnItsQueue(); }, "network queue");
    attach(std::make_shared<TlsViewConnection>(connection), hello);
}

void PanelStreamer::detachViewer(const TlsConnection& connection) {
    assertOn([&] { return connection.isOnItsQueue(); }, "network queue");
    detach(&connection);
}

// A new viewer's link is looked up once, before the lock is taken: it does not change under a
// connection. Its unsent limit starts at the budget of the rate the encoder has.
void PanelStreamer::attach(std::shared_ptr<ViewConnection> connection, const ViewHelloPayload& hello) {
    // Looked up outside the lock, since listing interfaces does not need it.
    const std::string link = interfaceHolding(connection->localAddress(), interfaces_());
    bool changed = true;
    std::shared_ptr<ViewConnection> added;
    std::int64_t applied = 0;
    {
        MutexLock guard(lock_);
        const void* identity = connection->identity();
        if (auto known = clients_.find(identity); known != clients_.end()) {
            // A known viewer reports whether its size or crop changed; a new one always counts as
            // changed.
            changed = known->second.adopt(hello);
        } else {
            added = connection;
            ViewClient client(std::move(connection), hello);
            client.interfaceName = link;
            clients_.emplace(identity, std::move(client));
        }
        // The next state text reaches this viewer even if it repeats the last, and the encoder is
        // tried again at once.
        lastState_.reset();
        encoderRetry_.reset();
        applied = appliedRate_;
    }
    // Only a new connection gets the limit, worked out from the rate read under the lock.
    if (added) added->limitNotSent(static_cast<std::size_t>(notSentLowWater(applied)));
    // Every hello, even an unchanged one, asks for a key frame, a fresh picture and a fresh pane,
    // so the viewer starts with a whole picture.
    encoder_->forceKeyframe();
    capture_->requestFrame();
    mirror_->invalidate();
    refreshCeiling();
    if (!changed) return;
    quibLog().info("view: ", pub(hello.deviceName), " at ", hello.maxWidth, "x", hello.maxHeight);
    restartSource();
}

void PanelStreamer::detach(const void* identity) {
    bool remain = false;
    {
        MutexLock guard(lock_);
        // An identity not attached is ignored.
        if (clients_.erase(identity) == 0) return;
        remain = !clients_.empty();
    }
    viewerLeft(remain);
}

// With viewers left the demand may have changed; without, nothing is shown any more.
void PanelStreamer::viewerLeft(bool othersRemain) {
    if (othersRemain) {
        refreshCeiling();
        restartSource();
        return;
    }
    stopSource();
    quibLog().info("view: last viewer left, capture stopped");
}

std::optional<Rect> PanelStreamer::pointableWindowFrame() {
    const auto frame = capture_->windowFrame();
    if (!frame) return std::nullopt;
    SentWindow sent;
    {
        MutexLock guard(lock_);
        sent = sentWindow_;
    }
    // None unless the last picture sent came from the window now captured and was sent at least
    // viewerAllowance_ seconds ago; with 0.5 s allowed, a picture sent 0.3 s ago gives none.
    if (sent.generation != capture_->currentGeneration()) return std::nullopt;
    if (clock_->now() - sent.at < std::chrono::duration<double>(viewerAllowance_)) return std::nullopt;
    return frame;
}

void PanelStreamer::sendState(const std::string& reason, bool canOpen) {
    ViewFrame frame;
    {
        MutexLock guard(lock_);
        // A repeated reason reaches nobody; the frame is built under the lock with the current
        // title and goes to every viewer, whatever they have in flight.
        if (lastState_ == reason) return;
        lastState_ = reason;
        frame = ViewFrame::state(reason, currentTitle_, canOpen, clock_->now());
    }
    send(frame, {}, SendPolicy::status, nullptr);
}

// Every frame of the mirror, text or state, goes to the viewers with nothing in flight; one
// that reaches nobody is sent again on the next poll. Once a viewer shows the pane, a state said
// before is worth saying again.
void PanelStreamer::paneFrame(const ViewFrame& frame, const Bytes& payload) {
    if (!send(frame, payload, SendPolicy::text, [this] { mirror_->invalidate(); })) return;
    MutexLock guard(lock_);
    // Reset only when the frame reached someone.
    lastState_.reset();
}

bool PanelStreamer::send(const ViewFrame& frame, const Bytes& payload, SendPolicy policy,
                         const std::function<void()>& dropped) {
    // A frame that fails to encode, or reaches nobody, calls dropped and returns false.
    auto written = ViewFrameWriter::encode(frame, payload);
    if (!written) {
        if (dropped) dropped();
        return false;
    }
    // Handed is copied into every completion; chooseReceivers fills in its interval.
    Handed handed{.bytes = static_cast<std::int64_t>(written->size()),
                  .at = clock_->now(),
                  .interval = 0,
                  .video = policy == SendPolicy::video};
    const auto receivers = chooseReceivers(frame, policy, handed);
    if (receivers.empty()) {
        if (dropped) dropped();
        return false;
    }
    // One shared buffer serves every receiver.
    const auto message = std::make_shared<const Bytes>(std::move(*written));
    for (const auto& receiver : receivers) {
        receiver->send(message, whilePresent([this, to = std::weak_ptr<ViewConnection>(receiver),
                                              handed](Result<WriteSpan> done) { sendCompleted(to, handed, done); }));
    }
    return true;
}

// In the map's order, under the lock; each receiver's counters grow by the frame.
std::vector<std::shared_ptr<ViewConnection>> PanelStreamer::chooseReceivers(const ViewFrame& frame, SendPolicy policy,
                                                                            Handed& handed) {
    std::vector<std::shared_ptr<ViewConnection>> receivers;
    MutexLock guard(lock_);
    // The budget is read once for the whole pass.
    const std::int64_t budget = pacer_.inFlightByteBudget();
    for (auto& [identity, client] : clients_) {
        if (policy == SendPolicy::video) {
            // A busy viewer is skipped and marked as having missed a frame.
            const bool busy = client.inFlightFrames > 0 && (client.inFlightFrames >= VideoPacer::maxFramesInFlight ||
                                                            client.inFlightBytes >= budget);
            if (busy) {
                client.missedFrame = true;
                continue;
            }
            // A key frame restarts the picture, so the missed frame no longer matters; other video
            // frames leave the mark.
            if (frame.isKeyframe.value_or(false)) client.missedFrame = false;
        }
        // Text goes only to viewers with nothing in flight; status frames go to all.
        if (policy == SendPolicy::text && client.inFlightFrames > 0) continue;
        // waitingSince starts when the first frame goes in flight, and hasStalled measures from
        // it.
        if (client.inFlightFrames == 0) client.waitingSince = handed.at;
        ++client.inFlightFrames;
        client.inFlightBytes += handed.bytes;
        receivers.push_back(client.connection);
    }
    // Seconds since the last video hand-over, for any policy; 0 before the first.
    if (lastHandOver_ != MonoTime()) handed.interval = std::chrono::duration<double>(handed.at - lastHandOver_).count();
    // Advanced only by video that reached someone.
    if (policy == SendPolicy::video && !receivers.empty()) lastHandOver_ = handed.at;
    return receivers;
}

// A completion for a viewer that has left changes nothing; a failed send ends its viewer. A
// video frame's delivery tells the pacer how long the link took. A viewer that missed a frame
// and has taken everything it was given is owed a key frame: a resting window would send none.
void PanelStreamer::sendCompleted(const std::weak_ptr<ViewConnection>& to, const Handed& handed,
                                  const Result<WriteSpan>& written) {
    bool remain = false;
    bool resumed = false;
    {
        MutexLock guard(lock_);
        const auto connection = to.lock();
        auto client = connection ? clients_.find(connection->identity()) : clients_.end();
        // A viewer gone, or another viewer now under the same identity, leaves the counters alone.
        if (client == clients_.end() || client->second.connection != connection) return;
        client->second.inFlightFrames = std::max<std::int64_t>(0, client->second.inFlightFrames - 1);
        client->second.inFlightBytes = std::max<std::int64_t>(0, client->second.inFlightBytes - handed.bytes);
        // Each completion restarts the stall clock, so a stall is measured from the last progress.
        client->second.waitingSince = clock_->now();
        // Any completion clears stalled; whether it had been stalled decides the restart below.
        resumed = std::exchange(client->second.stalled, false);
        if (!written) {
            // The failed viewer is erased under the lock; viewerLeft then runs outside it.
            clients_.erase(client);
            remain = !clients_.empty();
        } else if (client->second.missedFrame && client->second.inFlightFrames == 0) {
            pictureTurnedAway_ = true;
        }
    }
    if (!written) return viewerLeft(remain);
    // A viewer that reads again has its say in the size again.
    if (resumed) restartSource();
    // Only video completions reach the pacer; others go to askAgainIfTurnedAway.
    if (!handed.video) return askAgainIfTurnedAway();
    // The link's time: from the first byte's write, not from the hand-over, which may have
    // waited for the network queue or behind other frames.
    noteVideoDelivered(handed.bytes, std::chrono::duration<double>(written->finished - written->started).count(),
                       handed.interval);
}

// A lower ceiling cuts the rate at once; a higher one only lets later raises go further.
void PanelStreamer::refreshCeiling() {
    {
        MutexLock guard(lock_);
        // One viewer on a peer-to-peer interface sets the peer-to-peer ceiling for all.
        const bool peerToPeer = std::any_of(clients_.begin(), clients_.end(),
                                            [](const auto& entry) { return isPeerToPeer(entry.second.interfaceName); });
        const std::int64_t wanted = peerToPeer ? peerToPeerCeiling : ceiling;
        // An unchanged ceiling leaves the rate alone.
        if (wanted == pacer_.ceiling()) return;
        pacer_.setCeiling(wanted);
    }
    applyRateIfDue(false);
}

}  // namespace quib
