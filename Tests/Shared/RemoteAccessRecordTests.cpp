/*
 * Checks the away-access records. QuibCandidate needs all four of its keys, a port that fits 16
 * bits and a reach from a closed set. RemoteAccessPayload defaults its missing keys, fails as a
 * whole on one bad candidate, and hands out a key only when both identity and material are whole.
 * The tests also pin a candidate's id and display text, the order of reaches, and that equality
 * and hashing count the via label. Finally they check the payload's exact wire line with and
 * without its key.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Shared/QuibCandidate.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/RemoteAccessPayload.hpp"

using namespace quib;

// 65535 is the top port that fits; 65536 and -1 fail, as do an unknown reach and a missing via.
TEST(QuibCandidate, EveryKeyIsRequiredAndThePortIsSixteenBits) {
    auto c = QuibCoder::decode<QuibCandidate>(R"({"host":"10.0.0.2","port":65535,"reach":"forwarded4","via":"PCP"})");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, (QuibCandidate{"10.0.0.2", 65535, QuibCandidate::Reach::forwarded4, "PCP"}));
    EXPECT_FALSE(QuibCoder::decode<QuibCandidate>(R"({"host":"h","port":65536,"reach":"local","via":"v"})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibCandidate>(R"({"host":"h","port":-1,"reach":"local","via":"v"})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibCandidate>(R"({"host":"h","port":1,"reach":"internet4","via":"v"})").ok());
    EXPECT_FALSE(QuibCoder::decode<QuibCandidate>(R"({"host":"h","port":1,"reach":"local"})").ok());
}

// The encoded default writes only isEnabled and candidates; each optional key is left out.
TEST(RemoteAccessPayload, MissingKeysReadAsOffAndEmpty) {
    auto p = QuibCoder::decode<RemoteAccessPayload>("{}");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(*p, RemoteAccessPayload{});
    EXPECT_EQ(*QuibCoder::encode(*p), R"({"isEnabled":false,"candidates":[]})");
    // One bad candidate fails the whole payload.
    EXPECT_FALSE(
        QuibCoder::decode<RemoteAccessPayload>(R"({"candidates":[{"host":"h","port":1,"reach":"local"}]})").ok());
}

// issuedKey gives a value only for a non-empty identity with exactly 32 bytes of material; 31 and
// 33 bytes give nothing. On the wire, keyMaterial must be valid Base64 or the whole decode fails.
TEST(RemoteAccessPayload, IssuesOnlyAWholeKeyAndTakesKeyBytesOnlyAsBase64) {
    RemoteAccessPayload p;
    p.keyIdentity = "quib.away.1.D";
    p.keyMaterial = Bytes(32, 0xAB);
    ASSERT_TRUE(p.issuedKey());
    EXPECT_EQ(p.issuedKey()->identity, "quib.away.1.D");
    EXPECT_EQ(p.issuedKey()->material, Bytes(32, 0xAB));
    p.keyMaterial = Bytes(31, 1);
    EXPECT_FALSE(p.issuedKey());
    p.keyMaterial = Bytes(33, 1);
    EXPECT_FALSE(p.issuedKey());
    p.keyMaterial = Bytes(32, 1);
    p.keyIdentity = "";
    EXPECT_FALSE(p.issuedKey());
    EXPECT_FALSE(QuibCoder::decode<RemoteAccessPayload>(R"({"keyMaterial":"not base64!"})").ok());
}

// id joins reach, host and port with '|'. display writes host:port, with the internet6 host in
// brackets. Of the three reaches, only local is not remote.
TEST(QuibCandidate, IdDisplayRemotenessAndHash) {
    const QuibCandidate local{"10.0.0.2", 61413, QuibCandidate::Reach::local, "this network"};
    const QuibCandidate v6{"fe80::1", 61423, QuibCandidate::Reach::internet6, "IPv6"};
    const QuibCandidate forwarded{"203.0.113.7", 40001, QuibCandidate::Reach::forwarded4, "NAT-PMP"};
    EXPECT_EQ(local.id(), "local|10.0.0.2|61413");
    EXPECT_EQ(v6.id(), "internet6|fe80::1|61423");
    EXPECT_EQ(forwarded.id(), "forwarded4|203.0.113.7|40001");
    EXPECT_EQ(local.display(), "10.0.0.2:61413");
    EXPECT_EQ(v6.display(), "[fe80::1]:61423");
    EXPECT_FALSE(local.isRemote());
    EXPECT_TRUE(v6.isRemote());
    EXPECT_TRUE(forwarded.isRemote());

    EXPECT_EQ(
        allCases<QuibCandidate::Reach>(),
        (std::array{QuibCandidate::Reach::local, QuibCandidate::Reach::internet6, QuibCandidate::Reach::forwarded4}));
    EXPECT_LT(QuibCandidate::Reach::local, QuibCandidate::Reach::internet6);
    EXPECT_LT(QuibCandidate::Reach::internet6, QuibCandidate::Reach::forwarded4);

    // relabelled differs from forwarded only in via and still counts as a distinct element, so via
    // takes part in equality. The copy of forwarded collapses into it, which leaves 2.
    QuibCandidate relabelled = forwarded;
    relabelled.via = "UPnP";
    const std::unordered_set<QuibCandidate> set{forwarded, QuibCandidate(forwarded), relabelled};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(std::hash<QuibCandidate>{}(forwarded), std::hash<QuibCandidate>{}(QuibCandidate(forwarded)));
}

// The payload re-encodes to exactly the line it was read from. withoutKey drops both key entries,
// and the rest is written unchanged.
TEST(RemoteAccessPayload, WireFormAndTheCopyWithoutKey) {
    const std::string candidates =
        R"({"isEnabled":true,"candidates":[{"host":"192.168.1.20","port":61413,"reach":"local","via":"this network"}])";
    const std::string line =
        candidates +
        R"(,"keyIdentity":"quib.away.1.DEV","keyMaterial":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})";
    const auto payload = QuibCoder::decode<RemoteAccessPayload>(line);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload->issuedKey(), (RemoteAccessPayload::IssuedKey{"quib.away.1.DEV", Bytes(32, 0)}));
    EXPECT_EQ(*QuibCoder::encode(*payload), line);
    EXPECT_EQ(*QuibCoder::encode(payload->withoutKey()), candidates + "}");

    // withoutKey keeps unavailable, isEnabled and candidates, and clears only keyIdentity and
    // keyMaterial.
    RemoteAccessPayload unavailable = *payload;
    unavailable.unavailable = "Away access is off.";
    const RemoteAccessPayload keyless = unavailable.withoutKey();
    EXPECT_EQ(keyless.isEnabled, true);
    EXPECT_EQ(keyless.candidates, payload->candidates);
    EXPECT_EQ(keyless.unavailable, "Away access is off.");
    EXPECT_FALSE(keyless.keyIdentity || keyless.keyMaterial);
}
