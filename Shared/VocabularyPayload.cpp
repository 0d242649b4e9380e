/*
 * Splits a target's vocabulary terms into numbered payloads and converts each payload to and from
 * JSON through one key table shared by both directions.
 */
#include "Shared/VocabularyPayload.hpp"

#include <algorithm>

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("targetID", &VocabularyPayload::targetID),
    field("terms", &VocabularyPayload::terms),
    field("sequence", &VocabularyPayload::sequence),
    field("isFinal", &VocabularyPayload::isFinal),
};

}  // namespace

// Cuts terms into runs of chunkTerms, numbered from 0, and marks only the run that reaches the end
// as final. The do-while yields at least one chunk, so an empty list still gives one empty final
// payload. If chunkTerms were 100, 250 terms would give 0–100, 100–200 and 200–250, with the last
// one final.
std::vector<VocabularyPayload> VocabularyPayload::chunked(const std::string& targetID,
                                                          const std::vector<std::string>& terms) {
    std::vector<VocabularyPayload> chunks;
    std::size_t start = 0;
    do {
        const std::size_t end = std::min(start + chunkTerms, terms.size());
        chunks.push_back({targetID,
                          std::vector<std::string>(terms.begin() + static_cast<std::ptrdiff_t>(start),
                                                   terms.begin() + static_cast<std::ptrdiff_t>(end)),
                          static_cast<std::int64_t>(chunks.size()), end == terms.size()});
        start = end;
    } while (start < terms.size());
    return chunks;
}

VocabularyPayload VocabularyPayload::fromJson(const Json& json) {
    return decodeFields<VocabularyPayload>(json, fields);
}

Json VocabularyPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
