#include <gtest/gtest.h>

#include <fstream>

#include "Runtime/AtomicFile.hpp"
#include "Tests/Support/ScratchFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;

// A file set aside is named after the moment in UTC, as a person reads it; a second one set
// aside in the same second gets a number after it, and neither replaces the other.
TEST(AtomicFile, SetsAFileAsideUnderAReadableUtcStamp) {
    testing::ScratchFolder scratch{"aside"};
    const fs::path file = scratch.path / "defaults.json";
    const WallTime moment = std::chrono::sys_days{std::chrono::December / 10 / 2026} + std::chrono::hours(9) +
                            std::chrono::minutes(15) + std::chrono::seconds(4);
    std::vector<std::string> names;
    for (const char* contents : {"{broken", "{broken again"}) {
        std::ofstream(file) << contents;
        const auto aside = setFileAside(file, moment);
        ASSERT_TRUE(aside) << aside.error().message;
        names.push_back(aside->filename().string());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(testing::fileContents(*aside), contents);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"defaults.json.unreadable-2026-12-10T09-15-04Z",
                                               "defaults.json.unreadable-2026-12-10T09-15-04Z-1"}));
}

// A link is written through, along a chain of links, into its target, which the write makes when it
// is missing; every link stays one. A loop of links is refused, not replaced.
TEST(AtomicFile, WritesThroughLinksIntoTheirTarget) {
    testing::ScratchFolder scratch{"through-links"};
    fs::create_directories(scratch.path / "dotfiles");
    fs::create_symlink("dotfiles/quib.json", scratch.path / "first");
    fs::create_symlink(scratch.path / "first", scratch.path / "second");
    for (const char* contents : {"one", "two"}) {
        ASSERT_TRUE(writeFileAtomically(scratch.path / "second", contents));
        EXPECT_EQ(testing::fileContents(scratch.path / "dotfiles" / "quib.json"), contents);
    }
    EXPECT_TRUE(fs::is_symlink(scratch.path / "first"));
    EXPECT_TRUE(fs::is_symlink(scratch.path / "second"));

    // A file that cannot be read is set aside beside the link's target; the link stays, and the
    // next write makes the target again.
    const auto aside = setFileAside(scratch.path / "second");
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->parent_path(), scratch.path / "dotfiles");
    EXPECT_EQ(testing::fileContents(*aside), "two");
    EXPECT_TRUE(fs::is_symlink(scratch.path / "second"));
    ASSERT_TRUE(writeFileAtomically(scratch.path / "second", "three"));
    EXPECT_EQ(testing::fileContents(scratch.path / "dotfiles" / "quib.json"), "three");

    fs::create_symlink("loop-b", scratch.path / "loop-a");
    fs::create_symlink("loop-a", scratch.path / "loop-b");
    EXPECT_FALSE(writeFileAtomically(scratch.path / "loop-a", "three"));
    EXPECT_TRUE(fs::is_symlink(scratch.path / "loop-a"));
}

}  // namespace
}  // namespace quib
