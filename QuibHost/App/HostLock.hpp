#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "Runtime/FileDescriptor.hpp"

namespace quib {

// The lock a running host holds, for its whole life, on a file in its settings folder, holding
// its process id: two hosts of the same settings never run at once, whatever runtime folder
// each was given. The kernel lets the lock go when the process ends, however it ends.
class HostLock {
public:
    struct Taken {
        std::unique_ptr<FileDescriptor> lock;  // held while this lives; none when not taken
        std::optional<pid_t> holder;           // another process holds it: its id, when written
        std::string problem;                   // the file could not be locked at all
    };
    // Locks `path`, made (with its folder) when missing.
    static Taken take(const std::filesystem::path& path);
};

}  // namespace quib
