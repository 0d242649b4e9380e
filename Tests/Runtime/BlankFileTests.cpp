#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "Runtime/BlankFile.hpp"
#include "Runtime/FileDescriptor.hpp"
#include "Tests/Support/ScratchFolder.hpp"

namespace quib {
namespace {

using Writers = BlankFile::Writers;

// The check takes a read lease and gives it back at once. A program that opens the file for
// writing meanwhile breaks the lease, and the kernel tells the holder with a signal whose default,
// for SIGIO, is to end the process: the host must outlive it.
TEST(BlankFile, TellsWhetherAProgramHoldsTheFileOpenForWritingAndOutlivesOneOpeningIt) {
    testing::ScratchFolder scratch("quib-blank-file");
    const auto path = scratch.path / "defaults.json";
    std::ofstream(path).flush();
    EXPECT_EQ(BlankFile::writersOf(path), Writers::none);
    {
        const FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        EXPECT_EQ(BlankFile::writersOf(path), Writers::some);
    }

    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) const FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    });
    std::set<Writers> seen;
    for (int i = 0; i < 5000; ++i) seen.insert(BlankFile::writersOf(path));
    done = true;
    opener.join();
    EXPECT_FALSE(seen.contains(Writers::unknown));
}

// The grace runs from the empty file's modification time. A time further ahead of the clock than
// the grace holds nothing: it would otherwise hold saves back, and the stop, for as long.
TEST(BlankFile, HoldsAnEmptyFileForItsGraceFromItsTimeUnlessThatIsFarAhead) {
    testing::ScratchFolder scratch("quib-blank-file");
    const auto path = scratch.path / "defaults.json";
    std::ofstream(path).flush();
    BlankFile blank;
    blank.meet(FileVersion::of(path));
    const WallTime modified{
        std::chrono::duration_cast<WallTime::duration>(std::chrono::nanoseconds(FileVersion::of(path).modifiedNs))};
    const struct {
        Duration after;
        Duration left;
    } cases[] = {
        {std::chrono::seconds(-3600), Duration::zero()},
        {std::chrono::seconds(-1), BlankFile::grace + std::chrono::seconds(1)},
        {Duration::zero(), BlankFile::grace},
        {std::chrono::milliseconds(500), BlankFile::grace - std::chrono::milliseconds(500)},
        {std::chrono::seconds(3), Duration::zero()},
    };
    for (const auto& c : cases) {
        const auto hold = blank.hold(path, modified + std::chrono::duration_cast<WallTime::duration>(c.after));
        EXPECT_FALSE(hold.byWriter);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(hold.left),
                  std::chrono::duration_cast<std::chrono::milliseconds>(c.left))
            << std::chrono::duration_cast<std::chrono::seconds>(c.after).count() << " s after";
    }
}

}  // namespace
}  // namespace quib
