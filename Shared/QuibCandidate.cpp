/*
 * Describes one address a phone can try: host, port, reach and via. It converts to and from JSON
 * through a shared field table, builds a text id and a printable address, and has a std::hash
 * specialization.
 */
#include "Shared/QuibCandidate.hpp"

#include "Shared/JsonField.hpp"

namespace quib {
namespace {

constexpr auto fields = std::tuple{
    field("host", &QuibCandidate::host),
    field("port", &QuibCandidate::port),
    field("reach", &QuibCandidate::reach),
    field("via", &QuibCandidate::via),
};

}  // namespace

QuibCandidate QuibCandidate::fromJson(const Json& json) { return decodeFields<QuibCandidate>(json, fields); }

std::string QuibCandidate::id() const { return std::string(enumName(reach)) + '|' + host + '|' + std::to_string(port); }

std::string QuibCandidate::display() const {
    // A colon in host marks an IPv6 literal, so it is bracketed: fe80::1 with port 443 gives
    // [fe80::1]:443.
    const bool bracketed = host.find(':') != std::string::npos;
    return (bracketed ? '[' + host + ']' : host) + ':' + std::to_string(port);
}

Json QuibCandidate::toJson() const { return encodeFields(*this, fields); }

}  // namespace quib

// Folds port, reach's name and via into host's hash, so candidates that differ only in via hash
// apart, unlike id().
std::size_t std::hash<quib::QuibCandidate>::operator()(const quib::QuibCandidate& candidate) const noexcept {
    std::size_t seed = std::hash<std::string>{}(candidate.host);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::uint16_t>{}(candidate.port));
    mix(std::hash<std::string_view>{}(quib::enumName(candidate.reach)));
    mix(std::hash<std::string>{}(candidate.via));
    return seed;
}
