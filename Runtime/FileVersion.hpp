#pragma once

#include <cstdint>
#include <filesystem>

namespace quib {

// What identifies one version of a file, links followed: a rename over it or a rewrite changes
// at least one part.
struct FileVersion {
    bool present = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const FileVersion&) const = default;

    // The version at `path` now; not present when nothing is there.
    static FileVersion of(const std::filesystem::path& path);
};

}  // namespace quib
