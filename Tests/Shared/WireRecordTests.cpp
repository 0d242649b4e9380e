// Every wire record, one row a value: the line its encoder writes (key order, which optional keys
// appear, how numbers look: what peers see) and that the line reads back as the same value.
// Rows give each record its optional members both set and left out.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Shared/AgentAlert.hpp"
#include "Shared/AgentEvent.hpp"
#include "Shared/AlertSettings.hpp"
#include "Shared/AppCatalogPayload.hpp"
#include "Shared/ApprovalRequest.hpp"
#include "Shared/ApprovalResolution.hpp"
#include "Shared/AttachmentFrame.hpp"
#include "Shared/AttachmentManifest.hpp"
#include "Shared/AudioFrame.hpp"
#include "Shared/DeliveryReceipt.hpp"
#include "Shared/HelloPayload.hpp"
#include "Shared/HostStatus.hpp"
#include "Shared/KeyChord.hpp"
#include "Shared/KeyPayload.hpp"
#include "Shared/ListenHelloPayload.hpp"
#include "Shared/MacApp.hpp"
#include "Shared/MacWindow.hpp"
#include "Shared/MenuCommand.hpp"
#include "Shared/MenuProfilePayload.hpp"
#include "Shared/PushEnvelope.hpp"
#include "Shared/PushRegistration.hpp"
#include "Shared/QuibCandidate.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/RemoteAccessPayload.hpp"
#include "Shared/ShortcutAction.hpp"
#include "Shared/ShortcutProfile.hpp"
#include "Shared/StillFrame.hpp"
#include "Shared/StillRequest.hpp"
#include "Shared/TextPayload.hpp"
#include "Shared/TmuxPane.hpp"
#include "Shared/UnitRect.hpp"
#include "Shared/UnitSpot.hpp"
#include "Shared/ViewFrame.hpp"
#include "Shared/ViewHelloPayload.hpp"
#include "Shared/VocabularyPayload.hpp"
#include "Shared/WindowListPayload.hpp"

using namespace quib;

namespace {

// A named check that runs later, so many cases can sit in one vector and run inside one test.
struct Row {
    // Shown through SCOPED_TRACE when the check fails, so the failure names its row.
    std::string name;
    // Runs the row's assertions. Because this is a separate function, an ASSERT failure inside it
    // returns only from this call, and the next row still runs.
    std::function<void()> check;
};

// `value` encodes to exactly `line`, and `line` decodes to `value` again.
template <JsonCodable T>
Row roundTrip(std::string name, T value, std::string line) {
    // The lambda captures the value and the line by move, so each Row owns its copies and can run
    // after the builder returns. The exact encoded text is checked first. The same text is then
    // decoded and compared with the original, so a field the encoder writes but the decoder
    // ignores, or reads differently, fails the second half.
    return {std::move(name), [value = std::move(value), line = std::move(line)] {
                const auto text = QuibCoder::encode(value);
                // If encoding fails there is no text to compare, so the row stops here and reports
                // the coder's message.
                ASSERT_TRUE(text.ok()) << text.error().message;
                EXPECT_EQ(*text, line);
                // Decodes from the expected line rather than from *text, so the decode half still
                // runs against the intended wire form even when the encode half mismatched.
                const auto back = QuibCoder::decode<T>(line);
                ASSERT_TRUE(back.ok()) << back.error().message;
                // Relies on T's operator==, so only members that take part in equality are proved
                // to survive the trip.
                EXPECT_EQ(*back, value);
            }};
}

// `json` decodes; the value it gives encodes to exactly `line`.
template <JsonCodable T>
Row readsAs(std::string name, std::string json, std::string line) {
    // For inputs whose encoded form differs from the input. The check is on what the decoded value
    // writes back, so defaults, clamps and dropped keys all show up in the expected line.
    return {std::move(name), [json = std::move(json), line = std::move(line)] {
                const auto value = QuibCoder::decode<T>(json);
                ASSERT_TRUE(value.ok()) << value.error().message;
                // valueOr turns a failed encode into the text <fails>, which cannot equal a valid
                // JSON line, so such a row fails without another assertion.
                EXPECT_EQ(QuibCoder::encode(*value).valueOr("<fails>"), line);
            }};
}

// `json` fails to decode, with exactly `why`.
template <JsonCodable T>
Row refuses(std::string name, std::string json, std::string why) {
    // For inputs that must fail. The message is compared exactly, including every (at ...) path
    // suffix.
    return {std::move(name), [json = std::move(json), why = std::move(why)] {
                const auto value = QuibCoder::decode<T>(json);
                // Streams the input on failure, so an unexpected success names the JSON that got
                // through.
                ASSERT_FALSE(value.ok()) << json;
                EXPECT_EQ(value.error().message, why);
            }};
}

// Runs the rows in order. Each trace is in scope only while its own row's check runs, so a failure
// carries exactly one row name.
void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}

// Command-S, with control, option and shift off. Its repeat count comes from the constructor's
// default, which encodes as 1.
const KeyChord kCommandS("s", false, false, false, true);

}  // namespace

// The hellos of each channel, where each optional key appears only when it carries something.
TEST(WireRecord, ChannelHellosRoundTrip) {
    // The aggregate order is protocolVersion, deviceName, deviceID, targetIDs, text, submit,
    // count, followChord, which matches the key order in the encoded line.
    AttachmentManifest manifest{23,   "Phone", "D", {"a", "b"},
                                "hi", false,   2,   KeyChord("return", false, false, false, true)};
    // ListenHelloPayload with paused false writes no paused key, while true writes "paused":true.
    // ViewHelloPayload built with the unit square writes no crop. A half-window crop writes every
    // number as a double, so 0 becomes 0.0 and 1 becomes 1.0. A default AttachmentManifest leaves
    // submit and followChord out and takes protocol 23 and the name iPhone.
    check({
        roundTrip("HelloPayload", HelloPayload{23, "Ana's phone", "D-1"},
                  R"({"protocolVersion":23,"deviceName":"Ana's phone","deviceID":"D-1"})"),
        roundTrip("ListenHelloPayload", ListenHelloPayload::make(23, "P", "D", false),
                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D"})"),
        roundTrip("ListenHelloPayload paused", ListenHelloPayload::make(23, "P", "D", true),
                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","paused":true})"),
        roundTrip("ViewHelloPayload", ViewHelloPayload::make(23, "P", "D", 800, 600, Rect{0, 0, 1, 1}),
                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":800,"maxHeight":600})"),
        roundTrip("ViewHelloPayload cropped", ViewHelloPayload::make(23, "P", "D", 800, 600, Rect{0.5, 0, 0.5, 1}),
                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":800,"maxHeight":600,)"
                  R"("crop":{"x":0.5,"y":0.0,"width":0.5,"height":1.0}})"),
        roundTrip("StillRequest", StillRequest{23, "P", "D", "T", 1200},
                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","targetID":"T","maxLongEdge":1200})"),
        roundTrip("AttachmentManifest", AttachmentManifest{},
                  R"({"protocolVersion":23,"deviceName":"iPhone","deviceID":"","targetIDs":[],"text":"","count":0})"),
        roundTrip("AttachmentManifest with a follow chord", manifest,
                  R"({"protocolVersion":23,"deviceName":"Phone","deviceID":"D","targetIDs":["a","b"],"text":"hi",)"
                  R"("submit":false,"count":2,"followChord":{"key":"return","control":false,"option":false,)"
                  R"("shift":false,"command":true,"repeatCount":1}})"),
    });
}

// Input records: typed text, key chords with and without a target, and agent events.
TEST(WireRecord, InputRecordsRoundTrip) {
    check({
        roundTrip("TextPayload", TextPayload{"hi \u00e9", std::nullopt, std::nullopt}, R"({"text":"hi é"})"),
        roundTrip("TextPayload aimed", TextPayload{"hi", "T", false}, R"({"text":"hi","targetID":"T","submit":false})"),
        roundTrip("KeyChord", KeyChord(),
                  R"({"key":"escape","control":false,"option":false,"shift":false,"command":false,"repeatCount":1})"),
        roundTrip("KeyChord every modifier", KeyChord("tab", true, true, true, true, 2),
                  R"({"key":"tab","control":true,"option":true,"shift":true,"command":true,"repeatCount":2})"),
        roundTrip("KeyPayload", KeyPayload{KeyChord("escape"), std::nullopt},
                  R"({"chord":{"key":"escape","control":false,"option":false,"shift":false,"command":false,)"
                  R"("repeatCount":1}})"),
        roundTrip("KeyPayload aimed", KeyPayload{KeyChord("c", true), std::string("T")},
                  R"({"chord":{"key":"c","control":true,"option":false,"shift":false,"command":false,"repeatCount":1},)"
                  R"("targetID":"T"})"),
        roundTrip("AgentEvent", AgentEvent{"T", AgentEvent::Kind::waiting, 1'700'000'000'000, std::nullopt},
                  R"({"targetID":"T","kind":"waiting","atEpochMillis":1700000000000})"),
        roundTrip("AgentEvent noted", AgentEvent{"T", AgentEvent::Kind::failed, -1, std::string("exit 1")},
                  R"({"targetID":"T","kind":"failed","atEpochMillis":-1,"note":"exit 1"})"),
    });
}

// Approval requests and their resolutions, bare and with every optional member set.
TEST(WireRecord, ApprovalRecordsRoundTrip) {
    // Only the id and the two times are set. Every other member keeps the default seen in the
    // first expected line: targetName "an agent", title "Asking permission", empty detail, kind
    // other and onExpiry deny.
    ApprovalRequest bare;
    bare.id = "R1";
    bare.createdAtEpochMillis = 10;
    bare.expiresAtEpochMillis = 20;
    // Copies bare, so the second row differs only in targetID, detail, kind and onExpiry.
    ApprovalRequest aimed = bare;
    aimed.targetID = "T";
    aimed.detail = "rm -rf build";
    aimed.kind = ApprovalRequest::Kind::edit;
    aimed.onExpiry = ApprovalDecision::approve;
    // targetID, when set, is written straight after id. ApprovalResolution's constructor order
    // matches its key order (requestID, decision, reason, byDeviceName, atEpochMillis, note), and
    // it leaves byDeviceName and note out when they are nullopt.
    check({
        roundTrip("ApprovalRequest", bare,
                  R"({"id":"R1","targetName":"an agent","title":"Asking permission","detail":"","kind":"other",)"
                  R"("createdAtEpochMillis":10,"expiresAtEpochMillis":20,"onExpiry":"deny"})"),
        roundTrip("ApprovalRequest aimed", aimed,
                  R"({"id":"R1","targetID":"T","targetName":"an agent","title":"Asking permission",)"
                  R"("detail":"rm -rf build","kind":"edit","createdAtEpochMillis":10,"expiresAtEpochMillis":20,)"
                  R"("onExpiry":"approve"})"),
        roundTrip("ApprovalResolution",
                  ApprovalResolution{"R", ApprovalDecision::deny, ApprovalResolution::Reason::expired, std::nullopt, 42,
                                     std::nullopt},
                  R"({"requestID":"R","decision":"deny","reason":"expired","atEpochMillis":42})"),
        roundTrip("ApprovalResolution answered",
                  ApprovalResolution{"R", ApprovalDecision::approve, ApprovalResolution::Reason::answered, "Phone", 42,
                                     "Looks fine"},
                  R"({"requestID":"R","decision":"approve","reason":"answered","byDeviceName":"Phone",)"
                  R"("atEpochMillis":42,"note":"Looks fine"})"),
    });
}

// Alert settings, alerts and push registrations, with default and customised values.
TEST(WireRecord, AlertRecordsRoundTrip) {
    // The ids are given as b, a and written sorted as a, b, because the set orders them.
    const AlertSettings muted(false, true, false, true, true, false, 12.5, {"b", "a"});
    // The designated initialisers set id, body and kind; every other member keeps its default.
    AgentAlert alert{.id = "A", .body = "b", .kind = AgentAlert::Kind::failed};
    AgentAlert approval = alert;
    approval.subtitle = "s";
    approval.targetID = "T";
    approval.approvalID = "R";
    approval.kind = AgentAlert::Kind::approval;
    // A relevance of 1 is written as 1.0, since relevance is a double.
    approval.relevance = 1;
    approval.badge = 3;
    // AgentAlert writes subtitle between title and body, and targetID and approvalID after kind,
    // each only when set. PushRegistration without a token writes no token key but always nests
    // the whole settings object. quietSeconds is always written with a fraction, as in 30.0.
    check({
        roundTrip("AlertSettings", AlertSettings{},
                  R"({"isEnabled":true,"waiting":true,"failed":true,"done":false,"approvals":true,"playsSound":true,)"
                  R"("quietSeconds":30.0,"mutedTargetIDs":[]})"),
        roundTrip("AlertSettings muted", muted,
                  R"({"isEnabled":false,"waiting":true,"failed":false,"done":true,"approvals":true,"playsSound":false,)"
                  R"("quietSeconds":12.5,"mutedTargetIDs":["a","b"]})"),
        roundTrip("AgentAlert", alert,
                  R"({"id":"A","threadID":"target.unknown","title":"Quib","body":"b","kind":"failed","isSilent":false,)"
                  R"("isTimeSensitive":true,"relevance":0.9,"badge":0})"),
        roundTrip("AgentAlert for an approval", approval,
                  R"({"id":"A","threadID":"target.unknown","title":"Quib","subtitle":"s","body":"b","kind":"approval",)"
                  R"("targetID":"T","approvalID":"R","isSilent":false,"isTimeSensitive":true,"relevance":1.0,)"
                  R"("badge":3})"),
        roundTrip("PushRegistration", PushRegistration{},
                  R"({"usesSandbox":false,"settings":{"isEnabled":true,"waiting":true,"failed":true,"done":false,)"
                  R"("approvals":true,"playsSound":true,"quietSeconds":30.0,"mutedTargetIDs":[]}})"),
        roundTrip(
            "PushRegistration with a token", PushRegistration{"0a1b", true, muted},
            R"({"token":"0a1b","usesSandbox":true,"settings":{"isEnabled":false,"waiting":true,"failed":false,)"
            R"("done":true,"approvals":true,"playsSound":false,"quietSeconds":12.5,"mutedTargetIDs":["a","b"]}})"),
        roundTrip("PushEnvelope::Sealed", PushEnvelope::Sealed{"q6ur", 1}, R"({"box":"q6ur","version":1})"),
    });
}

// Targets, apps and windows, and the paged payloads that carry them.
TEST(WireRecord, TargetRecordsRoundTrip) {
    // A default-constructed target with a few members changed. The untouched defaults, such as
    // allowAutoSubmit true and symbol square.dashed, show in its expected line.
    QuibTarget tmux;
    tmux.id = "X";
    tmux.name = "work";
    tmux.kind = QuibTarget::Kind::tmux;
    tmux.tmuxTarget = "%3";
    // The tmux target and submitOnSend are the only other changes, so the line leaves out
    // bundleID, profileID and the pinned window keys.
    tmux.submitOnSend = false;
    // Positional order is id, name, kind, bundleID, tmuxTarget, submitOnSend, allowAutoSubmit,
    // symbol, profileID, pinnedWindowID, pinnedWindowTitle, isProvisional. tmuxTarget is nullopt,
    // so it is the one key missing from the every-key line.
    QuibTarget app{"A",
                   "Editor",
                   QuibTarget::Kind::app,
                   "org.example.Editor",
                   std::nullopt,
                   true,
                   false,
                   "pencil",
                   "editor",
                   77,
                   "notes.txt",
                   true};
    // A MacApp with only a bundle id and name, so icon and lastUsedEpochMillis are absent and left
    // out of its line.
    MacApp plain;
    plain.bundleID = "org.example.Editor";
    plain.name = "Editor";
    // Starts from plain, so the row shows only what setting the icon, symbol, flags, count and
    // last use adds to the line; lastUsedEpochMillis is written last.
    MacApp used = plain;
    used.icon = Bytes{0x89, 'P', 'N', 'G'};
    used.symbol = "pencil";
    used.isRunning = used.isAdded = true;
    used.useCount = 12;
    used.lastUsedEpochMillis = 1'700'000'000'000;
    // Only id, title and app name are set. The other window defaults show in its expected line,
    // such as isOnScreen and canRaise true and width 0.
    MacWindow window;
    window.id = 7;
    window.title = "notes.txt";
    window.appName = "Editor";
    // Positional order is id, title, appName, isMinimized, isOnScreen, isFrontmost, isPinned,
    // width, height, preview, canRaise. The id is the largest 32-bit unsigned value. The three
    // preview bytes are written as Base64 under preview, between height and canRaise.
    MacWindow previewed{4294967295u, "", "Editor", true, false, true, true, 1280, 800, Bytes(3, 0xAB), false};
    // The order is targetID, windows, note, sequence, isFinal. The note is absent here and present
    // in the next payload.
    const WindowListPayload list{"T", {window, previewed}, std::nullopt, 1, false};
    const WindowListPayload noted{"T", {}, std::string("No windows are open."), 0, true};
    // The windows inside WindowListPayload are written exactly as in the standalone MacWindow
    // rows, so the nested and flat forms agree. TmuxPane always writes all four keys.
    // AppCatalogPayload nests each app exactly as in its own row, keeping the order in which the
    // apps were given.
    check({
        roundTrip("QuibTarget", tmux,
                  R"({"id":"X","name":"work","kind":"tmux","tmuxTarget":"%3","submitOnSend":false,)"
                  R"("allowAutoSubmit":true,"symbol":"square.dashed","isProvisional":false})"),
        roundTrip("QuibTarget every key", app,
                  R"({"id":"A","name":"Editor","kind":"app","bundleID":"org.example.Editor","submitOnSend":true,)"
                  R"("allowAutoSubmit":false,"symbol":"pencil","profileID":"editor","pinnedWindowID":77,)"
                  R"("pinnedWindowTitle":"notes.txt","isProvisional":true})"),
        roundTrip("MacApp", plain,
                  R"({"bundleID":"org.example.Editor","name":"Editor","symbol":"app","isRunning":false,)"
                  R"("isAdded":false,"useCount":0})"),
        roundTrip("MacApp used", used,
                  R"({"bundleID":"org.example.Editor","name":"Editor","icon":"iVBORw==","symbol":"pencil",)"
                  R"("isRunning":true,"isAdded":true,"useCount":12,"lastUsedEpochMillis":1700000000000})"),
        roundTrip("MacWindow", window,
                  R"({"id":7,"title":"notes.txt","appName":"Editor","isMinimized":false,"isOnScreen":true,)"
                  R"("isFrontmost":false,"isPinned":false,"width":0,"height":0,"canRaise":true})"),
        roundTrip("MacWindow previewed", previewed,
                  R"({"id":4294967295,"title":"","appName":"Editor","isMinimized":true,"isOnScreen":false,)"
                  R"("isFrontmost":true,"isPinned":true,"width":1280,"height":800,"preview":"q6ur","canRaise":false})"),
        roundTrip("TmuxPane", TmuxPane{"%1", "a:0.0", "zsh", "/srv"},
                  R"({"id":"%1","spec":"a:0.0","command":"zsh","path":"/srv"})"),
        roundTrip("WindowListPayload", list,
                  R"({"targetID":"T","windows":[{"id":7,"title":"notes.txt","appName":"Editor","isMinimized":false,)"
                  R"("isOnScreen":true,"isFrontmost":false,"isPinned":false,"width":0,"height":0,"canRaise":true},)"
                  R"({"id":4294967295,"title":"","appName":"Editor","isMinimized":true,"isOnScreen":false,)"
                  R"("isFrontmost":true,"isPinned":true,"width":1280,"height":800,"preview":"q6ur","canRaise":false}],)"
                  R"("sequence":1,"isFinal":false})"),
        roundTrip("WindowListPayload noted", noted,
                  R"({"targetID":"T","windows":[],"note":"No windows are open.","sequence":0,"isFinal":true})"),
        roundTrip("AppCatalogPayload", AppCatalogPayload{AppCatalogPayload::Purpose::icons, {}, 0, true},
                  R"({"purpose":"icons","apps":[],"sequence":0,"isFinal":true})"),
        roundTrip("AppCatalogPayload of apps",
                  AppCatalogPayload{AppCatalogPayload::Purpose::suggestions, {plain, used}, 2, false},
                  R"({"purpose":"suggestions","apps":[{"bundleID":"org.example.Editor","name":"Editor","symbol":"app",)"
                  R"("isRunning":false,"isAdded":false,"useCount":0},{"bundleID":"org.example.Editor","name":"Editor",)"
                  R"("icon":"iVBORw==","symbol":"pencil","isRunning":true,"isAdded":true,"useCount":12,)"
                  R"("lastUsedEpochMillis":1700000000000}],"sequence":2,"isFinal":false})"),
    });
}

// Shortcut actions and profiles, menu commands, menu-profile results and vocabulary chunks.
TEST(WireRecord, ShortcutRecordsRoundTrip) {
    // The order is id, label, symbol, kind, chord, note, glyphOnly. This action has a note and no
    // chord.
    const ShortcutAction dictate{
        "dictate", "talk", "mic.fill", ShortcutAction::Kind::dictate, std::nullopt, std::string("Transcribed here."),
        false};
    // This one has a chord and no note, so the two rows cover each optional both set and left out.
    const ShortcutAction save{"save",       "Save", "square.and.arrow.down", ShortcutAction::Kind::key, kCommandS,
                              std::nullopt, true};
    // The profile lists save before dictate, and the encoded actions keep that order.
    ShortcutProfile profile;
    profile.id = "menu:org.example.editor";
    profile.name = "Editor";
    profile.commands = {"vim", "nvim"};
    profile.bundleIDs = {"org.example.editor"};
    profile.actions = {save, dictate};
    // MenuCommand writes the ellipsis as raw UTF-8. A default MenuProfilePayload writes no profile
    // key. When a profile is present it is nested in full between outcome and note, with each
    // action encoded as in its own row.
    check({
        roundTrip("ShortcutAction", dictate,
                  R"({"id":"dictate","label":"talk","symbol":"mic.fill","kind":"dictate","note":"Transcribed here.",)"
                  R"("glyphOnly":false})"),
        roundTrip("ShortcutAction with a chord", save,
                  R"({"id":"save","label":"Save","symbol":"square.and.arrow.down","kind":"key","chord":{"key":"s",)"
                  R"("control":false,"option":false,"shift":false,"command":true,"repeatCount":1},"glyphOnly":true})"),
        roundTrip("ShortcutProfile", ShortcutProfile{},
                  R"({"id":"app","name":"App","commands":[],"bundleIDs":[],"actions":[]})"),
        roundTrip("ShortcutProfile of actions", profile,
                  R"({"id":"menu:org.example.editor","name":"Editor","commands":["vim","nvim"],)"
                  R"("bundleIDs":["org.example.editor"],"actions":[{"id":"save","label":"Save",)"
                  R"("symbol":"square.and.arrow.down","kind":"key","chord":{"key":"s","control":false,"option":false,)"
                  R"("shift":false,"command":true,"repeatCount":1},"glyphOnly":true},{"id":"dictate","label":"talk",)"
                  R"("symbol":"mic.fill","kind":"dictate","note":"Transcribed here.","glyphOnly":false}]})"),
        roundTrip("MenuCommand", MenuCommand{"File", "Save As\u2026", kCommandS},
                  R"({"menu":"File","title":"Save As…","chord":{"key":"s","control":false,"option":false,)"
                  R"("shift":false,"command":true,"repeatCount":1}})"),
        roundTrip("MenuProfilePayload", MenuProfilePayload{}, R"({"bundleID":"","outcome":"unreadable","note":""})"),
        roundTrip(
            "MenuProfilePayload read",
            MenuProfilePayload{"org.example.editor", MenuProfilePayload::Outcome::read, profile, "Read 1 command."},
            R"({"bundleID":"org.example.editor","outcome":"read","profile":{"id":"menu:org.example.editor",)"
            R"("name":"Editor","commands":["vim","nvim"],"bundleIDs":["org.example.editor"],)"
            R"("actions":[{"id":"save","label":"Save","symbol":"square.and.arrow.down","kind":"key",)"
            R"("chord":{"key":"s","control":false,"option":false,"shift":false,"command":true,"repeatCount":1},)"
            R"("glyphOnly":true},{"id":"dictate","label":"talk","symbol":"mic.fill","kind":"dictate",)"
            R"("note":"Transcribed here.","glyphOnly":false}]},"note":"Read 1 command."})"),
        roundTrip("VocabularyPayload", VocabularyPayload{"T", {}, 0, true},
                  R"({"targetID":"T","terms":[],"sequence":0,"isFinal":true})"),
        roundTrip("VocabularyPayload of terms", VocabularyPayload{"T", {"main", "LineFramer"}, 2, false},
                  R"({"targetID":"T","terms":["main","LineFramer"],"sequence":2,"isFinal":false})"),
    });
}

// Host status and delivery receipts, with their optionals both set and unset.
TEST(WireRecord, StatusRecordsRoundTrip) {
    // hostName and protocolVersion are moved off their defaults, so the row proves they are
    // written from the value.
    HostStatus status;
    status.hostName = "Desk";
    status.protocolVersion = 23;
    status.activeTargetID = "T";
    status.unresolvedTargetIDs = {"B"};
    // Setting false rather than leaving it empty is what makes pushRelayConfigured appear in the
    // line. activeTargetID is written between injectionPaused and deviceApproved.
    status.pushRelayConfigured = false;
    // The default status writes protocolVersion 4 and deviceApproved true. DeliveryReceipt leaves
    // out targetID when it is nullopt and otherwise writes it straight after ok.
    check({
        roundTrip("HostStatus", HostStatus{},
                  R"({"hostName":"Computer","protocolVersion":4,"accessibilityGranted":false,"injectionPaused":false,)"
                  R"("deviceApproved":true,"tmuxAvailable":false,"screenRecordingGranted":false,)"
                  R"("unresolvedTargetIDs":[]})"),
        roundTrip("HostStatus every key", status,
                  R"({"hostName":"Desk","protocolVersion":23,"accessibilityGranted":false,"injectionPaused":false,)"
                  R"("activeTargetID":"T","deviceApproved":true,"tmuxAvailable":false,"screenRecordingGranted":false,)"
                  R"("unresolvedTargetIDs":["B"],"pushRelayConfigured":false})"),
        roundTrip("DeliveryReceipt",
                  DeliveryReceipt{false, std::nullopt, "Computer", 0, false, "No target is selected on the computer"},
                  R"({"ok":false,"targetName":"Computer","characters":0,"submitted":false,)"
                  R"("message":"No target is selected on the computer"})"),
        roundTrip("DeliveryReceipt aimed", DeliveryReceipt{true, std::string("T"), "Editor", 5, true, "Sent."},
                  R"({"ok":true,"targetID":"T","targetName":"Editor","characters":5,"submitted":true,)"
                  R"("message":"Sent."})"),
    });
}

// Away-access candidates and their payload, with and without a key.
TEST(WireRecord, RemoteAccessRecordsRoundTrip) {
    const QuibCandidate local{"192.168.1.20", 61413, QuibCandidate::Reach::local, "this network"};
    RemoteAccessPayload keyed;
    keyed.isEnabled = true;
    // Candidates are written in the order they are held: local, then internet6.
    keyed.candidates = {local, {"fe80::1", 61423, QuibCandidate::Reach::internet6, "IPv6"}};
    keyed.unavailable = "Not yet";
    keyed.keyIdentity = "quib.away.1.D";
    // 32 bytes of material, the length issuedKey requires; it is written as one Base64 string
    // after keyIdentity.
    keyed.keyMaterial = Bytes(32, 0xAB);
    // 65535 is the top port that round-trips. The default payload writes just isEnabled and
    // candidates; the keyed one adds unavailable, keyIdentity and keyMaterial in that order.
    check({
        roundTrip("QuibCandidate", local,
                  R"({"host":"192.168.1.20","port":61413,"reach":"local","via":"this network"})"),
        roundTrip("QuibCandidate forwarded",
                  QuibCandidate{"203.0.113.7", 65535, QuibCandidate::Reach::forwarded4, "NAT-PMP"},
                  R"({"host":"203.0.113.7","port":65535,"reach":"forwarded4","via":"NAT-PMP"})"),
        roundTrip("RemoteAccessPayload", RemoteAccessPayload{}, R"({"isEnabled":false,"candidates":[]})"),
        roundTrip("RemoteAccessPayload keyed", keyed,
                  R"({"isEnabled":true,"candidates":[{"host":"192.168.1.20","port":61413,"reach":"local",)"
                  R"("via":"this network"},{"host":"fe80::1","port":61423,"reach":"internet6","via":"IPv6"}],)"
                  R"("unavailable":"Not yet","keyIdentity":"quib.away.1.D",)"
                  R"("keyMaterial":"q6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s="})"),
    });
}

// Headers for the view and audio frames, plus the still and attachment frame records and the
// unit-square types.
TEST(WireRecord, FrameHeadersRoundTrip) {
    // make sets kind, title and captureTime. The other members are set below, so every optional of
    // a video header shows in the first row.
    ViewFrame video = ViewFrame::make(ViewFrame::Kind::video, "Editor", 7);
    video.codec = ViewFrame::Codec::h264;
    video.isKeyframe = true;
    video.width = 1280;
    video.height = 800;
    // Each Bytes entry becomes its own Base64 string in the parameterSets array.
    video.parameterSets = std::vector<Bytes>{{0x67, 0x42, 0x00, 0x1f}, {0x68, 0xce, 0x3c}};
    video.cornerRadius = 0.0125;
    // The pointer is a UnitSpot, written as an x, y object before crop.
    video.pointer = UnitSpot{0.25, 0.5};
    // A crop other than the unit square is kept and written after the pointer.
    video.crop = UnitRect{0, 0.5, 0.5, 0.5};
    // Copies video and adds columns, rows, reason and canOpen to show where each lands: columns
    // and rows after cornerRadius, reason and canOpen after crop.
    ViewFrame everyKey = video;
    everyKey.columns = 80;
    everyKey.rows = 24;
    everyKey.reason = "r";
    everyKey.canOpen = true;
    // A text header with columns and rows but no codec, size or crop.
    ViewFrame text = ViewFrame::make(ViewFrame::Kind::text, "pane", 1);
    text.columns = 80;
    text.rows = 24;
    // captureTime 1000 is written as given, and the audio members follow in the order set here.
    AudioFrame audio = AudioFrame::make(AudioFrame::Kind::audio, 1000);
    audio.codec = AudioFrame::Codec::aac;
    audio.sampleRate = 48000;
    audio.channels = 2;
    audio.framesPerPacket = 1024;
    audio.packets = std::vector<std::int64_t>{10, 20};
    // The largest 32-bit unsigned sequence, to show it survives the round trip.
    audio.sequence = 4294967295u;
    // ViewFrame::state and AudioFrame::state both take a MonoTime and write 5 seconds as
    // 5000000000, so captureTime is in nanoseconds; the audio state has no title key. UnitRect and
    // UnitSpot write whole numbers with .0, and StillFrame writes the em dash raw.
    check({
        roundTrip("ViewFrame video", video,
                  R"({"kind":"video","title":"Editor","captureTime":7,"codec":"h264","isKeyframe":true,"width":1280,)"
                  R"("height":800,"parameterSets":["Z0IAHw==","aM48"],"cornerRadius":0.0125,"pointer":{"x":0.25,)"
                  R"("y":0.5},"crop":{"x":0.0,"y":0.5,"width":0.5,"height":0.5}})"),
        roundTrip("ViewFrame every key", everyKey,
                  R"({"kind":"video","title":"Editor","captureTime":7,"codec":"h264","isKeyframe":true,"width":1280,)"
                  R"("height":800,"parameterSets":["Z0IAHw==","aM48"],"cornerRadius":0.0125,"columns":80,"rows":24,)"
                  R"("pointer":{"x":0.25,"y":0.5},"crop":{"x":0.0,"y":0.5,"width":0.5,"height":0.5},"reason":"r",)"
                  R"("canOpen":true})"),
        roundTrip("ViewFrame text", text, R"({"kind":"text","title":"pane","captureTime":1,"columns":80,"rows":24})"),
        roundTrip("ViewFrame state", ViewFrame::state("Minimised", "Editor", true, MonoTime(std::chrono::seconds(5))),
                  R"({"kind":"state","title":"Editor","captureTime":5000000000,"reason":"Minimised","canOpen":true})"),
        roundTrip("UnitRect", UnitRect{0.25, 0, 0.5, 1}, R"({"x":0.25,"y":0.0,"width":0.5,"height":1.0})"),
        roundTrip("UnitSpot", UnitSpot{1, 0.125}, R"({"x":1.0,"y":0.125})"),
        roundTrip("StillFrame", StillFrame{"Terminal \u2014 zsh", 1280, 800, 3},
                  R"({"title":"Terminal — zsh","width":1280,"height":800,"byteCount":3})"),
        roundTrip("AttachmentFrame", AttachmentFrame{2, AttachmentFrame::Format::jpeg, 1234, 640, 480},
                  R"({"index":2,"format":"jpeg","byteCount":1234,"width":640,"height":480})"),
        roundTrip("AudioFrame audio", audio,
                  R"({"kind":"audio","captureTime":1000,"codec":"aac","sampleRate":48000,"channels":2,)"
                  R"("framesPerPacket":1024,"packets":[10,20],"sequence":4294967295})"),
        roundTrip("AudioFrame state", AudioFrame::state("Nothing to hear", MonoTime(std::chrono::seconds(5))),
                  R"({"kind":"state","captureTime":5000000000,"reason":"Nothing to hear"})"),
    });
}

// What a missing or null key, an unknown case of a lenient field or a number beyond its bounds
// reads as, seen as the record is written again.
TEST(WireRecord, LenientFieldsReadAsTheirDefaults) {
    // When deviceID is missing or null, HelloPayload derives it as legacy: followed by the device
    // name. ApprovalRequest with only createdAtEpochMillis 1000 gets expiresAtEpochMillis 121000,
    // that is 120000 ms later, and an unknown onExpiry reads as deny. ApprovalResolution reads an
    // unknown decision as deny and an unknown reason as refused. Purpose and outcome matching is
    // case-sensitive, so Icons and Read fall back to their defaults. The ViewFrame row shows
    // unknown keys dropped on the way back out.
    check({
        readsAs<AttachmentManifest>(
            "AttachmentManifest", "{}",
            R"({"protocolVersion":23,"deviceName":"iPhone","deviceID":"","targetIDs":[],"text":"","count":0})"),
        readsAs<AttachmentManifest>(
            "AttachmentManifest null submit", R"({"submit":null})",
            R"({"protocolVersion":23,"deviceName":"iPhone","deviceID":"","targetIDs":[],"text":"","count":0})"),
        readsAs<StillRequest>(
            "StillRequest", "{}",
            R"({"protocolVersion":23,"deviceName":"iPhone","deviceID":"","targetID":"","maxLongEdge":2576})"),
        readsAs<HelloPayload>("HelloPayload", "{}",
                              R"({"protocolVersion":4,"deviceName":"iPhone","deviceID":"legacy:iPhone"})"),
        readsAs<HelloPayload>("HelloPayload named", R"({"deviceName":"Ana's phone","deviceID":null})",
                              R"({"protocolVersion":4,"deviceName":"Ana's phone","deviceID":"legacy:Ana's phone"})"),
        readsAs<KeyChord>(
            "KeyChord", "{}",
            R"({"key":"escape","control":false,"option":false,"shift":false,"command":false,"repeatCount":1})"),
        readsAs<KeyChord>(
            "KeyChord repeated too often", R"({"repeatCount":9})",
            R"({"key":"escape","control":false,"option":false,"shift":false,"command":false,"repeatCount":4})"),
        readsAs<KeyChord>(
            "KeyChord repeated too little", R"({"repeatCount":-9223372036854775808})",
            R"({"key":"escape","control":false,"option":false,"shift":false,"command":false,"repeatCount":1})"),
        readsAs<KeyPayload>("KeyPayload", "{}",
                            R"({"chord":{"key":"escape","control":false,"option":false,"shift":false,"command":false,)"
                            R"("repeatCount":1}})"),
        readsAs<AlertSettings>(
            "AlertSettings", "{}",
            R"({"isEnabled":true,"waiting":true,"failed":true,"done":false,"approvals":true,"playsSound":true,)"
            R"("quietSeconds":30.0,"mutedTargetIDs":[]})"),
        readsAs<AlertSettings>(
            "AlertSettings too quiet", R"({"quietSeconds":900,"mutedTargetIDs":["b","a","b"]})",
            R"({"isEnabled":true,"waiting":true,"failed":true,"done":false,"approvals":true,"playsSound":true,)"
            R"("quietSeconds":300.0,"mutedTargetIDs":["a","b"]})"),
        readsAs<AlertSettings>(
            "AlertSettings quiet below 0", R"({"quietSeconds":-5})",
            R"({"isEnabled":true,"waiting":true,"failed":true,"done":false,"approvals":true,"playsSound":true,)"
            R"("quietSeconds":0.0,"mutedTargetIDs":[]})"),
        readsAs<PushRegistration>(
            "PushRegistration", "{}",
            R"({"usesSandbox":false,"settings":{"isEnabled":true,"waiting":true,"failed":true,"done":false,)"
            R"("approvals":true,"playsSound":true,"quietSeconds":30.0,"mutedTargetIDs":[]}})"),
        readsAs<HostStatus>(
            "HostStatus", "{}",
            R"({"hostName":"Computer","protocolVersion":4,"accessibilityGranted":false,"injectionPaused":false,)"
            R"("deviceApproved":true,"tmuxAvailable":false,"screenRecordingGranted":false,)"
            R"("unresolvedTargetIDs":[]})"),
        readsAs<HostStatus>(
            "HostStatus null name", R"({"hostName":null,"pushRelayConfigured":true})",
            R"({"hostName":"Computer","protocolVersion":4,"accessibilityGranted":false,"injectionPaused":false,)"
            R"("deviceApproved":true,"tmuxAvailable":false,"screenRecordingGranted":false,)"
            R"("unresolvedTargetIDs":[],"pushRelayConfigured":true})"),
        readsAs<AgentAlert>("AgentAlert", R"({"id":"A"})",
                            R"({"id":"A","threadID":"target.unknown","title":"Quib","body":"Something needs you",)"
                            R"("kind":"waiting","isSilent":false,"isTimeSensitive":true,"relevance":0.9,"badge":0})"),
        readsAs<AgentAlert>("AgentAlert of an unknown kind", R"({"id":"A","kind":"other"})",
                            R"({"id":"A","threadID":"target.unknown","title":"Quib","body":"Something needs you",)"
                            R"("kind":"waiting","isSilent":false,"isTimeSensitive":true,"relevance":0.9,"badge":0})"),
        readsAs<ApprovalRequest>(
            "ApprovalRequest", R"({"id":"R","createdAtEpochMillis":1000})",
            R"({"id":"R","targetName":"an agent","title":"Asking permission","detail":"","kind":"other",)"
            R"("createdAtEpochMillis":1000,"expiresAtEpochMillis":121000,"onExpiry":"deny"})"),
        readsAs<ApprovalRequest>(
            "ApprovalRequest expiring on a word it does not know",
            R"({"id":"R","createdAtEpochMillis":1000,"onExpiry":"maybe"})",
            R"({"id":"R","targetName":"an agent","title":"Asking permission","detail":"","kind":"other",)"
            R"("createdAtEpochMillis":1000,"expiresAtEpochMillis":121000,"onExpiry":"deny"})"),
        readsAs<ApprovalResolution>("ApprovalResolution of words it does not know",
                                    R"({"requestID":"R","decision":"defer","reason":"lost","atEpochMillis":1})",
                                    R"({"requestID":"R","decision":"deny","reason":"refused","atEpochMillis":1})"),
        readsAs<QuibTarget>(
            "QuibTarget", R"({"id":"X"})",
            R"({"id":"X","name":"Target","kind":"frontmost","submitOnSend":true,"allowAutoSubmit":true,)"
            R"("symbol":"square.dashed","isProvisional":false})"),
        readsAs<QuibTarget>(
            "QuibTarget null kind and flag", R"({"id":"X","kind":null,"submitOnSend":null})",
            R"({"id":"X","name":"Target","kind":"frontmost","submitOnSend":true,"allowAutoSubmit":true,)"
            R"("symbol":"square.dashed","isProvisional":false})"),
        readsAs<MacApp>("MacApp", "{}",
                        R"({"bundleID":"","name":"","symbol":"app","isRunning":false,"isAdded":false,"useCount":0})"),
        readsAs<MacWindow>(
            "MacWindow", "{}",
            R"({"id":0,"title":"","appName":"","isMinimized":false,"isOnScreen":true,"isFrontmost":false,)"
            R"("isPinned":false,"width":0,"height":0,"canRaise":true})"),
        readsAs<WindowListPayload>("WindowListPayload", "{}",
                                   R"({"targetID":"","windows":[],"sequence":0,"isFinal":true})"),
        readsAs<AppCatalogPayload>("AppCatalogPayload", "{}",
                                   R"({"purpose":"suggestions","apps":[],"sequence":0,"isFinal":true})"),
        readsAs<AppCatalogPayload>("AppCatalogPayload of a purpose it does not know", R"({"purpose":"Icons"})",
                                   R"({"purpose":"suggestions","apps":[],"sequence":0,"isFinal":true})"),
        readsAs<ShortcutAction>("ShortcutAction", R"({"id":"X"})",
                                R"({"id":"X","label":"key","symbol":"keyboard","kind":"key","glyphOnly":false})"),
        readsAs<ShortcutProfile>("ShortcutProfile", "{}",
                                 R"({"id":"app","name":"App","commands":[],"bundleIDs":[],"actions":[]})"),
        readsAs<MenuProfilePayload>("MenuProfilePayload", "{}", R"({"bundleID":"","outcome":"unreadable","note":""})"),
        readsAs<MenuProfilePayload>("MenuProfilePayload of an outcome it does not know", R"({"outcome":"Read"})",
                                    R"({"bundleID":"","outcome":"unreadable","note":""})"),
        readsAs<RemoteAccessPayload>("RemoteAccessPayload", "{}", R"({"isEnabled":false,"candidates":[]})"),
        readsAs<ViewFrame>("ViewFrame of unknown keys", R"({"captureTime":9,"unknown":[1],"title":"T","kind":"text"})",
                           R"({"kind":"text","title":"T","captureTime":9})"),
    });
}

// What fails, and with which words: a missing or null required key, a value of the wrong type, a
// number out of its field's range, an unknown case, and each of those inside a nested record.
TEST(WireRecord, WrongInputFailsWithTheSameWords) {
    // A missing or null required key gives "No value associated with key". A wrong type names what
    // was expected and what was found, with "whole number" for integer fields and "number" for
    // doubles. An out-of-range or fractional integer gives "does not fit the field", and unknown
    // enum text gives "Cannot initialize from invalid value". Each nesting level appends its own
    // (at "key"), innermost first; a wrong top-level type has no path.
    check({
        refuses<TmuxPane>("TmuxPane without path", R"({"id":"%1","spec":"a:0.0","command":"zsh"})",
                          R"(No value associated with key "path".)"),
        refuses<TmuxPane>("TmuxPane with a null path", R"({"id":"%1","spec":"a:0.0","command":"zsh","path":null})",
                          R"(No value associated with key "path".)"),
        refuses<TextPayload>("TextPayload without text", R"({"targetID":"T"})",
                             R"(No value associated with key "text".)"),
        refuses<ListenHelloPayload>("ListenHelloPayload without device", R"({"protocolVersion":23,"deviceName":"P"})",
                                    R"(No value associated with key "deviceID".)"),
        refuses<ViewHelloPayload>("ViewHelloPayload without height",
                                  R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":8})",
                                  R"(No value associated with key "maxHeight".)"),
        refuses<MenuCommand>("MenuCommand without chord", R"({"menu":"File","title":"Save"})",
                             R"(No value associated with key "chord".)"),
        refuses<DeliveryReceipt>("DeliveryReceipt without characters",
                                 R"({"ok":true,"targetName":"A","submitted":true,"message":"m"})",
                                 R"(No value associated with key "characters".)"),
        refuses<VocabularyPayload>("VocabularyPayload without isFinal", R"({"targetID":"T","terms":[],"sequence":0})",
                                   R"(No value associated with key "isFinal".)"),
        refuses<StillFrame>("StillFrame without byteCount", R"({"title":"t","width":1,"height":1})",
                            R"(No value associated with key "byteCount".)"),
        refuses<AttachmentFrame>("AttachmentFrame without index",
                                 R"({"format":"png","byteCount":1,"width":1,"height":1})",
                                 R"(No value associated with key "index".)"),
        refuses<ViewFrame>("ViewFrame without captureTime", R"({"kind":"video","title":"T"})",
                           R"(No value associated with key "captureTime".)"),
        refuses<AudioFrame>("AudioFrame without captureTime", R"({"kind":"audio"})",
                            R"(No value associated with key "captureTime".)"),
        refuses<PushEnvelope::Sealed>("Sealed without version", R"({"box":"q6ur"})",
                                      R"(No value associated with key "version".)"),
        refuses<AgentEvent>("AgentEvent without time", R"({"targetID":"T","kind":"done"})",
                            R"(No value associated with key "atEpochMillis".)"),
        refuses<UnitRect>("UnitRect without height", R"({"x":0,"y":0,"width":1})",
                          R"(No value associated with key "height".)"),
        refuses<UnitSpot>("UnitSpot without y", R"({"x":0})", R"(No value associated with key "y".)"),
        refuses<MacWindow>("MacWindow canRaise as text", R"({"canRaise":"no"})",
                           R"(Expected to decode a Bool but found a String instead. (at "canRaise"))"),
        refuses<QuibTarget>("QuibTarget name as number", R"({"name":7})",
                            R"(Expected to decode a String but found a whole number instead. (at "name"))"),
        refuses<QuibTarget>("QuibTarget submitOnSend as number", R"({"submitOnSend":1})",
                            R"(Expected to decode a Bool but found a whole number instead. (at "submitOnSend"))"),
        refuses<PushRegistration>("PushRegistration token as number", R"({"token":5})",
                                  R"(Expected to decode a String but found a whole number instead. (at "token"))"),
        refuses<StillRequest>("StillRequest edge with a fraction", R"({"maxLongEdge":1.5})",
                              R"(Number 1.5 does not fit the field (at "maxLongEdge"))"),
        refuses<HostStatus>("HostStatus version as text", R"({"protocolVersion":"23"})",
                            R"(Expected to decode a whole number but found a String instead. (at "protocolVersion"))"),
        refuses<HostStatus>(
            "HostStatus unresolved of numbers", R"({"unresolvedTargetIDs":[1]})",
            R"(Expected to decode a String but found a whole number instead. (at "unresolvedTargetIDs"))"),
        refuses<AlertSettings>("AlertSettings quiet as text", R"({"quietSeconds":"30"})",
                               R"(Expected to decode a number but found a String instead. (at "quietSeconds"))"),
        refuses<KeyChord>("KeyChord key as number", R"({"key":3})",
                          R"(Expected to decode a String but found a whole number instead. (at "key"))"),
        refuses<HelloPayload>(
            "HelloPayload version as text", R"({"protocolVersion":"23"})",
            R"(Expected to decode a whole number but found a String instead. (at "protocolVersion"))"),
        refuses<AttachmentManifest>("AttachmentManifest count as text", R"({"count":"2"})",
                                    R"(Expected to decode a whole number but found a String instead. (at "count"))"),
        refuses<ApprovalRequest>(
            "ApprovalRequest time as text", R"({"createdAtEpochMillis":"now"})",
            R"(Expected to decode a whole number but found a String instead. (at "createdAtEpochMillis"))"),
        refuses<MenuProfilePayload>("MenuProfilePayload outcome as number", R"({"outcome":0})",
                                    R"(Expected to decode a String but found a whole number instead. (at "outcome"))"),
        refuses<ShortcutProfile>("ShortcutProfile commands as text", R"({"commands":"zsh"})",
                                 R"(Expected to decode an array but found a String instead. (at "commands"))"),
        refuses<RemoteAccessPayload>("RemoteAccessPayload key not Base64", R"({"keyMaterial":"not base64!"})",
                                     R"(Encountered Data is not valid Base64. (at "keyMaterial"))"),
        refuses<MacApp>("MacApp icon not Base64", R"({"icon":"not base64!"})",
                        R"(Encountered Data is not valid Base64. (at "icon"))"),
        refuses<QuibCandidate>("QuibCandidate port above 16 bits",
                               R"({"host":"h","port":65536,"reach":"local","via":"v"})",
                               R"(Number 65536 does not fit the field (at "port"))"),
        refuses<QuibCandidate>("QuibCandidate port below 0", R"({"host":"h","port":-1,"reach":"local","via":"v"})",
                               R"(Number -1 does not fit the field (at "port"))"),
        refuses<MacWindow>("MacWindow id below 0", R"({"id":-1})", R"(Number -1 does not fit the field (at "id"))"),
        refuses<QuibTarget>("QuibTarget window above 32 bits", R"({"pinnedWindowID":4294967296})",
                            R"(Number 4294967296 does not fit the field (at "pinnedWindowID"))"),
        refuses<KeyPayload>("KeyPayload key code above 16 bits", R"({"keyCode":65536})",
                            R"(Number 65536 does not fit the field (at "keyCode"))"),
        refuses<QuibCandidate>("QuibCandidate unknown reach", R"({"host":"h","port":1,"reach":"internet4","via":"v"})",
                               R"(Cannot initialize from invalid value "internet4" (at "reach"))"),
        refuses<QuibTarget>("QuibTarget unknown kind", R"({"kind":"window"})",
                            R"(Cannot initialize from invalid value "window" (at "kind"))"),
        refuses<ShortcutAction>("ShortcutAction unknown kind", R"({"kind":"press"})",
                                R"(Cannot initialize from invalid value "press" (at "kind"))"),
        refuses<ViewFrame>("ViewFrame unknown codec", R"({"kind":"video","title":"T","captureTime":7,"codec":"vp9"})",
                           R"(Cannot initialize from invalid value "vp9" (at "codec"))"),
        refuses<ApprovalRequest>("ApprovalRequest unknown kind", R"({"kind":"delete"})",
                                 R"(Cannot initialize from invalid value "delete" (at "kind"))"),
        refuses<AgentEvent>("AgentEvent unknown kind", R"({"targetID":"T","kind":"finished","atEpochMillis":1})",
                            R"(Cannot initialize from invalid value "finished" (at "kind"))"),
        refuses<ShortcutProfile>("ShortcutProfile with a bad action", R"({"actions":[{"id":"a"},{"kind":"wave"}]})",
                                 R"(Cannot initialize from invalid value "wave" (at "kind") (at "actions"))"),
        refuses<RemoteAccessPayload>("RemoteAccessPayload with a bad candidate",
                                     R"({"candidates":[{"host":"h","port":1,"reach":"local"}]})",
                                     R"(No value associated with key "via". (at "candidates"))"),
        refuses<WindowListPayload>(
            "WindowListPayload with a bad window", R"({"windows":[{"title":5}]})",
            R"(Expected to decode a String but found a whole number instead. (at "title") (at "windows"))"),
        refuses<ViewHelloPayload>(
            "ViewHelloPayload with a bad crop",
            R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":8,"maxHeight":6,"crop":{"x":0,"y":0,"width":1}})",
            R"(No value associated with key "height". (at "crop"))"),
        refuses<MenuProfilePayload>(
            "MenuProfilePayload with a bad profile", R"({"profile":{"actions":[{"kind":"x"}]}})",
            R"(Cannot initialize from invalid value "x" (at "kind") (at "actions") (at "profile"))"),
        refuses<AttachmentManifest>(
            "AttachmentManifest with a bad chord", R"({"followChord":{"key":3}})",
            R"(Expected to decode a String but found a whole number instead. (at "key") (at "followChord"))"),
        refuses<PushRegistration>(
            "PushRegistration with bad settings", R"({"settings":{"waiting":0}})",
            R"(Expected to decode a Bool but found a whole number instead. (at "waiting") (at "settings"))"),
        refuses<AppCatalogPayload>(
            "AppCatalogPayload with a bad app", R"({"apps":[{"useCount":"1"}]})",
            R"(Expected to decode a whole number but found a String instead. (at "useCount") (at "apps"))"),
        refuses<TmuxPane>("TmuxPane not an object", R"(["%1"])",
                          "Expected to decode an object but found an array instead."),
    });
}
