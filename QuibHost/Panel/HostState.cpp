/*
 * Keeps the host's published state in step with the settings, the permissions, the login item and
 * the parts of the host reached through Links. create loads or draws the pairing code before the
 * object exists and, when that save failed, starts retries through retry_. The setters run on the
 * main executor: each updates a Published value, then stores it or passes it on through a link.
 * beginWatchingAccessibility starts a timer that re-arms itself; each tick polls the permission
 * flags and the login item, and phones get a status broadcast only when a permission flag changes.
 */
#include "QuibHost/Panel/HostState.hpp"

#include "Runtime/AssertOn.hpp"
#include "Runtime/Logger.hpp"
#include "Shared/QuibTransport.hpp"

namespace quib {
namespace {

// These guard empty std::function links, which would throw std::bad_function_call if called; an
// empty query answers false.
bool ask(const std::function<bool()>& query) { return query ? query() : false; }
void call(const std::function<void()>& action) {
    if (action) action();
}

}  // namespace

// The retry is scheduled only after make_shared, because retryLater needs weak_from_this, which is
// still empty inside the constructor.
std::shared_ptr<HostState> HostState::create(Config config) {
    Result<void> saved;
    std::string code = StoredPairingCode::loadOrCreate(*config.settings, &saved);
    auto state = std::make_shared<HostState>(Passkey{}, std::move(config), std::move(code), saved);
    if (!saved) state->retryLater();
    return state;
}

// Members start in declaration order, so main_, settings_, permissions_, loginItem_ and links_ are
// ready before the Published values that read them, quickAccessibilityCheck included.
HostState::HostState(Passkey, Config config, std::string pairingCode, Result<void> saved)
    : main_(std::move(config.main)),
      clock_(std::move(config.clock)),
      settings_(std::move(config.settings)),
      permissions_(std::move(config.permissions)),
      loginItem_(std::move(config.loginItem)),
      links_(std::move(config.links)),
      retry_(main_, retryInterval),
      pairingCode_(main_, std::move(pairingCode)),
      injectionPaused_(main_, false),
      audioAllowed_(main_, settings_->get(audioAllowedKey)),
      accessibilityGranted_(main_, quickAccessibilityCheck()),
      screenRecordingGranted_(main_, permissions_->screenRecordingGranted()),
      launchAtLogin_(main_, loginItem_.isEnabled()),
      loginItemError_(main_, std::nullopt),
      pairingCodeUnsaved_(main_, saved ? std::nullopt : std::optional(saved.error().message)) {}

// The timer callback holds only a weak pointer, so cancelling here is enough to stop ticks
// reaching a destroyed state.
HostState::~HostState() { timer_.cancel(); }

bool HostState::quickAccessibilityCheck() const {
    return permissions_->accessibilityTrusted() && !ask(links_.injectorApiDisabled);
}

Result<void> HostState::setPairingCode(std::string code) {
    pairingCode_.set(std::move(code));
    return savePairingCode();
}

// A code that could not be saved is written again later; the first failure of a run of them is
// logged (the settings log each).
Result<void> HostState::savePairingCode() {
    auto saved = settings_->setString(codeKey, pairingCode_.value());
    if (saved) {
        if (pairingCodeUnsaved_.value()) quibLog().info("The pairing code is saved again");
        pairingCodeUnsaved_.set(std::nullopt);
        return saved;
    }
    // Only the change from saved to unsaved logs an error; a repeated failure just refreshes the
    // reason and reschedules.
    if (!pairingCodeUnsaved_.value()) {
        quibLog().error("The pairing code could not be saved (", pub(saved.error().message), "); trying again every ",
                        static_cast<std::int64_t>(retryInterval.count()), "s");
    }
    pairingCodeUnsaved_.set(saved.error().message);
    // Each failure reschedules, so writes repeat every retryInterval until one succeeds.
    retryLater();
    return saved;
}

void HostState::retryLater() {
    // The callback checks pairingCodeUnsaved_ again, because a later save, such as one from
    // rotatePairingCode, may already have succeeded.
    retry_.schedule([weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->pairingCodeUnsaved_.value()) (void)self->savePairingCode();
    });
}

Result<void> HostState::rotatePairingCode() {
    assertOn(*main_);
    // The new code is used whether or not it was saved; the server restarts with the code in use,
    // and only the save result goes back to the caller.
    auto saved = setPairingCode(QuibTransport::newPairingCode());
    quibLog().info("pairing code rotated: every phone was disconnected and must use the new one");
    if (links_.startServer) links_.startServer(pairingCode_.value());
    return saved;
}

void HostState::setInjectionPaused(bool paused) {
    assertOn(*main_);
    injectionPaused_.set(paused);
    quibLog().info(paused ? "input from phones paused" : "input from phones resumed");
    if (links_.setInjectorPaused) links_.setInjectorPaused(paused);
    // Held buttons and the scroll phase are cleared only on pausing; resuming leaves them alone.
    if (paused) {
        call(links_.releaseAllButtons);
        call(links_.resetScrollPhase);
    }
    broadcastStatus();
}

void HostState::setAudioAllowed(bool allowed) {
    assertOn(*main_);
    audioAllowed_.set(allowed);
    (void)settings_->setBool(audioAllowedKey, allowed);  // a failure is logged by the settings
    if (links_.setAudioAllowed) links_.setAudioAllowed(allowed);
}

void HostState::setLaunchAtLogin(bool on) {
    assertOn(*main_);
    // launchAtLogin_ is read back from the entry rather than set to `on`, so after a failed write
    // it still shows the real status; a success stores none and clears an earlier error.
    loginItemError_.set(loginItem_.setEnabled(on));
    launchAtLogin_.set(loginItem_.isEnabled());
}

void HostState::promptForAccessibility() const {
    if (quickAccessibilityCheck()) return;
    quibLog().warning("accessibility: not granted: ", pub(permissions_->accessibilityHelp()));
}

void HostState::openAccessibilitySettings() const { promptForAccessibility(); }

void HostState::beginWatchingAccessibility() {
    assertOn(*main_);
    timer_.cancel();
    // nextTick_ is an absolute time, so the time a callback takes to run does not push later ticks
    // back.
    nextTick_ = clock_->now() + permissionInterval;
    armTimer();
}

void HostState::armTimer() {
    std::weak_ptr<HostState> weak = weak_from_this();
    timer_ = main_->postAfter(nextTick_ - clock_->now(), [weak] {
        if (auto state = weak.lock()) state->timerFired();
    });
}

// Ticks keep their rhythm; a tick that came too late for the next one is not made up.
void HostState::timerFired() {
    assertOn(*main_);
    tick();
    nextTick_ += permissionInterval;
    // Example with the 1.5 s interval: nextTick_ was 10.0 s and the tick finished at 13.2 s; 11.5
    // s has already passed, so the next tick is set for 14.7 s and no burst of catch-up ticks
    // fires.
    if (nextTick_ <= clock_->now()) nextTick_ = clock_->now() + permissionInterval;
    armTimer();
}

void HostState::tick() {
    const bool connected = hasConnectedDevices();
    // This reads as (connected && revalidateTrust) ? revalidateTrust() : quick check, so the
    // fuller check runs only while phones are connected and the link is set.
    const bool trusted = connected && links_.revalidateTrust ? links_.revalidateTrust() : quickAccessibilityCheck();
    if (trusted != accessibilityGranted_.value()) {
        accessibilityGranted_.set(trusted);
        broadcastStatus();
    }
    const bool capturing = permissions_->screenRecordingGranted();
    if (capturing != screenRecordingGranted_.value()) {
        screenRecordingGranted_.set(capturing);
        broadcastStatus();
    }
    const bool atLogin = loginItem_.isEnabled();
    // A change to the login item is published but not broadcast to phones.
    if (atLogin != launchAtLogin_.value()) launchAtLogin_.set(atLogin);
    // The counter advances on every tick. With 10 ticks of 1.5 s, the refresh comes at most every
    // 15 s, and only while devices are connected.
    if (++provisionalTick_ >= provisionalTicks) {
        provisionalTick_ = 0;
        if (hasConnectedDevices()) call(links_.refreshProvisional);
    }
}

void HostState::broadcastStatus() const { call(links_.broadcastStatus); }
bool HostState::hasConnectedDevices() const { return ask(links_.hasConnectedDevices); }

}  // namespace quib
