/*
 * Seals an agent alert for a push notification with AES-256-GCM and opens it again. seal encodes
 * the alert as JSON, encrypts it under a 32-byte key with a random or given nonce, and stores
 * nonce, ciphertext and tag base64-encoded as one box with a version. open tries each key in turn
 * until one both authenticates the box and decodes an alert. payload wraps the box in an APNs
 * dictionary whose visible alert is fixed placeholder text and whose thread id is hashed.
 */
#include "Shared/PushEnvelope.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "Runtime/Base64.hpp"
#include "Runtime/SecureRandom.hpp"
#include "Shared/JsonField.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Owns the cipher context and frees it on every return; a null from allocation is caught by the
// `context &&` check below.
CipherContext newContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

// OpenSSL takes lengths as int, so larger buffers are refused before the casts.
bool fitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

constexpr auto sealedFields = std::tuple{
    field("box", &PushEnvelope::Sealed::box),
    field("version", &PushEnvelope::Sealed::version),
};

}  // namespace

PushEnvelope::Sealed PushEnvelope::Sealed::fromJson(const Json& json) {
    return decodeFields<Sealed>(json, sealedFields);
}

Json PushEnvelope::Sealed::toJson() const { return encodeFields(*this, sealedFields); }

Error PushEnvelope::error(Failure failure) {
    switch (failure) {
        case Failure::noKeyFits: return fail("None of the keys opens the sealed alert");
        case Failure::unreadable: return fail("The sealed alert cannot be read");
        case Failure::badKey: return fail("A sealing key must be exactly 32 bytes");
    }
    // Reached only when `failure` holds a value outside the listed cases.
    return fail("The sealed alert cannot be read");
}

Result<PushEnvelope::Sealed> PushEnvelope::seal(const AgentAlert& alert, std::span<const std::uint8_t> key) {
    if (key.size() != keyLength) return error(Failure::badKey);
    const Bytes random = secureRandomBytes(nonceLength, "Secure random source failed while sealing an alert");
    Nonce nonce{};
    std::copy(random.begin(), random.end(), nonce.begin());
    // The key length is checked here before any random bytes are drawn, and the overload checks it
    // again.
    return seal(alert, key, nonce);
}

Result<PushEnvelope::Sealed> PushEnvelope::seal(const AgentAlert& alert, std::span<const std::uint8_t> key,
                                                const Nonce& nonce) {
    if (key.size() != keyLength) return error(Failure::badKey);
    auto json = QuibCoder::encode(alert);
    // An encoding failure is passed on as it is rather than turned into a sealing error.
    if (!json) return json.error();
    auto combined =
        sealCombined(std::span(reinterpret_cast<const std::uint8_t*>(json->data()), json->size()), key, nonce);
    if (!combined) return combined.error();
    return Sealed{base64Encode(*combined), Sealed::currentVersion};
}

Result<AgentAlert> PushEnvelope::open(const Sealed& envelope, const std::vector<Bytes>& keys) {
    // An unknown version is rejected before any decryption is tried.
    if (envelope.version != Sealed::currentVersion) return error(Failure::unreadable);
    const auto combined = base64Decode(envelope.box);
    if (!combined) return error(Failure::unreadable);
    for (const auto& key : keys) {
        const auto plaintext = openCombined(*combined, key);
        // A key that fails to authenticate is skipped, and so is one whose plaintext is not a
        // valid alert; an empty key list ends in noKeyFits.
        if (!plaintext) continue;
        auto alert = QuibCoder::decode<AgentAlert>(textOf(*plaintext));
        if (alert) return std::move(*alert);
    }
    return error(Failure::noKeyFits);
}

Json PushEnvelope::payload(const Sealed& envelope, std::string_view category, bool isTimeSensitive, bool isSilent,
                           std::string_view threadID, double relevance) {
    Json aps = Json::object();
    aps["alert"] = Json{{"title", placeholderTitle}, {"body", placeholderBody}};
    // mutable-content 1 lets the app's extension replace the placeholder text shown above.
    aps["mutable-content"] = 1;
    aps["category"] = category;
    aps["thread-id"] = opaqueThread(threadID);
    aps["relevance-score"] = relevance;
    aps["interruption-level"] = isTimeSensitive ? "time-sensitive" : "passive";
    if (!isSilent) aps["sound"] = "default";
    Json payload = Json::object();
    payload["aps"] = std::move(aps);
    payload[std::string(payloadKey)] = Json{{"box", envelope.box}, {"version", envelope.version}};
    return payload;
}

std::string PushEnvelope::opaqueThread(std::string_view threadID) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Only the first eight digest bytes are kept, giving sixteen hex characters, so one thread id
    // always maps to the same value without showing it; a failed digest gives sixteen zeros of the
    // same length.
    if (EVP_Digest(threadID.data(), threadID.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 8) {
        return std::string(16, '0');  // SHA-256 does not fail on memory it was handed
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string opaque;
    for (int i = 0; i < 8; ++i) {
        opaque += hex[digest[i] >> 4];
        opaque += hex[digest[i] & 0x0F];
    }
    return opaque;
}

Result<Bytes> PushEnvelope::sealCombined(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
                                         const Nonce& nonce) {
    if (key.size() != keyLength) return error(Failure::badKey);
    if (!fitsInt(plaintext.size())) return fail("The alert is too long to seal");
    const auto context = newContext();
    // Layout: nonce, then ciphertext of the plaintext's length, since GCM adds no padding, then
    // the tag; openCombined reads it back in this order.
    Bytes combined(nonceLength + plaintext.size() + tagLength);
    std::copy(nonce.begin(), nonce.end(), combined.begin());
    std::uint8_t* const ciphertext = combined.data() + nonceLength;
    int written = 0;
    int finished = 0;
    // Each call runs only if the previous one succeeded: the first init picks the cipher, the
    // second sets key and nonce, and the tag is fetched after Final.
    const bool sealed =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), ciphertext, &written, plaintext.data(), static_cast<int>(plaintext.size())) ==
            1 &&
        EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finished) == 1 &&
        static_cast<std::size_t>(written + finished) == plaintext.size() &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength),
                            ciphertext + plaintext.size()) == 1;
    if (!sealed) return fail("The alert could not be sealed");
    return combined;
}

std::optional<Bytes> PushEnvelope::openCombined(std::span<const std::uint8_t> combined,
                                                std::span<const std::uint8_t> key) {
    // A wrong key size or a box too short to hold nonce and tag gives no plaintext instead of an
    // error, so open moves on to the next key.
    if (key.size() != keyLength || combined.size() < nonceLength + tagLength || !fitsInt(combined.size()))
        return std::nullopt;
    const std::size_t length = combined.size() - nonceLength - tagLength;
    const std::uint8_t* const ciphertext = combined.data() + nonceLength;
    // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
    Bytes tag(ciphertext + length, ciphertext + length + tagLength);
    const auto context = newContext();
    Bytes plaintext(length);
    int written = 0;
    int finished = 0;
    // The expected tag must be set before DecryptFinal, which is where GCM checks it; a wrong key
    // or altered box fails there.
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), combined.data()) == 1 &&
        EVP_DecryptUpdate(context.get(), plaintext.data(), &written, ciphertext, static_cast<int>(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plaintext.data() + written, &finished) == 1;
    // Every failure is reported only as absence, with no reason attached.
    if (!opened || static_cast<std::size_t>(written + finished) != length) return std::nullopt;
    return plaintext;
}

}  // namespace quib
