/*
 * Tests how favourites are read from gsettings output: parseStrings turns a printed string array
 * into a list of strings, or nullopt when the text is malformed, and dockedIDs runs a given
 * gsettings program and returns lower-cased ids without the ".desktop" ending. Each dockedIDs test
 * writes a small shell script that plays gsettings, so exit status and output are under the test's
 * control.
 */
#include "Platform/Linux/GnomeFavourites.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Tests/Support/ScratchFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(GnomeFavourites, ReadsTheArraysGsettingsPrints) {
    EXPECT_EQ(GnomeFavourites::parseStrings("['firefox-esr.desktop', 'org.gnome.Terminal.desktop']"),
              (Strings{"firefox-esr.desktop", "org.gnome.Terminal.desktop"}));
    // The typed empty form GLib prints for an empty string array parses as an empty list, not as
    // failure.
    EXPECT_EQ(GnomeFavourites::parseStrings("@as []"), Strings{});
    EXPECT_EQ(GnomeFavourites::parseStrings("[]\n"), Strings{});
    EXPECT_EQ(GnomeFavourites::parseStrings(R"( ["it's.desktop",'say \'hi\'.desktop', 'back\\slash'] )"),
              (Strings{"it's.desktop", "say 'hi'.desktop", "back\\slash"}));
    // The escapes GLib writes for what it does not print; an item with one it never writes is
    // left out, the rest kept.
    EXPECT_EQ(
        GnomeFavourites::parseStrings(R"(['new\nline.desktop', 'a\tb\a\b\f\r\v', 'del\u007f', '\U0001f600', 'x\"'])"),
        (Strings{"new\nline.desktop", "a\tb\a\b\f\r\v", "del\x7f", "\U0001F600", "x\""}));
    EXPECT_EQ(GnomeFavourites::parseStrings(R"(['a.desktop', 'what\q.desktop', '\u12', '\ud800', '\U00110000', 'b'])"),
              (Strings{"a.desktop", "b"}));

    // Malformed text yields nullopt rather than an empty list, so callers can tell "nothing
    // pinned" from "unreadable".
    for (const char* garbage : {"", "No such schema", "['a.desktop'", "['a.desktop',]", "['a.desktop'] x",
                                "[a.desktop]", "['unclosed]", "['a' 'b']", "@as", "['trailing\\"})
        EXPECT_EQ(GnomeFavourites::parseStrings(garbage), std::nullopt) << garbage;
}

// A stand-in gsettings that prints `output` and exits with `status`.
fs::path fakeGsettings(const fs::path& folder, const std::string& output, int status) {
    const auto path = folder / "gsettings";
    // The script exits 3 unless called with exactly this query; the quoted 'END' stops the shell
    // from expanding the output.
    std::ofstream(path) << "#!/bin/sh\n[ \"$*\" = 'get org.gnome.shell favorite-apps' ] || exit 3\ncat <<'END'\n"
                        << output << "\nEND\nexit " << status << "\n";
    // Without execute permission the script could not run at all.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(GnomeFavourites, AsksGsettingsForTheDashAndKeepsLowerCasedIds) {
    testing::ScratchFolder scratch("favourites");
    const auto pinned =
        fakeGsettings(scratch.path, "['firefox-esr.desktop', 'org.gnome.Terminal.desktop', 'plain']", 0);
    EXPECT_EQ(GnomeFavourites(pinned).dockedIDs(),
              (std::set<std::string>{"firefox-esr", "org.gnome.terminal", "plain"}));

    // Every script has to be named gsettings, so each case gets its own folder.
    fs::create_directory(scratch.path / "schema");
    const auto noSchema = fakeGsettings(scratch.path / "schema", "No such schema “org.gnome.shell”", 1);
    EXPECT_TRUE(GnomeFavourites(noSchema).dockedIDs().empty());
    fs::create_directory(scratch.path / "garbage");
    EXPECT_TRUE(GnomeFavourites(fakeGsettings(scratch.path / "garbage", "['a.desktop', oops", 0)).dockedIDs().empty());
    // A missing program gives an empty set, not an error.
    EXPECT_TRUE(GnomeFavourites(scratch.path / "no-gsettings").dockedIDs().empty());
}

}  // namespace
}  // namespace quib
