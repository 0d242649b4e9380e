#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Json.hpp"

namespace quib {

// One form of a control command: the handler that carries the command out, the command's name
// (the request's "command"), the words quibctl takes it in with its arguments, what it does, and
// the request those words make. The forms are the rows of `controlCommands`
// (ControlCommandTable.hpp), the one list that quibctl's usage, its parser, the host's "Unknown
// command" answer, the host's dispatch (ControlCommands) and the README's list are made from.
struct ControlCommand {
    // The command line after the tool's name: the command's name, then its arguments.
    using Arguments = std::vector<std::string>;
    using Request = std::optional<Json> (*)(const Arguments& arguments);

    // The member of ControlCommands that carries a command out, one a command, named here so
    // that quibctl reads the table without the host.
    enum class Handler {
        status,
        devices,
        approve,
        revoke,
        code,
        pause,
        resume,
        watch,
        targets,
        target,
        refresh,
        use,
        reveal,
        away,
        listen,
        loginItem,
        requests,
        answer,
        push,
        panel,
        settings,
        show,
        open,
        quit,
    };

    Handler handler;
    std::string_view name;
    std::string_view form;
    std::string_view does;  // lines after the first are indented under the first
    Request request;        // none: the arguments do not fit this form

    // Every form's usage line, in order, or those of one command (empty for an unknown one).
    static std::string usage();
    static std::string usageOf(std::string_view name);
    // "status, devices, ... and quit": the commands in order.
    static std::string knownList();
    // The request for a command line, or none when it fits no form of its command.
    static std::optional<Json> requestFor(const Arguments& arguments);

    // The command alone, {"command": name}.
    static std::optional<Json> bare(const Arguments& arguments);
    // One argument, not empty, under `key`.
    static std::optional<Json> oneArgument(const Arguments& arguments, const char* key);
    // One argument that is one of `words`, under `key`.
    static std::optional<Json> oneOf(const Arguments& arguments, const char* key,
                                     std::initializer_list<std::string_view> words);
    // The one argument `word`, as `key`: true.
    static std::optional<Json> flag(const Arguments& arguments, std::string_view word, const char* key);
    // on or off, as `key`: true or false.
    static std::optional<Json> onOff(const Arguments& arguments, const char* key);
    static std::optional<Json> removeTargets(const Arguments& arguments);
    static std::optional<Json> moveTargets(const Arguments& arguments);
    // settings [--select ID,...] and show settings [--select ID]
    static std::optional<Json> settings(const Arguments& arguments);
    // target ID [set FIELD VALUE | choose-app FILE | refresh]; the file by its absolute path.
    static std::optional<Json> target(const Arguments& arguments);
    static std::optional<Json> answer(const Arguments& arguments);
};

}  // namespace quib
