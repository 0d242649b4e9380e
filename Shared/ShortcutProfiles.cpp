/*
 * Defines the built-in shortcut buttons as constexpr tables and turns each table into a
 * ShortcutProfile on demand. A table entry is a Button whose strings point at literals. action()
 * copies an entry into an owning ShortcutAction, translating the Chord's modifier bits into a
 * KeyChord, and actions() does that for a whole table in order. Each profile accessor keeps its
 * profile in a function-local static, built on the first call and returned by reference after
 * that. Pane profiles list command names, app profiles list bundle identifiers, and app() lists
 * neither.
 */
#include "Shared/ShortcutProfiles.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Runtime/HostWords.hpp"

// The built-in buttons, one table per profile, in display order, and the profiles made of them.

namespace quib {
namespace {

// Modifier flags of a chord, combined with "|".
enum Modifier : unsigned { plain = 0, control = 1, option = 2, shift = 4, command = 8 };

// A chord as the tables write it: `chord("tab", control | shift)`, `chord("escape", plain, 2)`.
struct Chord {
    // Points into a string literal in the tables; keyChord copies it into a std::string, so the
    // finished action owns its text.
    std::string_view key;
    // A bitwise OR of Modifier values, from 0 for plain up to 15 with all four set; keyChord tests
    // each bit separately.
    unsigned modifiers = plain;
    // How many times the chord is pressed. It is 1 unless a table asks otherwise, as the double
    // escape of rewind and edit-previous does with 2.
    std::int64_t repeatCount = 1;
};

// It is constexpr so chord(...) can appear inside the constexpr tables below. The defaults give
// one press with no modifiers.
constexpr Chord chord(std::string_view key, unsigned modifiers = plain, std::int64_t repeatCount = 1) {
    return {key, modifiers, repeatCount};
}

// One button as the tables write it, field for field the `ShortcutAction` it becomes. A key
// button without a chord is one the profile cannot press yet.
struct Button {
    // Within each table the ids are unique, while the same id, such as interrupt or delete, recurs
    // across profiles.
    std::string_view id;
    std::string_view label;
    std::string_view symbol;
    // Every button here is a key button except dictateButton, the only one that sets another kind.
    ShortcutAction::Kind kind = ShortcutAction::Kind::key;
    // Empty only for dictateButton and for Codex's voice button, which become actions without a
    // chord.
    std::optional<Chord> chord = std::nullopt;
    // An absent note stays absent in the action; it does not become an empty string.
    std::optional<std::string_view> note = std::nullopt;
    // False unless a table sets it. The shared escape, copy and paste buttons set it; close does
    // not.
    bool glyphOnly = false;
};

// Traced: chord("tab", control | shift) has modifiers 5, which gives control and shift true,
// option and command false. The key and repeat count pass through unchanged.
KeyChord keyChord(const Chord& chord) {
    // The flags are passed in bit order, control first and command last.
    return KeyChord(std::string(chord.key), (chord.modifiers & control) != 0, (chord.modifiers & option) != 0,
                    (chord.modifiers & shift) != 0, (chord.modifiers & command) != 0, chord.repeatCount);
}

// The button as the phone receives it.
ShortcutAction action(const Button& button) {
    // C++20 designated initializers must follow ShortcutAction's member order, so reordering those
    // members stops this from compiling. The optionals are converted only when set and stay
    // std::nullopt otherwise.
    return {.id = std::string(button.id),
            .label = std::string(button.label),
            .symbol = std::string(button.symbol),
            .kind = button.kind,
            .chord = button.chord ? std::optional(keyChord(*button.chord)) : std::nullopt,
            .note = button.note ? std::optional<std::string>(*button.note) : std::nullopt,
            .glyphOnly = button.glyphOnly};
}

// Keeps table order with one action per button; an empty span gives an empty vector.
std::vector<ShortcutAction> actions(std::span<const Button> buttons) {
    std::vector<ShortcutAction> made;
    // If a string copy throws here, the exception escapes the calling accessor before its static
    // is marked initialised, so the next call builds the profile again.
    for (const Button& button : buttons) made.push_back(action(button));
    return made;
}

// Buttons most profiles share.
constexpr Button escapeButton = {
    .id = "escape", .label = "esc", .symbol = "escape", .chord = chord("escape"), .glyphOnly = true};
// copy, paste and close are shared by the six app tables (app, browser, editor, Xcode, chat and
// terminal app) and by none of the pane tables.
constexpr Button copyButton = {
    .id = "copy", .label = "copy", .symbol = "doc.on.doc", .chord = chord("c", command), .glyphOnly = true};
// This is command+v. Like copyButton it has no note, so only its label and symbol reach the phone.
constexpr Button pasteButton = {
    .id = "paste", .label = "paste", .symbol = "doc.on.clipboard", .chord = chord("v", command), .glyphOnly = true};
// The only shared key button with a note, and unlike the others it is not glyphOnly.
constexpr Button closeButton = {.id = "close",
                                .label = "close",
                                .symbol = "xmark",
                                .chord = chord("w", command),
                                .note = "Closes the front tab, document or window. The app keeps running."};

// Every built-in profile ends with this one: the phone's own dictation, which presses nothing.
constexpr Button dictateButton = {.id = "dictate",
                                  .label = "talk",
                                  .symbol = "mic.fill",
                                  .kind = ShortcutAction::Kind::dictate,
                                  .note = "This phone's microphone. Transcribed here; only text is sent."};

// Panes, chosen by the program in the foreground.

constexpr Button claudeButtons[] = {
    {.id = "interrupt",
     .label = "stop",
     .symbol = "escape",
     .chord = chord("escape"),
     .note = "Interrupts Claude, or closes a dialog."},
    {.id = "mode",
     .label = "mode",
     .symbol = "lock.rotation",
     .chord = chord("tab", shift),
     .note = "Cycles permission modes — accept edits, plan, and back."},
    {.id = "rewind",
     .label = "rewind",
     .symbol = "arrow.uturn.backward",
     .chord = chord("escape", plain, 2),
     .note = "Escape twice: clears the input draft, or rewinds."},
    {.id = "tasks",
     .label = "tasks",
     .symbol = "checklist",
     .chord = chord("t", control),
     .note = "Toggles Claude's task checklist.",
     .glyphOnly = true},
    {.id = "transcript",
     .label = "log",
     .symbol = "text.alignleft",
     .chord = chord("o", control),
     .note = "Toggles the transcript viewer.",
     .glyphOnly = true},
    {.id = "clear-input",
     .label = "clear",
     .symbol = "delete.left",
     .chord = chord("u", control),
     .note = "Throws away what is typed in the prompt without sending it.",
     .glyphOnly = true},
    {.id = "tab",
     .label = "tab",
     .symbol = "arrow.right.to.line",
     .chord = chord("tab"),
     .note = "Completes what is being typed — a file path, a slash command."},
    {.id = "delete",
     .label = "delete",
     .symbol = "delete.backward",
     .chord = chord("delete"),
     .note = "Backspace: rubs out the character before the cursor. Hold-to-repeat is a held key, which a pane "
             "cannot be sent — this is one character per tap."},
    {.id = "voice",
     .label = "its mic",
     .symbol = "waveform.badge.mic",
     .chord = chord("space"),
     .note = said<"Claude Code's own dictation, through ", HostWords::theComputer,
                  "'s microphone. It records while the key is held, so from a phone it needs `/voice "
                  "tap` first, which makes one press start and stop it.">},
    dictateButton,
};

// Codex's voice entry has a note but no chord, so its action carries no chord. Steer and queue
// both act on the composer, with enter and tab respectively.
constexpr Button codexButtons[] = {
    {.id = "interrupt",
     .label = "stop",
     .symbol = "escape",
     .chord = chord("escape"),
     .note = "Interrupts the current turn."},
    {.id = "steer",
     .label = "steer",
     .symbol = "arrow.triangle.branch",
     .chord = chord("enter"),
     .note = "Sends what is in the composer into the turn that is already running, redirecting it now."},
    {.id = "queue",
     .label = "queue",
     .symbol = "text.line.first.and.arrowtriangle.forward",
     .chord = chord("tab"),
     .note = "Holds what is in the composer until the current turn finishes."},
    {.id = "mode",
     .label = "mode",
     .symbol = "lock.rotation",
     .chord = chord("tab", shift),
     .note = "Cycles the permission mode."},
    {.id = "edit-previous",
     .label = "edit last",
     .symbol = "arrow.uturn.backward",
     .chord = chord("escape", plain, 2),
     .note = "Escape twice on an empty composer steps back to your last message."},
    {.id = "clear-input",
     .label = "clear",
     .symbol = "delete.left",
     .chord = chord("u", control),
     .note = "Throws away what is typed in the composer without sending it.",
     .glyphOnly = true},
    {.id = "delete",
     .label = "delete",
     .symbol = "delete.backward",
     .chord = chord("delete"),
     .note = "Backspace: rubs out the character before the cursor."},
    {.id = "voice",
     .label = "its mic",
     .symbol = "waveform.badge.mic",
     .note = said<"Codex has a voice toggle in its keymap (toggle_voice_mute), but this version ships "
                  "no default key for it. Bind one with /keymap on ",
                  HostWords::theComputer, " and it can be added here.">},
    dictateButton,
};

// tmux itself in the foreground counts as a shell (see the profile's commands).
constexpr Button shellButtons[] = {
    {.id = "enter",
     .label = "run",
     .symbol = "return",
     .chord = chord("enter"),
     .note = "Runs whatever is sitting at the prompt.",
     .glyphOnly = true},
    {.id = "interrupt",
     .label = "^C",
     .symbol = "stop.circle",
     .chord = chord("c", control),
     .note = "Kills what is running."},
    {.id = "clear-input",
     .label = "clear",
     .symbol = "delete.left",
     .chord = chord("u", control),
     .note = "Throws away what is typed at the prompt without running it.",
     .glyphOnly = true},
    {.id = "clear-screen",
     .label = "wipe",
     .symbol = "rectangle.dashed",
     .chord = chord("l", control),
     .note = "Clears the screen. The scrollback is untouched."},
    {.id = "eof",
     .label = "^D",
     .symbol = "escape",
     .chord = chord("d", control),
     .note = "End of input. At an empty prompt this closes the shell."},
    {.id = "tab",
     .label = "tab",
     .symbol = "arrow.right.to.line",
     .chord = chord("tab"),
     .note = "Completes the path or command at the prompt."},
    {.id = "delete",
     .label = "delete",
     .symbol = "delete.backward",
     .chord = chord("delete"),
     .note = "Backspace: rubs out the character before the cursor."},
    dictateButton,
};

// Apps, chosen by bundle identifier.

constexpr Button appButtons[] = {
    {.id = "enter", .label = "return", .symbol = "return", .chord = chord("enter"), .glyphOnly = true},
    escapeButton,
    copyButton,
    pasteButton,
    {.id = "tab", .label = "tab", .symbol = "arrow.right.to.line", .chord = chord("tab")},
    {.id = "delete", .label = "delete", .symbol = "delete.backward", .chord = chord("delete")},
    closeButton,
    dictateButton,
};

// The tab pair differ only by shift: next-tab has modifiers 1 (control) and previous-tab has 5
// (control and shift).
constexpr Button browserButtons[] = {
    {.id = "reload",
     .label = "reload",
     .symbol = "arrow.clockwise",
     .chord = chord("r", command),
     .note = "Reloads the page.",
     .glyphOnly = true},
    {.id = "back",
     .label = "back",
     .symbol = "chevron.backward",
     .chord = chord("[", command),
     .note = "Back one page.",
     .glyphOnly = true},
    {.id = "forward",
     .label = "forward",
     .symbol = "chevron.forward",
     .chord = chord("]", command),
     .note = "Forward one page.",
     .glyphOnly = true},
    {.id = "find",
     .label = "find",
     .symbol = "magnifyingglass",
     .chord = chord("f", command),
     .note = "Opens the find bar. Type into it from the composer.",
     .glyphOnly = true},
    {.id = "address",
     .label = "address",
     .symbol = "character.cursor.ibeam",
     .chord = chord("l", command),
     .note = "Selects the address bar, so the next thing sent is a URL or a search."},
    {.id = "next-tab",
     .label = "next tab",
     .symbol = "arrow.right.to.line",
     .chord = chord("tab", control),
     .note = "The tab to the right."},
    {.id = "previous-tab",
     .label = "prev tab",
     .symbol = "arrow.left.to.line",
     .chord = chord("tab", control | shift),
     .note = "The tab to the left."},
    copyButton,
    pasteButton,
    escapeButton,
    closeButton,
    dictateButton,
};

// palette and find-in-files add shift to the chords of open-file and find, which raises modifiers
// from 8 to 12.
constexpr Button editorButtons[] = {
    {.id = "save",
     .label = "save",
     .symbol = "square.and.arrow.down",
     .chord = chord("s", command),
     .note = "Saves the file in front.",
     .glyphOnly = true},
    {.id = "palette",
     .label = "palette",
     .symbol = "command",
     .chord = chord("p", shift | command),
     .note = "The command palette. Everything else the editor can do is in here, typed."},
    {.id = "open-file",
     .label = "open",
     .symbol = "magnifyingglass",
     .chord = chord("p", command),
     .note = "Go to file by name."},
    {.id = "find",
     .label = "find",
     .symbol = "text.magnifyingglass",
     .chord = chord("f", command),
     .note = "Find in this file."},
    {.id = "find-in-files",
     .label = "find all",
     .symbol = "doc.text.magnifyingglass",
     .chord = chord("f", shift | command),
     .note = "Find across the project."},
    {.id = "terminal",
     .label = "terminal",
     .symbol = "terminal",
     .chord = chord("`", control),
     .note = "Shows or hides the built-in terminal.",
     .glyphOnly = true},
    {.id = "sidebar",
     .label = "sidebar",
     .symbol = "sidebar.left",
     .chord = chord("b", command),
     .note = "Shows or hides the file tree, which is the width you want back when you are reading.",
     .glyphOnly = true},
    copyButton,
    pasteButton,
    escapeButton,
    closeButton,
    dictateButton,
};

// Every Xcode-specific chord uses command; open-quickly and clean also add shift.
constexpr Button xcodeButtons[] = {
    {.id = "run",
     .label = "run",
     .symbol = "play.fill",
     .chord = chord("r", command),
     .note = "Build and run.",
     .glyphOnly = true},
    {.id = "stop",
     .label = "stop",
     .symbol = "stop.fill",
     .chord = chord(".", command),
     .note = "Stops the running scheme.",
     .glyphOnly = true},
    {.id = "build",
     .label = "build",
     .symbol = "hammer",
     .chord = chord("b", command),
     .note = "Builds without running.",
     .glyphOnly = true},
    {.id = "test",
     .label = "test",
     .symbol = "checkmark.diamond",
     .chord = chord("u", command),
     .note = "Runs the test suite."},
    {.id = "open-quickly",
     .label = "open",
     .symbol = "magnifyingglass",
     .chord = chord("o", shift | command),
     .note = "Open Quickly: a file or a symbol by name."},
    {.id = "clean",
     .label = "clean",
     .symbol = "trash",
     .chord = chord("k", shift | command),
     .note = "Cleans the build folder."},
    copyButton,
    pasteButton,
    escapeButton,
    closeButton,
    dictateButton,
};

// send and newline share the enter key and differ only by shift, with modifiers 0 versus 4.
constexpr Button chatButtons[] = {
    {.id = "enter",
     .label = "send",
     .symbol = "paperplane",
     .chord = chord("enter"),
     .note = "Sends what is in the composer. Useful when this target is set not to press Return for you.",
     .glyphOnly = true},
    {.id = "new-chat",
     .label = "new chat",
     .symbol = "square.and.pencil",
     .chord = chord("n", command),
     .note = "Starts a fresh conversation."},
    {.id = "newline",
     .label = "newline",
     .symbol = "arrow.turn.down.left",
     .chord = chord("enter", shift),
     .note = "A line break inside the composer instead of a send.",
     .glyphOnly = true},
    copyButton,
    pasteButton,
    escapeButton,
    {.id = "delete",
     .label = "delete",
     .symbol = "delete.backward",
     .chord = chord("delete"),
     .note = "Backspace: one character per tap."},
    closeButton,
    dictateButton,
};

// Has the shell table's ids and chords in the same order, with find inserted after clear-screen,
// then adds copy, paste and close. Unlike the other app tables it has no escape button.
constexpr Button terminalAppButtons[] = {
    {.id = "enter",
     .label = "run",
     .symbol = "return",
     .chord = chord("enter"),
     .note = "Runs whatever is sitting at the prompt.",
     .glyphOnly = true},
    {.id = "interrupt",
     .label = "^C",
     .symbol = "stop.circle",
     .chord = chord("c", control),
     .note = "Kills what is running in the front window."},
    {.id = "clear-input",
     .label = "clear",
     .symbol = "delete.left",
     .chord = chord("u", control),
     .note = "Throws away what is typed at the prompt without running it.",
     .glyphOnly = true},
    {.id = "clear-screen",
     .label = "wipe",
     .symbol = "rectangle.dashed",
     .chord = chord("l", control),
     .note = "Clears the screen. The scrollback is untouched."},
    {.id = "find",
     .label = "find",
     .symbol = "magnifyingglass",
     .chord = chord("f", command),
     .note = "The terminal's own search over the scrollback.",
     .glyphOnly = true},
    {.id = "eof",
     .label = "^D",
     .symbol = "escape",
     .chord = chord("d", control),
     .note = "End of input. At an empty prompt this closes the shell."},
    {.id = "tab",
     .label = "tab",
     .symbol = "arrow.right.to.line",
     .chord = chord("tab"),
     .note = "Completes the path or command at the prompt."},
    {.id = "delete",
     .label = "delete",
     .symbol = "delete.backward",
     .chord = chord("delete"),
     .note = "Backspace: rubs out the character before the cursor."},
    copyButton,
    pasteButton,
    closeButton,
    dictateButton,
};

}  // namespace

// Built once from dictateButton on the first call. It is a separate object from the dictate action
// that actions() made inside each profile.
const ShortcutAction& ShortcutProfiles::dictate() {
    static const ShortcutAction made = action(dictateButton);
    return made;
}

// The only profile whose voice button has a chord (space); Codex's voice button has none.
const ShortcutProfile& ShortcutProfiles::claudeCode() {
    // The static is initialised on the first call only, and C++ makes that initialisation
    // thread-safe, so concurrent first callers all receive the same finished profile.
    static const ShortcutProfile profile{.id = "claude",
                                         .name = "Claude Code",
                                         .commands = {"claude"},
                                         .bundleIDs = {},
                                         .actions = actions(claudeButtons)};
    // The reference stays valid until the program exits, so callers may keep it.
    return profile;
}

const ShortcutProfile& ShortcutProfiles::codex() {
    // Built the same way as claudeCode: once, with one command name and no bundle identifiers.
    static const ShortcutProfile profile{
        .id = "codex", .name = "Codex", .commands = {"codex"}, .bundleIDs = {}, .actions = actions(codexButtons)};
    return profile;
}

// tmux itself in the foreground counts as a shell.
const ShortcutProfile& ShortcutProfiles::shell() {
    // Six command names, tmux among them, and no bundle identifiers.
    static const ShortcutProfile profile{.id = "shell",
                                         .name = "Shell",
                                         .commands = {"zsh", "bash", "fish", "sh", "tmux", "nu"},
                                         .bundleIDs = {},
                                         .actions = actions(shellButtons)};
    return profile;
}

// The fallback for every app: it lists no identifiers.
const ShortcutProfile& ShortcutProfiles::app() {
    // Both lists are empty, so this profile names nothing it applies to. Its table is the only app
    // table whose tab and delete carry no note.
    static const ShortcutProfile profile{
        .id = "app", .name = "App", .commands = {}, .bundleIDs = {}, .actions = actions(appButtons)};
    return profile;
}

const ShortcutProfile& ShortcutProfiles::browser() {
    // Every bundle identifier here and in the other profiles is written in lower case.
    static const ShortcutProfile profile{
        .id = "browser",
        .name = "Browser",
        .commands = {},
        .bundleIDs = {"com.apple.safari", "com.apple.safaritechnologypreview", "com.google.chrome", "com.brave.browser",
                      "com.microsoft.edgemac", "org.mozilla.firefox", "com.vivaldi.vivaldi", "com.operasoftware.opera",
                      "com.kagi.kagimacos", "company.thebrowser.browser", "company.thebrowser.dia"},
        .actions = actions(browserButtons)};
    return profile;
}

const ShortcutProfile& ShortcutProfiles::editor() {
    // Built like browser(): no command names, only bundle identifiers.
    static const ShortcutProfile profile{
        .id = "editor",
        .name = "Code editor",
        .commands = {},
        .bundleIDs = {"com.microsoft.vscode", "com.microsoft.vscodeinsiders", "com.visualstudio.code.oss",
                      "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf", "dev.zed.zed"},
        .actions = actions(editorButtons)};
    return profile;
}

const ShortcutProfile& ShortcutProfiles::xcode() {
    // The only profile with exactly one bundle identifier.
    static const ShortcutProfile profile{.id = "xcode",
                                         .name = "Xcode",
                                         .commands = {},
                                         .bundleIDs = {"com.apple.dt.xcode"},
                                         .actions = actions(xcodeButtons)};
    return profile;
}

const ShortcutProfile& ShortcutProfiles::chat() {
    // Two bundle identifiers and no command names.
    static const ShortcutProfile profile{.id = "chat",
                                         .name = "Chat app",
                                         .commands = {},
                                         .bundleIDs = {"com.anthropic.claudefordesktop", "com.openai.chat"},
                                         .actions = actions(chatButtons)};
    return profile;
}

const ShortcutProfile& ShortcutProfiles::terminalApp() {
    // Its id is "terminal", not the accessor's name terminalApp, and its eight bundle identifiers
    // are the only way it names the apps it covers.
    static const ShortcutProfile profile{
        .id = "terminal",
        .name = "Terminal app",
        .commands = {},
        .bundleIDs = {"com.apple.terminal", "com.googlecode.iterm2", "com.mitchellh.ghostty", "com.github.wez.wezterm",
                      "net.kovidgoyal.kitty", "org.alacritty", "dev.warp.warp-stable", "co.zeit.hyper"},
        .actions = actions(terminalAppButtons)};
    return profile;
}

}  // namespace quib
