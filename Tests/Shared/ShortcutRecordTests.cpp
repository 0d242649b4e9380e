/*
 * Checks the shortcut records. KeyChord clamps its repeat count to 1 through 4, both when built
 * and when decoded, and defaults to the escape key. ShortcutAction and ShortcutProfile take
 * defaults for missing keys but fail on an unknown kind, and one bad action fails its whole
 * profile.
 */
#include <gtest/gtest.h>

#include "Shared/KeyChord.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/ShortcutAction.hpp"
#include "Shared/ShortcutProfile.hpp"

using namespace quib;

// Repeat counts below 1 become 1 and counts above 4 become 4; 3 is kept as given.
TEST(KeyChord, InitialiserClampsRepeatCount) {
    EXPECT_EQ(KeyChord("a", false, false, false, false, 0).repeatCount, 1);
    EXPECT_EQ(KeyChord("a", false, false, false, false, -3).repeatCount, 1);
    EXPECT_EQ(KeyChord("a", false, false, false, false, 9).repeatCount, 4);
    EXPECT_EQ(KeyChord("a", false, false, false, false, 3).repeatCount, 3);
}

TEST(KeyChord, DecodeIsTolerantAndClamps) {
    auto empty = QuibCoder::decode<KeyChord>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, KeyChord("escape"));
    EXPECT_EQ(QuibCoder::decode<KeyChord>(R"({"repeatCount":0})")->repeatCount, 1);
    EXPECT_EQ(QuibCoder::decode<KeyChord>(R"({"repeatCount":-3})")->repeatCount, 1);
    EXPECT_EQ(QuibCoder::decode<KeyChord>(R"({"repeatCount":9})")->repeatCount, 4);
    // The smallest 64-bit integer still clamps to 1 rather than failing the decode.
    EXPECT_EQ(QuibCoder::decode<KeyChord>(R"({"repeatCount":-9223372036854775808})")->repeatCount, 1);
    // Key names are not checked against any table.
    EXPECT_EQ(QuibCoder::decode<KeyChord>(R"({"key":"F1","extra":1})")->key, "F1");
    // Wrong JSON types fail even though missing and extra keys are tolerated.
    EXPECT_FALSE(QuibCoder::decode<KeyChord>(R"({"key":3})").ok());
    EXPECT_FALSE(QuibCoder::decode<KeyChord>(R"({"shift":"true"})").ok());
}

// Each decode of an empty object makes its own 36-character id.
TEST(ShortcutAction, EmptyObjectTakesDefaultsWithFreshId) {
    auto first = QuibCoder::decode<ShortcutAction>("{}");
    auto second = QuibCoder::decode<ShortcutAction>("{}");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->id.size(), 36u);
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->label, "key");
    EXPECT_EQ(first->symbol, "keyboard");
    EXPECT_EQ(first->kind, ShortcutAction::Kind::key);
    EXPECT_FALSE(first->chord);
    EXPECT_FALSE(first->note);
    EXPECT_FALSE(first->glyphOnly);
}

// Unlike an alert's kind, an unknown action kind fails the decode, and glyphOnly must be a real
// Bool.
TEST(ShortcutAction, KindAndGlyphOnlyAreStrict) {
    EXPECT_FALSE(QuibCoder::decode<ShortcutAction>(R"({"kind":"press"})").ok());
    EXPECT_FALSE(QuibCoder::decode<ShortcutAction>(R"({"glyphOnly":1})").ok());
}

TEST(ShortcutProfile, EmptyObjectIsTheGenericAppProfile) {
    auto profile = QuibCoder::decode<ShortcutProfile>("{}");
    ASSERT_TRUE(profile.ok());
    EXPECT_EQ(profile->id, "app");
    EXPECT_EQ(profile->name, "App");
    EXPECT_TRUE(profile->commands.empty());
    EXPECT_TRUE(profile->bundleIDs.empty());
    EXPECT_TRUE(profile->actions.empty());
    EXPECT_EQ(*QuibCoder::encode(*profile), R"({"id":"app","name":"App","commands":[],"bundleIDs":[],"actions":[]})");
}

// "dictate" is a known kind, so the first profile decodes; "wave" is not, and that one action
// fails the profile. A string where commands expects an array fails too.
TEST(ShortcutProfile, OneBadActionFailsTheProfile) {
    EXPECT_TRUE(QuibCoder::decode<ShortcutProfile>(R"({"actions":[{"id":"a"},{"kind":"dictate"}]})").ok());
    EXPECT_FALSE(QuibCoder::decode<ShortcutProfile>(R"({"actions":[{"id":"a"},{"kind":"wave"}]})").ok());
    EXPECT_FALSE(QuibCoder::decode<ShortcutProfile>(R"({"commands":"zsh"})").ok());
}
