#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "Shared/Json.hpp"

namespace quib {

// An answer to an approval request.
//
// Read two ways on purpose: a phone's `approvalDecision` message must name one of the two cases
// exactly (the plain enum coding, which fails on any other string), while the approval records
// read an unknown word as `deny` (their field entries' `unknownAs`), so a newer peer's extra case
// never loses a whole request or resolution.
enum class ApprovalDecision { approve, deny };

template <>
struct EnumNames<ApprovalDecision> {
    static constexpr std::array<std::pair<ApprovalDecision, std::string_view>, 2> table{{
        {ApprovalDecision::approve, "approve"},
        {ApprovalDecision::deny, "deny"},
    }};
};

}  // namespace quib
