/*
 * Reads one file's identity with stat, following links: device, inode, size, and modification and
 * change times in nanoseconds, so that a rename or rewrite compares as a different version.
 */
#include "Runtime/FileVersion.hpp"

#include <sys/stat.h>

namespace quib {

FileVersion FileVersion::of(const std::filesystem::path& path) {
    struct stat info {};
    // An empty path or any failing stat, a missing file among them, gives the default version with
    // present false.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
    // Each time is seconds times a billion plus nanoseconds, so 3 s and 5 ns become 3000000005.
    return FileVersion{.present = true,
                       .device = static_cast<std::uint64_t>(info.st_dev),
                       .inode = static_cast<std::uint64_t>(info.st_ino),
                       .size = static_cast<std::uint64_t>(info.st_size),
                       .modifiedNs = info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                       .changedNs = info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

}  // namespace quib
