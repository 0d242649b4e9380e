/*
 * Checks the approval records on their own: wall time rounded to milliseconds, requests and
 * resolutions decoded with their defaults, and the limits on an asker's text and timeout.
 * FakeApprovalClock swaps a fake clock into ApprovalClock for the life of one test, so defaults
 * read from the clock can be checked. Its destructor must remove the clock, or later tests would
 * keep reading the fake time. Requests are built both by decoding JSON through QuibCoder and by
 * ApprovalRequest::make, and both paths are held to the same cuts.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "Runtime/Clock.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/UnicodeText.hpp"
#include "Shared/ApprovalClock.hpp"
#include "Shared/ApprovalRequest.hpp"
#include "Shared/ApprovalResolution.hpp"
#include "Shared/QuibCoder.hpp"

using namespace quib;

namespace {

constexpr std::int64_t kFakeNowMillis = 1'800'000'000'000;

// Installs a FakeClock as the approval clock for one test.
class FakeApprovalClock {
public:
    // Installs the shared clock on construction and clears it with nullptr on destruction, so the
    // fake time holds only within one test's scope.
    FakeApprovalClock() { ApprovalClock::use(clock_); }
    ~FakeApprovalClock() { ApprovalClock::use(nullptr); }
    FakeClock& clock() { return *clock_; }

private:
    // Monotonic time starts at one hour and wall time at kFakeNowMillis, which is what default
    // creation times read.
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(
        MonoTime(std::chrono::hours(1)), WallTime(std::chrono::milliseconds(kFakeNowMillis)));
};

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::string detailJson(const std::string& detail) { return Json{{"detail", detail}}.dump(); }

}  // namespace

TEST(ApprovalClock, RoundsToTheNearestMillisecond) {
    // Halves round away from zero: 1.5 ms gives 2 and -1.5 ms gives -2, while 1.499 ms gives 1.
    EXPECT_EQ(ApprovalClock::millis(WallTime(std::chrono::microseconds(1'499))), 1);
    EXPECT_EQ(ApprovalClock::millis(WallTime(std::chrono::microseconds(1'500))), 2);
    EXPECT_EQ(ApprovalClock::millis(WallTime(std::chrono::microseconds(-1'500))), -2);
    EXPECT_EQ(ApprovalClock::millis(WallTime(std::chrono::microseconds(-1'499))), -1);
}

TEST(ApprovalRequest, EmptyObjectTakesDefaultsFromTheInjectedClock) {
    FakeApprovalClock fake;
    auto a = QuibCoder::decode<ApprovalRequest>("{}");
    auto b = QuibCoder::decode<ApprovalRequest>("{}");
    ASSERT_TRUE(a.ok() && b.ok());
    // A missing id is generated fresh, 36 characters long, and differs between two decodes.
    EXPECT_EQ(a->id.size(), 36u);
    EXPECT_NE(a->id, b->id);
    EXPECT_FALSE(a->targetID);
    EXPECT_EQ(a->targetName, "an agent");
    EXPECT_EQ(a->title, "Asking permission");
    EXPECT_EQ(a->detail, "");
    EXPECT_EQ(a->kind, ApprovalRequest::Kind::other);
    EXPECT_EQ(a->createdAtEpochMillis, kFakeNowMillis);
    // A missing expiry is two minutes after creation: kFakeNowMillis + 120,000.
    EXPECT_EQ(a->expiresAtEpochMillis, kFakeNowMillis + 120'000);
    EXPECT_EQ(a->onExpiry, ApprovalDecision::deny);

    // Defaults are read from the clock at decode time, so moving the fake clock moves the next
    // creation time.
    fake.clock().setWallTime(WallTime(std::chrono::milliseconds(kFakeNowMillis + 5)));
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>("{}")->createdAtEpochMillis, kFakeNowMillis + 5);
}

TEST(ApprovalRequest, ExpiryFollowsCreationOrIsTakenAsSent) {
    auto derived = QuibCoder::decode<ApprovalRequest>(R"({"createdAtEpochMillis":1000})");
    // 1,000 + 120,000 = 121,000; a sent expiry is kept even when it lies before creation.
    EXPECT_EQ(derived->expiresAtEpochMillis, 121'000);
    auto sent = QuibCoder::decode<ApprovalRequest>(R"({"createdAtEpochMillis":1000,"expiresAtEpochMillis":500})");
    EXPECT_EQ(sent->expiresAtEpochMillis, 500);
    // A creation time at the top of the range keeps its expiry there instead of wrapping.
    auto top = QuibCoder::decode<ApprovalRequest>(R"({"createdAtEpochMillis":9223372036854775800})");
    EXPECT_EQ(top->expiresAtEpochMillis, std::numeric_limits<std::int64_t>::max());
}

TEST(ApprovalRequest, KindIsStrictButOnExpiryFallsBackToDeny) {
    // Kind must name a known value in exact case, or the whole request fails; an unknown onExpiry
    // word only falls back to deny, though a non-string onExpiry or creation time still fails.
    EXPECT_FALSE(QuibCoder::decode<ApprovalRequest>(R"({"kind":"delete"})").ok());
    EXPECT_FALSE(QuibCoder::decode<ApprovalRequest>(R"({"kind":"Command"})").ok());
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(R"({"kind":"network"})")->kind, ApprovalRequest::Kind::network);
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(R"({"onExpiry":"maybe"})")->onExpiry, ApprovalDecision::deny);
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(R"({"onExpiry":"approve"})")->onExpiry, ApprovalDecision::approve);
    EXPECT_FALSE(QuibCoder::decode<ApprovalRequest>(R"({"onExpiry":1})").ok());
    EXPECT_FALSE(QuibCoder::decode<ApprovalRequest>(R"({"createdAtEpochMillis":"now"})").ok());
}

TEST(ApprovalRequest, DetailIsCutAtFourThousandCharacters) {
    const std::string exact = repeated("a", 4000);
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(detailJson(exact))->detail, exact);

    const auto cut = QuibCoder::decode<ApprovalRequest>(detailJson(exact + "b"))->detail;
    // The cut keeps 4,000 characters and adds a newline, an ellipsis and " (truncated)": 4,000 + 1
    // + 1 + 12 = 4,014 characters.
    EXPECT_EQ(cut, exact + "\n\u2026 (truncated)");
    EXPECT_EQ(unicode::graphemeCount(cut), 4014u);

    // A family emoji is several code points but one character; 16 KiB of them are 910.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // Each family is 18 bytes, three 4-byte code points and two 3-byte joiners. 910 of them make
    // 16,380 bytes, within 16 KiB, and a 911th would reach 16,398, so the byte bound cuts long
    // before 4,000 characters.
    const std::string emoji = repeated(family, 910);
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(detailJson(emoji))->detail, emoji);
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(detailJson(emoji + family))->detail, emoji + "\n\u2026 (truncated)");
    // 4000 characters of one code point each always fit in the bytes.
    const std::string wide = repeated("\U0001F600", 4000);
    // Each emoji is 4 bytes, so 4,000 of them are 16,000 bytes, under the 16,384-byte bound.
    EXPECT_EQ(QuibCoder::decode<ApprovalRequest>(detailJson(wide))->detail, wide);
}

// No one character of an asker's text takes long to measure or draw: a letter keeps 30
// combining marks, a chain of joined emoji its first 32 code points.
TEST(ApprovalRequest, OneCharacterKeepsAtMostItsFirstCodePoints) {
    const std::string marks = "a" + repeated("\u0301", 300'000);
    const std::string chain = "\U0001F468" + repeated("\u200D\U0001F468", 29'999);
    const auto decoded = QuibCoder::decode<ApprovalRequest>(
        Json{{"targetName", chain + " Agent"}, {"title", marks}, {"detail", "x" + marks + "y"}}.dump());
    // One character carrying 300,000 marks keeps only 30 of them, and the marker follows even
    // though the text is a single character.
    EXPECT_EQ(decoded->title, "a" + repeated("\u0301", 30) + "\n\u2026 (truncated)");
    // In the detail the clipped character sits between x and y, and the text after it survives.
    EXPECT_EQ(decoded->detail, "xa" + repeated("\u0301", 30) + "y\n\u2026 (truncated)");
    // The joined chain is clipped to one man and 15 joined men; the " Agent" after it is kept.
    EXPECT_EQ(decoded->targetName, "\U0001F468" + repeated("\u200D\U0001F468", 15) + " Agent\n\u2026 (truncated)");
}

// The title and the name are cut as the detail is, so that no asker's text of any length
// reaches phones, the log or a push whole; the id is kept whole for the ledger to refuse.
TEST(ApprovalRequest, TitleAndNameAreCutAsTheDetailIs) {
    const std::string huge = repeated("t", 600'000);
    const std::string cut = repeated("t", 4000) + "\n\u2026 (truncated)";
    const auto decoded = QuibCoder::decode<ApprovalRequest>(
        Json{{"id", repeated("i", 300'000)}, {"targetName", huge}, {"title", huge}}.dump());
    EXPECT_EQ(decoded->title, cut);
    EXPECT_EQ(decoded->targetName, cut);
    EXPECT_EQ(decoded->id.size(), 300'000u);
    // make applies the same cut as decoding; its arguments are id, target id, name, title, detail,
    // kind, creation time, timeout in seconds and fallback.
    const auto made = ApprovalRequest::make("R1", std::nullopt, huge, huge, "", ApprovalRequest::Kind::other, 0, 60,
                                            ApprovalDecision::deny);
    EXPECT_EQ(made.title, cut);
    EXPECT_EQ(made.targetName, cut);
}

TEST(ApprovalRequest, ExpiresAtItsExpiryAndCountsWholeSecondsLeft) {
    ApprovalRequest request;
    request.expiresAtEpochMillis = kFakeNowMillis;
    EXPECT_FALSE(request.isExpired(kFakeNowMillis - 1));
    // Expiry is inclusive: the request is expired at its expiry millisecond, not one before.
    EXPECT_TRUE(request.isExpired(kFakeNowMillis));
    // Seconds left are whole seconds rounded down: 1,999 ms is 1 and 1 ms is 0, and a past expiry
    // gives 0, not a negative.
    EXPECT_EQ(request.secondsRemaining(kFakeNowMillis - 1999), 1);
    EXPECT_EQ(request.secondsRemaining(kFakeNowMillis - 1), 0);
    EXPECT_EQ(request.secondsRemaining(kFakeNowMillis + 5000), 0);
    // Times from a peer may span the whole range; the distance must not overflow.
    request.expiresAtEpochMillis = std::numeric_limits<std::int64_t>::max();
    // The distance from min to max is 2^64 - 1 ms, which floors to 18,446,744,073,709,551 seconds.
    EXPECT_EQ(request.secondsRemaining(std::numeric_limits<std::int64_t>::min()), 18'446'744'073'709'551);
}

TEST(ApprovalRequest, MadeByAnAskerHoldsItsTimeoutWithinOneToNineHundredSeconds) {
    // Returns how many milliseconds after creation a request made with the given timeout expires.
    const auto expiryAfter = [](double timeout, std::int64_t created = 1000) {
        return ApprovalRequest::make("R", std::nullopt, "Agent", "Run", "", ApprovalRequest::Kind::command, created,
                                     timeout, ApprovalDecision::deny)
                   .expiresAtEpochMillis -
               created;
    };
    // Zero, negative and NaN timeouts are raised to the one-second floor.
    EXPECT_EQ(expiryAfter(0), 1000);
    EXPECT_EQ(expiryAfter(-5), 1000);
    EXPECT_EQ(expiryAfter(1), 1000);
    EXPECT_EQ(expiryAfter(std::numeric_limits<double>::quiet_NaN()), 1000);
    EXPECT_EQ(expiryAfter(1.5), 1500);
    // Fractions below a millisecond are dropped: 1.0009 s gives 1,000 ms, not 1,001.
    EXPECT_EQ(expiryAfter(1.0009), 1000);
    EXPECT_EQ(expiryAfter(900), 900000);
    // Anything above 900 seconds, infinity included, is held to 900,000 ms.
    EXPECT_EQ(expiryAfter(10000), 900000);
    EXPECT_EQ(expiryAfter(std::numeric_limits<double>::infinity()), 900000);

    // A creation time near the end of the range holds the expiry at the limit instead of wrapping.
    constexpr auto last = std::numeric_limits<std::int64_t>::max();
    // last - 10 + 120,000 ms would overflow, so the expiry is held at the int64 maximum; the
    // detail is cut as in decoding, and the target id and fallback pass through unchanged.
    const auto late = ApprovalRequest::make("R", "T", "Agent", "Run", repeated("x", 4001), ApprovalRequest::Kind::edit,
                                            last - 10, 120, ApprovalDecision::approve);
    EXPECT_EQ(late.expiresAtEpochMillis, last);
    EXPECT_EQ(late.detail, repeated("x", 4000) + "\n\u2026 (truncated)");
    EXPECT_EQ(late.targetID, "T");
    EXPECT_EQ(late.onExpiry, ApprovalDecision::approve);
}

TEST(ApprovalResolution, UnknownWordsFallBackAndMissingTimeIsNow) {
    FakeApprovalClock fake;
    auto empty = QuibCoder::decode<ApprovalResolution>("{}");
    ASSERT_TRUE(empty.ok());
    // An empty resolution has no id, denies, counts as refused and is stamped with the fake
    // clock's time.
    EXPECT_EQ(empty->requestID, "");
    EXPECT_EQ(empty->decision, ApprovalDecision::deny);
    EXPECT_EQ(empty->reason, ApprovalResolution::Reason::refused);
    EXPECT_EQ(empty->atEpochMillis, kFakeNowMillis);
    EXPECT_FALSE(empty->byDeviceName || empty->note);

    // Unknown decision or reason words fall back to deny and refused, while a wrong JSON type
    // fails the decode.
    auto odd = QuibCoder::decode<ApprovalResolution>(R"({"requestID":"R","decision":"defer","reason":"lost"})");
    EXPECT_EQ(odd->decision, ApprovalDecision::deny);
    EXPECT_EQ(odd->reason, ApprovalResolution::Reason::refused);
    EXPECT_FALSE(QuibCoder::decode<ApprovalResolution>(R"({"decision":true})").ok());
    EXPECT_FALSE(QuibCoder::decode<ApprovalResolution>(R"({"reason":3})").ok());
}
