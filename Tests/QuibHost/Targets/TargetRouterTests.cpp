/*
 * Tests how the router delivers text and images to app and tmux pane targets, and the death tests
 * for its construction and its queues. Deliveries return a DeliveryReceipt that is compared whole:
 * ok, target id, target name, character count, submitted, then message. The fixture records what
 * each fake app had pasted, how many Returns it got, the last log line, and every tmux run with
 * its arguments and standard input, while paneShowing reads a real pane through tmuxServer.
 * runs.answer installs a hook that can fail a run chosen by its arguments; returning nullopt lets
 * the run go ahead, and passing nullptr removes the hook. Setting control to a TmuxControl lets
 * pane deliveries go through that client instead of separate runs.
 */
#include "QuibHost/Targets/TargetRouter.hpp"

#include <gtest/gtest.h>

#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Runtime/AssertOn.hpp"
#include "TargetRouterFixture.hpp"

// The fixture is named after the type under test, so the tests live outside namespace quib.
namespace target_router_tests {

using namespace quib;
using namespace std::chrono_literals;
using quib::testing::fileContents;

// Delivery and press both use this long paused text; focus alone uses the short form.
const std::string paused = "Injection is paused \u2014 turn it back on in the Quib panel";

using TargetRouter = quib::testing::TargetRouter;

// "  hello world \n" is trimmed to "hello world", which is 11 characters and 2 words, and that is
// what is pasted and counted. With no Return requested, the log line ends in submitted=no.
TEST_F(TargetRouter, TrimsCountsAndLogsTextPastedIntoAnApp) {
    const QuibTarget editor = app("Editor", editorID);
    const auto sent = router().deliver("  hello world \n", editor, false);
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Editor", "Editor", 11, false, "Sent 2 words to Editor"}));
    EXPECT_EQ(pastedInto(editorID), std::vector<std::string>{"hello world"});
    EXPECT_EQ(returnsIn(editorID), 0u);
    EXPECT_EQ(lastLogLine(), "delivered\tEditor\t11 chars\tsubmitted=no");

    // "été" followed by a newline is a single word.
    EXPECT_EQ(router().deliver("\u00e9t\u00e9\n", editor, false).message, "Sent 1 word to Editor");
    // Space, newline, tab and the ideographic space U+3000 all trim away, so the delivery is
    // refused with 0 characters even though a Return was requested, and nothing more is pasted.
    const auto empty = router().deliver(" \n\t\u3000", editor, true);
    EXPECT_EQ(empty, (DeliveryReceipt{false, "T-Editor", "Editor", 0, false, "Nothing to send"}));
    EXPECT_EQ(lastLogLine(), "refused\tEditor\t0 chars\tsubmitted=no");
    EXPECT_EQ(pastedInto(editorID).size(), 2u);
}

// The request's value decides Return when it is given and the target's submitOnSend decides
// otherwise, with allowAutoSubmit false overriding both. Traced: one gets Return from the target,
// two is refused one by the request, three has neither, four is asked for by the request, and five
// is disallowed. That gives 2 Returns, while all 5 texts are pasted.
TEST_F(TargetRouter, ReturnFollowsOnlyWhenTheTargetAllowsItAndTheRequestOrTheTargetAsks) {
    QuibTarget editor = app("Editor", editorID);
    editor.submitOnSend = true;
    EXPECT_TRUE(router().deliver("one", editor, std::nullopt).submitted);
    EXPECT_FALSE(router().deliver("two", editor, false).submitted);
    editor.submitOnSend = false;
    EXPECT_FALSE(router().deliver("three", editor, std::nullopt).submitted);
    EXPECT_TRUE(router().deliver("four", editor, true).submitted);
    editor.allowAutoSubmit = false;
    EXPECT_FALSE(router().deliver("five", editor, true).submitted);
    EXPECT_EQ(returnsIn(editorID), 2u);
    EXPECT_EQ(pastedInto(editorID).size(), 5u);
}

// A paused delivery still reports the 2 characters it would have sent, and the image path is
// stopped by the same pause.
TEST_F(TargetRouter, PausedOrUntrustedNothingIsPasted) {
    const QuibTarget editor = app("Editor", editorID);
    injector->setPaused(true);
    EXPECT_EQ(router().deliver("hi", editor, true), (DeliveryReceipt{false, "T-Editor", "Editor", 2, false, paused}));
    EXPECT_EQ(router().deliver({image("a.png")}, "", editor, true).message, paused);
    injector->setPaused(false);
    desktop->setTrusted(false);
    EXPECT_EQ(router().deliver("hi", frontmost(), std::nullopt).message,
              "Quib can't type or click without a desktop display \u2014 start it in your desktop session");
    // This refused receipt counts 6 characters, the length of " look " before any trimming.
    EXPECT_EQ(router().deliver({image("a.png")}, " look ", editor, true),
              (DeliveryReceipt{
                  false, "T-Editor", "Editor", 6, false,
                  "Quib can't type or click without a desktop display \u2014 start it in your desktop session"}));
    EXPECT_TRUE(pastedInto(editorID).empty());
}

// A frontmost target pastes into the terminal because it is in front and takes focus from no one.
// Focusing it launches nothing and reports that the focused app is being used.
TEST_F(TargetRouter, AFrontmostTargetTakesTheTextWhereverFocusIs) {
    desktop->start(terminalID);
    desktop->focus(terminalID);
    EXPECT_TRUE(router().deliver("ls", frontmost(), true).ok);
    EXPECT_EQ(pastedInto(terminalID), std::vector<std::string>{"ls"});
    EXPECT_EQ(desktop->focusedApp(), terminalID);
    EXPECT_EQ(router().focus(frontmost(), true), (TargetOutcome{true, "Using the focused app"}));
    EXPECT_EQ(desktop->launchRequests(), 0u);
}

// Text sent while a launched app comes up would land in whatever app is in front.
TEST_F(TargetRouter, ALaunchedAppIsPastedIntoOnlyOnceItRunsAndIsActive) {
    // The delivery waits out the 1.2-second launch and the activation before pasting, so the text
    // and its Return reach Terminal and the editor, which was in front, gets nothing.
    desktop->setLaunchDelay(1200ms);
    const auto sent = router().deliver("make test", app("Terminal", terminalID), true);
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Terminal", "Terminal", 9, true, "Sent 2 words to Terminal"}));
    EXPECT_EQ(desktop->launchRequests(), 1u);
    EXPECT_EQ(pastedInto(terminalID), std::vector<std::string>{"make test"});
    EXPECT_EQ(returnsIn(terminalID), 1u);
    EXPECT_TRUE(pastedInto(editorID).empty());
    EXPECT_EQ(desktop->focusedApp(), terminalID);
}

// A nullopt delay means the launch never finishes. The fake clock shows the delivery waited
// exactly launchLimit before refusing and logging the refusal. A press and an image delivery to
// the same target then get the same starting message, and nothing reaches the editor.
TEST_F(TargetRouter, ALaunchThatNeverCompletesRefusesTheDeliveryAfterFiveSeconds) {
    desktop->setLaunchDelay(std::nullopt);
    const QuibTarget terminal = app("Terminal", terminalID);
    const std::string starting = "Terminal is still starting \u2014 send again in a moment";
    const MonoTime began = clock->now();
    EXPECT_EQ(router().deliver("make", terminal, true),
              (DeliveryReceipt{false, "T-Terminal", "Terminal", 4, false, starting}));
    EXPECT_EQ(clock->now() - began, quib::TargetRouter::launchLimit);
    EXPECT_EQ(lastLogLine(), "refused\tTerminal\t4 chars\tsubmitted=no");
    EXPECT_EQ(router().press(KeyChord("c", true), terminal), (TargetOutcome{false, starting}));
    EXPECT_EQ(router().deliver({image("a.png")}, "", terminal, true).message, starting);
    EXPECT_TRUE(pastedInto(editorID).empty());
    EXPECT_TRUE(desktop->app(editorID)->keys.empty());
}

// Terminal is running but refuses activation, so the delivery stops there and neither app is
// pasted into.
TEST_F(TargetRouter, AnAppThatRefusesToComeForwardGetsNothing) {
    desktop->start(terminalID);
    desktop->setActivationRefused(true);
    EXPECT_EQ(router().deliver("ls", app("Terminal", terminalID), true).message, "Terminal wouldn't come to the front");
    EXPECT_TRUE(pastedInto(editorID).empty());
    EXPECT_TRUE(pastedInto(terminalID).empty());
}

// The first run's arguments are exactly Tmux::pasteTextArguments(id), and it carries the trimmed
// text on standard input. A separate send-keys Enter then submits it, and the real pane confirms
// the text arrived.
TEST_F(TargetRouter, TextReachesAPaneThroughTheBufferThenEnter) {
    const std::string id = workPane();
    const auto sent = router().deliver("  hello world \n", pane("Work", id), true);
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Work", "Work", 11, true, "Sent 2 words to Work"}));
    EXPECT_EQ(runs.subcommands(), (std::vector<std::string>{"list-panes", "send-keys"}));
    EXPECT_EQ(runs.all()[0].arguments, Tmux::pasteTextArguments(id));
    EXPECT_EQ(runs.all()[0].input, "hello world");
    EXPECT_EQ(runs.all()[1].arguments, (std::vector<std::string>{"send-keys", "-t", id, "Enter"}));
    EXPECT_NE(paneShowing(id, "hello world").find("hello world"), std::string::npos);
    EXPECT_EQ(lastLogLine(), "delivered\tWork\t11 chars\tsubmitted=yes");
}

// The same texts through the control client and through tmux runs: the same receipts, the same
// pane, and no tmux run at all while the client answers.
TEST_F(TargetRouter, TheControlClientDeliversWhatTheRunsWouldWithoutStartingTmux) {
    const std::string id = workPane();
    // These texts hold shell quoting, a tilde, a backslash, a tmux format, a semicolon, a newline
    // and a tab, so any reinterpretation along either path would show up as a difference.
    const std::vector<std::string> texts = {"echo \"$HOME\" ~ \\ #{pane_id} ; done", "two\nlines\ttabbed"};
    std::vector<DeliveryReceipt> throughRuns;
    for (const auto& text : texts) throughRuns.push_back(router().deliver(text, pane("Work", id), true));
    const std::string shownByRuns = paneShowing(id, "tabbed");
    // Clearing the history and respawning the pane with a command that discards input makes the
    // pane start empty, so the second pass's display can be compared with the first.
    ASSERT_TRUE(tmuxServer.run({"clear-history", "-t", id}));
    ASSERT_TRUE(tmuxServer.run({"respawn-pane", "-k", "-t", id, "cat > /dev/null"}));
    made.reset();
    control = std::make_shared<quib::TmuxControl>();
    const std::size_t runsBefore = runs.all().size();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(router().deliver(texts[i], pane("Work", id), true), throughRuns[i]);
    }
    EXPECT_EQ(paneShowing(id, "tabbed"), shownByRuns);
    EXPECT_EQ(runs.all().size(), runsBefore);
    // A single client start served both deliveries, and the run count did not change.
    EXPECT_EQ(control->starts(), 1u);
    // A pane that does not exist is refused through the control client too, still without a tmux
    // run.
    EXPECT_EQ(router().deliver("hi", pane("Work", "%999"), false).message,
              "tmux pane %999 is gone \u2014 pick the pane again in Settings");
    EXPECT_EQ(runs.all().size(), runsBefore);
}

// A client that ended, or a text it cannot carry, falls back on one run that delivers it whole.
TEST_F(TargetRouter, TextTheControlClientCannotTakeGoesThroughOneRun) {
    const std::string id = workPane();
    control = std::make_shared<quib::TmuxControl>();
    // While the client is up the first text goes through it; detach-client then ends the client,
    // and the second delivery still succeeds.
    EXPECT_TRUE(router().deliver("first", pane("Work", id), false).ok);
    ASSERT_TRUE(tmuxServer.run({"detach-client", "-s", "work"}));
    EXPECT_TRUE(router().deliver("second", pane("Work", id), false).ok);
    // Built with an explicit length of 7 so the embedded NUL stays in the string; the run's input
    // matching it shows the whole text went through a single run.
    const std::string withNul("third\0x", 7);
    EXPECT_TRUE(router().deliver(withNul, pane("Work", id), false).ok);
    EXPECT_EQ(runs.all().back().input, withNul);
    // No Return was requested, so the three texts follow each other in the pane as
    // "firstsecondthird".
    EXPECT_NE(paneShowing(id, "third").find("firstsecondthird"), std::string::npos);
}

TEST_F(TargetRouter, PanesThatCannotBeUsedAreRefusedBeforeAnyBufferIsLoaded) {
    const auto refused = [&](const QuibTarget& target) { return router().deliver("hi", target, true).message; };
    // An address-style pane and an empty pane are refused before any tmux run is made.
    EXPECT_EQ(refused(pane("Work", "work:1.0")),
              "Work still points at work:1.0; pick the pane again in Settings so Quib can store its stable id");
    EXPECT_EQ(refused(pane("Work", "")), "Work has no tmux pane");
    EXPECT_TRUE(runs.all().empty());
    // The id-style pane runs list-panes and then display-message before it is reported as gone.
    EXPECT_EQ(refused(pane("Work", "%999")), "tmux pane %999 is gone \u2014 pick the pane again in Settings");
    EXPECT_EQ(runs.subcommands(), (std::vector<std::string>{"list-panes", "display-message"}));
}

TEST_F(TargetRouter, AFailedEnterLeavesTheTextDeliveredButNotSubmitted) {
    const std::string id = workPane();
    // Only send-keys fails here, so the paste run succeeds: the receipt is ok, but Enter was never
    // pressed.
    runs.answer([](const std::vector<std::string>& arguments) -> std::optional<Subprocess::Result> {
        if (arguments.front() == "send-keys") return Subprocess::Result{false, "not now"};
        return std::nullopt;
    });
    const auto sent = router().deliver("ls", pane("Work", id), true);
    EXPECT_TRUE(sent.ok);
    EXPECT_FALSE(sent.submitted);

    // Failing the paste run, whose first argument is list-panes, refuses the delivery with the
    // run's error text after the "tmux: " prefix.
    runs.answer([](const std::vector<std::string>& arguments) -> std::optional<Subprocess::Result> {
        if (arguments.front() == "list-panes") return Subprocess::Result{false, "no buffer quib"};
        return std::nullopt;
    });
    EXPECT_EQ(router().deliver("ls", pane("Work", id), true).message, "tmux: no buffer quib");
}

// Out of descriptors, tmux could not even be started: the live pane was once called gone, and
// the user sent to pick it again.
TEST_F(TargetRouter, ATmuxThatCannotStartIsNoPaneThatIsGone) {
    const std::string id = workPane();
    // Every run fails with a descriptor error. The message keeps that error instead of calling the
    // pane gone, and once the hook is removed the same pane takes text again.
    runs.answer([](const std::vector<std::string>&) -> std::optional<Subprocess::Result> {
        return Subprocess::Result{false, "Too many open files", false, false};
    });
    EXPECT_EQ(router().deliver("ls", pane("Work", id), false).message, "tmux: Too many open files");
    runs.answer(nullptr);
    EXPECT_TRUE(router().deliver("ls", pane("Work", id), false).ok);
}

TEST_F(TargetRouter, ImagesReachAPaneAsTheCaptionAndOneQuotedPathALine) {
    const std::string id = workPane();
    const std::vector<UploadAttachment> images{{"/tmp/a.png", AttachmentFrame::Format::png},
                                               {"/tmp/it's.png", AttachmentFrame::Format::png}};
    // The caption is trimmed to "look" and each path goes on its own line, quoted only when it
    // needs it. The count is 4 + 1 + 10 + 1 + 18 = 34, and all of it goes in a single run.
    const auto sent = router().deliver(images, " look\n", pane("Work", id), false);
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Work", "Work", 34, false, "Sent 2 images to Work"}));
    ASSERT_EQ(runs.all().size(), 1u);
    EXPECT_EQ(runs.all()[0].input, "look\n/tmp/a.png\n'/tmp/it'\\''s.png'");
    EXPECT_NE(paneShowing(id, "'/tmp/it'\\''s.png'").find("look\n/tmp/a.png\n'/tmp/it'\\''s.png'"), std::string::npos);
    EXPECT_EQ(lastLogLine(), "delivered\tWork\t34 chars\tsubmitted=no");
    // An empty image list is refused as nothing to send, even with a caption.
    EXPECT_EQ(router().deliver({}, "look", pane("Work", id), false).message, "Nothing to send");
}

// Letters, including non-ASCII ones, digits and path marks stay bare. A space or $( ) puts the
// whole path in single quotes, and an embedded quote becomes '\'' inside them.
TEST_F(TargetRouter, PathsStayBareOnlyWhenMadeOfLettersDigitsAndPathMarks) {
    EXPECT_EQ(quib::TargetRouter::shellQuoted("/home/ada/Quib/inbox/quib-20270115-080000-1.png"),
              "/home/ada/Quib/inbox/quib-20270115-080000-1.png");
    EXPECT_EQ(quib::TargetRouter::shellQuoted("/home/\u00e9l\u00e8ve/\u0661.png"), "/home/\u00e9l\u00e8ve/\u0661.png");
    EXPECT_EQ(quib::TargetRouter::shellQuoted("/tmp/my shots/a.png"), "'/tmp/my shots/a.png'");
    EXPECT_EQ(quib::TargetRouter::shellQuoted("/tmp/$(rm -rf ~).png"), "'/tmp/$(rm -rf ~).png'");
    EXPECT_EQ(quib::TargetRouter::shellQuoted("/tmp/it's.png"), "'/tmp/it'\\''s.png'");
}

TEST_F(TargetRouter, ImagesThenTheCaptionArePastedIntoAnApp) {
    QuibTarget editor = app("Editor", editorID);
    editor.submitOnSend = true;
    // Each image is pasted as a picture, which the fake reports as public.png, and the trimmed
    // caption follows. The receipt counts only the caption's 4 characters, and submitOnSend gives
    // a single Return after everything.
    const auto sent = router().deliver({image("a.png"), image("b.png")}, " look ", editor, std::nullopt);
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Editor", "Editor", 4, true, "Sent 2 images to Editor"}));
    EXPECT_EQ(pastedInto(editorID), (std::vector<std::string>{"public.png", "public.png", "look"}));
    EXPECT_EQ(returnsIn(editorID), 1u);
    EXPECT_EQ(lastLogLine(), "delivered\tEditor\t4 chars\tsubmitted=yes");
}

// A terminal takes no pasted picture: it is given the caption and the inbox paths as text, as a
// pane is, and the receipt counts what it was given.
TEST_F(TargetRouter, ImagesReachATerminalAppAsTheCaptionAndTheirQuotedPaths) {
    desktop->start(terminalID);
    // The focused app is marked as a terminal, so the image is sent as text, its path quoted
    // because of the space in "my shot.png".
    desktop->setFocusIsTerminal(true);
    QuibTarget terminal = app("Terminal", terminalID);
    terminal.submitOnSend = false;
    const auto shot = image("my shot.png");
    const std::string expected = "look\n'" + shot.file.string() + "'";
    const auto sent = router().deliver({shot}, " look ", terminal, std::nullopt);
    // The receipt's count is the full length of the text given to the terminal, caption plus
    // newline plus quoted path.
    EXPECT_EQ(sent, (DeliveryReceipt{true, "T-Terminal", "Terminal", static_cast<std::int64_t>(expected.size()), false,
                                     "Sent 1 image to Terminal"}));
    EXPECT_EQ(pastedInto(terminalID), std::vector<std::string>{expected});
    EXPECT_EQ(returnsIn(terminalID), 0u);
}

// With no image read and no caption, nothing reached the app: no receipt may say it did.
TEST_F(TargetRouter, ImagesNoneOfWhichCouldBeReadAreRefusedUnlessACaptionWent) {
    const QuibTarget editor = app("Editor", editorID);
    // The second argument marks each image as unreadable; with the caption trimming to nothing,
    // the delivery is refused and no Return is pressed even though one was requested.
    const auto lost = router().deliver({image("gone.png", false), image("gone2.png", false)}, " \n", editor, true);
    EXPECT_EQ(lost, (DeliveryReceipt{false, "T-Editor", "Editor", 0, false,
                                     "None of those images could be read \u2014 send them again"}));
    EXPECT_EQ(lastLogLine(), "refused\tEditor\t0 chars\tsubmitted=no");
    EXPECT_TRUE(pastedInto(editorID).empty());
    EXPECT_EQ(returnsIn(editorID), 0u);

    // Only the caption "see" is pasted here, yet the message still counts the one unreadable image
    // as sent.
    const auto captioned = router().deliver({image("gone.png", false)}, "see", editor, false);
    EXPECT_EQ(captioned.message, "Sent 1 image to Editor");
    EXPECT_EQ(pastedInto(editorID), std::vector<std::string>{"see"});
}

// The injector and the router stop at once, naming what they were made without, rather than
// drive a desktop service that is not there.
TEST(TargetRouterDeathTest, StopsWhenTheDesktopLacksAServiceItDrives) {
    // The threadsafe style re-runs the test in a fresh child process instead of forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(quib::EventInjector::create({}), "EventInjector was made without its event poster");
    EXPECT_DEATH(
        {
            auto desktop = HeadlessDesktop::services();
            desktop.pasteboard = nullptr;
            quib::EventInjector::create({.desktop = desktop});
        },
        "EventInjector was made without its pasteboard");
    EXPECT_DEATH(
        {
            auto desktop = HeadlessDesktop::services();
            desktop.roster = nullptr;
            quib::TargetRouter({.injector = quib::EventInjector::create({.desktop = desktop}), .desktop = desktop});
        },
        "TargetRouter was made without its window roster");
}

// Each of the router's calls belongs to the injection queue, or to the pane queue when it is
// about a pane: made anywhere else, on the test's thread or another queue's, it stops the
// process where queue affinity is checked.
TEST(TargetRouterDeathTest, StopsWhenCalledOffItsQueue) {
    // The test is skipped when queue assertions are compiled out, because then nothing stops the
    // process.
    if (!QUIB_ASSERT_QUEUES) GTEST_SKIP() << "queue affinity is checked only where assertions are";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto desktop = HeadlessDesktop::services();
    quib::TargetRouter router({.injector = quib::EventInjector::create({.desktop = desktop}), .desktop = desktop});
    QuibTarget front;
    front.id = "T-Front";
    front.kind = QuibTarget::Kind::frontmost;
    SerialQueue injection{std::string(TargetRouterService::queueLabel)};
    // A call made on a queue carrying TargetRouterService::queueLabel runs normally and returns
    // the nothing-to-send text, so the deaths below come from the queue the calls are made on and
    // not from what they do.
    EXPECT_EQ(quib::testing::onQueue(injection, [&] { return router.deliver(" ", front, false); }).message,
              quib::TargetRouter::nothingToSendText);

    // Every death message names the method followed by the injection queue's label.
    const std::string off = " ran off its queue com.brenmoor.quib.host.inject";
    EXPECT_DEATH(router.deliver("hi", front, false), "deliver" + off);
    EXPECT_DEATH(router.deliver(std::vector<UploadAttachment>{}, "", front, false), "deliver" + off);
    EXPECT_DEATH(router.focus(front, false), "focus" + off);
    EXPECT_DEATH(router.press(KeyChord("a"), std::nullopt), "press" + off);
    SerialQueue other("com.example.other");
    // A different serial queue is just as wrong as the test's own thread.
    EXPECT_DEATH(quib::testing::onQueue(other, [&] { return router.focus(front, false); }), "focus" + off);
    QuibTarget pane = front;
    pane.kind = QuibTarget::Kind::tmux;
    // A call about a pane is expected on the pane queue, whose label is the injection label
    // followed by ".panes", so making it on the injection queue also stops the process.
    EXPECT_DEATH(quib::testing::onQueue(injection, [&] { return router.focus(pane, false); }),
                 "focus" + off + ".panes");
}

}  // namespace target_router_tests
