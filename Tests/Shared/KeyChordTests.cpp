/*
 * Checks KeyChord's fixed table of key names to macOS virtual key codes, and the forms a chord can
 * be turned into: a virtual key, a tmux key name, a glyph string and a spoken phrase. It also
 * checks the two AttachmentFrame formats, their type identifiers and file extensions, and how
 * strictly their names decode. The chord helper builds a chord from a string of modifier letters
 * so that each case fits on one line.
 */
#include <gtest/gtest.h>

#include <set>

#include "Shared/AttachmentFrame.hpp"
#include "Shared/KeyChord.hpp"
#include "Shared/QuibCoder.hpp"

using namespace quib;

namespace {

KeyChord chord(std::string key, std::string_view modifiers = "", std::int64_t repeat = 1) {
    // Each letter present sets one flag: c control, o option, s shift, m command. Order and
    // repeats don't matter, so "cs" and "sc" build the same chord.
    const auto has = [modifiers](char c) { return modifiers.find(c) != std::string_view::npos; };
    return KeyChord(std::move(key), has('c'), has('o'), has('s'), has('m'), repeat);
}

}  // namespace

TEST(KeyChord, EveryNameHasItsOwnCodeAndComesBackFromIt) {
    const auto& codes = KeyChord::keyCodes();
    // Seventy-three names with 73 distinct codes means no two names share a code, and the round
    // trip through keyForVirtualKey relies on that.
    EXPECT_EQ(codes.size(), 73u);
    std::set<std::uint16_t> distinct;
    for (const auto& [name, code] : codes) {
        distinct.insert(code);
        EXPECT_EQ(KeyChord::keyForVirtualKey(code), name);
    }
    EXPECT_EQ(distinct.size(), 73u);
    EXPECT_EQ(codes.at("a"), 0);
    EXPECT_EQ(codes.at("escape"), 53);
    EXPECT_EQ(codes.at("forwarddelete"), 117);
    EXPECT_EQ(codes.at("\\"), 42);
    EXPECT_EQ(codes.at("`"), 50);
    EXPECT_EQ(codes.at("f3"), 99);
    EXPECT_EQ(codes.at("f12"), 111);

    EXPECT_EQ(KeyChord::keyForVirtualKey(24), "=");
    EXPECT_EQ(KeyChord::keyForVirtualKey(36), "enter");
    // A code without a name gives nullopt rather than a placeholder.
    EXPECT_EQ(KeyChord::keyForVirtualKey(52), std::nullopt);
}

TEST(KeyChord, VirtualKeyIsLookedUpExactlyAsSpelled) {
    EXPECT_EQ(chord("f1").macVirtualKey(), 122);
    EXPECT_EQ(chord("v", "m").macVirtualKey(), 9);
    // Names are matched exactly as spelled: upper-case F1 and a spelled-out plus have no code.
    EXPECT_EQ(chord("F1").macVirtualKey(), std::nullopt);
    EXPECT_EQ(chord("plus").macVirtualKey(), std::nullopt);
    EXPECT_EQ(chord("").macVirtualKey(), std::nullopt);
}

TEST(KeyChord, TmuxNames) {
    // Shift on a single character is folded into it (a becomes A, é becomes É) or dropped (1 stays
    // 1), but named keys keep it as S-. Shift-tab alone is BTab, and with control or option it is
    // written out as S-Tab. A command modifier, control on /, and keys such as F1, f13 or f0 give
    // nullopt.
    const std::vector<std::pair<KeyChord, std::optional<std::string>>> cases{
        {chord("c", "c"), "C-c"},        {chord("a", "s"), "A"},
        {chord("1", "s"), "1"},          {chord("a", "cs"), "C-A"},
        {chord("tab", "s"), "BTab"},     {chord("tab", "cs"), "C-S-Tab"},
        {chord("tab", "os"), "M-S-Tab"}, {chord("left", "o"), "M-Left"},
        {chord("up", "s"), "S-Up"},      {chord("enter"), "Enter"},
        {chord("delete"), "BSpace"},     {chord("pagedown", "co"), "C-M-NPage"},
        {chord("f12", "s"), "S-F12"},    {chord("\u00e9", "s"), "\u00c9"},
        {chord("c", "m"), std::nullopt}, {chord("enter", "m"), std::nullopt},
        {chord("/", "c"), std::nullopt}, {chord("F1"), std::nullopt},
        {chord("f13"), std::nullopt},    {chord("f0"), std::nullopt},
        {chord("plus"), std::nullopt},   {chord(""), std::nullopt},
    };
    for (const auto& [keyChord, expected] : cases) {
        // The message names the key and its glyph form, so a failing row can be found in the list.
        EXPECT_EQ(keyChord.tmuxName(), expected) << keyChord.key << " " << keyChord.display();
    }
}

TEST(KeyChord, GlyphForm) {
    EXPECT_EQ(chord("c", "m").display(), "\u2318C");
    EXPECT_EQ(chord("tab", "cs").display(), "\u2303\u21E7\u21E5");
    // A repeat count above one adds a multiplication sign and the count.
    EXPECT_EQ(chord("escape", "", 2).display(), "esc \u00D72");
    EXPECT_EQ(chord("escape", "", 3).display(), "esc \u00D73");
    // The glyphs come out in control, option, shift, command order even though the letters were
    // given as mocs.
    EXPECT_EQ(chord("up", "mocs").display(), "\u2303\u2325\u21E7\u2318\u2191");
    EXPECT_EQ(chord("space").display(), "space");
    EXPECT_EQ(chord(",").display(), ",");
    // f10 is upper-cased, and so is the unknown name plus, while space and the comma stay as
    // spelled.
    EXPECT_EQ(chord("f10").display(), "F10");
    EXPECT_EQ(chord("plus").display(), "PLUS");
}

// A repeated chord reads "twice" whatever its count; only the glyph form tells the count.
TEST(KeyChord, SpokenForm) {
    // Modifier words keep the control, option, shift, command order and use Alt and Super for
    // option and command.
    EXPECT_EQ(chord("c", "c").spoken(), "Control C");
    EXPECT_EQ(chord("tab", "s").spoken(), "Shift Tab");
    EXPECT_EQ(chord("k", "mocs").spoken(), "Control Alt Shift Super K");
    EXPECT_EQ(chord("escape", "", 2).spoken(), "Escape, twice");
    EXPECT_EQ(chord("escape", "", 3).spoken(), "Escape, twice");
    EXPECT_EQ(chord("escape", "", 3).display(), "esc \u00D73");
    EXPECT_EQ(chord("a", "", 4).spoken(), "A, twice");
    // up gets no spoken word and is upper-cased like plus, while forwarddelete and [ get phrases.
    EXPECT_EQ(chord("up").spoken(), "UP");
    EXPECT_EQ(chord("forwarddelete").spoken(), "Forward delete");
    EXPECT_EQ(chord("[").spoken(), "Left bracket");
    EXPECT_EQ(chord("f1").spoken(), "F1");
    EXPECT_EQ(chord("plus").spoken(), "PLUS");
}

TEST(AttachmentFrame, FormatsNameTheirTypeAndExtension) {
    using Format = AttachmentFrame::Format;
    // The formats are listed png first, then jpeg.
    EXPECT_EQ(allCases<Format>(), (std::array<Format, 2>{Format::png, Format::jpeg}));
    EXPECT_EQ(enumName(Format::jpeg), "jpeg");
    EXPECT_EQ(AttachmentFrame::typeIdentifier(Format::png), "public.png");
    EXPECT_EQ(AttachmentFrame::typeIdentifier(Format::jpeg), "public.jpeg");
    EXPECT_EQ(AttachmentFrame::fileExtension(Format::png), "png");
    // The extension is jpg, while the case name, and so the coded name, stays jpeg.
    EXPECT_EQ(AttachmentFrame::fileExtension(Format::jpeg), "jpg");
    EXPECT_EQ(QuibCoder::decode<Format>("\"png\"").valueOr(Format::jpeg), Format::png);
    // Only the exact case names decode: jpg, upper-case JPEG, an unlisted format and a number all
    // fail.
    for (const char* other : {"\"jpg\"", "\"JPEG\"", "\"gif\"", "1"}) {
        EXPECT_FALSE(QuibCoder::decode<Format>(other).ok()) << other;
    }
}
