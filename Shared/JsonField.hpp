#pragma once

// One field list per wire record: each entry binds a JSON key to a member, and one generic
// decoder and encoder read and write the record through the list, in its order.
//
//     constexpr auto fields = std::tuple{
//         field("ok", &Receipt::ok),                    // required
//         field("targetID", &Receipt::targetID),        // std::optional: may be missing
//         field("title", &Receipt::title).orDefault("Quib"),  // missing reads as "Quib"
//     };
//     Receipt Receipt::fromJson(const Json& json) { return decodeFields<Receipt>(json, fields); }
//     Json Receipt::toJson() const { return encodeFields(*this, fields); }
//
// What a missing key (or JSON null) reads as:
//   plain member           fails: "No value associated with key ..."
//   std::optional member   nothing; the encoder leaves the key out when empty
//   .orDefault(value)      `value`, a constant converted to the member's type
//   .orEmpty()             an empty list or text
//   .orElse(make)          `make()`, or `make(record)` with the fields listed before it already read
//   .unknownAs(fallback)   an enumeration's `fallback`, which a case name this side does not know
//                          also reads as; a value that is not text still fails
// and what is done to the value read or defaulted:
//   .clampedTo(low, high)  at or below `low` reads as `low`, above `high` as `high`
//   .adjustedBy(fn)        `fn(value)`
// A present value of the wrong type fails the record with the converter's text, as JsonReader
// gives it. Everything is resolved at compile time; the list is a constexpr tuple.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Shared/Json.hpp"

namespace quib {

namespace jsonfield {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// How a missing key reads.
struct Required {};
struct Absent {};
struct Empty {};
template <class V>
struct Default {
    V value;
};
template <class F>
struct Computed {
    F make;
};
template <class E>
struct UnknownAs {
    E fallback;
};

// What is done to the value read or defaulted.
struct AsRead {};
template <class N>
struct Clamped {
    N low;
    N high;
};
template <class F>
struct Through {
    F adjust;
};

// The value of a missing key.
template <class Member, class Record>
Member whenMissing(const Empty&, const Record&) {
    return Member{};
}
template <class Member, class Record, class V>
Member whenMissing(const Default<V>& missing, const Record&) {
    return Member(missing.value);
}
template <class Member, class Record, class F>
Member whenMissing(const Computed<F>& missing, const Record& record) {
    if constexpr (std::is_invocable_v<F, const Record&>) return missing.make(record);
    else return missing.make();
}

}  // namespace jsonfield

template <class Record, class Member, class Missing, class Adjust = jsonfield::AsRead>
struct JsonField {
    std::string_view key;
    Member Record::*member;
    Missing missing{};
    Adjust adjust{};

    template <class V>
    constexpr auto orDefault(V value) const {
        static_assert(std::is_constructible_v<Member, V>, "the default must convert to the member's type");
        return Lenient<jsonfield::Default<V>>{key, member, {value}, adjust};
    }

    constexpr auto orEmpty() const {
        static_assert(
            requires(const Member& m) { m.empty(); }, "only a list or text has an empty value");
        return Lenient<jsonfield::Empty>{key, member, {}, adjust};
    }

    template <class F>
    constexpr auto orElse(F make) const {
        static_assert(std::is_invocable_r_v<Member, F> || std::is_invocable_r_v<Member, F, const Record&>,
                      "`make` must make the member from nothing or from the record read so far");
        return Lenient<jsonfield::Computed<F>>{key, member, {make}, adjust};
    }

    constexpr auto unknownAs(Member fallback) const {
        static_assert(NamedEnum<Member>, "only an enumeration has unknown cases");
        return Lenient<jsonfield::UnknownAs<Member>>{key, member, {fallback}, adjust};
    }

    constexpr auto clampedTo(Member low, Member high) const {
        return Adjusted<jsonfield::Clamped<Member>>{key, member, missing, {low, high}};
    }

    template <class F>
    constexpr auto adjustedBy(F fn) const {
        static_assert(std::is_invocable_r_v<Member, F, Member>, "`fn` must map a value to a value");
        return Adjusted<jsonfield::Through<F>>{key, member, missing, {fn}};
    }

    void read(const JsonReader& reader, Record& record) const {
        Member& slot = record.*member;
        slot = readValue(reader, record);
        if constexpr (std::is_same_v<Adjust, jsonfield::Clamped<Member>>) {
            if (slot <= adjust.low) slot = adjust.low;
            else if (slot > adjust.high) slot = adjust.high;
        } else if constexpr (!std::is_same_v<Adjust, jsonfield::AsRead>) {
            slot = adjust.adjust(std::move(slot));
        }
    }

    void write(JsonWriter& writer, const Record& record) const { writer.put(key, record.*member); }

private:
    // The same entry with another rule for a missing key, or another adjustment.
    template <class OtherMissing>
    using Lenient = JsonField<Record, Member, OtherMissing, Adjust>;
    template <class OtherAdjust>
    using Adjusted = JsonField<Record, Member, Missing, OtherAdjust>;

    Member readValue(const JsonReader& reader, const Record& record) const {
        if constexpr (std::is_same_v<Missing, jsonfield::Required>) {
            return reader.required<Member>(key);
        } else if constexpr (std::is_same_v<Missing, jsonfield::Absent>) {
            return reader.optional<typename Member::value_type>(key);
        } else if constexpr (std::is_same_v<Missing, jsonfield::UnknownAs<Member>>) {
            const auto name = reader.optional<std::string>(key);
            return name ? enumFromName<Member>(*name).value_or(missing.fallback) : missing.fallback;
        } else {
            static_assert(!jsonfield::IsOptional<Member>::value, "an optional member takes no default");
            if (auto value = reader.optional<Member>(key)) return std::move(*value);
            return jsonfield::whenMissing<Member>(missing, record);
        }
    }
};

// A required key, or an optional one for a std::optional member; the entry's methods make it
// lenient.
template <class Record, class Member>
constexpr auto field(std::string_view key, Member Record::*member) {
    if constexpr (jsonfield::IsOptional<Member>::value)
        return JsonField<Record, Member, jsonfield::Absent>{key, member};
    else return JsonField<Record, Member, jsonfield::Required>{key, member};
}

// The record read field by field in the list's order, so the first key in the list that fails
// is the one reported. Fails unless `json` is an object.
template <class Record, class... Fields>
Record decodeFields(const Json& json, const std::tuple<Fields...>& fields) {
    const JsonReader reader(json);
    Record record{};
    std::apply([&](const auto&... f) { (f.read(reader, record), ...); }, fields);
    return record;
}

// The record's keys in the list's order; absent optionals are left out.
template <class Record, class... Fields>
Json encodeFields(const Record& record, const std::tuple<Fields...>& fields) {
    JsonWriter writer;
    std::apply([&](const auto&... f) { (f.write(writer, record), ...); }, fields);
    return writer.take();
}

}  // namespace quib
