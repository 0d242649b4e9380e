/*
 * Tests HostState, whose links to the rest of the host are replaced here by lambdas that count or
 * record each call. The state is created on a main loop that runs on a fake clock. tick() advances
 * one permission interval and runs what became due, which drives the timer that rechecks
 * permissions and the login item. Settings are in memory unless a test swaps in a file-backed
 * store with a writer that can be made to fail.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Platform/Simulated/SimulatedDesktop.hpp"
#include "QuibHost/Panel/HostState.hpp"
#include "QuibHost/Targets/EventInjector.hpp"
#include "Runtime/AtomicFile.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/MainLoop.hpp"
#include "Shared/PairingCode.hpp"
#include "Tests/Support/AutostartEntry.hpp"
#include "Tests/Support/ScratchFolder.hpp"
#include "Tests/Support/SettablePermissions.hpp"

namespace quib::apptests {
namespace {

namespace fs = std::filesystem;
using testing::autostartEntry;
using testing::ScratchFolder;
using namespace std::chrono_literals;

class HostState : public ::testing::Test {
protected:
    HostState() {
        links.startServer = [this](const std::string& code) { started.push_back(code); };
        links.broadcastStatus = [this] { ++broadcasts; };
        links.hasConnectedDevices = [this] { return connected; };
        links.setInjectorPaused = [this](bool paused) { injectorPaused = paused; };
        links.releaseAllButtons = [this] { injector->releaseAllButtons(); };
        links.resetScrollPhase = [this] { injector->resetScrollPhase(); };
        links.revalidateTrust = [this] {
            ++revalidations;
            return permissions->accessibilityTrusted();
        };
        links.refreshProvisional = [this] { ++provisionalRefreshes; };
        // What the streamer is handed, beside what the store held by then.
        links.setAudioAllowed = [this](bool allowed) {
            // Pairs the value handed over with what the store held at that moment, which shows
            // whether the store was written first.
            streamerAllowance.emplace_back(allowed, settings->boolean("quib.listen.allowed"));
        };
    }

    std::shared_ptr<quib::HostState> make() {
        quib::HostState::Config config{
            main, clock, settings, permissions, LoginItem(autostartEntry(scratch), "/opt/quib/quib-host"), links};
        std::shared_ptr<quib::HostState> state;
        // Creation runs as a main-loop task, as the state expects.
        onMain([&] { state = quib::HostState::create(config); });
        return state;
    }

    void onMain(const std::function<void()>& work) {
        main->post(work);
        main->runPending();
    }

    // One tick of the permission timer.
    void tick() {
        clock->advance(quib::HostState::permissionInterval);
        main->runPending();
    }

    ScratchFolder scratch{"quib-hoststate"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    std::shared_ptr<Settings> settings = Settings::inMemory();
    std::shared_ptr<SettablePermissions> permissions = std::make_shared<SettablePermissions>();
    std::shared_ptr<SimulatedDesktop> desktop = std::make_shared<SimulatedDesktop>();
    std::shared_ptr<EventInjector> injector = EventInjector::create({.desktop = desktop->services(), .clock = clock});
    quib::HostState::Links links;

    std::vector<std::string> started;
    int broadcasts = 0;
    bool connected = false;
    std::optional<bool> injectorPaused;
    int revalidations = 0;
    int provisionalRefreshes = 0;
    std::vector<std::pair<bool, std::optional<bool>>> streamerAllowance;
};

TEST_F(HostState, KeepsAValidStoredCodeByteForByteAndReplacesAnInvalidOne) {
    (void)settings->setString("quib.pairingCode.v1", " kx7-p2m ");
    // A valid code that is stored with spaces, lower case and a dash is kept exactly as written,
    // both in the state and in the store.
    EXPECT_EQ(make()->pairingCode().value(), " kx7-p2m ");
    EXPECT_EQ(settings->string("quib.pairingCode.v1"), " kx7-p2m ");

    (void)settings->setString("quib.pairingCode.v1", "KX7P2I");  // I is not in the alphabet
    // An invalid stored code is replaced by a freshly drawn 6-character code, and that code is
    // saved back.
    const std::string drawn = make()->pairingCode().value();
    EXPECT_TRUE(PairingCode::isValid(drawn));
    EXPECT_EQ(drawn.size(), 6u);
    EXPECT_EQ(settings->string("quib.pairingCode.v1"), drawn);
}

TEST_F(HostState, RotatingStoresANewCodeAndStartsTheServerWithIt) {
    (void)settings->setString("quib.pairingCode.v1", "KX7P2M");
    auto state = make();
    // With a working store, rotating succeeds.
    onMain([&] { EXPECT_TRUE(state->rotatePairingCode()); });
    const std::string code = state->pairingCode().value();
    EXPECT_TRUE(PairingCode::isValid(code));
    EXPECT_EQ(settings->string("quib.pairingCode.v1"), code);
    EXPECT_EQ(started, std::vector<std::string>{code});
}

// A new code that could not be saved was dropped without a word: a restart brought the old one
// back. The rotation says so, and the code is written again until it is saved.
TEST_F(HostState, ANewCodeThatCouldNotBeSavedIsToldAndWrittenAgainLater) {
    const fs::path path = scratch.path / "defaults.json";
    bool diskFull = false;
    // A writer that fails while diskFull is set and otherwise writes the file atomically.
    settings = Settings::atPath(path, [&](const fs::path& at, std::string_view contents) -> Result<void> {
        if (diskFull) return fail("No space left on device");
        return writeFileAtomically(at, contents);
    });
    auto state = make();
    const std::string old = state->pairingCode().value();
    diskFull = true;
    onMain([&] {
        const auto rotated = state->rotatePairingCode();
        ASSERT_FALSE(rotated);
        EXPECT_EQ(rotated.error().message, "No space left on device");
    });
    const std::string code = state->pairingCode().value();
    // The rotation still takes effect: the new code is in use and the server is started with it.
    EXPECT_NE(code, old);
    EXPECT_EQ(started, std::vector<std::string>{code});
    EXPECT_EQ(state->pairingCodeUnsaved().value(), "No space left on device");
    // A fresh read of the file shows the old code still on disk.
    EXPECT_EQ(Settings::atPath(path)->string("quib.pairingCode.v1"), old);

    diskFull = false;
    // After one retry interval the code is written again, and with the disk usable the unsaved
    // flag clears.
    clock->advance(quib::HostState::retryInterval);
    main->runPending();
    EXPECT_EQ(Settings::atPath(path)->string("quib.pairingCode.v1"), code);
    EXPECT_EQ(state->pairingCodeUnsaved().value(), std::nullopt);
}

TEST_F(HostState, PausingReleasesHeldButtonsClearsTheScrollGestureAndBroadcasts) {
    auto state = make();
    injector->click(MouseButton::left, ClickPhase::down, 1);
    injector->click(MouseButton::right, ClickPhase::down, 1);
    injector->scroll(ScrollGesturePhase::began);
    // Two held buttons and an open scroll gesture for the pause to clear.
    injector->scroll(0, 10);

    onMain([&] { state->setInjectionPaused(true); });
    EXPECT_TRUE(state->injectionPaused().value());
    EXPECT_EQ(injectorPaused, true);
    EXPECT_TRUE(desktop->pressedButtons().empty());
    EXPECT_EQ(broadcasts, 1);

    // Resuming only tells the injector and the phones.
    injector->click(MouseButton::middle, ClickPhase::down, 1);
    onMain([&] { state->setInjectionPaused(false); });
    EXPECT_FALSE(state->injectionPaused().value());
    EXPECT_EQ(injectorPaused, false);
    // Resuming leaves the button pressed after the pause held down.
    EXPECT_EQ(desktop->pressedButtons(), std::set<std::int64_t>{EventButton::middle});
    EXPECT_EQ(broadcasts, 2);
    // The pause lives only in memory; nothing is stored.
    EXPECT_FALSE(settings->contains("quib.injectionPaused"));

    // The gesture that was open when pausing is gone: the next scroll begins a new one.
    injector->scroll(0, 10);
    EXPECT_EQ(desktop->events().back().field(EventField::scrollPhase), 1);
}

TEST_F(HostState, AudioAllowanceDefaultsToAllowedIsStoredAndThenReachesTheStreamer) {
    auto state = make();
    EXPECT_TRUE(state->audioAllowed().value());
    // Creation reads the stored value but never calls the link.
    EXPECT_TRUE(streamerAllowance.empty()) << "creation only reads the stored value";
    onMain([&] { state->setAudioAllowed(false); });
    EXPECT_EQ(settings->boolean("quib.listen.allowed"), false);
    EXPECT_FALSE(make()->audioAllowed().value());
    onMain([&] { state->setAudioAllowed(true); });
    using Handed = std::pair<bool, std::optional<bool>>;
    // Both pairs match, so the store already held each value when the streamer was told.
    EXPECT_EQ(streamerAllowance, (std::vector<Handed>{{false, false}, {true, true}}));

    // A stored value that is not a Boolean reads as allowed.
    ASSERT_TRUE(settings->setString("quib.listen.allowed", "no").ok());  // not a Boolean: allowed
    EXPECT_TRUE(make()->audioAllowed().value());
}

TEST_F(HostState, TheTickBroadcastsOnlyWhenAPermissionFlagReallyChanges) {
    auto state = make();
    onMain([&] { state->beginWatchingAccessibility(); });
    // 1.4 s is short of the first tick, so nothing can have broadcast yet.
    clock->advance(1400ms);
    main->runPending();
    EXPECT_EQ(broadcasts, 0);  // the first tick comes 1.5 s after starting

    tick();
    tick();
    // Ticks that find no change do not broadcast.
    EXPECT_EQ(broadcasts, 0);

    permissions->setAccessibilityTrusted(true);
    tick();
    EXPECT_TRUE(state->accessibilityGranted().value());
    EXPECT_EQ(broadcasts, 1);
    tick();
    EXPECT_EQ(broadcasts, 1);

    permissions->setScreenRecordingGranted(true);
    tick();
    EXPECT_TRUE(state->screenRecordingGranted().value());
    EXPECT_EQ(broadcasts, 2);

    // The login item changing behind the host's back is picked up without telling phones.
    ASSERT_FALSE(LoginItem(autostartEntry(scratch), "/opt/quib/quib-host").setEnabled(true));
    tick();
    EXPECT_TRUE(state->launchAtLogin().value());
    EXPECT_EQ(broadcasts, 2);
}

TEST_F(HostState, TheInjectorsDisabledApiCountsAgainstTrust) {
    bool apiDisabled = true;
    // Set before make() so creation already counts the disabled API.
    links.injectorApiDisabled = [&] { return apiDisabled; };
    permissions->setAccessibilityTrusted(true);
    auto state = make();
    // Accessibility is trusted, but the disabled API keeps it from counting as granted.
    EXPECT_FALSE(state->accessibilityGranted().value());
    onMain([&] { state->beginWatchingAccessibility(); });
    apiDisabled = false;
    tick();
    EXPECT_TRUE(state->accessibilityGranted().value());
    EXPECT_EQ(broadcasts, 1);
}

TEST_F(HostState, RevalidatesTrustAndRefreshesProvisionalTargetsOnlyWhilePhonesAreConnected) {
    auto state = make();
    onMain([&] { state->beginWatchingAccessibility(); });
    // Nobody is connected for these ten ticks, so neither link is called.
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(revalidations, 0);
    EXPECT_EQ(provisionalRefreshes, 0);  // the tenth tick found nobody connected

    connected = true;
    for (int i = 0; i < 9; ++i) tick();
    // While connected, every tick revalidates trust.
    EXPECT_EQ(revalidations, 9);
    EXPECT_EQ(provisionalRefreshes, 0);
    tick();
    // The provisional refresh comes on every tenth tick, and only if someone is connected then.
    EXPECT_EQ(provisionalRefreshes, 1);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(provisionalRefreshes, 2);
}

TEST_F(HostState, StartingTheTimerAgainReplacesItAndDestroyingTheStateStopsIt) {
    auto state = make();
    onMain([&] { state->beginWatchingAccessibility(); });
    clock->advance(1s);
    // Restarting 1 s in replaces the first timer, so the tick due at 1.5 s never comes.
    onMain([&] { state->beginWatchingAccessibility(); });
    permissions->setAccessibilityTrusted(true);
    clock->advance(1s);  // the first timer would have fired here
    main->runPending();
    EXPECT_EQ(broadcasts, 0);
    clock->advance(500ms);
    main->runPending();
    // The replacement's first tick comes 1.5 s after the restart.
    EXPECT_EQ(broadcasts, 1);

    // Once the state is destroyed its timer no longer fires, so later changes go unnoticed.
    state.reset();
    permissions->setAccessibilityTrusted(false);
    tick();
    tick();
    EXPECT_EQ(broadcasts, 1);
}

TEST_F(HostState, LaunchAtLoginWritesTheEntryAndReportsAFailure) {
    auto state = make();
    EXPECT_FALSE(state->launchAtLogin().value());
    onMain([&] { state->setLaunchAtLogin(true); });
    EXPECT_TRUE(fs::exists(autostartEntry(scratch)));
    EXPECT_TRUE(state->launchAtLogin().value());
    EXPECT_EQ(state->loginItemError().value(), std::nullopt);
    onMain([&] { state->setLaunchAtLogin(false); });
    EXPECT_FALSE(fs::exists(autostartEntry(scratch)));
    EXPECT_FALSE(state->launchAtLogin().value());

    // The autostart folder cannot be made: a file stands where it should be.
    fs::remove_all(scratch.path / "autostart");
    // A file named like the autostart folder keeps the folder from being created.
    std::ofstream(scratch.path / "autostart") << "in the way";
    onMain([&] { state->setLaunchAtLogin(true); });
    // The failure leaves the flag off and publishes a non-empty error.
    EXPECT_FALSE(state->launchAtLogin().value());
    ASSERT_TRUE(state->loginItemError().value().has_value());
    EXPECT_FALSE(state->loginItemError().value()->empty());
}

TEST_F(HostState, SaysInTheLogWhatIsMissingForInput) {
    auto sink = std::make_shared<CapturingLogSink>();
    auto previous = Logger::setSink(sink);
    auto state = make();
    state->openAccessibilitySettings();
    permissions->setAccessibilityTrusted(true);
    state->promptForAccessibility();
    Logger::setSink(previous);
    // After both calls, the second made once trust was granted, exactly one line was logged, and
    // it carries the permissions' help text.
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_NE(sink->lines()[0].find(permissions->accessibilityHelp()), std::string::npos);
}

}  // namespace
}  // namespace quib::apptests
