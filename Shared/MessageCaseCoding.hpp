#pragma once

// Table-driven coding of the message enumerations (ClientMessage, HostMessage). A message type
// holds a std::variant with one struct per case; each case struct names its wire key in a
// `static constexpr std::string_view name`, and its payload values are listed once as a field
// list (JsonField), unless it is a SingleValueCase ("_0") or an EmptyCase:
//
//     template <> inline constexpr auto caseFields<Msg::Move> =
//         std::tuple{field("dx", &Msg::Move::dx), field("dy", &Msg::Move::dy)};
//
// Decoding then follows the one-key message shape: the case's object must hold every
// non-optional value with the right type; std::optional members may be missing or null; keys
// the case does not know are ignored. Encoding writes every value and leaves out absent
// optionals. Converters throw CodingError, which QuibCoder turns into an error value.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "Shared/Json.hpp"
#include "Shared/JsonField.hpp"
#include "Shared/MessageCase.hpp"
#include "Shared/MessageShape.hpp"

namespace quib::messagecoding {

// The payload values of a case, in the order they are written. Cases without payload keep the
// empty default.
template <class Case>
inline constexpr auto caseFields = std::tuple<>{};

// A case of one unlabelled value has it as "_0".
template <CaseName Name, class Payload>
inline constexpr auto caseFields<SingleValueCase<Name, Payload>> =
    std::tuple{field("_0", &SingleValueCase<Name, Payload>::_0)};

template <class Case>
Case decodeCase(const Json& payload) {
    return decodeFields<Case>(payload, caseFields<Case>);
}

template <class Case>
Json encodeCase(const Case& value) {
    return encodeFields(value, caseFields<Case>);
}

// Decoding and encoding of a whole variant of case structs.
template <class Variant>
struct Cases;

template <class... Case>
struct Cases<std::variant<Case...>> {
    using Variant = std::variant<Case...>;
    static constexpr std::array<std::string_view, sizeof...(Case)> names{Case::name...};

    static Variant decode(const Json& root) {
        const MessageCase found = messageCase(root, names);
        static constexpr std::array<Variant (*)(const Json&), sizeof...(Case)> decoders{
            [](const Json& payload) { return Variant(decodeCase<Case>(payload)); }...};
        std::size_t index = 0;
        while (names[index] != found.name) ++index;  // messageCase only returns one of `names`
        return decoders[index](found.payload);
    }

    static Json encode(const Variant& value) {
        return std::visit([](const auto& c) { return messageJson(c.name, encodeCase(c)); }, value);
    }
};

}  // namespace quib::messagecoding
