/*
 * Checks how input payloads decode. KeyPayload turns a chord object, a legacy key word or a legacy
 * key code with modifier flags into a KeyChord, and falls back to escape. The tests also cover the
 * defaults and required keys of HelloPayload, TextPayload and AgentEvent, and the case-sensitive
 * names of the mouse and click enums. The helper decodeChord records a failure when decoding fails
 * and returns a placeholder chord, so the comparison after it fails too.
 */
#include <gtest/gtest.h>

#include "Shared/AgentEvent.hpp"
#include "Shared/ClickPhase.hpp"
#include "Shared/HelloPayload.hpp"
#include "Shared/KeyPayload.hpp"
#include "Shared/MouseButton.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/TextPayload.hpp"

using namespace quib;

namespace {

KeyChord decodeChord(std::string_view text) {
    auto payload = QuibCoder::decode<KeyPayload>(text);
    EXPECT_TRUE(payload.ok()) << (payload.ok() ? "" : payload.error().message);
    // No expected chord is named <failed>, so a decode failure also shows up as a mismatch instead
    // of a read from an empty result.
    return payload.ok() ? payload->chord : KeyChord("<failed>");
}

const KeyChord kEscape("escape");
const KeyChord kEnter("enter");
// The flags run control, option, shift, command; only command is set here.
const KeyChord kCommandC("c", false, false, false, true);
const KeyChord kCommandV("v", false, false, false, true);
const KeyChord kControlC("c", true);

}  // namespace

TEST(KeyPayload, LegacyKeyWordsMatchExactly) {
    EXPECT_EQ(decodeChord(R"({"key":"enter"})"), kEnter);
    // interrupt maps to control-C, while copy and paste map to the command-key chords.
    EXPECT_EQ(decodeChord(R"({"key":"interrupt"})"), kControlC);
    EXPECT_EQ(decodeChord(R"({"key":"copy"})"), kCommandC);
    EXPECT_EQ(decodeChord(R"({"key":"paste"})"), kCommandV);
    // A legacy word yields a repeat count of 1.
    EXPECT_EQ(decodeChord(R"({"key":"paste"})").repeatCount, 1);
    // Word matching is case-sensitive, and an unrecognised word falls back to escape instead of
    // failing.
    EXPECT_EQ(decodeChord(R"({"key":"Paste"})"), kEscape);
    // A word form ignores the key-code fields beside it, even mistyped ones.
    EXPECT_EQ(decodeChord(R"({"key":"copy","keyCode":"x","control":1})"), kCommandC);
}

TEST(KeyPayload, LegacyKeyCodeTable) {
    // Code 36 gives enter even with control held. Code 8 with control gives control-C, or
    // command-C when command is also set. Code 9 needs command to give command-V. Code 8 alone,
    // and code 9 with only control, fall back to escape.
    EXPECT_EQ(decodeChord(R"({"keyCode":36,"control":true})"), kEnter);
    EXPECT_EQ(decodeChord(R"({"keyCode":8,"command":true,"control":true})"), kCommandC);
    EXPECT_EQ(decodeChord(R"({"keyCode":9,"command":true})"), kCommandV);
    EXPECT_EQ(decodeChord(R"({"keyCode":8,"control":true})"), kControlC);
    EXPECT_EQ(decodeChord(R"({"keyCode":8,"command":false,"control":true})"), kControlC);
    EXPECT_EQ(decodeChord(R"({"keyCode":8})"), kEscape);
    EXPECT_EQ(decodeChord(R"({"keyCode":9,"control":true})"), kEscape);
}

TEST(KeyPayload, EmptyObjectIsEscapeWithoutTarget) {
    // With no key, keyCode or chord the payload still decodes, to escape with no target.
    auto payload = QuibCoder::decode<KeyPayload>("{}");
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->chord, kEscape);
    EXPECT_FALSE(payload->targetID);
}

TEST(KeyPayload, KeyCodeOutOfRangeOrMistypedFails) {
    // keyCode must fit an unsigned 16-bit value, 0 to 65535: 65536 and -1 fail while 65535
    // decodes.
    EXPECT_FALSE(QuibCoder::decode<KeyPayload>(R"({"keyCode":65536})").ok());
    EXPECT_FALSE(QuibCoder::decode<KeyPayload>(R"({"keyCode":-1})").ok());
    EXPECT_TRUE(QuibCoder::decode<KeyPayload>(R"({"keyCode":65535})").ok());
    EXPECT_FALSE(QuibCoder::decode<KeyPayload>(R"({"key":5})").ok());
    EXPECT_FALSE(QuibCoder::decode<KeyPayload>(R"({"keyCode":8,"control":"yes"})").ok());
    // A valid chord does not rescue a mistyped targetID.
    EXPECT_FALSE(QuibCoder::decode<KeyPayload>(R"({"chord":{"key":"c"},"targetID":7})").ok());
}

TEST(KeyPayload, ChordWinsOverLegacyKeysAndTargetAppliesToEveryForm) {
    // key is 5 here, which on its own fails decoding; because a chord is present, the legacy key
    // is never read.
    auto payload = QuibCoder::decode<KeyPayload>(R"({"chord":{"key":"tab","shift":true},"key":5,"targetID":"T"})");
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->chord, KeyChord("tab", false, false, true));
    EXPECT_EQ(payload->targetID, "T");

    auto legacy = QuibCoder::decode<KeyPayload>(R"({"keyCode":36,"targetID":"T2"})");
    ASSERT_TRUE(legacy.ok());
    EXPECT_EQ(legacy->targetID, "T2");
}

TEST(HelloPayload, DefaultsFillMissingKeys) {
    auto empty = QuibCoder::decode<HelloPayload>("{}");
    ASSERT_TRUE(empty.ok());
    // This hello defaults protocolVersion to 4, not the 23 the channel payloads use.
    EXPECT_EQ(empty->protocolVersion, 4);
    EXPECT_EQ(empty->deviceName, "iPhone");
    // The default deviceID is derived by prefixing legacy: to whatever device name was decoded.
    EXPECT_EQ(empty->deviceID, "legacy:iPhone");

    // A null deviceID counts as missing, so it is derived from the given name.
    auto named = QuibCoder::decode<HelloPayload>(R"({"deviceName":"Ana's phone","deviceID":null})");
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named->deviceID, "legacy:Ana's phone");

    EXPECT_FALSE(QuibCoder::decode<HelloPayload>(R"({"protocolVersion":"23"})").ok());
    // The derived id is written out explicitly on encode.
    EXPECT_EQ(*QuibCoder::encode(*empty), R"({"protocolVersion":4,"deviceName":"iPhone","deviceID":"legacy:iPhone"})");
}

TEST(TextPayload, TextIsRequiredOthersOptional) {
    EXPECT_FALSE(QuibCoder::decode<TextPayload>(R"({"targetID":"T"})").ok());
    EXPECT_FALSE(QuibCoder::decode<TextPayload>(R"({"text":"hi","submit":"yes"})").ok());
    auto empty = QuibCoder::decode<TextPayload>(R"({"text":"","targetID":null})");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->text, "");
    EXPECT_FALSE(empty->targetID);
    EXPECT_FALSE(empty->submit);
    // Encoding leaves out the empty targetID and the false submit, so only text remains.
    EXPECT_EQ(*QuibCoder::encode(*empty), R"({"text":""})");
}

TEST(AgentEvent, KindMustBeKnownAndNoteIsOptional) {
    // finished is not one of the known kinds, so decoding fails even with a timestamp.
    EXPECT_FALSE(QuibCoder::decode<AgentEvent>(R"({"targetID":"T","kind":"finished","atEpochMillis":1})").ok());
    // done is a known kind, so this fails only because atEpochMillis is missing.
    EXPECT_FALSE(QuibCoder::decode<AgentEvent>(R"({"targetID":"T","kind":"done"})").ok());
    auto event = QuibCoder::decode<AgentEvent>(R"({"targetID":"T","kind":"waiting","atEpochMillis":1700000000000})");
    ASSERT_TRUE(event.ok());
    EXPECT_EQ(event->kind, AgentEvent::Kind::waiting);
    EXPECT_EQ(event->atEpochMillis, 1700000000000);
    EXPECT_FALSE(event->note);
    // allCases gives the kinds in the order done, waiting, failed.
    EXPECT_EQ(allCases<AgentEvent::Kind>(),
              (std::array{AgentEvent::Kind::done, AgentEvent::Kind::waiting, AgentEvent::Kind::failed}));
}

TEST(MouseButton, CaseNamesAreCaseSensitive) {
    // decodeJson throws CodingError on a failure, whereas QuibCoder::decode returns a result.
    EXPECT_EQ(decodeJson<MouseButton>(Json("middle")), MouseButton::middle);
    EXPECT_THROW(decodeJson<MouseButton>(Json("Left")), CodingError);
    EXPECT_EQ(encodeJson(ClickPhase::click), Json("click"));
}
