/*
 * Checks the status-side records. HostStatus takes defaults for missing or null keys but fails on
 * wrong types, and it writes eight keys when its optionals are unset. pushRelayConfigured keeps
 * absent apart from false. DeliveryReceipt needs every key except targetID. MenuProfilePayload
 * reads outcome text it does not know as unreadable, and VocabularyPayload splits terms into
 * ordered chunks of 200 and requires all its keys.
 */
#include <gtest/gtest.h>

#include "Shared/DeliveryReceipt.hpp"
#include "Shared/HostStatus.hpp"
#include "Shared/MenuProfilePayload.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/VocabularyPayload.hpp"

using namespace quib;

// activeTargetID and pushRelayConfigured are unset here, so they are the two keys left out of the
// encoded line.
TEST(HostStatus, EmptyObjectTakesDefaultsAndReencodesEightKeys) {
    auto status = QuibCoder::decode<HostStatus>("{}");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, HostStatus{});
    EXPECT_EQ(status->hostName, "Computer");
    EXPECT_EQ(status->protocolVersion, 4);
    EXPECT_TRUE(status->deviceApproved);
    EXPECT_FALSE(status->accessibilityGranted || status->injectionPaused || status->tmuxAvailable ||
                 status->screenRecordingGranted);
    EXPECT_FALSE(status->activeTargetID);
    EXPECT_FALSE(status->pushRelayConfigured);
    EXPECT_EQ(
        *QuibCoder::encode(*status),
        R"({"hostName":"Computer","protocolVersion":4,"accessibilityGranted":false,"injectionPaused":false,)"
        R"("deviceApproved":true,"tmuxAvailable":false,"screenRecordingGranted":false,"unresolvedTargetIDs":[]})");
}

// A null hostName falls back to "Computer" like an absent one, but a string version or a number in
// the id list fails.
TEST(HostStatus, WrongTypeFailsAndNullTakesDefault) {
    EXPECT_FALSE(QuibCoder::decode<HostStatus>(R"({"protocolVersion":"23"})").ok());
    EXPECT_FALSE(QuibCoder::decode<HostStatus>(R"({"unresolvedTargetIDs":[1]})").ok());
    EXPECT_EQ(QuibCoder::decode<HostStatus>(R"({"hostName":null})")->hostName, "Computer");
}

// Both false and true survive the decode as present values, while a missing key stays empty, so
// all three cases stay distinct.
TEST(HostStatus, PushRelayConfiguredKeepsThreeStates) {
    EXPECT_EQ(QuibCoder::decode<HostStatus>(R"({"pushRelayConfigured":false})")->pushRelayConfigured, false);
    EXPECT_EQ(QuibCoder::decode<HostStatus>(R"({"pushRelayConfigured":true})")->pushRelayConfigured, true);
    EXPECT_FALSE(QuibCoder::decode<HostStatus>("{}")->pushRelayConfigured);
}

// The first receipt lacks only targetID and decodes; the second has targetID but no message, and
// fails.
TEST(DeliveryReceipt, StrictExceptTargetID) {
    auto receipt = QuibCoder::decode<DeliveryReceipt>(
        R"({"ok":false,"targetName":"Mac","characters":0,"submitted":false,"message":"No target is selected on the computer"})");
    ASSERT_TRUE(receipt.ok());
    EXPECT_FALSE(receipt->targetID);
    EXPECT_FALSE(QuibCoder::decode<DeliveryReceipt>(
                     R"({"ok":true,"targetID":"T","targetName":"A","characters":3,"submitted":true})")
                     .ok());
}

// Outcome matching is case-sensitive: "Read" is not "read" and falls back to unreadable, like any
// unknown text, but a number fails.
TEST(MenuProfilePayload, UnknownOutcomeTextReadsAsUnreadable) {
    EXPECT_EQ(QuibCoder::decode<MenuProfilePayload>(R"({"outcome":"Read"})")->outcome,
              MenuProfilePayload::Outcome::unreadable);
    EXPECT_EQ(QuibCoder::decode<MenuProfilePayload>(R"({"outcome":"sideways"})")->outcome,
              MenuProfilePayload::Outcome::unreadable);
    EXPECT_EQ(QuibCoder::decode<MenuProfilePayload>(R"({"outcome":"nothingUseful"})")->outcome,
              MenuProfilePayload::Outcome::nothingUseful);
    EXPECT_FALSE(QuibCoder::decode<MenuProfilePayload>(R"({"outcome":0})").ok());
}

// The nested profile is decoded as strictly as on its own, so an unknown action kind inside it
// fails the payload. With no profile, the profile key is left out of the encoded line.
TEST(MenuProfilePayload, EmptyObjectReadsAsUnreadableAndOneBadActionFailsIt) {
    auto empty = QuibCoder::decode<MenuProfilePayload>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, MenuProfilePayload{});
    EXPECT_EQ(empty->outcome, MenuProfilePayload::Outcome::unreadable);
    EXPECT_EQ(*QuibCoder::encode(*empty), R"({"bundleID":"","outcome":"unreadable","note":""})");
    EXPECT_FALSE(QuibCoder::decode<MenuProfilePayload>(R"({"profile":{"actions":[{"kind":"x"}]}})").ok());
}

// Terms fill chunks of 200 in order. For 401 terms that gives chunks of 200, 200 and 1, starting
// at "0", "200" and "400". Sequences count from 0, and only the last chunk is final. No terms at
// all still give one final chunk with sequence 0.
TEST(VocabularyPayload, ChunksHoldTwoHundredTermsInOrderAndNoTermsMakeOneEmptyChunk) {
    const auto terms = [](std::size_t count) {
        std::vector<std::string> list;
        for (std::size_t i = 0; i < count; ++i) list.push_back(std::to_string(i));
        return list;
    };
    const auto none = VocabularyPayload::chunked("T", {});
    EXPECT_EQ(none, (std::vector<VocabularyPayload>{{"T", {}, 0, true}}));
    const auto full = VocabularyPayload::chunked("T", terms(200));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].terms, terms(200));
    EXPECT_TRUE(full[0].isFinal);
    const auto over = VocabularyPayload::chunked("T", terms(401));
    ASSERT_EQ(over.size(), 3u);
    EXPECT_EQ(over[1].terms.front(), "200");
    EXPECT_EQ(over[2].terms, std::vector<std::string>{"400"});
    for (std::size_t i = 0; i < over.size(); ++i) {
        EXPECT_EQ(over[i].sequence, static_cast<std::int64_t>(i));
        EXPECT_EQ(over[i].isFinal, i == 2);
    }
}

// An empty terms array is accepted, but isFinal is required.
TEST(VocabularyPayload, StrictWithEmptyTermsAllowed) {
    auto payload = QuibCoder::decode<VocabularyPayload>(R"({"targetID":"T","terms":[],"sequence":0,"isFinal":true})");
    ASSERT_TRUE(payload.ok());
    EXPECT_TRUE(payload->terms.empty());
    EXPECT_FALSE(QuibCoder::decode<VocabularyPayload>(R"({"targetID":"T","terms":[],"sequence":0})").ok());
}
