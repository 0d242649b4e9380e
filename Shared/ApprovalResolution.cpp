/*
 * Decodes and encodes an approval resolution through one field list, which is read and written in
 * the list's order.
 */
#include "Shared/ApprovalResolution.hpp"

#include "Shared/ApprovalClock.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// An unknown decision reads as deny and an unknown reason as refused. A missing timestamp takes
// ApprovalClock::now at decode time, so decoding the same JSON twice can give different values.
constexpr auto fields = std::tuple{
    field("requestID", &ApprovalResolution::requestID).orEmpty(),
    field("decision", &ApprovalResolution::decision).unknownAs(ApprovalDecision::deny),
    field("reason", &ApprovalResolution::reason).unknownAs(ApprovalResolution::Reason::refused),
    field("byDeviceName", &ApprovalResolution::byDeviceName),
    field("atEpochMillis", &ApprovalResolution::atEpochMillis).orElse(ApprovalClock::now),
    field("note", &ApprovalResolution::note),
};

}  // namespace

ApprovalResolution ApprovalResolution::fromJson(const Json& json) {
    return decodeFields<ApprovalResolution>(json, fields);
}

Json ApprovalResolution::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
