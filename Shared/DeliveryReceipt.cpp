/*
 * Decodes and encodes a delivery receipt through one field list. No entry sets a fallback, so a
 * missing key fails or reads as absent depending on whether its member is a std::optional.
 */
#include "Shared/DeliveryReceipt.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("ok", &DeliveryReceipt::ok),
    field("targetID", &DeliveryReceipt::targetID),
    field("targetName", &DeliveryReceipt::targetName),
    field("characters", &DeliveryReceipt::characters),
    field("submitted", &DeliveryReceipt::submitted),
    field("message", &DeliveryReceipt::message),
};

}  // namespace

DeliveryReceipt DeliveryReceipt::fromJson(const Json& json) { return decodeFields<DeliveryReceipt>(json, fields); }

Json DeliveryReceipt::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
