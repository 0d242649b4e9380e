// Agents' events and approval requests, the requests answered by stand-ins, and the side
// channels, against the real quib-host on a machine without a display. Agents connect and say
// hello like phones.

#include <initializer_list>
#include <thread>

#include <gtest/gtest.h>

#include "Shared/ApprovalClock.hpp"
#include "Shared/ClientMessage.hpp"
#include "Tests/Support/Process/HostProcess.hpp"
#include "Tools/PhoneClient/PhoneClient.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using testing::HostProcess;
using testing::quibctl;
using testing::TempHome;

// A host with the tmux target T1 ("Work") and the given devices approved, all stored before it
// starts.
class StoredHost {
public:
    // Targets and approvals are saved into the home before the host starts, so the host reads both
    // at start and T1 ("Work") and these devices exist from the first connection on.
    explicit StoredHost(std::initializer_list<testing::PhoneIdentity> approvedDevices) {
        testing::saveTargetsBeforeStart(home, {testing::workPane("quib-test:0.0")});
        testing::approveBeforeStart(home, approvedDevices);
        // The host is null if it failed to start; every test asserts on `stored.host` before using
        // it.
        host = HostProcess::start(home);
    }

    // A connection that said hello, past its welcome.
    std::unique_ptr<PhoneClient> greeted(const std::string& deviceID, const std::string& name) {
        // Only the phone is kept from what `welcomed` returns; it has already said hello and read
        // its welcome.
        return testing::welcomed(*host, {deviceID, name}).phone;
    }

    // A connection from `source` (a loopback address) that has said nothing yet.
    std::unique_ptr<PhoneClient> connected(const std::string& source = "") {
        // Setting `localAddress` lets each connection come from its own loopback address, which
        // the side-channel test needs.
        auto options = testing::phoneOptions(*host, host->pairingCode());
        options.localAddress = source;
        return testing::connectPhone(options);
    }

    // Members are built in declaration order and destroyed in reverse, so `home` exists before the
    // host starts in it, and `host` is destroyed before `home`.
    TempHome home;
    std::unique_ptr<HostProcess> host;
};

// Messages carry their value under "_0": for a case value {"_0":{"id":"R1"}} this gives
// {"id":"R1"}. A failed receive or a value without "_0" gives a null Json, which matches no
// expected field.
Json payload(const Result<Json>& message) { return message && message->contains("_0") ? (*message)["_0"] : Json(); }

// The payload of the next message of this case, skipping others.
Json next(PhoneClient& phone, std::string_view name) { return payload(phone.receiveCase(name, 10s)); }

// The cases of every line sent to the phone up to the pong of a ping sent now.
std::vector<std::string> casesUntilPong(PhoneClient& phone) {
    // The ping works as a barrier: lines the host sent before its pong are collected and returned
    // once the pong arrives.
    std::vector<std::string> cases;
    EXPECT_TRUE(phone.sendLine(R"({"ping":{"nonce":77}})"));
    while (auto line = phone.receiveLine(10s)) {
        const Json message = Json::parse(*line);
        // Each message is an object whose one key is its case, such as "pong" in {"pong":{...}}.
        const std::string name = message.begin().key();
        if (name == "pong") return cases;
        cases.push_back(name);
    }
    // If the receive times out before a pong, the cases heard so far are still returned, with the
    // failure recorded.
    ADD_FAILURE() << "no pong came";
    return cases;
}

// True when any case heard up to the pong is one of `names`. This is how the tests show that
// something was never sent.
bool heardAny(PhoneClient& phone, const std::vector<std::string>& names) {
    const auto cases = casesUntilPong(phone);
    return std::any_of(cases.begin(), cases.end(),
                       [&](const auto& c) { return std::find(names.begin(), names.end(), c) != names.end(); });
}

// By default the request has no target, waits 60 s and is denied on expiry. It is stamped with
// ApprovalClock::now(), so its countdown starts at the moment of asking.
ApprovalRequest asked(const std::string& id, double timeoutSeconds = 60,
                      ApprovalDecision onExpiry = ApprovalDecision::deny, std::optional<std::string> targetID = {}) {
    return ApprovalRequest::make(id, std::move(targetID), "an agent", "Run " + id, "make test",
                                 ApprovalRequest::Kind::command, ApprovalClock::now(), timeoutSeconds, onExpiry);
}

// True only if the message was sent. A refusal comes back later as an "error" or
// "approvalResolved" message.
bool ask(PhoneClient& agent, const ApprovalRequest& request) {
    return agent.send(ClientMessage{ClientMessage::RequestApproval{request}}).ok();
}

// For example, line("ping", {{"nonce",77}}) gives {"ping":{"nonce":77}}.
std::string line(const std::string& name, const Json& value) { return Json{{name, value}}.dump(); }

TEST(QuibHost, AgentEventsAndApprovalsReachApprovedPhonesAndTheirAnswersComeBack) {
    // P3 is not among the approved devices. It still gets a welcome but must hear none of the
    // approval traffic.
    StoredHost stored({{"P1", "First"}, {"P2", "Second"}});
    ASSERT_TRUE(stored.host);
    auto first = stored.greeted("P1", "First");
    auto second = stored.greeted("P2", "Second");
    auto third = stored.greeted("P3", "Third");
    ASSERT_TRUE(first && second && third);

    // The first phone sends the agent event itself. It is stamped with target T1.
    ASSERT_TRUE(
        first->sendLine(line("agentEvent", {{"_0", {{"targetID", "T1"}, {"kind", "done"}, {"atEpochMillis", 1}}}})));
    ASSERT_TRUE(ask(*first, asked("R1", 60, ApprovalDecision::deny, "T1")));
    // Both approved phones get the event and then the request. The request's "targetName" is
    // looked up from T1 as "Work".
    for (auto* phone : {first.get(), second.get()}) {
        EXPECT_EQ(next(*phone, "agentEvent")["targetID"], "T1");
        const Json request = next(*phone, "approvalRequest");
        EXPECT_EQ(request["id"], "R1");
        EXPECT_EQ(request["targetName"], "Work");
    }
    ASSERT_TRUE(first->sendLine(line("requestPendingApprovals", Json::object())));
    const Json pending = next(*first, "pendingApprovals");
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]["id"], "R1");
    // quibctl lists requests as id, target name and title, separated by two spaces.
    const auto listed = quibctl(stored.home, {"requests"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("R1  Work  Run R1"), std::string::npos) << listed.out;

    // The reason is padded with spaces. It reaches both phones trimmed as the note "not now",
    // along with the name of the device that answered.
    ASSERT_TRUE(
        second->sendLine(line("approvalDecision", {{"id", "R1"}, {"decision", "deny"}, {"reason", " not now "}})));
    for (auto* phone : {first.get(), second.get()}) {
        const Json resolution = next(*phone, "approvalResolved");
        EXPECT_EQ(resolution["requestID"], "R1");
        EXPECT_EQ(resolution["decision"], "deny");
        EXPECT_EQ(resolution["reason"], "answered");
        EXPECT_EQ(resolution["byDeviceName"], "Second");
        EXPECT_EQ(resolution["note"], "not now");
    }
    // The unapproved third phone heard none of these cases, up to the pong of a ping sent after
    // everything else.
    EXPECT_FALSE(heardAny(*third, {"agentEvent", "approvalRequest", "approvalResolved"}));
}

TEST(QuibHost, TermsAppsAndWindowsAreAnsweredInOneChunkEach) {
    StoredHost stored({{"P1", "First"}});
    ASSERT_TRUE(stored.host);
    auto phone = stored.greeted("P1", "First");
    ASSERT_TRUE(phone);
    // A tmux target's vocabulary comes back as one final chunk: sequence 0 with no terms.
    ASSERT_TRUE(phone->sendLine(line("requestVocabulary", {{"targetID", "T1"}})));
    EXPECT_EQ(next(*phone, "vocabulary"),
              (Json{{"targetID", "T1"}, {"terms", Json::array()}, {"sequence", 0}, {"isFinal", true}}));
    ASSERT_TRUE(phone->sendLine(line("requestApps", {{"refresh", true}})));
    const Json apps = next(*phone, "apps");
    EXPECT_EQ(apps["purpose"], "suggestions");
    EXPECT_EQ(apps["isFinal"], true);
    ASSERT_TRUE(phone->sendLine(line("requestWindows", {{"targetID", "T1"}})));
    // T1 is a tmux pane, so instead of a window list the host answers with a note.
    EXPECT_EQ(next(*phone, "windows")["note"], "Only an app has windows to pick from.");
}

// Each refused hello closes its connection while pending, a failed handshake of its source, so
// each comes from a loopback address of its own.
TEST(QuibHost, SideChannelsAreRefusedWithTheirReasonsAndClosed) {
    StoredHost stored({{"P1", "First"}});
    ASSERT_TRUE(stored.host);
    // With no display, a stillHello that passes the protocol check and names a known target is
    // still refused, with this reason.
    const std::string grant =
        "Quib needs an X display with Composite, DAMAGE and XFIXES first \u2014 see the Quib panel";
    // An unapproved device such as "X" is told to wait for approval on this host, named by the
    // host itself.
    const std::string wait = "Waiting for approval on " + stored.host->name();
    // The cases, in order: an old protocol version, an unknown target T9, no display, and a listen
    // and a view hello from an unapproved stranger.
    const std::vector<std::pair<Json, std::string>> cases{
        {{{"stillHello", {{"_0", {{"protocolVersion", 4}, {"deviceID", "P1"}, {"targetID", "T1"}}}}}},
         "That phone speaks protocol 4; this computer speaks 23"},
        {{{"stillHello", {{"_0", {{"deviceID", "P1"}, {"targetID", "T9"}}}}}},
         "No target with that id \u2014 it may have been removed"},
        {{{"stillHello", {{"_0", {{"deviceID", "P1"}, {"targetID", "T1"}}}}}}, grant},
        {{{"listenHello", {{"_0", {{"protocolVersion", 23}, {"deviceName", "Stranger"}, {"deviceID", "X"}}}}}},
         wait + " \u2014 open the Quib panel"},
        {{{"viewHello",
           {{"_0",
             {{"protocolVersion", 23},
              {"deviceName", "Stranger"},
              {"deviceID", "X"},
              {"maxWidth", 10},
              {"maxHeight", 10}}}}}},
         wait + " \u2014 open the Quib panel"}};
    int source = 2;
    for (const auto& [hello, text] : cases) {
        auto channel = stored.connected("127.0.0." + std::to_string(source++));
        ASSERT_TRUE(channel);
        ASSERT_TRUE(channel->sendLine(hello.dump()));
        // The "error" value is the reason string itself.
        EXPECT_EQ(next(*channel, "error"), text) << hello.dump();
        EXPECT_TRUE(channel->waitForClose(10s)) << hello.dump();
    }
}

TEST(QuibHost, ApprovedViewChannelHearsNoStatusThatQuibctlPauseBroadcasts) {
    StoredHost stored({{"P1", "First"}});
    ASSERT_TRUE(stored.host);
    auto view = stored.connected();
    ASSERT_TRUE(view);
    // This is an approved view channel for P1. It is opened before P1's phone says hello.
    ASSERT_TRUE(view->sendLine(line("viewHello", {{"_0",
                                                   {{"protocolVersion", 23},
                                                    {"deviceName", "First"},
                                                    {"deviceID", "P1"},
                                                    {"maxWidth", 800},
                                                    {"maxHeight", 600}}}})));
    auto phone = stored.greeted("P1", "First");
    ASSERT_TRUE(phone);
    const auto paused = quibctl(stored.home, {"pause"});
    ASSERT_EQ(paused.status, 0) << paused.err;
    // Statuses sent before the pause may come first.
    Json status = next(*phone, "status");
    while (status.is_object() && status["injectionPaused"] != true) status = next(*phone, "status");
    EXPECT_EQ(status["injectionPaused"], true);
    const auto heard = view->receiveLine(500ms);
    // The `<< *heard` part runs only when a line did arrive.
    ASSERT_FALSE(heard) << *heard;
    // A receive that simply got nothing reports "Timed out".
    EXPECT_EQ(heard.error().message, "Timed out");
}

// An approved phone "Bars Phone" watches while two agents ask.
class QuibHostApprovals : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stored.host);
        phone = stored.greeted("bars-1", "Bars Phone");
        agent = stored.greeted("agent-1", "Agent One");
        ASSERT_TRUE(phone && agent);
    }

    // Waits until quibctl no longer lists the device as connected: by then the host has
    // withdrawn what its connection asked.
    bool gone(const std::string& deviceID) {
        // The polling runs 200 times with 50 ms between tries, about 10 s in all. The searched
        // line pairs the id with "Agent Two", the device this fixture uses it for.
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (quibctl(stored.home, {"devices"}).out.find(deviceID + "  Agent Two  (approved, connected") ==
                std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // All three devices are approved before start. agent-2 connects only in the test of repeated
    // requests.
    StoredHost stored{{{"bars-1", "Bars Phone"}, {"agent-1", "Agent One"}, {"agent-2", "Agent Two"}}};
    std::unique_ptr<PhoneClient> phone;
    std::unique_ptr<PhoneClient> agent;
};

TEST_F(QuibHostApprovals, RequestIsListedARepeatIsRefusedAndThePhonesAnswerReachesBoth) {
    ASSERT_TRUE(ask(*agent, asked("R1", 60)));
    EXPECT_EQ(next(*phone, "approvalRequest")["id"], "R1");
    // With no target, the second column shows the asker, "an agent", where a targeted request
    // shows the target name.
    EXPECT_NE(quibctl(stored.home, {"requests"}).out.find("R1  an agent  Run R1  ("), std::string::npos);
    // The same id while the first is still waiting is refused, and only to its asker.
    ASSERT_TRUE(ask(*agent, asked("R1", 60)));
    EXPECT_EQ(next(*agent, "error"), "That request is already waiting");

    // The reason "  looks fine \n" is trimmed to "looks fine". Both the answering phone and the
    // asking agent hear the resolution.
    ASSERT_TRUE(phone->sendLine(
        line("approvalDecision", {{"id", "R1"}, {"decision", "approve"}, {"reason", "  looks fine \n"}})));
    for (auto* to : {phone.get(), agent.get()}) {
        const Json resolution = next(*to, "approvalResolved");
        EXPECT_EQ(resolution["requestID"], "R1");
        EXPECT_EQ(resolution["decision"], "approve");
        EXPECT_EQ(resolution["reason"], "answered");
        EXPECT_EQ(resolution["byDeviceName"], "Bars Phone");
        EXPECT_EQ(resolution["note"], "looks fine");
    }
}

// An asker cannot make a request say something else: an id too long to keep is refused to it
// alone, a title too long reaches phones cut, and controls in the name show on the panel and in
// quibctl as marks.
TEST_F(QuibHostApprovals, AskersTextIsShownAsSentAndCutAndATooLongIdIsRefused) {
    // The id is 300,000 bytes, beyond the 256-byte limit. It is refused to the agent alone, as a
    // denied resolution with reason "refused".
    const std::string longID(300'000, 'i');
    ASSERT_TRUE(ask(*agent, asked(longID)));
    const Json refusal = next(*agent, "approvalResolved");
    EXPECT_EQ(refusal["requestID"], longID);
    EXPECT_EQ(refusal["decision"], "deny");
    EXPECT_EQ(refusal["reason"], "refused");
    EXPECT_EQ(refusal["note"], "The request's id is longer than 256 bytes");

    auto disguised = asked("R7");
    // The name holds a right-to-left override (U+202E) and a newline. The title is 600,004 bytes
    // long.
    disguised.targetName = "Agent\u202Elive\n\u2014 enil dnoces";
    disguised.title = "Run " + std::string(600'000, 't');
    ASSERT_TRUE(ask(*agent, disguised));
    // The phone heard nothing of the refused request before this one.
    while (auto line = phone->receiveLine(10s)) {
        const Json message = Json::parse(*line);
        ASSERT_NE(message.begin().key(), "approvalResolved");
        if (message.begin().key() != "approvalRequest") continue;
        EXPECT_EQ(message["approvalRequest"]["_0"]["id"], "R7");
        // The title is cut to its first 4000 bytes ("Run " plus 3996 't') and then marked as
        // truncated.
        EXPECT_EQ(message["approvalRequest"]["_0"]["title"], "Run " + std::string(3996, 't') + "\n\u2026 (truncated)");
        break;
    }
    // The override is shown as ⟨U+202E⟩ and the newline as ⏎, so the text can neither reverse nor
    // split a line.
    const std::string shownName = "Agent⟨U+202E⟩live⏎— enil dnoces";
    const auto listed = quibctl(stored.home, {"requests"}).out;
    EXPECT_NE(listed.find("R7  " + shownName + "  Run tttt"), std::string::npos) << listed.substr(0, 200);
    EXPECT_NE(listed.find("tttt⏎… (truncated)  ("), std::string::npos);
    const auto panel = quibctl(stored.home, {"panel"}).out;
    // Panel rows are tab-separated: section, kind, then text.
    EXPECT_NE(panel.find("approvals\ttext\t" + shownName + " — Run tttt"), std::string::npos);
}

// However an asker shapes its text, one character of it stays short: a letter under 300,000
// combining marks and a name of 30,000 joined emoji reach phones, quibctl and the panel in a few
// KiB.
TEST_F(QuibHostApprovals, OneHugeCharacterReachesEveryoneInAFewKiB) {
    auto heavy = asked("R8");
    heavy.title = "a";
    // The title is one letter followed by 300,000 combining acute accents (U+0301), about 600 KB
    // in UTF-8.
    for (int mark = 0; mark < 300'000; ++mark) heavy.title += "\u0301";
    heavy.targetName = "\U0001F468";
    // The name is 30,000 man emoji joined by zero-width joiners.
    for (int more = 1; more < 30'000; ++more) heavy.targetName += "\u200D\U0001F468";
    ASSERT_TRUE(ask(*agent, heavy));
    while (auto line = phone->receiveLine(10s)) {
        if (Json::parse(*line).begin().key() != "approvalRequest") continue;
        // Even so, the whole request line stays under 1 KiB.
        EXPECT_LT(line->size(), 1024u);
        EXPECT_EQ(Json::parse(*line)["approvalRequest"]["_0"]["id"], "R8");
        break;
    }
    for (const char* command : {"requests", "panel"}) {
        const auto out = quibctl(stored.home, {command}).out;
        EXPECT_NE(out.find("R8"), std::string::npos) << command;
        EXPECT_LT(out.size(), 16384u) << command;
    }
}

// A waiting request is a card on the panel, with its countdown; the computer's answer resolves
// it for everyone, and the section goes.
TEST_F(QuibHostApprovals, ARequestIsACardOnThePanelUntilTheComputerAnswers) {
    // The fallback is deny, so the card counts down as "denies in".
    ASSERT_TRUE(ask(*agent, asked("R9", 60)));
    EXPECT_EQ(next(*phone, "approvalRequest")["id"], "R9");
    const auto panel = quibctl(stored.home, {"panel"}).out;
    EXPECT_NE(panel.find("approvals\ttext\tWAITING ON YOU"), std::string::npos) << panel;
    EXPECT_NE(panel.find("approvals\ttext\tan agent — Run R9\tfont=caption-bold\tlines=2\tkey=R9"), std::string::npos)
        << panel;
    EXPECT_NE(panel.find("approvals\tcode\tmake test\t"), std::string::npos) << panel;
    const auto countdown = panel.find("approvals\ttext\tdenies in ");
    ASSERT_NE(countdown, std::string::npos) << panel;
    // `stoi` reads the leading digits after the prefix and stops at the next tab.
    const int seconds = std::stoi(panel.substr(countdown + std::string("approvals\ttext\tdenies in ").size()));
    // From a 60 s timeout, 50–59 allows up to 10 s between asking and reading the panel.
    EXPECT_GE(seconds, 50);
    EXPECT_LE(seconds, 59);

    // Answering from the computer resolves the request for the phone and the agent alike. Such a
    // resolution names no device.
    const auto denied = quibctl(stored.home, {"answer", "R9", "deny"});
    ASSERT_EQ(denied.status, 0) << denied.err;
    for (auto* to : {phone.get(), agent.get()}) {
        const Json resolution = next(*to, "approvalResolved");
        EXPECT_EQ(resolution["requestID"], "R9");
        EXPECT_EQ(resolution["decision"], "deny");
        EXPECT_EQ(resolution["reason"], "answered");
        EXPECT_FALSE(resolution.contains("byDeviceName"));
    }
    // Once nothing waits, the panel has no approvals rows at all.
    EXPECT_EQ(quibctl(stored.home, {"panel"}).out.find("approvals\t"), std::string::npos);
}

TEST_F(QuibHostApprovals, UnansweredRequestEndsWithItsOwnFallbackSoonAfterItsExpiry) {
    const auto start = std::chrono::steady_clock::now();
    // The request expires after 1.5 s, with approve as its fallback. The resolution must carry
    // that fallback, not a deny.
    ASSERT_TRUE(ask(*agent, asked("R2", 1.5, ApprovalDecision::approve)));
    for (auto* to : {phone.get(), agent.get()}) {
        const Json resolution = next(*to, "approvalResolved");
        EXPECT_EQ(resolution["requestID"], "R2");
        EXPECT_EQ(resolution["decision"], "approve");
        EXPECT_EQ(resolution["reason"], "expired");
        EXPECT_EQ(resolution["note"], "Nobody answered in time");
    }
    // The elapsed time also shows that the expiry did not fire early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
}

// A second agent repeating R4 and leaving must not take it down; the Mac's answer names no phone.
TEST_F(QuibHostApprovals, RepeatFromAnotherAgentLeavesTheRequestWaitingForTheMacsAnswer) {
    ASSERT_TRUE(ask(*agent, asked("R4")));
    EXPECT_EQ(next(*phone, "approvalRequest")["id"], "R4");
    auto other = stored.greeted("agent-2", "Agent Two");
    ASSERT_TRUE(other);
    // The repeat is refused to agent-2. Its leaving afterwards must not withdraw R4, which belongs
    // to the first agent.
    ASSERT_TRUE(ask(*other, asked("R4")));
    EXPECT_EQ(next(*other, "error"), "That request is already waiting");
    other->close();
    // Once agent-2 no longer shows as connected, the host has handled its leaving. Only then is R4
    // checked.
    ASSERT_TRUE(gone("agent-2"));
    EXPECT_NE(quibctl(stored.home, {"requests"}).out.find("R4  "), std::string::npos);

    const auto answered = quibctl(stored.home, {"answer", "R4", "deny"});
    EXPECT_EQ(answered.status, 0) << answered.err;
    const Json resolution = next(*phone, "approvalResolved");
    EXPECT_EQ(resolution["requestID"], "R4");
    EXPECT_EQ(resolution["decision"], "deny");
    EXPECT_EQ(resolution["reason"], "answered");
    EXPECT_FALSE(resolution.contains("byDeviceName"));

    // A second answer finds nothing waiting and fails with a nonzero status.
    const auto again = quibctl(stored.home, {"answer", "R4", "approve"});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("No request with the identifier R4 is waiting"), std::string::npos) << again.err;
}

TEST_F(QuibHostApprovals, AgentLeavingWithARequestWaitingWithdrawsIt) {
    ASSERT_TRUE(ask(*agent, asked("R5")));
    EXPECT_EQ(next(*phone, "approvalRequest")["id"], "R5");
    // Closing the asker's connection withdraws its waiting request. The phone is told why.
    agent->close();
    const Json resolution = next(*phone, "approvalResolved");
    EXPECT_EQ(resolution["requestID"], "R5");
    EXPECT_EQ(resolution["reason"], "withdrawn");
    EXPECT_EQ(resolution["note"], "The agent that asked is gone");
}

TEST_F(QuibHostApprovals, NinthRequestAtOnceIsDeniedBecauseEightWait) {
    // Every request falls back to approve. The only deny can therefore come from the limit of
    // eight waiting requests.
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(ask(*agent, asked("N" + std::to_string(i), 60, ApprovalDecision::approve)));
    const Json resolution = next(*agent, "approvalResolved");
    EXPECT_EQ(resolution["requestID"], "N9");
    EXPECT_EQ(resolution["decision"], "deny");
    EXPECT_EQ(resolution["reason"], "refused");
    EXPECT_EQ(resolution["note"], "8 requests are already waiting");
    // `next` skips the eight approvalRequest messages, so the phone's first resolution is the
    // refusal of N9.
    EXPECT_EQ(next(*phone, "approvalResolved")["requestID"], "N9");
}

}  // namespace
}  // namespace quib
