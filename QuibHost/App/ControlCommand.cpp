/*
 * Turns quibctl's command-line arguments into JSON requests and builds the usage text from the
 * controlCommands table. requestFor tries, in table order, each entry whose name matches the first
 * argument, and takes the first request that entry's function accepts. The shared builders (bare,
 * oneArgument, oneOf, flag, onOff) produce the common request shapes, each keyed "command" by the
 * first argument. knownList collapses only adjacent entries with the same name, so entries that
 * share a name need to sit together in the table.
 */
#include "QuibHost/App/ControlCommand.hpp"
#include "QuibHost/App/ControlCommandTable.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "Runtime/UnicodeText.hpp"

namespace quib {
namespace {

// "  form                 does", the form on a line of its own when it is long.
std::string usageLine(const ControlCommand& command) {
    // The description starts at column 23. For example, "  target NAME" (13 characters) gets 10
    // spaces. A line of 23 characters or more (a form of 21 or more) puts the description on the
    // next line instead.
    constexpr std::size_t column = 23;
    std::string line = "  " + std::string(command.form);
    if (line.size() + 1 > column) line += "\n" + std::string(column, ' ');
    else line += std::string(column - line.size(), ' ');
    // Each newline in the description is followed by 23 spaces, so continuation lines stay aligned
    // under the description column.
    for (const char c : command.does) {
        line += c;
        if (c == '\n') line += std::string(column, ' ');
    }
    return line + "\n";
}

std::vector<std::string> commaSeparated(const std::string& list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(list.substr(start, comma - start));
    items.push_back(list.substr(start));
    // Empty items are dropped, so "a,,b," gives {"a", "b"} and an empty list gives no items.
    std::erase(items, std::string());
    return items;
}

// A whole non-negative decimal number.
std::optional<std::uint64_t> offsetOf(const std::string& text) {
    // Allowing at most 18 digits keeps the value below 10^18, so stoull cannot overflow. Signs,
    // spaces and other characters are rejected.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

// Relies on arguments holding at least the command name.
Json named(const ControlCommand::Arguments& arguments) { return Json{{"command", arguments[0]}}; }

}  // namespace

std::string ControlCommand::usage() {
    std::string text;
    for (const auto& command : controlCommands) text += usageLine(command);
    return text;
}

std::string ControlCommand::usageOf(std::string_view name) {
    std::string text;
    for (const auto& command : controlCommands)
        if (command.name == name) text += usageLine(command);
    // The result is empty when no command has that name.
    return text.empty() ? text : "usage: quibctl " + std::string(name) + " ...\n" + text;
}

std::string ControlCommand::knownList() {
    std::vector<std::string_view> names;
    for (const auto& command : controlCommands)
        if (names.empty() || names.back() != command.name) names.push_back(command.name);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + std::string(names[i]);
    return text;
}

std::optional<Json> ControlCommand::requestFor(const Arguments& arguments) {
    if (arguments.empty()) return std::nullopt;
    for (const auto& command : controlCommands) {
        if (command.name != arguments[0]) continue;
        // An entry whose function rejects the arguments lets the next entry of the same name try.
        if (auto request = command.request(arguments)) return request;
    }
    return std::nullopt;
}

std::optional<Json> ControlCommand::bare(const Arguments& arguments) {
    if (arguments.size() != 1) return std::nullopt;
    return named(arguments);
}

std::optional<Json> ControlCommand::oneArgument(const Arguments& arguments, const char* key) {
    if (arguments.size() != 2 || arguments[1].empty()) return std::nullopt;
    Json request = named(arguments);
    request[key] = arguments[1];
    return request;
}

std::optional<Json> ControlCommand::oneOf(const Arguments& arguments, const char* key,
                                          std::initializer_list<std::string_view> words) {
    // oneArgument then also rejects an empty second argument.
    if (arguments.size() != 2 || std::find(words.begin(), words.end(), arguments[1]) == words.end())
        return std::nullopt;
    return oneArgument(arguments, key);
}

std::optional<Json> ControlCommand::flag(const Arguments& arguments, std::string_view word, const char* key) {
    if (arguments.size() != 2 || arguments[1] != word) return std::nullopt;
    Json request = named(arguments);
    request[key] = true;
    return request;
}

std::optional<Json> ControlCommand::onOff(const Arguments& arguments, const char* key) {
    if (arguments.size() != 2 || (arguments[1] != "on" && arguments[1] != "off")) return std::nullopt;
    Json request = named(arguments);
    request[key] = arguments[1] == "on";
    return request;
}

std::optional<Json> ControlCommand::removeTargets(const Arguments& arguments) {
    if (arguments.size() < 3 || arguments[1] != "remove") return std::nullopt;
    // Every argument after "remove" is taken as a target, unchecked.
    return Json{{"command", "targets"}, {"remove", std::vector<std::string>(arguments.begin() + 2, arguments.end())}};
}

// targets move OFFSET... --to N
std::optional<Json> ControlCommand::moveTargets(const Arguments& arguments) {
    if (arguments.size() < 2 || arguments[1] != "move") return std::nullopt;
    // At least one offset is required: "targets move 3 --to 0" is 5 arguments. The offsets are
    // every argument from index 2 up to the one before "--to".
    if (arguments.size() < 5 || arguments[arguments.size() - 2] != "--to") return std::nullopt;
    Json offsets = Json::array();
    for (std::size_t i = 2; i + 2 < arguments.size(); ++i) {
        const auto offset = offsetOf(arguments[i]);
        if (!offset) return std::nullopt;
        offsets.push_back(*offset);
    }
    const auto to = offsetOf(arguments.back());
    if (!to) return std::nullopt;
    return Json{{"command", "targets"}, {"move", std::move(offsets)}, {"to", *to}};
}

std::optional<Json> ControlCommand::settings(const Arguments& arguments) {
    // This builder serves both "settings" and "show settings". The show form accepts exactly one
    // ID under --select; the plain form accepts a list.
    const bool show = arguments[0] == "show";
    if (show && (arguments.size() < 2 || arguments[1] != "settings")) return std::nullopt;
    const std::size_t words = show ? 2 : 1;
    Json request = show ? Json{{"command", "show"}, {"item", "settings"}} : Json{{"command", "settings"}};
    if (arguments.size() == words) return request;
    if (arguments.size() != words + 2 || arguments[words] != "--select") return std::nullopt;
    const auto ids = commaSeparated(arguments[words + 1]);
    if (ids.empty() || (show && ids.size() != 1)) return std::nullopt;
    if (show) request["select"] = ids.front();
    else request["select"] = ids;
    return request;
}

std::optional<Json> ControlCommand::target(const Arguments& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    Json request{{"command", "target"}, {"target", arguments[1]}};
    if (arguments.size() == 2) return request;
    if (arguments.size() == 3 && arguments[2] == "refresh") request["refresh"] = true;
    else if (arguments.size() == 4 && arguments[2] == "choose-app" && !arguments[3].empty()) {
        // The request is JSON, which carries UTF-8 only.
        const std::string file = std::filesystem::absolute(arguments[3]).string();
        // The path is made absolute against this process's working directory before it goes into
        // the request.
        if (!unicode::isValidUtf8(file)) return std::nullopt;
        request["chooseApp"] = file;
    } else if (arguments.size() == 5 && arguments[2] == "set") {
        request["set"] = arguments[3];
        request["value"] = arguments[4];
    } else return std::nullopt;
    return request;
}

std::optional<Json> ControlCommand::answer(const Arguments& arguments) {
    // The decision is passed on as the word itself.
    if (arguments.size() != 3 || arguments[1].empty() || (arguments[2] != "approve" && arguments[2] != "deny"))
        return std::nullopt;
    return Json{{"command", "answer"}, {"request", arguments[1]}, {"decision", arguments[2]}};
}

}  // namespace quib
