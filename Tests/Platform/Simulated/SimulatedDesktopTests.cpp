/*
 * Tests a SimulatedDesktop through each interface it stands in for: event posting, pasteboard,
 * workspace, window roster, window source and window streams. Each test builds its own desktop and
 * reads back what it recorded or lists. All these views read one shared state: running apps and
 * their windows, focus, pasteboard contents and change count, display bounds, and switches for
 * trust, screen recording and failures. That is why a raise through the roster changes what
 * capture lists. Some tests pass a FakeClock, so launch delays and sample times follow the test's
 * own advances, and stream handlers are checked only after a sync on their SerialQueue.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Platform/Simulated/SimulatedDesktop.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/SerialQueue.hpp"

namespace quib {
namespace {

// Builds an item with only a string representation; tests compare pasteboard contents and pastes
// against a fresh call, relying on PasteboardItem equality.
PasteboardItem textItem(std::string_view text) { return PasteboardItem{}.set(PasteboardType::string, bytesOf(text)); }

TEST(SimulatedDesktop, MouseEventsMoveThePointerAndPressButtons) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    // setPointer moves the pointer without posting an event, so the event log checked below starts
    // with the right-button press.
    desktop->setPointer({10.5, 20.25});
    EXPECT_EQ(desktop->pointerLocation(), (Point{10.5, 20.25}));

    auto down = InputEvent::mouse(EventType::rightMouseDown, {30.75, 40}, EventButton::right);
    // The click state is set before posting and checked again on events[0], showing the log keeps
    // the event with its fields as posted.
    down.setField(EventField::mouseClickState, 2);
    desktop->post(down);
    desktop->post(InputEvent::mouse(EventType::otherMouseDown, {31, 41}, EventButton::middle));
    // Each mouse event moves the pointer to its own location, so the last one posted wins: (31,
    // 41), not (30.75, 40).
    EXPECT_EQ(desktop->pointerLocation(), (Point{31, 41}));
    EXPECT_EQ(desktop->pressedButtons(), (std::set<std::int64_t>{EventButton::right, EventButton::middle}));

    // Releasing the right button leaves only middle pressed, and the release still moves the
    // pointer, here to (32, 42).
    desktop->post(InputEvent::mouse(EventType::rightMouseUp, {32, 42}, EventButton::right));
    EXPECT_EQ(desktop->pressedButtons(), std::set<std::int64_t>{EventButton::middle});

    // Scrolls and keys leave the pointer where it is.
    desktop->post(InputEvent::pixelScroll(-3, 4));
    desktop->post(InputEvent::key(0, true, 0));
    EXPECT_EQ(desktop->pointerLocation(), (Point{32, 42}));

    const auto events = desktop->events();
    // Five posts give five entries in order: right down, middle down, right up, scroll, key. Index
    // 3 is the scroll, whose third wheel axis is 0.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], down);
    EXPECT_EQ(events[0].field(EventField::mouseClickState), 2);
    EXPECT_EQ(events[3].wheels, (std::array<std::int32_t, 3>{-3, 4, 0}));
    desktop->clearEvents();
    EXPECT_TRUE(desktop->events().empty());
}

TEST(SimulatedDesktop, CommandVMakesTheFocusedAppReadThePasteboard) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    desktop->start("org.example.editor");
    desktop->start("org.example.terminal");
    desktop->write({textItem("first")});

    // Nothing has focus: the press lands nowhere.
    desktop->post(InputEvent::key(SimulatedDesktop::pasteKeyCode, true, EventFlags::command));
    // With no focused app, the press is not recorded as a key of any app either.
    EXPECT_TRUE(desktop->app("org.example.editor")->keys.empty());

    desktop->focus("org.example.editor");
    // The paste reads the pasteboard at the moment it is posted: the "second" write after it does
    // not reach the stored paste, which holds "first".
    desktop->post(InputEvent::key(SimulatedDesktop::pasteKeyCode, true, EventFlags::command));
    desktop->post(InputEvent::key(SimulatedDesktop::pasteKeyCode, false, EventFlags::command));
    desktop->write({textItem("second")});
    // Command-Shift-V and a plain V are key presses, not pastes.
    desktop->post(InputEvent::key(SimulatedDesktop::pasteKeyCode, true, EventFlags::command | EventFlags::shift));
    desktop->post(InputEvent::key(SimulatedDesktop::pasteKeyCode, true, 0));

    const auto editor = desktop->app("org.example.editor");
    ASSERT_TRUE(editor);
    // Four key posts reach the editor but only one paste. The keys list holds three entries, so
    // one of the two Command-V posts is also logged as a key press, as {9, command}.
    ASSERT_EQ(editor->pastes.size(), 1u);
    EXPECT_EQ(editor->pastes[0], std::vector<PasteboardItem>{textItem("first")});
    // These expectations show pasteKeyCode is 9.
    EXPECT_EQ(editor->keys, (std::vector<SimulatedDesktop::KeyPress>{
                                {9, EventFlags::command}, {9, EventFlags::command | EventFlags::shift}, {9, 0}}));
    // The terminal was started but never focused, so nothing pastes into it.
    EXPECT_TRUE(desktop->app("org.example.terminal")->pastes.empty());

    // Only a running app can take focus.
    desktop->focus("org.example.missing");
    // Focusing an app that was never started is ignored: focus stays on the editor, and app()
    // returns null for the unknown identifier.
    EXPECT_EQ(desktop->focusedApp(), "org.example.editor");
    EXPECT_FALSE(desktop->app("org.example.missing"));
}

TEST(SimulatedDesktop, PasteboardCountsEachChangeOnceAndHandsOutCopies) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    // The starting count is read rather than assumed, so only differences are checked.
    const std::int64_t start = desktop->changeCount();
    desktop->write({textItem("a"), PasteboardItem{}.set(PasteboardType::png, {1, 2, 3})});
    // One write of two items counts as a single change: start + 1.
    EXPECT_EQ(desktop->changeCount(), start + 1);

    auto items = desktop->items();
    ASSERT_EQ(items.size(), 2u);
    // data() returns a pointer to that type's bytes, or null when the item has no such
    // representation.
    EXPECT_EQ(*items[1].data(PasteboardType::png), (Bytes{1, 2, 3}));
    EXPECT_EQ(items[1].data(PasteboardType::string), nullptr);
    // items() hands out copies: changing the copy leaves the desktop's item reading "a".
    items[0].set(PasteboardType::string, bytesOf("changed"));
    EXPECT_EQ(textOf(*desktop->items()[0].data(PasteboardType::string)), "a");

    desktop->clear();
    // Clearing counts as a change too, giving start + 2.
    EXPECT_EQ(desktop->changeCount(), start + 2);
    EXPECT_TRUE(desktop->items().empty());
}

TEST(SimulatedDesktop, DisplayChangesReachSubscribersUntilTheyLetGo) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    // Before any setDisplays the bounds are an empty list, not nullopt; nullopt appears only when
    // set explicitly, at 573.
    EXPECT_EQ(desktop->activeDisplayBounds(), std::vector<Rect>{});
    int changes = 0;
    // The handle returned by onChange keeps the subscription; resetting it, as below, stops calls.
    auto watch = desktop->onChange([&] { ++changes; });
    desktop->setDisplays(std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(desktop->activeDisplayBounds()->size(), 2u);
    desktop->setDisplays(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(desktop->activeDisplayBounds(), std::nullopt);
    // Each activeDisplayBounds call counts as a query: the three calls at 565, 570 and 573 give 3.
    EXPECT_EQ(desktop->displayQueries(), 3u);

    watch.reset();
    desktop->setDisplays(std::vector<Rect>{{0, 0, 800, 600}});
    EXPECT_EQ(changes, 2);
}

TEST(SimulatedDesktop, TrustAndTheProbeAreSwitches) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    EXPECT_FALSE(desktop->accessibilityTrusted());
    EXPECT_FALSE(desktop->screenRecordingGranted());
    EXPECT_EQ(desktop->focusedElementError(), AccessibilityProbe::success);
    desktop->setTrusted(true);
    desktop->setScreenRecordingGranted(true);
    desktop->setFocusedElementError(AccessibilityProbe::apiDisabled);
    EXPECT_TRUE(desktop->accessibilityTrusted());
    EXPECT_TRUE(desktop->screenRecordingGranted());
    // focusedElementError returns the raw code of the set probe result, which for apiDisabled
    // compares equal to -25211.
    EXPECT_EQ(desktop->focusedElementError(), -25211);

    const DesktopServices services = desktop->services();
    // Both services point at the desktop itself, so anything posted or written through them lands
    // in the same state the test reads.
    EXPECT_EQ(services.events.get(), static_cast<EventPoster*>(desktop.get()));
    EXPECT_EQ(services.pasteboard.get(), static_cast<Pasteboard*>(desktop.get()));
}

TEST(SimulatedDesktop, LaunchesCompleteInTheBackgroundAfterTheirDelay) {
    auto clock = std::make_shared<FakeClock>();
    auto desktop = std::make_shared<SimulatedDesktop>(clock);
    // Launching goes through the Workspace interface, the same one production code would call.
    Workspace& workspace = *desktop;
    // Launching an app that is not installed fails at once and is not counted: launchRequests is 1
    // after the next launch.
    EXPECT_FALSE(workspace.launch("org.example.editor"));
    desktop->install("org.example.editor");
    desktop->setLaunchDelay(std::chrono::seconds(2));
    ASSERT_TRUE(workspace.launch("org.example.editor"));
    EXPECT_EQ(desktop->launchRequests(), 1u);

    // The launch completes exactly at its delay: at 1999 ms nothing runs, after one more
    // millisecond one instance does.
    clock->advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(workspace.runningInstances("org.example.editor").empty());
    clock->advance(std::chrono::milliseconds(1));
    const auto running = workspace.runningInstances("org.example.editor");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(workspace.frontmostApp(), std::nullopt);  // up, but not in front

    // With activation refused, even the correct instance fails; after that, a process ID one off
    // the running one fails too.
    desktop->setActivationRefused(true);
    EXPECT_FALSE(workspace.activate(running[0]));
    desktop->setActivationRefused(false);
    EXPECT_FALSE(workspace.activate({"org.example.editor", running[0].processID + 1}));
    EXPECT_TRUE(workspace.activate(running[0]));
    EXPECT_EQ(workspace.frontmostApp(), running[0]);

    desktop->install("org.example.stuck");
    // A nullopt delay accepts the launch but never completes it, even an hour later.
    desktop->setLaunchDelay(std::nullopt);
    ASSERT_TRUE(workspace.launch("org.example.stuck"));
    clock->advance(std::chrono::hours(1));
    EXPECT_TRUE(workspace.runningInstances("org.example.stuck").empty());
}

// Every running app once, in the order it started, launched or started by hand; a program
// whose windows belong to no installed app has no bundle identifier.
TEST(SimulatedDesktop, ListsRunningAppsInOrderEachOnce) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    Workspace& workspace = *desktop;
    EXPECT_TRUE(workspace.runningApps().empty());
    desktop->start("org.example.editor");
    // startUnlisted returns the process ID of a program that belongs to no installed app, listed
    // with a nullopt bundle identifier.
    const auto unlisted = desktop->startUnlisted();
    desktop->install("org.example.mail");
    // No launch delay is set here, and the mail instance can be looked up at once without
    // advancing any clock.
    ASSERT_TRUE(workspace.launch("org.example.mail"));
    // Starting the editor again adds no second listing; the list below keeps it in its first
    // place.
    desktop->start("org.example.editor");

    const auto editor = workspace.runningInstances("org.example.editor").at(0).processID;
    const auto mail = workspace.runningInstances("org.example.mail").at(0).processID;
    EXPECT_EQ(workspace.runningApps(),
              (std::vector<Workspace::ListedApp>{
                  {"org.example.editor", editor}, {std::nullopt, unlisted}, {"org.example.mail", mail}}));
    // The three process IDs are distinct, so the ordered comparison cannot pass by coincidence.
    EXPECT_EQ(std::set({editor, unlisted, mail}).size(), 3u);
}

TEST(SimulatedDesktop, RaisesWindowsAsTheRealRosterWould) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    WindowRoster& roster = *desktop;
    desktop->start("org.example.editor");
    desktop->openWindow("org.example.editor", {7, "notes.txt", {10, 20, 300, 200}, false});
    desktop->openWindow("org.example.editor", {8, "", {50, 60, 400, 300}, true});
    // Without trust every raise is refused with this message, before the window or app is checked
    // at all.
    EXPECT_EQ(roster.raise(7, "org.example.editor", "Editor", true).text,
              "Quib can't type or click without a desktop display \u2014 start it in your desktop session");

    desktop->setTrusted(true);
    // Window 8 is minimised, so the front window is 7 even though 8 is larger.
    EXPECT_EQ(roster.frontWindowFrame("org.example.editor"), (Rect{10, 20, 300, 200}));
    // The refusal names the app by the display name passed in, "Mail", not by its bundle
    // identifier.
    EXPECT_EQ(roster.raise(7, "org.example.mail", "Mail", true), WindowRoster::Raise::refused("Mail isn't running"));
    EXPECT_EQ(roster.raise(9, "org.example.editor", "Editor", true).text,
              "The window you picked has closed \u2014 pick another");
    EXPECT_EQ(roster.raise(8, "org.example.editor", "Editor", true).text,
              "That window is minimised \u2014 open it on your computer, or pick another");

    // open brings back the minimised window 8, focuses its app and makes 8 the front window; its
    // empty title comes back as "".
    EXPECT_EQ(roster.open(8, "org.example.editor", "Editor"), WindowRoster::Raise::raisedWindow(""));
    EXPECT_EQ(desktop->focusedApp(), "org.example.editor");
    EXPECT_EQ(roster.frontWindowFrame("org.example.editor"), (Rect{50, 60, 400, 300}));
    EXPECT_EQ(roster.raise(7, "org.example.editor", "Editor", true),
              WindowRoster::Raise::raisedWindow("notes.txt", Rect{10, 20, 300, 200}));
    // Raised again, it was the active window already.
    EXPECT_EQ(roster.raise(7, "org.example.editor", "Editor", false),
              WindowRoster::Raise::raisedWindow("notes.txt", std::nullopt, true));
}

// The main window wins even when another is larger; without one the largest does, the earlier
// of equals; a minimised window never does.
TEST(SimulatedDesktop, FrontWindowIsTheMainOneElseTheLargestShownOne) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    WindowRoster& roster = *desktop;
    desktop->start("org.example.editor");
    desktop->openWindow("org.example.editor", {1, "small", {0, 0, 200, 100}, false});
    desktop->openWindow("org.example.editor", {2, "wide", {10, 0, 400, 100}, false});
    desktop->openWindow("org.example.editor", {3, "tall", {20, 0, 100, 400}, false});
    desktop->openWindow("org.example.editor", {4, "huge", {30, 0, 900, 900}, true});
    // Without trust there is no front window at all, even though four windows are open.
    EXPECT_EQ(roster.frontWindowFrame("org.example.editor"), std::nullopt);

    desktop->setTrusted(true);
    // No main window yet: "wide" and "tall" both cover 40000 square units, and the earlier one,
    // wide, wins; "huge" is minimised.
    EXPECT_EQ(roster.frontWindowFrame("org.example.editor"), (Rect{10, 0, 400, 100}));
    ASSERT_TRUE(roster.raise(1, "org.example.editor", "Editor", false).raised);
    // Raising window 1 makes it the main one, so the smaller window wins over the larger ones.
    EXPECT_EQ(roster.frontWindowFrame("org.example.editor"), (Rect{0, 0, 200, 100}));
    EXPECT_EQ(roster.frontWindowFrame("org.example.mail"), std::nullopt);

    desktop->start("org.example.mail");
    desktop->openWindow("org.example.mail", {5, "inbox", {0, 0, 500, 500}, true});
    // Mail's only window is minimised, so it has no front window.
    EXPECT_EQ(roster.frontWindowFrame("org.example.mail"), std::nullopt);
}

// What capture lists is the same desktop that raising and the workspace see.
TEST(SimulatedDesktop, CaptureListsTheWindowsFrontToBackUnderTheRecordingSwitch) {
    auto desktop = std::make_shared<SimulatedDesktop>();
    WindowSource& source = *desktop;
    desktop->start("org.example.editor");
    desktop->start("org.example.mail");
    desktop->nameApp("org.example.editor", "Editor");
    desktop->openWindow("org.example.editor", {1, "notes", {0, 0, 300, 200}});
    SimulatedDesktop::Window inbox{2, "inbox", {10, 10, 400, 300}};
    inbox.layer = 3;
    desktop->openWindow("org.example.mail", inbox);
    SimulatedDesktop::Window hidden{3, "", {0, 0, 50, 20}};
    hidden.onScreen = false;
    desktop->openUnownedWindow(hidden);
    // Without screen recording the listing is nullopt, not an empty list.
    EXPECT_EQ(source.shareableWindows(), std::nullopt);

    desktop->setScreenRecordingGranted(true);
    const std::int64_t editor = desktop->app("org.example.editor")->processID;
    using Listed = WindowSource::Window;
    const Listed notes{1,    "notes", WindowSource::Owner{"org.example.editor", "Editor", editor}, 0, {0, 0, 300, 200},
                       true, false};
    auto listed = source.shareableWindows();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 3u);
    // The list runs from the most recently opened window to the first. The unowned, off-screen
    // window lists with no owner, layer 0, and neither on screen nor active.
    EXPECT_EQ((*listed)[0], (Listed{3, "", std::nullopt, 0, {0, 0, 50, 20}, false, false}));
    EXPECT_EQ((*listed)[1].owner->name, "org.example.mail");  // unnamed: its bundle identifier
    EXPECT_EQ((*listed)[1].layer, 3);
    EXPECT_EQ((*listed)[2], notes);

    // Raising brings a window to the front and makes it the active one; a minimised one is off
    // screen; a window can change hands, move and close.
    desktop->setTrusted(true);
    ASSERT_TRUE(desktop->raise(1, "org.example.editor", "Editor", false).raised);
    desktop->setMinimised(2, true);
    desktop->moveWindowToApp(3, "org.example.editor");
    desktop->setWindowFrame(1, {5, 6, 700, 500});
    // After the raise, window 1 comes first and active, the moved window 3 second, and the
    // minimised window 2 last and off screen.
    listed = source.shareableWindows();
    ASSERT_EQ(listed->size(), 3u);
    EXPECT_EQ((*listed)[0].number, 1u);
    EXPECT_TRUE((*listed)[0].active);
    EXPECT_EQ((*listed)[0].frame, (Rect{5, 6, 700, 500}));
    EXPECT_EQ((*listed)[1].owner->bundleID, "org.example.editor");
    EXPECT_FALSE((*listed)[2].onScreen);
    desktop->closeWindow(1);
    desktop->moveWindowToApp(3, std::nullopt);
    listed = source.shareableWindows();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].owner, std::nullopt);
    // Moving window 3 away and closing window 1 leaves the editor with no windows.
    EXPECT_EQ(desktop->app("org.example.editor")->windows.size(), 0u);

    EXPECT_FALSE(source.screenLocked());
    // The backing scale starts at 2.0 and becomes unknown when set to nullopt.
    EXPECT_EQ(source.backingScaleFactor(), 2.0);
    desktop->setLocked(true);
    desktop->setBackingScale(std::nullopt);
    EXPECT_TRUE(source.screenLocked());
    EXPECT_EQ(source.backingScaleFactor(), std::nullopt);

    // A held read waits inside the call until released, and then sees the desktop as it is.
    desktop->holdWindowReads();
    std::optional<std::vector<Listed>> late;
    std::thread reader([&] { late = source.shareableWindows(); });
    ASSERT_TRUE(desktop->waitForHeldWindowRead(std::chrono::seconds(10)));
    // The window is closed while the read is held, yet the read returns one entry, window 3, so it
    // reads state only after release.
    desktop->closeWindow(2);
    desktop->releaseWindowReads();
    reader.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->size(), 1u);
    // Each shareableWindows call counts, including the refused one at 713: the calls at 713, 720,
    // 735, 744 and the held reader make 5.
    EXPECT_EQ(desktop->windowReads(), 5u);
}

TEST(SimulatedDesktop, StreamsHandOverWhatTheTestTakesOnTheirExecutor) {
    auto clock = std::make_shared<FakeClock>();
    auto desktop = std::make_shared<SimulatedDesktop>(clock);
    auto queue = std::make_shared<SerialQueue>("test.capture", clock);
    desktop->start("org.example.editor");
    desktop->openWindow("org.example.editor", {1, "", {0, 0, 300, 200}});
    std::vector<WindowStream::Sample> samples;
    std::vector<std::string> stops;
    std::vector<bool> updates;
    WindowStream::Handlers handlers{[&](WindowStream::Sample sample) { samples.push_back(std::move(sample)); },
                                    [&](std::string why) { stops.push_back(std::move(why)); }};
    WindowStream::Configuration configuration;
    configuration.width = 600;
    configuration.height = 400;
    configuration.queueDepth = 2;
    WindowStream::Configuration smaller = configuration;
    smaller.width = 100;
    smaller.height = 50;

    // Three opens fail, each for its own reason: no screen recording, a forced failure whose
    // message is passed through, and an unknown window.
    EXPECT_FALSE(desktop->openStream(1, configuration, queue, handlers));  // no screen recording
    desktop->setScreenRecordingGranted(true);
    desktop->setOpenFailure("The window server said no");
    const auto refused = desktop->openStream(1, configuration, queue, handlers);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The window server said no");
    desktop->setOpenFailure(std::nullopt);
    EXPECT_FALSE(desktop->openStream(9, configuration, queue, handlers));
    ASSERT_TRUE(desktop->openStream(1, configuration, queue, handlers));
    auto stream = desktop->windowStreams().at(0);

    // Pictures come sized as configured, at most the queue depth at once, never copied.
    auto first = stream->deliver(WindowStream::FrameStatus::started);
    // Sample times come from the clock, so the 16 ms advance shows exactly as the gap between the
    // first two samples.
    clock->advance(std::chrono::milliseconds(16));
    auto second = stream->deliver();
    // With queueDepth 2 and both pictures still held, a third picture cannot be handed out.
    EXPECT_EQ(stream->deliver(), nullptr);
    // An idle delivery without a picture still gives a sample, samples[2]. Five deliveries give
    // only four samples, because one of them produced none.
    EXPECT_EQ(stream->deliver(WindowStream::FrameStatus::idle, false), nullptr);
    desktop->setUpdateFailure("Not now");
    // The forced failure reports false to the completion and leaves the configuration unchanged;
    // only the second, successful update is counted in updates().
    stream->update(smaller, [&](Result<void> done) { updates.push_back(done.ok()); });
    desktop->setUpdateFailure(std::nullopt);
    stream->update(smaller, [&](Result<void> done) { updates.push_back(done.ok()); });
    // After resizing, a picture is handed out at 100 wide even though first and second are still
    // held.
    auto third = stream->deliver();
    stream->stopBySystem("The display went to sleep");
    // Handlers run on the queue, so this sync makes every sample and stop visible before the
    // checks.
    ASSERT_TRUE(queue->sync([] {}));

    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].picture, first);
    EXPECT_EQ(samples[0].status, WindowStream::FrameStatus::started);
    EXPECT_EQ(samples[0].picture->width(), 600);
    EXPECT_EQ(samples[1].presentationTime - samples[0].presentationTime, std::chrono::milliseconds(16));
    EXPECT_EQ(samples[2].picture, nullptr);
    EXPECT_EQ(samples[3].picture->width(), 100);
    EXPECT_EQ(updates, (std::vector<bool>{false, true}));
    EXPECT_EQ(stream->configuration().width, 100);
    EXPECT_EQ(stream->updates(), 1u);
    EXPECT_EQ(stops, std::vector<std::string>{"The display went to sleep"});

    stream->requestFrame();
    stream->stop();
    // requestFrame is counted but delivers nothing by itself.
    EXPECT_EQ(stream->frameRequests(), 1u);
    EXPECT_TRUE(stream->isStopped());
}

}  // namespace
}  // namespace quib
