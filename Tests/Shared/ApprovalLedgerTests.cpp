/*
 * Checks the approval ledger's admission rules and how each pending request ends: answered,
 * expired or withdrawn. Every time is counted from one fixed value, now. request() builds a
 * request created at now that by default expires a minute later and falls back to deny. Each test
 * drives add, resolve, expire and withdraw in turn on one ledger, then reads back what is still
 * pending through ids(), which keeps the ledger's own order.
 */
#include <gtest/gtest.h>

#include "Shared/ApprovalLedger.hpp"

using namespace quib;

namespace {

using Outcome = ApprovalLedger::AddOutcome;
using Reason = ApprovalResolution::Reason;

// A fixed instant in epoch milliseconds; the ledger is handed the current time as an argument, so
// no clock is read here.
constexpr std::int64_t now = 1'800'000'000'000;

ApprovalRequest request(const std::string& id, std::int64_t expiresAt = now + 60'000,
                        ApprovalDecision onExpiry = ApprovalDecision::deny) {
    ApprovalRequest made;
    made.id = id;
    made.createdAtEpochMillis = now;
    made.expiresAtEpochMillis = expiresAt;
    made.onExpiry = onExpiry;
    return made;
}

std::vector<std::string> ids(const ApprovalLedger& ledger) {
    std::vector<std::string> out;
    for (const auto& r : ledger.pending()) out.push_back(r.id);
    return out;
}

// Fills a ledger with eight requests, R0 to R7, each expected to be added; the first test's
// refusal note gives 8 as the number already waiting.
ApprovalLedger full() {
    ApprovalLedger ledger;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ledger.add(request("R" + std::to_string(i)), now), Outcome::added());
    return ledger;
}

}  // namespace

// A full ledger denies whatever the request would fall back to; a repeated id is a duplicate
// before anything else is looked at.
TEST(ApprovalLedger, DuplicateWinsOverAFullLedgerAndAnExpiredRequestAndTheNinthIsDenied) {
    ApprovalLedger ledger = full();
    EXPECT_EQ(ledger.add(request("R3"), now), Outcome::duplicate());
    // R3 again, this time already expired, still reports duplicate: the id check comes before the
    // expiry check.
    EXPECT_EQ(ledger.add(request("R3", now - 1), now), Outcome::duplicate());
    // The ninth request asks to fall back to approve, yet the full ledger refuses it with deny and
    // leaves the eight waiting untouched.
    EXPECT_EQ(ledger.add(request("R9", now + 5, ApprovalDecision::approve), now),
              Outcome::refused({"R9", ApprovalDecision::deny, Reason::refused, std::nullopt, now,
                                "8 requests are already waiting"}));
    EXPECT_EQ(ledger.pending().size(), 8u);
}

// An id too long to keep is refused whole, never cut: the asker matches the answer by it.
TEST(ApprovalLedger, RequestWhoseIdIsTooLongIsDeniedAndNeverWaits) {
    ApprovalLedger ledger;
    // An id of exactly the maximum byte length is accepted; one byte more is refused with deny,
    // whatever its fallback.
    const std::string longest(ApprovalRequest::maxIDBytes, 'i');
    EXPECT_EQ(ledger.add(request(longest), now), Outcome::added());
    const std::string tooLong = longest + "j";
    EXPECT_EQ(ledger.add(request(tooLong, now + 5, ApprovalDecision::approve), now),
              Outcome::refused({tooLong, ApprovalDecision::deny, Reason::refused, std::nullopt, now,
                                "The request's id is longer than 256 bytes"}));
    EXPECT_EQ(ids(ledger), std::vector<std::string>{longest});
}

TEST(ApprovalLedger, RequestExpiringNowIsRefusedWithItsOwnFallback) {
    ApprovalLedger ledger;
    // Expiry at exactly now counts as expired, and this refusal keeps the request's own fallback,
    // approve, unlike a full-ledger or long-id refusal.
    EXPECT_EQ(ledger.add(request("R1", now, ApprovalDecision::approve), now),
              Outcome::refused({"R1", ApprovalDecision::approve, Reason::expired, std::nullopt, now,
                                "Expired before it reached the computer"}));
    EXPECT_TRUE(ledger.pending().empty());
    // A refused id is not remembered, so the same id with a later expiry is added.
    EXPECT_EQ(ledger.add(request("R1", now + 1), now), Outcome::added());
}

TEST(ApprovalLedger, AnswerInTimeKeepsItsDecisionAndTrimmedReasonWhileALateOneFallsBack) {
    ApprovalLedger ledger;
    ledger.add(request("R1", now + 1000, ApprovalDecision::approve), now);
    ledger.add(request("R2"), now);
    ledger.add(request("R3"), now);

    // An answer at the expiry instant is late: the request's fallback replaces the answer, the
    // device name is kept and the note becomes the ledger's own message.
    EXPECT_EQ(ledger.resolve("R1", ApprovalDecision::deny, "too late", "Pad", now + 1000),
              (ApprovalResolution{"R1", ApprovalDecision::approve, Reason::expired, "Pad", now + 1000,
                                  "The answer arrived after it expired"}));
    // A note of only whitespace is dropped to nullopt.
    EXPECT_EQ(ledger.resolve("R2", ApprovalDecision::approve, " \n\t \r\n", "Pad", now),
              (ApprovalResolution{"R2", ApprovalDecision::approve, Reason::answered, "Pad", now, std::nullopt}));
    // Surrounding spaces and line breaks are trimmed, but the no-break space inside the note
    // stays.
    EXPECT_EQ(ledger.resolve("R3", ApprovalDecision::deny, "  looks\u00a0risky \n", std::nullopt, now)->note,
              "looks\u00a0risky");
    // A second answer for an id that is already resolved gives no resolution.
    EXPECT_FALSE(ledger.resolve("R3", ApprovalDecision::deny, std::nullopt, std::nullopt, now));
    EXPECT_TRUE(ledger.pending().empty());
}

TEST(ApprovalLedger, ExpireAtTheExpiryAndWithdrawEndRequestsInTheirOrderAndKeepTheRest) {
    ApprovalLedger ledger;
    ledger.add(request("A", now + 20, ApprovalDecision::approve), now);
    ledger.add(request("B", now + 90), now);
    ledger.add(request("C", now + 10), now);
    ledger.add(request("D", now + 50), now);
    EXPECT_EQ(ledger.nextExpiry(), now + 10);

    // Expiry is inclusive: at now + 20 both C (due at now + 10) and A (due at now + 20) end,
    // listed in the order they were added rather than by due time.
    EXPECT_TRUE(ledger.expire(now + 9).empty());
    const auto expired = ledger.expire(now + 20);
    ASSERT_EQ(expired.size(), 2u);
    EXPECT_EQ(expired[0], (ApprovalResolution{"A", ApprovalDecision::approve, Reason::expired, std::nullopt, now + 20,
                                              "Nobody answered in time"}));
    EXPECT_EQ(expired[1].requestID, "C");
    EXPECT_EQ(ids(ledger), (std::vector<std::string>{"B", "D"}));

    // Withdrawal returns the pending requests in ledger order, B before D, and ignores the unknown
    // id.
    const auto withdrawn = ledger.withdraw({"D", "gone", "B"}, now + 30);
    ASSERT_EQ(withdrawn.size(), 2u);
    EXPECT_EQ(withdrawn[0], (ApprovalResolution{"B", ApprovalDecision::deny, Reason::withdrawn, std::nullopt, now + 30,
                                                "The agent that asked is gone"}));
    EXPECT_EQ(withdrawn[1].requestID, "D");
    // Once withdrawn, B cannot be withdrawn again, and with nothing pending there is no next
    // expiry and no lookup result.
    EXPECT_TRUE(ledger.withdraw({"B"}, now + 30).empty());
    EXPECT_FALSE(ledger.nextExpiry());
    EXPECT_FALSE(ledger.request("B"));
}
