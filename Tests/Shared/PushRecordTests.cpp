/*
 * Checks how the alert and push records decode from JSON: which default each missing key takes and
 * which wrong JSON types fail the whole decode. The quiet window is clamped to 0 through 300
 * seconds, both by the decoder and by the AlertSettings constructor. The tests also check how
 * allows and isMuted answer for settings built in code. The AgentAlert cases show a kind that is
 * lenient about its text but strict about its type, and a fresh upper-case id on every decode.
 */
#include <gtest/gtest.h>

#include "Runtime/UnicodeText.hpp"
#include "Shared/AgentAlert.hpp"
#include "Shared/AlertSettings.hpp"
#include "Shared/PushRegistration.hpp"
#include "Shared/QuibCoder.hpp"

using namespace quib;

// The last check ties the decoded defaults to the default constructor, so a default changed in one
// place but not the other fails here.
TEST(AlertSettings, EmptyObjectTakesEveryDefault) {
    auto s = QuibCoder::decode<AlertSettings>("{}");
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->isEnabled && s->waiting && s->failed && s->approvals && s->playsSound);
    EXPECT_FALSE(s->done);
    EXPECT_EQ(s->quietSeconds, 30);
    EXPECT_TRUE(s->mutedTargetIDs.empty());
    EXPECT_EQ(*s, AlertSettings{});
}

// Out-of-range values are clamped instead of failing: -5 becomes 0 and 900 becomes 300. 12.5 keeps
// its fraction, and 300 stays, so the top of the range is inclusive.
TEST(AlertSettings, QuietSecondsAreClamped) {
    EXPECT_EQ(QuibCoder::decode<AlertSettings>(R"({"quietSeconds":-5})")->quietSeconds, 0);
    EXPECT_EQ(QuibCoder::decode<AlertSettings>(R"({"quietSeconds":900})")->quietSeconds, 300);
    EXPECT_EQ(QuibCoder::decode<AlertSettings>(R"({"quietSeconds":12.5})")->quietSeconds, 12.5);
    EXPECT_EQ(QuibCoder::decode<AlertSettings>(R"({"quietSeconds":300})")->quietSeconds, 300);
}

// A mismatched JSON type fails the decode rather than falling back to a default. mutedTargetIDs
// decodes into a std::set, so the repeated "b" collapses and the order becomes sorted.
TEST(AlertSettings, WrongTypesFailAndMutedTargetsAreASet) {
    EXPECT_FALSE(QuibCoder::decode<AlertSettings>(R"({"done":"yes"})").ok());
    EXPECT_FALSE(QuibCoder::decode<AlertSettings>(R"({"quietSeconds":"30"})").ok());
    EXPECT_FALSE(QuibCoder::decode<AlertSettings>(R"({"mutedTargetIDs":"T"})").ok());
    auto s = QuibCoder::decode<AlertSettings>(R"({"mutedTargetIDs":["b","a","b"],"done":true})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->mutedTargetIDs, (std::set<std::string>{"a", "b"}));
}

// An absent token stays empty and, as the expected text shows, is left out of the encoded line.
// The nested settings are still written in full, with quietSeconds as 30.0.
TEST(PushRegistration, EmptyObjectHasNoTokenAndDefaultSettings) {
    auto r = QuibCoder::decode<PushRegistration>("{}");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->token);
    EXPECT_FALSE(r->usesSandbox);
    EXPECT_EQ(r->settings, AlertSettings{});
    EXPECT_EQ(*QuibCoder::encode(*r),
              R"({"usesSandbox":false,"settings":{"isEnabled":true,"waiting":true,"failed":true,"done":false,)"
              R"("approvals":true,"playsSound":true,"quietSeconds":30.0,"mutedTargetIDs":[]}})");
}

// A bad type inside the nested settings fails the outer registration. An empty token string counts
// as present, unlike an absent one, and 1000 quiet seconds inside settings still clamp to 300.
TEST(PushRegistration, WrongTypesFailTheRegistration) {
    EXPECT_FALSE(QuibCoder::decode<PushRegistration>(R"({"token":5})").ok());
    EXPECT_FALSE(QuibCoder::decode<PushRegistration>(R"({"settings":{"waiting":0}})").ok());
    auto r = QuibCoder::decode<PushRegistration>(R"({"token":"","usesSandbox":true,"settings":{"quietSeconds":1000}})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->token, "");
    EXPECT_TRUE(r->usesSandbox);
    EXPECT_EQ(r->settings.quietSeconds, 300);
}

// The constructor's arguments run isEnabled, waiting, failed, done, approvals, playsSound,
// quietSeconds, mutedTargetIDs, and it applies the same 0 to 300 clamp as the decoder.
TEST(AlertSettings, InitialiserClampsTheQuietWindow) {
    const auto quiet = [](double seconds) {
        return AlertSettings(true, true, true, false, true, true, seconds, {}).quietSeconds;
    };
    EXPECT_EQ(quiet(-5), 0);
    EXPECT_EQ(quiet(900), 300);
    EXPECT_EQ(quiet(12.5), 12.5);
}

// allows needs both isEnabled and the flag for that kind. With the defaults, done is off. With
// isEnabled false, every kind is refused even though each kind's flag is on.
TEST(AlertSettings, AllowsNeedsTheMasterSwitchAndTheKindsFlag) {
    const AlertSettings defaults;
    EXPECT_TRUE(defaults.allows(AgentEvent::Kind::waiting));
    EXPECT_TRUE(defaults.allows(AgentEvent::Kind::failed));
    EXPECT_FALSE(defaults.allows(AgentEvent::Kind::done));
    const AlertSettings off(false, true, true, true, true, true, 30, {});
    for (auto kind : allCases<AgentEvent::Kind>()) EXPECT_FALSE(off.allows(kind));
}

// A nullopt target can never match the muted set, whatever ids it holds.
TEST(AlertSettings, AnAbsentTargetIsNeverMuted) {
    const AlertSettings s(true, true, true, false, true, true, 30, {"T1"});
    EXPECT_TRUE(s.isMuted("T1"));
    EXPECT_FALSE(s.isMuted("T2"));
    EXPECT_FALSE(s.isMuted(std::nullopt));
}

// Two decodes of the same empty object give different ids, so the id is generated on each decode
// rather than fixed.
TEST(AgentAlert, EmptyObjectTakesEveryDefault) {
    auto a = QuibCoder::decode<AgentAlert>("{}");
    auto b = QuibCoder::decode<AgentAlert>("{}");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->id.size(), 36u);
    EXPECT_EQ(a->id, unicode::upper(a->id));
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->threadID, "target.unknown");
    EXPECT_EQ(a->title, "Quib");
    EXPECT_FALSE(a->subtitle || a->targetID || a->approvalID);
    EXPECT_EQ(a->body, "Something needs you");
    EXPECT_EQ(a->kind, AgentAlert::Kind::waiting);
    EXPECT_FALSE(a->isSilent);
    EXPECT_TRUE(a->isTimeSensitive);
    EXPECT_EQ(a->relevance, 0.9);
    EXPECT_EQ(a->badge, 0);
}

// An unknown kind string reads as waiting, but a number for kind fails. A string badge and a
// numeric isSilent fail too.
TEST(AgentAlert, AnUnknownKindReadsAsWaitingButAWrongTypeFails) {
    EXPECT_EQ(QuibCoder::decode<AgentAlert>(R"({"kind":"other"})")->kind, AgentAlert::Kind::waiting);
    EXPECT_EQ(QuibCoder::decode<AgentAlert>(R"({"kind":"approval"})")->kind, AgentAlert::Kind::approval);
    EXPECT_FALSE(QuibCoder::decode<AgentAlert>(R"({"kind":3})").ok());
    EXPECT_FALSE(QuibCoder::decode<AgentAlert>(R"({"badge":"1"})").ok());
    EXPECT_FALSE(QuibCoder::decode<AgentAlert>(R"({"isSilent":1})").ok());
}
