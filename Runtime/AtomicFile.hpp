#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Runtime/Clock.hpp"
#include "Runtime/Result.hpp"

namespace quib {

// Writes `contents` to `path` atomically: a temporary file beside it, fsync, rename, then an
// fsync of the folder. The file gets `mode`; missing parent folders are made with `folderMode`.
// A symbolic link at `path` is written through: the file it leads to is replaced, the link kept.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600,
                                 unsigned folderMode = 0700);

// Removes the temporary files that writes of `path` (of its target, for a link) left beside it
// when the process died before renaming them into place. Fresh ones are another process's writes
// under way, and stay.
void removeLeftoverTemporaries(const std::filesystem::path& path);

// Moves an unreadable file out of the way (to "<name>.unreadable-2026-12-10T09-15-04Z", the
// moment `now` in UTC, with "-1", "-2"... added when that name is taken) so that it is never
// overwritten; returns the new path. A link's file is moved beside it, and the link stays.
Result<std::filesystem::path> setFileAside(const std::filesystem::path& linkOrFile,
                                           WallTime now = std::chrono::system_clock::now());

}  // namespace quib
