/*
 * Decodes and encodes the host status record through one field list, so a status that omits its
 * defaulted keys still decodes.
 */
#include "Shared/HostStatus.hpp"

#include "Runtime/HostWords.hpp"
#include "Shared/JsonField.hpp"

namespace quib {
namespace {

// Missing permission and availability flags read as false, but deviceApproved reads as true. The
// host name falls back to the capitalised computer word, protocolVersion to 4 and
// unresolvedTargetIDs to empty.
constexpr auto fields = std::tuple{
    field("hostName", &HostStatus::hostName).orDefault(capitalised<HostWords::computer>.view()),
    field("protocolVersion", &HostStatus::protocolVersion).orDefault(4),
    field("accessibilityGranted", &HostStatus::accessibilityGranted).orDefault(false),
    field("injectionPaused", &HostStatus::injectionPaused).orDefault(false),
    field("activeTargetID", &HostStatus::activeTargetID),
    field("deviceApproved", &HostStatus::deviceApproved).orDefault(true),
    field("tmuxAvailable", &HostStatus::tmuxAvailable).orDefault(false),
    field("screenRecordingGranted", &HostStatus::screenRecordingGranted).orDefault(false),
    field("unresolvedTargetIDs", &HostStatus::unresolvedTargetIDs).orEmpty(),
    field("pushRelayConfigured", &HostStatus::pushRelayConfigured),
};

}  // namespace

HostStatus HostStatus::fromJson(const Json& json) { return decodeFields<HostStatus>(json, fields); }

Json HostStatus::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib
