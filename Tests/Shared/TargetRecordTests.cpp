/*
 * Checks the target records. QuibTarget fills defaults, including a fresh upper-case 36-character
 * id, for missing or null keys. It fails on wrong types, unknown kinds and window ids outside the
 * 32-bit unsigned range. The tests also check which tmux target counts as stable, and how a MacApp
 * decodes its Base64 icon and becomes an app target. TmuxPane requires every key and shortens its
 * path to the last two pieces.
 */
#include <gtest/gtest.h>

#include "Shared/MacApp.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/QuibTarget.hpp"
#include "Shared/TmuxPane.hpp"

using namespace quib;

TEST(QuibTarget, EmptyObjectTakesEveryDefault) {
    auto a = QuibCoder::decode<QuibTarget>("{}");
    auto b = QuibCoder::decode<QuibTarget>("{}");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->id.size(), 36u);
    // No lower-case hex letters appear in the id, so the generated id is upper case.
    EXPECT_EQ(a->id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(a->id, b->id);
    EXPECT_EQ(a->name, "Target");
    EXPECT_EQ(a->kind, QuibTarget::Kind::frontmost);
    EXPECT_TRUE(a->submitOnSend);
    EXPECT_TRUE(a->allowAutoSubmit);
    EXPECT_EQ(a->symbol, "square.dashed");
    EXPECT_FALSE(a->isProvisional);
    EXPECT_FALSE(a->bundleID || a->tmuxTarget || a->profileID || a->pinnedWindowID || a->pinnedWindowTitle);
}

// 4294967295 is the largest window id that fits; one more fails, as does -1. null reads as the
// default, so a null submitOnSend gives true, while an explicit false is kept.
TEST(QuibTarget, WrongTypesAndUnknownKindsFail) {
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"kind":"window"})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"pinnedWindowID":4294967296})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"pinnedWindowID":-1})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"submitOnSend":1})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"name":7})").ok());
    EXPECT_EQ(QuibCoder::decode<QuibTarget>(R"({"kind":null})")->kind, QuibTarget::Kind::frontmost);
    EXPECT_EQ(QuibCoder::decode<QuibTarget>(R"({"pinnedWindowID":4294967295})")->pinnedWindowID, 4294967295u);
    EXPECT_FALSE(QuibCoder::decode<QuibTarget>(R"({"submitOnSend":false})")->submitOnSend);
    EXPECT_TRUE(QuibCoder::decode<QuibTarget>(R"({"submitOnSend":null})")->submitOnSend);
}

// A %-prefixed pane id counts as stable. A session:window.pane spec such as work:1.0 does not, and
// neither does having no tmux target.
TEST(QuibTarget, StableTmuxIdentifier) {
    QuibTarget t;
    EXPECT_FALSE(t.hasStableTmuxID());
    t.tmuxTarget = "%12";
    EXPECT_TRUE(t.hasStableTmuxID());
    t.tmuxTarget = "work:1.0";
    EXPECT_FALSE(t.hasStableTmuxID());
}

TEST(MacApp, DefaultsIconsAndTargets) {
    auto app = QuibCoder::decode<MacApp>("{}");
    ASSERT_TRUE(app.ok());
    EXPECT_EQ(app->bundleID, "");
    EXPECT_EQ(app->symbol, "app");
    EXPECT_FALSE(app->icon || app->lastUsedEpochMillis || app->isRunning || app->isAdded);
    EXPECT_EQ(app->useCount, 0);

    EXPECT_FALSE(QuibCoder::decode<MacApp>(R"({"icon":"not base64!"})").ok());
    auto withIcon = QuibCoder::decode<MacApp>(R"({"bundleID":"com.example.editor","name":"Editor","icon":"iVBORw=="})");
    ASSERT_TRUE(withIcon.ok());
    EXPECT_EQ(withIcon->icon, (Bytes{0x89, 'P', 'N', 'G'}));

    // asTarget makes a new target on each call, so two calls give different ids. The app's bundle
    // id, name and symbol carry over, and the kind is app.
    const QuibTarget t1 = withIcon->asTarget();
    const QuibTarget t2 = withIcon->asTarget();
    EXPECT_NE(t1.id, t2.id);
    EXPECT_EQ(t1.kind, QuibTarget::Kind::app);
    EXPECT_EQ(t1.bundleID, "com.example.editor");
    EXPECT_EQ(t1.name, "Editor");
    EXPECT_EQ(t1.symbol, "app");
}

// path must be present and a string. null counts as missing, while an empty string is accepted.
TEST(TmuxPane, DecodesStrictly) {
    EXPECT_FALSE(QuibCoder::decode<TmuxPane>(R"({"id":"%1","spec":"a:0.0","command":"zsh"})").ok());
    EXPECT_FALSE(QuibCoder::decode<TmuxPane>(R"({"id":"%1","spec":"a:0.0","command":"zsh","path":null})").ok());
    EXPECT_TRUE(QuibCoder::decode<TmuxPane>(R"({"id":"%1","spec":"a:0.0","command":"zsh","path":""})").ok());
}

// Empty pieces from leading, trailing or doubled slashes are dropped before the last two are
// joined with '/'. So "//srv//build" gives srv/build, and a lone "/" gives empty text.
TEST(TmuxPane, ShortPathKeepsTheLastTwoPieces) {
    auto shortPath = [](std::string path) { return TmuxPane{"%1", "s:0.0", "sh", std::move(path)}.shortPath(); };
    EXPECT_EQ(shortPath("/srv/build/app/src"), "app/src");
    EXPECT_EQ(shortPath("/srv/build/"), "srv/build");
    EXPECT_EQ(shortPath("//srv//build"), "srv/build");
    EXPECT_EQ(shortPath("single"), "single");
    EXPECT_EQ(shortPath("/"), "");
    EXPECT_EQ(shortPath(""), "");
}
