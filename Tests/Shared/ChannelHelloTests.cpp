/*
 * Checks how QuibCoder decodes and encodes the attachment manifest, the still request and the view
 * and listen hello payloads. For each one it pins down which keys fall back to defaults and which
 * are required. It also checks that a JSON null counts as an absent key, and that a value of the
 * wrong JSON type makes the whole decode fail instead of being converted.
 */
#include <gtest/gtest.h>

#include "Shared/AttachmentManifest.hpp"
#include "Shared/ListenHelloPayload.hpp"
#include "Shared/QuibCoder.hpp"
#include "Shared/StillRequest.hpp"
#include "Shared/ViewHelloPayload.hpp"

using namespace quib;

TEST(AttachmentManifest, EmptyObjectTakesEveryDefault) {
    // decode returns a result that must pass ok() before its value is read through ->, and the
    // ASSERT stops the test so a failed decode is never dereferenced.
    auto m = QuibCoder::decode<AttachmentManifest>("{}");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->protocolVersion, 23);
    EXPECT_EQ(m->deviceName, "iPhone");
    EXPECT_EQ(m->deviceID, "");
    EXPECT_TRUE(m->targetIDs.empty());
    EXPECT_EQ(m->text, "");
    EXPECT_FALSE(m->submit);
    EXPECT_EQ(m->count, 0);
    EXPECT_FALSE(m->followChord);
}

TEST(AttachmentManifest, NullIsAbsentAndWrongTypesFail) {
    // The value is read without checking ok(), so this line also relies on null being accepted: a
    // null submit decodes like a missing one and keeps the false default.
    EXPECT_FALSE(QuibCoder::decode<AttachmentManifest>(R"({"submit":null})")->submit);
    // A quoted number is not converted to an integer; the whole decode fails.
    EXPECT_FALSE(QuibCoder::decode<AttachmentManifest>(R"({"count":"2"})").ok());
    EXPECT_FALSE(QuibCoder::decode<AttachmentManifest>(R"({"deviceName":7})").ok());
    // One mistyped element is enough to reject the whole array.
    EXPECT_FALSE(QuibCoder::decode<AttachmentManifest>(R"({"targetIDs":["a",1]})").ok());
}

TEST(StillRequest, EmptyObjectTakesEveryDefault) {
    auto r = QuibCoder::decode<StillRequest>("{}");
    ASSERT_TRUE(r.ok());
    // The expected defaults are protocol 23, device name iPhone, two empty ids and a long edge of
    // 2576.
    EXPECT_EQ(*r, (StillRequest{23, "iPhone", "", "", 2576}));
    // maxLongEdge must be a whole number, so 1.5 is rejected rather than truncated to 1.
    EXPECT_FALSE(QuibCoder::decode<StillRequest>(R"({"maxLongEdge":1.5})").ok());
    // Encoding writes every field, defaults included, in a fixed key order, so the output can be
    // compared as one exact string.
    EXPECT_EQ(*QuibCoder::encode(*r),
              R"({"protocolVersion":23,"deviceName":"iPhone","deviceID":"","targetID":"","maxLongEdge":2576})");
}

TEST(ViewHelloPayload, RequiredKeysAndOptionalCrop) {
    // Left without its closing brace so each case below can append optional keys before closing
    // the object.
    const char* full = R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":800,"maxHeight":600)";
    auto plain = QuibCoder::decode<ViewHelloPayload>(std::string(full) + "}");
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->crop);
    // crop is optional: absent and null both leave it empty, which the test reads as false.
    EXPECT_FALSE(QuibCoder::decode<ViewHelloPayload>(std::string(full) + R"(,"crop":null})")->crop);

    auto cropped =
        QuibCoder::decode<ViewHelloPayload>(std::string(full) + R"(,"crop":{"x":0.5,"y":0,"width":0.5,"height":1}})");
    ASSERT_TRUE(cropped.ok());
    // The nested object decodes into a UnitRect; x 0.5 with width 0.5 spans 0.5 to 1.
    EXPECT_EQ(cropped->crop, (UnitRect{0.5, 0, 0.5, 1}));

    // A crop that is present must be complete; without height it fails the whole payload instead
    // of being dropped.
    EXPECT_FALSE(QuibCoder::decode<ViewHelloPayload>(std::string(full) + R"(,"crop":{"x":0,"y":0,"width":1}})").ok());
    // Unlike AttachmentManifest, this payload has no default for maxHeight or protocolVersion, so
    // leaving out either one fails.
    EXPECT_FALSE(
        QuibCoder::decode<ViewHelloPayload>(R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","maxWidth":800})")
            .ok());
    EXPECT_FALSE(
        QuibCoder::decode<ViewHelloPayload>(R"({"deviceName":"P","deviceID":"D","maxWidth":8,"maxHeight":6})").ok());
}

TEST(ListenHelloPayload, RequiredKeysAndOptionalPause) {
    auto hello = QuibCoder::decode<ListenHelloPayload>(R"({"protocolVersion":23,"deviceName":"P","deviceID":"D"})");
    ASSERT_TRUE(hello.ok());
    // paused defaults to false, and isPaused agrees with the field.
    EXPECT_FALSE(hello->paused);
    EXPECT_FALSE(hello->isPaused());
    EXPECT_TRUE(
        QuibCoder::decode<ListenHelloPayload>(R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","paused":true})")
            ->isPaused());
    // deviceID is required even though protocolVersion and deviceName are given.
    EXPECT_FALSE(QuibCoder::decode<ListenHelloPayload>(R"({"protocolVersion":23,"deviceName":"P"})").ok());
    EXPECT_FALSE(
        QuibCoder::decode<ListenHelloPayload>(R"({"protocolVersion":23,"deviceName":"P","deviceID":"D","paused":"no"})")
            .ok());
}
