/*
 * Checks that StoredPairingCode::loadOrCreate reads the "quib.pairingCode.v1" setting and returns
 * a code that PairingCode::isValid accepts exactly as stored. Otherwise it draws a new valid code,
 * writes it back under the same key, and logs one line naming the ignored value. Each case uses a
 * fresh in-memory Settings, so no state carries from one case to the next.
 */
#include <gtest/gtest.h>

#include "QuibHost/Panel/StoredPairingCode.hpp"
#include "Runtime/Logger.hpp"
#include "Shared/PairingCode.hpp"

namespace quib {
namespace {

TEST(StoredPairingCode, KeepsAValidStoredCodeExactlyAsStored) {
    auto settings = Settings::inMemory();
    (void)settings->setString("quib.pairingCode.v1", "ab-c234");  // valid once normalized
    // The lowercase, hyphenated form comes back as stored, not normalized, and the setting is left
    // as it was.
    EXPECT_EQ(StoredPairingCode::loadOrCreate(*settings), "ab-c234");
    EXPECT_EQ(settings->string("quib.pairingCode.v1"), "ab-c234");
}

TEST(StoredPairingCode, ReplacesAMissingOrInvalidCodeWithAStoredNewOne) {
    // The test expects each of these values, the empty string included, to be rejected; streaming
    // `stored` names the case that failed.
    for (const char* stored : {"", "OOO111", "ABC23", "ABCDEFG"}) {
        auto settings = Settings::inMemory();
        (void)settings->setString("quib.pairingCode.v1", stored);
        std::string code = StoredPairingCode::loadOrCreate(*settings);
        EXPECT_TRUE(PairingCode::isValid(code)) << stored;
        EXPECT_EQ(settings->string("quib.pairingCode.v1"), code) << stored;
    }
    // A second call on the same settings finds the code the first call stored, so a new code is
    // drawn only when no valid one is stored.
    auto empty = Settings::inMemory();
    std::string first = StoredPairingCode::loadOrCreate(*empty);
    EXPECT_EQ(StoredPairingCode::loadOrCreate(*empty), first);  // drawn once, then kept
}

// A code of another type, or no code at all, was replaced without a word; it is logged once.
TEST(StoredPairingCode, ReplacesAValueOfAnotherTypeOrAnInvalidCodeAndSaysSo) {
    // An integer and an invalid string are both replaced; the logged text quotes a string value
    // but shows an integer bare.
    const std::pair<SettingValue, std::string> cases[] = {
        {std::int64_t{123456}, "quib.pairingCode.v1 123456 ignored"},
        {std::string("OOO111"), R"(quib.pairingCode.v1 "OOO111" ignored)"}};
    for (const auto& [stored, logged] : cases) {
        auto settings = Settings::inMemory();
        (void)settings->set("quib.pairingCode.v1", stored);
        auto sink = std::make_shared<CapturingLogSink>();
        // setSink returns the sink it replaces, and putting that back right after the call keeps
        // other tests' log lines out of this capture.
        auto previous = Logger::setSink(sink);
        std::string code = StoredPairingCode::loadOrCreate(*settings);
        Logger::setSink(previous);
        EXPECT_TRUE(PairingCode::isValid(code));
        EXPECT_EQ(settings->string("quib.pairingCode.v1"), code);
        EXPECT_EQ(sink->lines(), std::vector<std::string>{logged + ": must be a valid pairing code; using a new "
                                                                   "code, which is stored"});
    }
}

}  // namespace
}  // namespace quib
