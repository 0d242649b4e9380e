#include "Shared/MenuVocabulary.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "Runtime/UnicodeText.hpp"
#include "Shared/ShortcutProfiles.hpp"

namespace quib {
namespace {

// Titles or menus of one want, as written in the table: room for eight, and a ninth fails to
// compile. The unused places stay empty and are dropped.
using Words = std::array<std::string_view, 8>;

// One wanted command as the table writes it; `MenuVocabulary::Want` is the form the matching reads.
struct WantRow {
    std::string_view id;
    std::string_view label;
    std::string_view symbol;
    Words titles;   // normalised, the preferred first
    Words menus{};  // lower case, looked in first; may be empty
    bool glyphOnly = false;
    bool matchesLongerTitles = false;
};

// The wanted commands, in order of priority.
constexpr WantRow wantRows[] = {
    {.id = "run",
     .label = "run",
     .symbol = "play.fill",
     .titles = {"run", "build and run", "build & run", "start debugging", "run without debugging", "run project",
                "run app"},
     .menus = {"product", "run", "build", "debug", "terminal", "tasks", "go"},
     .glyphOnly = true},
    {.id = "stop",
     .label = "stop",
     .symbol = "stop.fill",
     .titles = {"stop", "stop debugging", "cancel build", "stop build", "stop task"},
     .menus = {"product", "run", "build", "debug", "terminal", "tasks", "view"},
     .glyphOnly = true},
    {.id = "build",
     .label = "build",
     .symbol = "hammer",
     .titles = {"build", "build project", "build for running", "compile"},
     .menus = {"product", "run", "build", "terminal", "tasks"},
     .glyphOnly = true},
    {.id = "test",
     .label = "test",
     .symbol = "checkmark.diamond",
     .titles = {"test", "run tests", "run all tests", "test project"},
     .menus = {"product", "run", "build", "debug", "terminal", "tasks"}},
    {.id = "reload",
     .label = "reload",
     .symbol = "arrow.clockwise",
     .titles = {"reload page", "reload this page", "reload", "refresh", "reload page from origin"},
     .menus = {"view", "history", "go", "file"},
     .glyphOnly = true},
    {.id = "back",
     .label = "back",
     .symbol = "chevron.backward",
     .titles = {"back", "go back", "show previous page"},
     .menus = {"history", "go", "navigate", "view"},
     .glyphOnly = true},
    {.id = "forward",
     .label = "forward",
     .symbol = "chevron.forward",
     .titles = {"forward", "go forward", "show next page"},
     .menus = {"history", "go", "navigate", "view"},
     .glyphOnly = true},
    {.id = "save",
     .label = "save",
     .symbol = "square.and.arrow.down",
     .titles = {"save", "save file"},
     .menus = {"file"},
     .glyphOnly = true},
    {.id = "find",
     .label = "find",
     .symbol = "magnifyingglass",
     .titles = {"find", "find in page", "search"},
     .menus = {"edit", "find", "search"}},
    {.id = "find-all",
     .label = "find all",
     .symbol = "doc.text.magnifyingglass",
     .titles = {"find in files", "find in project", "find in folder", "find in workspace", "search in files",
                "find in all projects"},
     .menus = {"edit", "find", "search", "navigate", "go"}},
    {.id = "open-quickly",
     .label = "open",
     .symbol = "doc.text.magnifyingglass",
     .titles = {"open quickly", "go to file", "quick open", "open file quickly", "go to anything"},
     .menus = {"file", "go", "navigate", "edit"}},
    {.id = "palette",
     .label = "palette",
     .symbol = "command",
     .titles = {"command palette", "show command palette", "show all commands"}},
    {.id = "terminal",
     .label = "terminal",
     .symbol = "terminal",
     .titles = {"toggle terminal", "terminal", "show terminal", "new terminal"},
     .menus = {"view", "terminal", "window", "shell", "tools"},
     .glyphOnly = true},
    {.id = "sidebar",
     .label = "sidebar",
     .symbol = "sidebar.left",
     .titles = {"toggle sidebar", "show sidebar", "hide sidebar", "toggle primary side bar", "toggle left dock",
                "show navigator", "hide navigator"},
     .menus = {"view", "window", "appearance"},
     .glyphOnly = true},
    {.id = "new",
     .label = "new",
     .symbol = "square.and.pencil",
     .titles = {"new tab", "new chat", "new conversation", "new", "new file", "new document", "new window"},
     .menus = {"file", "shell", "chat", "session"},
     .matchesLongerTitles = true},
    {.id = "next-tab",
     .label = "next tab",
     .symbol = "arrow.right.to.line",
     .titles = {"show next tab", "select next tab", "next tab", "go to next tab"},
     .menus = {"window", "tab", "view", "shell", "go"}},
    {.id = "previous-tab",
     .label = "prev tab",
     .symbol = "arrow.left.to.line",
     .titles = {"show previous tab", "select previous tab", "previous tab", "go to previous tab"},
     .menus = {"window", "tab", "view", "shell", "go"}},
    {.id = "address",
     .label = "address",
     .symbol = "character.cursor.ibeam",
     .titles = {"open location", "address bar", "focus address bar"},
     .menus = {"file", "view", "go", "edit"}},
    {.id = "undo",
     .label = "undo",
     .symbol = "arrow.uturn.backward",
     .titles = {"undo"},
     .menus = {"edit"},
     .matchesLongerTitles = true},
    {.id = "redo",
     .label = "redo",
     .symbol = "arrow.uturn.forward",
     .titles = {"redo"},
     .menus = {"edit"},
     .matchesLongerTitles = true},
    {.id = "copy", .label = "copy", .symbol = "doc.on.doc", .titles = {"copy"}, .menus = {"edit"}, .glyphOnly = true},
    {.id = "paste",
     .label = "paste",
     .symbol = "doc.on.clipboard",
     .titles = {"paste"},
     .menus = {"edit"},
     .glyphOnly = true},
    {.id = "close",
     .label = "close",
     .symbol = "xmark",
     .titles = {"close", "close tab", "close window", "close editor"},
     .menus = {"file", "window"},
     .glyphOnly = true},
};

// The words a row lists, in order, without the empty places.
std::vector<std::string> listed(const Words& words) {
    std::vector<std::string> out;
    for (const std::string_view word : words)
        if (!word.empty()) out.emplace_back(word);
    return out;
}

// A useful command with the forms the matching compares, made once per profile.
struct Candidate {
    const MenuCommand* command;
    std::string menu;   // lower case, not trimmed
    std::string title;  // normalised
};

// Worth a button: a chord with Command, Control or Option, or a function key with any modifiers.
// Plain letters, Return, arrows and Shift alone would only type or move.
bool isUseful(const KeyChord& chord) {
    return chord.command || chord.control || chord.option || KeyChord::functionKeyNumber(chord.key).has_value();
}

std::vector<Candidate> usefulCandidates(const std::vector<MenuCommand>& commands) {
    std::vector<Candidate> out;
    for (const MenuCommand& command : commands)
        if (isUseful(command.chord)) out.push_back({&command, unicode::lower(command.menu), command.normalisedTitle()});
    return out;
}

// The first candidate of `pool` with one of the titles, the earlier title winning; with
// `prefix`, a title followed by a space begins the candidate's title.
const Candidate* firstWithTitle(const std::vector<std::string>& titles, const std::vector<const Candidate*>& pool,
                                bool prefix) {
    for (const std::string& title : titles)
        for (const Candidate* candidate : pool) {
            const bool found = prefix ? candidate->title.starts_with(title + " ") : candidate->title == title;
            if (found) return candidate;
        }
    return nullptr;
}

// The exact titles first, in the wanted menus and then anywhere; only when none is found, and
// only for wants that allow it, a longer title the same way.
std::optional<MenuCommand> match(const MenuVocabulary::Want& want, const std::vector<Candidate>& useful) {
    std::vector<const Candidate*> everywhere, preferred;
    for (const Candidate& candidate : useful) {
        everywhere.push_back(&candidate);
        if (std::ranges::find(want.menus, candidate.menu) != want.menus.end()) preferred.push_back(&candidate);
    }
    for (const bool prefix : {false, true}) {
        if (prefix && !want.matchesLongerTitles) break;
        for (const auto* pool : {&preferred, &everywhere})
            if (const Candidate* found = firstWithTitle(want.titles, *pool, prefix)) return *found->command;
    }
    return std::nullopt;
}

// "Notes' own key for File ▸ Save." and "Bars Editor's own key for File ▸ Save.".
std::string noteFor(const std::string& appName, const MenuCommand& command) {
    const std::string possessive = unicode::lower(appName).ends_with("s") ? "'" : "'s";
    return appName + possessive + " own key for " + command.menu + " \u25B8 " + command.title + ".";
}

// Tab and Delete, which every app takes, and the phone's dictation.
const std::vector<ShortcutAction>& fixedActions() {
    static const std::vector<ShortcutAction> actions{
        {.id = "tab",
         .label = "tab",
         .symbol = "arrow.right.to.line",
         .chord = KeyChord("tab"),
         .note = "Tab: the next field, or a completion."},
        {.id = "delete",
         .label = "delete",
         .symbol = "delete.backward",
         .chord = KeyChord("delete"),
         .note = "Backspace: one character per tap."},
        ShortcutProfiles::dictate(),
    };
    return actions;
}

}  // namespace

const std::vector<MenuVocabulary::Want>& MenuVocabulary::wants() {
    static const std::vector<Want> table = [] {
        std::vector<Want> made;
        for (const WantRow& row : wantRows)
            made.push_back({.id = std::string(row.id),
                            .label = std::string(row.label),
                            .symbol = std::string(row.symbol),
                            .titles = listed(row.titles),
                            .menus = listed(row.menus),
                            .glyphOnly = row.glyphOnly,
                            .matchesLongerTitles = row.matchesLongerTitles});
        return made;
    }();
    return table;
}

std::optional<ShortcutProfile> MenuVocabulary::profile(const std::string& appName, const std::string& bundleID,
                                                       const std::vector<MenuCommand>& commands) {
    const std::vector<Candidate> useful = usefulCandidates(commands);
    std::vector<ShortcutAction> actions;
    std::unordered_set<KeyChord> usedChords;
    for (const Want& want : wants()) {
        if (actions.size() == limit) break;
        const auto found = match(want, useful);
        // A chord an earlier want owns gives this one no button.
        if (!found || !usedChords.insert(found->chord).second) continue;
        actions.push_back({.id = want.id,
                           .label = want.label,
                           .symbol = want.symbol,
                           .chord = found->chord,
                           .note = noteFor(appName, *found),
                           .glyphOnly = want.glyphOnly});
    }
    if (actions.size() < minimumUseful) return std::nullopt;
    actions.insert(actions.end(), fixedActions().begin(), fixedActions().end());
    return ShortcutProfile{.id = profileID(bundleID),
                           .name = appName + " menus",
                           .commands = {},
                           .bundleIDs = {},
                           .actions = std::move(actions)};
}

std::string MenuVocabulary::profileID(const std::string& bundleID) {
    return std::string(profileIDPrefix) + unicode::lower(bundleID);
}

bool MenuVocabulary::isDiscovered(const std::optional<std::string>& profileID) {
    return profileID && profileID->starts_with(profileIDPrefix);
}

}  // namespace quib
