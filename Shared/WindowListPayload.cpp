/*
 * Splits a window list into numbered payloads that fit a size budget, and converts each payload to
 * and from JSON through one key table shared by both directions.
 */
#include "Shared/WindowListPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// A missing key decodes as an empty id or list, sequence 0 and isFinal true, so a payload without
// these keys reads as one complete chunk.
constexpr auto fields = std::tuple{
    field("targetID", &WindowListPayload::targetID).orEmpty(),
    field("windows", &WindowListPayload::windows).orEmpty(),
    field("note", &WindowListPayload::note),
    field("sequence", &WindowListPayload::sequence).orDefault(0),
    field("isFinal", &WindowListPayload::isFinal).orDefault(true),
};

}  // namespace

// PayloadChunker::split groups the windows under the budget, measuring each one through
// MacWindow::preview. numbered then turns each group into a payload through the lambda, which
// receives the group and its index.
std::vector<WindowListPayload> WindowListPayload::chunked(std::vector<MacWindow> windows, const std::string& targetID,
                                                          const std::optional<std::string>& note, std::int64_t budget) {
    auto chunks = PayloadChunker::split(std::move(windows), &MacWindow::preview, budget);
    return PayloadChunker::numbered<WindowListPayload>(
        std::move(chunks), [&](std::vector<MacWindow> items, std::size_t i) {
            WindowListPayload payload;
            payload.targetID = targetID;
            payload.windows = std::move(items);
            if (i == 0) payload.note = note;  // the note speaks for the whole list
            return payload;
        });
}

WindowListPayload WindowListPayload::fromJson(const Json& json) {
    return decodeFields<WindowListPayload>(json, fields);
}

Json WindowListPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
