#include "Runtime/BlankFile.hpp"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "Runtime/FileDescriptor.hpp"

namespace quib {

namespace {

// The kernel tells a lease holder that a writer opened the file with a signal: SIGIO, whose
// default action ends the process. This one is discarded unless someone handles it.
constexpr int leaseBreakSignal = SIGURG;

bool leaseBreakSignalIsDiscarded() {
    struct sigaction current {};
    if (::sigaction(leaseBreakSignal, nullptr, &current) != 0) return false;
    if (current.sa_flags & SA_SIGINFO) return false;
    return current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN;
}

}  // namespace

// A read lease is refused (EAGAIN) while any descriptor has the file open for writing. It is
// taken only as that check and given back at once; a writer that opens the file meanwhile waits
// for no more than that.
BlankFile::Writers BlankFile::writersOf(const std::filesystem::path& path) {
    if (!leaseBreakSignalIsDiscarded()) return Writers::unknown;
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen() || ::fcntl(file.get(), F_SETSIG, leaseBreakSignal) != 0) return Writers::unknown;
    if (::fcntl(file.get(), F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN ? Writers::some : Writers::unknown;
    (void)::fcntl(file.get(), F_SETLEASE, F_UNLCK);
    return Writers::none;
}

BlankFile::Hold BlankFile::hold(const std::filesystem::path& path, WallTime now) const {
    const Writers writers = writersOf(path);
    if (writers == Writers::some) return {.byWriter = true};
    const auto age = std::chrono::duration_cast<Duration>(now.time_since_epoch()) - Duration(version_.modifiedNs);
    const Duration full = writers == Writers::none ? grace : uncheckedGrace;
    // A modification time further ahead of the clock than the grace (a server's clock, a clock set
    // back) tells nothing of a save going on, and would hold the file for as long.
    if (age < -full) return {};
    return {.left = std::max(full - age, Duration::zero())};
}

}  // namespace quib
