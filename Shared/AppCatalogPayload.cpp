/*
 * Packs a list of Mac apps into one or more catalog payloads and maps each payload to and from
 * JSON. chunked splits the apps with PayloadChunker, passing the icon member and the byte budget.
 * It then hands each chunk to a lambda that sets only purpose and apps, leaving the other fields
 * to PayloadChunker::numbered.
 */
#include "Shared/AppCatalogPayload.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// Only "icons" asks for icons; any other purpose is the suggestion list.
constexpr auto fields = std::tuple{
    field("purpose", &AppCatalogPayload::purpose).unknownAs(AppCatalogPayload::Purpose::suggestions),
    field("apps", &AppCatalogPayload::apps).orEmpty(),
    field("sequence", &AppCatalogPayload::sequence).orDefault(0),
    field("isFinal", &AppCatalogPayload::isFinal).orDefault(true),
};

}  // namespace

std::vector<AppCatalogPayload> AppCatalogPayload::chunked(std::vector<MacApp> apps, Purpose purpose,
                                                          std::int64_t budget) {
    auto chunks = PayloadChunker::split(std::move(apps), &MacApp::icon, budget);
    return PayloadChunker::numbered<AppCatalogPayload>(std::move(chunks),
                                                       [purpose](std::vector<MacApp> items, std::size_t) {
                                                           AppCatalogPayload payload;
                                                           payload.purpose = purpose;
                                                           payload.apps = std::move(items);
                                                           return payload;
                                                       });
}

// Missing apps decode as an empty list, a missing sequence as 0 and a missing isFinal as true.
AppCatalogPayload AppCatalogPayload::fromJson(const Json& json) {
    return decodeFields<AppCatalogPayload>(json, fields);
}

Json AppCatalogPayload::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
