#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "Shared/JsonField.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib {
namespace {

// A record with one field of every kind an entry can declare.
struct Probe {
    enum class Tone { low, high };

    std::int64_t count = 0;
    std::optional<std::string> note;
    std::string title;
    std::set<std::string> tags;
    std::string id;
    std::string label;
    Tone tone = Tone::high;
    std::int64_t level = 0;
    std::string name;

    static Probe fromJson(const Json& json);
    Json toJson() const;
};

}  // namespace

template <>
struct EnumNames<Probe::Tone> {
    static constexpr std::array<std::pair<Probe::Tone, std::string_view>, 2> table{{
        {Probe::Tone::low, "low"},
        {Probe::Tone::high, "high"},
    }};
};

namespace {

std::string madeID() { return "made"; }

constexpr auto probeFields = std::tuple{
    field("count", &Probe::count),
    field("note", &Probe::note),
    field("title", &Probe::title).orDefault("Untitled"),
    field("tags", &Probe::tags).orEmpty(),
    field("id", &Probe::id).orElse(madeID),
    field("label", &Probe::label).orElse([](const Probe& probe) { return probe.title + "!"; }),
    field("tone", &Probe::tone).unknownAs(Probe::Tone::low),
    field("level", &Probe::level).orDefault(9).clampedTo(1, 4),
    field("name", &Probe::name).orDefault("ab").adjustedBy([](std::string text) { return text + text; }),
};

Probe Probe::fromJson(const Json& json) { return decodeFields<Probe>(json, probeFields); }
Json Probe::toJson() const { return encodeFields(*this, probeFields); }

// The line re-encoded after decoding, or the decoding error.
std::string roundTrip(std::string_view line) {
    auto probe = QuibCoder::decode<Probe>(line);
    if (!probe) return "error: " + probe.error().message;
    return QuibCoder::encode(*probe).valueOr("(failed to encode)");
}

TEST(JsonField, EachKindReadsAndWritesAsItsEntrySays) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        // Every key present, in another order: written back in the list's order.
        {R"({"name":"n","level":3,"tone":"low","label":"L","id":"I","tags":["b","a","b"],"title":"T","note":"N","count":5})",
         R"({"count":5,"note":"N","title":"T","tags":["a","b"],"id":"I","label":"L","tone":"low","level":3,"name":"nn"})"},
        // Only the required key: the empty optional stays out, the rest take what their entry names.
        {R"({"count":1})",
         R"({"count":1,"title":"Untitled","tags":[],"id":"made","label":"Untitled!","tone":"low","level":4,"name":"abab"})"},
        // Null reads as missing.
        {R"({"count":1,"note":null,"title":null,"tone":null,"level":null})",
         R"({"count":1,"title":"Untitled","tags":[],"id":"made","label":"Untitled!","tone":"low","level":4,"name":"abab"})"},
        // An unknown case reads as the fallback; a clamp holds both ends.
        {R"({"count":1,"tone":"middle","level":-7,"title":"T"})",
         R"({"count":1,"title":"T","tags":[],"id":"made","label":"T!","tone":"low","level":1,"name":"abab"})"},
        {R"({"count":1,"tone":"high","level":1000})",
         R"({"count":1,"title":"Untitled","tags":[],"id":"made","label":"Untitled!","tone":"high","level":4,"name":"abab"})"},
        // A required key missing or null fails; so does a value of the wrong type, lenient or not.
        {R"({})", R"(error: No value associated with key "count".)"},
        {R"({"count":null})", R"(error: No value associated with key "count".)"},
        {R"({"count":"5"})", R"(error: Expected to decode a whole number but found a String instead. (at "count"))"},
        {R"({"count":1,"note":2})",
         R"(error: Expected to decode a String but found a whole number instead. (at "note"))"},
        {R"({"count":1,"title":false})",
         R"(error: Expected to decode a String but found a Bool instead. (at "title"))"},
        {R"({"count":1,"tags":"a"})", R"(error: Expected to decode an array but found a String instead. (at "tags"))"},
        {R"({"count":1,"tone":0})",
         R"(error: Expected to decode a String but found a whole number instead. (at "tone"))"},
        {R"({"count":1,"level":2.5})", R"(error: Number 2.5 does not fit the field (at "level"))"},
        // The first failing key in the list's order is the one reported.
        {R"({"tone":0,"note":2,"count":1})",
         R"(error: Expected to decode a String but found a whole number instead. (at "note"))"},
        {R"([1])", R"(error: Expected to decode an object but found an array instead.)"},
    };
    for (const auto& c : cases) EXPECT_EQ(roundTrip(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace quib
