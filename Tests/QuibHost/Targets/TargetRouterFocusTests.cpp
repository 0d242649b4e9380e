/*
 * Exercises the router's focus and key-press paths against a fixture that stands in for the
 * desktop, clock, sleeper, injector and tmux runs. Each test builds targets with app() or pane(),
 * calls router().focus or router().press, and checks the returned TargetOutcome word for word
 * together with what the fake desktop or the recorded runs show: the focused app, the pointer
 * location, launch requests, keys received and tmux subcommands. Time only moves when a test
 * advances the clock, and sleeps are recorded rather than waited out, so a settle can be detected
 * by looking for it. Because refusal texts are compared exactly, the tests also fix the order in
 * which the router's checks run.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Headless/EmptyWindowRoster.hpp"
#include "Platform/Headless/HeadlessWorkspace.hpp"
#include "TargetRouterFixture.hpp"

// The fixture is named after the type under test, so the tests live outside namespace quib.
namespace target_router_focus_tests {

using namespace quib;
using namespace std::chrono_literals;

using TargetRouter = quib::testing::TargetRouter;

// With a two-second launch delay, the first focus only asks for a launch and answers at once while
// the editor stays in front. After the clock passes the delay and a window opens, the second focus
// finds Terminal running and focuses it. The launch count of 1 shows that the second call did not
// launch again.
TEST_F(TargetRouter, FocusLaunchesAnInstalledAppAtOnceAndFocusesItOnceItRuns) {
    desktop->setLaunchDelay(2s);
    const QuibTarget terminal = app("Terminal", terminalID);
    EXPECT_EQ(router().focus(terminal, true), (TargetOutcome{true, "Launching Terminal"}));
    EXPECT_EQ(desktop->focusedApp(), editorID);
    clock->advance(2s);
    desktop->openWindow(terminalID, {3, "bash", {200, 100, 400, 300}, false});
    EXPECT_EQ(router().focus(terminal, true), (TargetOutcome{true, "Focused Terminal"}));
    EXPECT_EQ(desktop->focusedApp(), terminalID);
    // The window's bounds are {200, 100, 400, 300}, so its centre is 200 + 400/2 = 400 across and
    // 100 + 300/2 = 250 down.
    EXPECT_EQ(desktop->pointerLocation(), (Point{400, 250}));  // landed in the front window
    EXPECT_EQ(desktop->launchRequests(), 1u);

    // A missing app and an app target with an empty ID are refused with different texts, so the
    // router tells the two cases apart rather than treating both as not found.
    EXPECT_EQ(router().focus(app("Mail", "org.example.Mail"), false), (TargetOutcome{false, "Mail isn't installed"}));
    QuibTarget nameless = app("Mail", "");
    EXPECT_EQ(router().focus(nameless, false), (TargetOutcome{false, "Mail has no application ID"}));
}

// Window 3 has an empty title, so the outcome falls back to the target's name; window 4's title
// "build" is used instead.
TEST_F(TargetRouter, APinnedWindowIsRaisedAndNamedByItsTitleOrTheTarget) {
    desktop->start(terminalID);
    desktop->openWindow(terminalID, {3, "", {0, 0, 400, 300}, false});
    desktop->openWindow(terminalID, {4, "build", {500, 0, 400, 300}, false});
    QuibTarget terminal = app("Terminal", terminalID);
    terminal.pinnedWindowID = 3;
    EXPECT_EQ(router().focus(terminal, false), (TargetOutcome{true, "Focused Terminal"}));
    // The call passing false leaves the pointer at (5, 5), five points inside window 3's top-left
    // corner at (0, 0).
    EXPECT_EQ(desktop->pointerLocation(), (Point{5, 5}));
    terminal.pinnedWindowID = 4;
    EXPECT_EQ(router().focus(terminal, true), (TargetOutcome{true, "Focused build"}));
    // The call passing true puts the pointer at window 4's centre: 500 + 400/2 = 700 and 0 + 300/2
    // = 150.
    EXPECT_EQ(desktop->pointerLocation(), (Point{700, 150}));
    // No window 9 was ever opened, so the pin points at nothing and the user is asked to pick
    // again.
    terminal.pinnedWindowID = 9;
    EXPECT_EQ(router().focus(terminal, true),
              (TargetOutcome{false, "The window you picked has closed \u2014 pick another"}));
}

// One paused injector gives two texts: focus says only that injection is paused, while press also
// says where to turn it back on.
TEST_F(TargetRouter, PausedFocusAndPressSayPausedInTheirOwnWords) {
    injector->setPaused(true);
    EXPECT_EQ(router().focus(app("Editor", editorID), true), (TargetOutcome{false, "Injection is paused"}));
    EXPECT_EQ(router().press(KeyChord("a"), std::nullopt),
              (TargetOutcome{false, "Injection is paused \u2014 turn it back on in the Quib panel"}));
}

// The fifth flag of this chord is the one the terminal refusal later names Super, so the chord is
// Super C.
TEST_F(TargetRouter, KeysGoToTheFrontWindowOrTheFocusedTarget) {
    const KeyChord copy("c", false, false, false, true);
    // With no target the key goes to whichever app is in front; that is the editor here, as the
    // key count for editorID confirms.
    EXPECT_EQ(router().press(copy, std::nullopt), (TargetOutcome{true, copy.spoken() + " \u2192 the front window"}));
    desktop->start(terminalID);
    EXPECT_EQ(router().press(KeyChord("escape"), app("Terminal", terminalID)),
              (TargetOutcome{true, KeyChord("escape").spoken() + " \u2192 Terminal"}));
    EXPECT_EQ(desktop->app(editorID)->keys.size(), 1u);
    EXPECT_EQ(desktop->app(terminalID)->keys.size(), 1u);

    // With the desktop marked untrusted, press refuses with the display message instead of sending
    // the key.
    desktop->setTrusted(false);
    EXPECT_EQ(
        router().press(copy, std::nullopt),
        (TargetOutcome{false,
                       "Quib can't type or click without a desktop display \u2014 start it in your desktop session"}));
}

// The settle lets an app that was just brought forward take the keyboard; an app or a pinned
// window in front already has it, and input follows at once.
TEST_F(TargetRouter, InputIntoAnAppSettlesOnlyWhenTheAppOrItsWindowWasNotInFront) {
    // The editor starts in front. The first key to the terminal brings it forward and settles; the
    // inputs that follow find it already in front. Text to the editor brings the editor back, and
    // the first key to the shell window brings the terminal forward again. After that, each change
    // of pinned window between 3 and 4 settles once.
    desktop->start(terminalID);
    desktop->openWindow(terminalID, {3, "shell", {0, 0, 400, 300}, false});
    desktop->openWindow(terminalID, {4, "build", {500, 0, 400, 300}, false});
    QuibTarget shell = app("Terminal", terminalID), build = shell;
    shell.pinnedWindowID = 3;
    build.pinnedWindowID = 4;
    // Records how many sleeps existed before the input, then looks for focusSettle only among the
    // sleeps added after it, so settles from earlier steps are not counted.
    const auto settles = [&](const std::function<bool()>& input) {
        const std::size_t before = sleeper->sleeps().size();
        EXPECT_TRUE(input());
        const auto sleeps = sleeper->sleeps();
        return std::find(sleeps.begin() + before, sleeps.end(), quib::TargetRouter::focusSettle) != sleeps.end();
    };
    const auto key = [&](const QuibTarget& target) { return [&] { return router().press(KeyChord("a"), target).ok; }; };
    const auto text = [&](const QuibTarget& target) {
        return [&] { return router().deliver("hi", target, false).ok; };
    };
    struct Step {
        std::function<bool()> input;
        bool settles;
    };
    const QuibTarget editor = app("Editor", editorID), terminal = app("Terminal", terminalID);
    // Each entry pairs an input with whether it is expected to settle. The keys to the terminal
    // come from the two key(terminal), three key(shell) and one key(build) steps; text(terminal)
    // and text(build) each add a paste keystroke.
    const std::vector<Step> steps = {
        {key(editor), false},    {text(editor), false}, {key(terminal), true}, {key(terminal), false},
        {text(terminal), false}, {text(editor), true},  {key(shell), true},    {key(shell), false},
        {text(build), true},     {key(build), false},   {key(shell), true},
    };
    // The step index is streamed into each failure so a mismatch names the entry it came from.
    for (std::size_t step = 0; step < steps.size(); ++step)
        EXPECT_EQ(settles(steps[step].input), steps[step].settles) << "step " << step;
    EXPECT_EQ(desktop->app(terminalID)->keys.size(), 8u);  // six keys, two Command-Vs
}

// The chord's last argument is 3. The recorded runs show one display-message before three
// send-keys, one run for each press.
TEST_F(TargetRouter, PaneKeysAreSentByTheirTmuxNameOneRunAPress) {
    const std::string id = workPane();
    const QuibTarget work = pane("Work", id);
    const KeyChord a("a", false, false, false, false, 3);
    EXPECT_EQ(router().press(a, work), (TargetOutcome{true, a.spoken() + " \u2192 Work"}));
    EXPECT_EQ(runs.subcommands(), (std::vector<std::string>{"display-message", "send-keys", "send-keys", "send-keys"}));
    // Entry 1 is the first send-keys; it names the pane by its id and passes the bare key name
    // "a".
    EXPECT_EQ(runs.all()[1].arguments, (std::vector<std::string>{"send-keys", "-t", id, "a"}));
    // Focusing a pane target answers "Selected" rather than "Focused".
    EXPECT_EQ(router().focus(work, true), (TargetOutcome{true, "Selected Work"}));
}

// The hook fails the second send-keys and returns nullopt for every other run, which lets that run
// go ahead normally.
TEST_F(TargetRouter, PaneKeysStopAtTheFirstFailedRun) {
    const std::string id = workPane();
    int sends = 0;
    runs.answer([&](const std::vector<std::string>& arguments) -> std::optional<Subprocess::Result> {
        if (arguments.front() == "send-keys" && ++sends == 2) return Subprocess::Result{false, "server exited"};
        return std::nullopt;
    });
    EXPECT_EQ(router().press(KeyChord("a", false, false, false, false, 3), pane("Work", id)),
              (TargetOutcome{false, "tmux: server exited"}));
    // Two sends means the third press was never attempted after the second failed; the outcome
    // passes on the run's error text after a "tmux: " prefix.
    EXPECT_EQ(sends, 2);
}

// A key no table holds is not a key at all, whatever its modifiers; a known key with Command is
// the terminal's.
TEST_F(TargetRouter, ATerminalsOwnShortcutAndAnUnknownKeyAreRefusedBeforeTmuxRuns) {
    // Each case pairs a chord with its exact refusal; the second chord's flag is the one the
    // refusal names Control.
    struct Case {
        KeyChord chord;
        std::string refusal;
    };
    for (const Case& refused :
         {Case{KeyChord("c", false, false, false, true),
               "Super C is the terminal's own shortcut, not something a pane can receive"},
          Case{KeyChord("nosuchkey", true), "Control NOSUCHKEY isn't a key Quib knows how to press"},
          Case{KeyChord("nosuchkey"), "NOSUCHKEY isn't a key Quib knows how to press"}}) {
        EXPECT_EQ(router().press(refused.chord, pane("Work", "%1")), (TargetOutcome{false, refused.refusal}));
    }
    // No run was recorded, so every refusal happened before tmux was invoked.
    EXPECT_TRUE(runs.all().empty());
}

// Without a display nothing runs or launches; an app target still says first what is wrong
// with the target itself.
TEST_F(TargetRouter, HeadlessFocusOfAnAppKeepsItsOrderOfRefusals) {
    // Writes a desktop entry for org.example.Editor into a scratch applications folder, so Editor
    // counts as installed and Mail does not.
    quib::testing::ScratchFolder apps("router-apps");
    std::filesystem::create_directories(apps.path / "applications");
    std::ofstream(apps.path / "applications" / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\n";
    DesktopServices headless;
    // The headless workspace reads the scratch folder's entries and the roster is empty, so no
    // window or display is available.
    headless.workspace =
        std::make_shared<HeadlessWorkspace>(std::make_shared<DesktopEntries>(std::vector{apps.path / "applications"}));
    headless.roster = std::make_shared<EmptyWindowRoster>(nullptr);
    const auto onHeadless = onInjection(config(headless));
    const auto focus = [&](const QuibTarget& target) { return onHeadless->focus(target, true).message; };

    // The order of refusals checked below is: pause first, then a missing ID, then a pinned window
    // (refused for the display), then an app that is not installed, and only then the missing
    // display for an installed app.
    injector->setPaused(true);
    EXPECT_EQ(focus(app("Editor", editorID)), "Injection is paused");
    injector->setPaused(false);
    EXPECT_EQ(focus(app("Editor", "")), "Editor has no application ID");
    QuibTarget pinned = app("Editor", editorID);
    pinned.pinnedWindowID = 12;
    EXPECT_EQ(focus(pinned),
              "Quib can't type or click without a desktop display \u2014 start it in your desktop session");
    EXPECT_EQ(focus(app("Mail", "org.example.Mail")), "Mail isn't installed");
    EXPECT_EQ(focus(app("Editor", editorID)),
              "Quib can't type or click without a desktop display \u2014 start it in your desktop session");
}

}  // namespace target_router_focus_tests
