/*
 * Checks the settings table against the store and the README. A row's rule decides what a stored
 * value reads as and which ignore line is logged, keys follow a naming scheme by kind, and the
 * README's settings section must reproduce the table as rendered text. Each case writes a fresh
 * defaults.json in its own scratch folder and opens it. The log is captured only after opening,
 * and each value is read twice, so a line that should appear once per value shows up exactly once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Logger.hpp"
#include "Runtime/Settings.hpp"
#include "Runtime/SettingsTable.hpp"
#include "Tests/Support/ScratchFolder.hpp"

using namespace quib;

namespace {

// Swaps in a capturing sink for as long as the object lives. Members initialise in declaration
// order, so sink exists before setSink is handed it, and the destructor puts the previous sink
// back even when an assertion fails.
struct CapturedLog {
    std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
    std::shared_ptr<LogSink> previous = Logger::setSink(sink);
    ~CapturedLog() { Logger::setSink(previous); }
};

// Finds the row by key through a projection onto SettingRow::key. A key that is not in
// settingsTable throws instead of dereferencing the end iterator, so a mistyped key fails its own
// case loudly.
const SettingRow& rowOf(std::string_view key) {
    const auto found = std::ranges::find(settingsTable, key, &SettingRow::key);
    if (found == std::end(settingsTable)) throw std::invalid_argument("no row for " + std::string(key));
    return *found;
}

// What `Settings::get` gives for a row of a switch or a number, as text.
std::string readText(const Settings& settings, const SettingRow& row) {
    // Rows are told apart by the alternative their rule variant holds; a row that is neither Flag
    // nor Whole is read as Real.
    if (std::holds_alternative<SettingRow::Flag>(row.rule))
        return settings.get(SettingKey<SettingRow::Flag>(row)) ? "true" : "false";
    if (std::holds_alternative<SettingRow::Whole>(row.rule))
        return std::to_string(settings.get(SettingKey<SettingRow::Whole>(row)));
    const double real = settings.get(SettingKey<SettingRow::Real>(row));
    // A NaN from a Real row renders as none, the case where no number is used. Other reals go
    // through JSON, so 640 shows as 640.0 and 0.5 as 0.5, which is why the expected column writes
    // whole reals with a decimal point.
    return std::isnan(real) ? "none" : nlohmann::json(real).dump();
}

// The README's line for a row.
std::string readmeLine(const SettingRow& row) {
    // Cells for key, description, type, accepted rule and fallback are joined by a pipe with a
    // space on either side. Any change here or to the README's layout must be matched in the
    // other, or ReadmeListsEveryRow fails.
    return "| `" + std::string(row.key) + "` | " + std::string(row.about) + " | " + std::string(row.typeText()) +
           " | " + row.ruleText() + " | " + row.fallbackText() + " |";
}

}  // namespace

// Each switch and number is read by its row: a value in the rule is taken, one outside it gives
// the row's fallback and the line the row gives, once; nothing stored gives the fallback unsaid.
TEST(SettingsTable, RowsReadByTheirRuleAndSayWhatTheyIgnore) {
    // One case: the key, the JSON stored under it, the text expected from reading the row, and the
    // single line expected in the log.
    struct Row {
        std::string_view key;
        nlohmann::json stored;  // null: nothing stored
        std::string read;
        std::string logged;  // empty: nothing
    };
    // Values just outside each rule sit beside the bounds themselves. Port 80 and 65536 fall back
    // to the row's default with a line, while 1025 and 65535 are read as stored. A string such as
    // "62001" is refused even though its digits would fit the range.
    const std::vector<Row> rows{
        {"quib.port", 80, "61413", "quib.port 80 ignored: must be a whole number from 1025 to 65535; using 61413"},
        {"quib.port", 1025, "1025", ""},
        {"quib.port", 65535, "65535", ""},
        {"quib.port", nullptr, "61413", ""},
        {"quib.awayPort", "62001", "61423",
         R"(quib.awayPort "62001" ignored: must be a whole number from 1025 to 65535; using 61423)"},
        {"quib.awayPort", 65536, "61423",
         "quib.awayPort 65536 ignored: must be a whole number from 1025 to 65535; using 61423"},
        {"quib.listenBitrate", 31999, "96000",
         "quib.listenBitrate 31999 ignored: must be a whole number from 32000 to 320000; using 96000"},
        {"quib.listenBitrate", 320000, "320000", ""},
        {"quib.away.enabled", "yes", "false", R"(quib.away.enabled "yes" ignored: must be true or false; using false)"},
        {"quib.away.enabled", true, "true", ""},
        {"quib.listen.allowed", 0, "true", "quib.listen.allowed 0 ignored: must be true or false; using true"},
        {"quib.listen.allowed", nullptr, "true", ""},
        {"quib.followPointer", nullptr, "true", ""},
        {"quib.instrument", nullptr, "false", ""},
        {"quib.log.showPrivate", "true", "false",
         R"(quib.log.showPrivate "true" ignored: must be true or false; using false)"},
        {"quib.viewerAllowance", 2, "0.12",
         "quib.viewerAllowance 2 ignored: must be a number of seconds above 0 and below 2; using 0.12"},
        {"quib.viewerAllowance", 0.5, "0.5", ""},
        {"quib.maxEncodedSide", 639.5, "2560.0",
         "quib.maxEncodedSide 639.5 ignored: must be a number from 640 up; using 2560"},
        {"quib.maxEncodedSide", 640, "640.0", ""},
        {"quib.windowCornerRadius", 40, "none",
         "quib.windowCornerRadius 40 ignored: must be a number above 0 and below 40; using the desktop's radius"},
        {"quib.windowCornerRadius", 10, "10.0", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.stored.dump());
        quib::testing::ScratchFolder scratch("quib-settings-table");
        const auto path = scratch.path / "defaults.json";
        nlohmann::json file = nlohmann::json::object();
        // A null stored value leaves the key out of the file entirely, so the read gives the
        // fallback and nothing is logged.
        if (!row.stored.is_null()) file[std::string(row.key)] = row.stored;
        std::ofstream(path) << file.dump();
        // Dereferencing the result assumes the open succeeded; every case writes a valid JSON
        // object, so it does.
        auto settings = *Settings::open(path);
        CapturedLog log;
        EXPECT_EQ(readText(*settings, rowOf(row.key)), row.read);
        // The second read must not log again: an ignored value is reported once, not at every
        // read.
        EXPECT_EQ(readText(*settings, rowOf(row.key)), row.read);
        EXPECT_EQ(log.sink->lines(), row.logged.empty() ? std::vector<std::string>{} : std::vector{row.logged});
    }
}

// The lines the readers of texts, lists and records log come from their rows, blanks filled.
TEST(SettingsTable, ReadersOwnLinesFillTheirBlanks) {
    // ignoredLine fills the blanks of the row's own line. It takes the offending value, and for
    // stored records also a reason and the place where the raw value was kept.
    EXPECT_EQ(rowOf("quib.push.relay").ignoredLine("ftp://relay"),
              "push: quib.push.relay is ignored: ftp://relay is not an http or https URL, so no alert is pushed");
    EXPECT_EQ(rowOf("quib.stunServers").ignoredLine("7"),
              R"(quib.stunServers 7 ignored: must be a list of "host:port" texts; using the built-in servers)");
    EXPECT_EQ(rowOf("quib.devices.revoked.v1").ignoredLine({}, "it is not a data value", "quib.devices.revoked.v1.x"),
              "Stored device list quib.devices.revoked.v1 was unreadable (it is not a data value); kept it as "
              "quib.devices.revoked.v1.x and started with an empty list");
    EXPECT_EQ(rowOf("quib.targets.v1").ignoredLine({}, "bad {json}", "/tmp/t.json"),
              "saved targets did not decode (bad {json}); raw JSON copied to /tmp/t.json before reseeding");
    EXPECT_EQ(rowOf("quib.serviceName").ignoredLine(R"(" ")"),
              R"(quib.serviceName " " ignored: must hold more than spaces and tabs; using the computer's pretty )"
              "name, else its host name");
}

// Texts, lists and marks of another type once fell back unsaid: the pairing code was drawn
// afresh, the STUN servers replaced, without a word. Each is logged once, as its row says.
TEST(SettingsTable, TextsListsAndMarksOfAnotherTypeAreLoggedOnce) {
    // Text and list rows read as absent exactly when a line is expected, so has_value matches an
    // empty logged field. A Mark row reads false in both of its cases.
    struct Row {
        std::string_view key;
        nlohmann::json stored;
        std::string logged;  // empty: nothing
    };
    const std::vector<Row> rows{
        {"quib.pairingCode.v1", 123456,
         "quib.pairingCode.v1 123456 ignored: must be a valid pairing code; using a new code, which is stored"},
        {"quib.pairingCode.v1", "ABC234", ""},
        {"quib.activeTarget.v1", true, "quib.activeTarget.v1 true ignored: must be a text; using the first target"},
        {"quib.push.secret", 42, "quib.push.secret ignored: must be a text; using none"},
        {"quib.stunServers", nlohmann::json::parse(R"(["a:1", 2])"),
         R"(quib.stunServers ["a:1",2] ignored: must be a list of "host:port" texts; using the built-in servers)"},
        {"quib.stunServers", nlohmann::json::parse(R"(["a:1"])"), ""},
        {"quib.seededPanes.v1", "yes", R"(quib.seededPanes.v1 "yes" ignored: must be true or false; using false)"},
        {"quib.seededPanes.v1", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.stored.dump());
        quib::testing::ScratchFolder scratch("quib-settings-texts");
        const auto path = scratch.path / "defaults.json";
        // Unlike the first test, every case stores a value, so the file always holds the key.
        std::ofstream(path) << nlohmann::json{{std::string(row.key), row.stored}}.dump();
        auto settings = *Settings::open(path);
        CapturedLog log;
        const SettingRow& found = rowOf(row.key);
        for (int read = 0; read < 2; ++read) {
            if (std::holds_alternative<SettingRow::Text>(found.rule))
                EXPECT_EQ(settings->get(SettingKey<SettingRow::Text>(found)).has_value(), row.logged.empty());
            else if (std::holds_alternative<SettingRow::TextList>(found.rule))
                EXPECT_EQ(settings->get(SettingKey<SettingRow::TextList>(found)).has_value(), row.logged.empty());
            else EXPECT_FALSE(settings->get(SettingKey<SettingRow::Mark>(found)));
        }
        EXPECT_EQ(log.sink->lines(), row.logged.empty() ? std::vector<std::string>{} : std::vector{row.logged});
    }
}

// One row per key, each under the prefix; stored records and the host's own marks end in ".v1",
// switches and numbers do not.
TEST(SettingsTable, KeysAreUniqueAndNamedByTheirKind) {
    // The set catches a repeated key, because insert reports false the second time it meets the
    // same key.
    std::set<std::string_view> keys;
    for (const auto& row : settingsTable) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(keys.insert(row.key).second);
        EXPECT_TRUE(row.key.starts_with("quib."));
        EXPECT_FALSE(row.about.empty());
        EXPECT_FALSE(row.ruleText().empty());
        const bool stored =
            std::holds_alternative<SettingRow::Record>(row.rule) || std::holds_alternative<SettingRow::Mark>(row.rule);
        const bool text = std::holds_alternative<SettingRow::Text>(row.rule);
        // Text rows are exempt from the suffix rule. For every other row, ending in .v1 must agree
        // with being a Record or a Mark, so a switch or number whose key ends in .v1 fails here.
        EXPECT_TRUE(text || row.key.ends_with(".v1") == stored);
    }
}

// The README's list of settings shows the table, row for row.
TEST(SettingsTable, ReadmeListsEveryRow) {
    // The header, the separator and every row in table order must appear in the README as one
    // contiguous block. A reordered row or an extra line between rows makes find return npos.
    std::string expected = "| key | what it is | type | accepted | default |\n|---|---|---|---|---|\n";
    for (const auto& row : settingsTable) expected += readmeLine(row) + "\n";
    // QUIB_SOURCE_DIR is a compile-time macro giving the source tree, so the test reads the README
    // at its top.
    const std::string readme = quib::testing::fileContents(std::filesystem::path(QUIB_SOURCE_DIR) / "README.md");
    EXPECT_NE(readme.find(expected), std::string::npos) << "the README's settings should list:\n" << expected;
}
