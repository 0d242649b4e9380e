/*
 * Takes an exclusive, non-blocking flock on a file and writes the process id into it, so that a
 * second caller learns who holds the lock. take opens or creates the file at 0600 and will not
 * follow a symlink at its end. writtenPid reads the id back when the lock is already held.
 */
#include "QuibHost/App/HostLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace quib {

namespace {

// The id the holder wrote; none when the file holds none yet.
std::optional<pid_t> writtenPid(int fd) {
    char digits[32] = {};
    const ssize_t n = ::pread(fd, digits, sizeof digits - 1, 0);
    pid_t pid = 0;
    if (n <= 0 || std::from_chars(digits, digits + n, pid).ec != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

HostLock::Taken HostLock::take(const std::filesystem::path& path) {
    Taken taken;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    auto lock = std::make_unique<FileDescriptor>(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock->isOpen()) {
        taken.problem = "Cannot open " + path.string() + ": " + std::strerror(errno);
        return taken;
    }
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        // Held by another process: holder is set even when no id can be read yet, as 0.
        if (errno == EWOULDBLOCK) taken.holder = writtenPid(lock->get()).value_or(0);
        else taken.problem = "Cannot lock " + path.string() + ": " + std::strerror(errno);
        return taken;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first clears a longer id left by an earlier holder. The lock is kept even when
    // this write fails.
    if (::ftruncate(lock->get(), 0) != 0 || ::pwrite(lock->get(), pid.data(), pid.size(), 0) < 0)
        taken.problem = "Cannot write " + path.string() + ": " + std::strerror(errno);
    taken.lock = std::move(lock);
    return taken;
}

}  // namespace quib
