#include "Runtime/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Runtime/Clock.hpp"
#include "Runtime/FileDescriptor.hpp"

namespace quib {
namespace fs = std::filesystem;

namespace {

Error errnoError(const std::string& what, const fs::path& path) {
    return fail(what + " " + path.string() + ": " + std::strerror(errno));
}

Result<void> makeFolders(const fs::path& folder, unsigned mode) {
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    if (auto parent = folder.parent_path(); parent != folder) {
        if (auto made = makeFolders(parent, mode); !made) return made;
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) return errnoError("Cannot make folder", folder);
    if (!fs::is_directory(folder, ec)) return fail("Not a folder: " + folder.string());
    return {};
}

// A write takes milliseconds, or seconds on a slow disk: a temporary file older than this was left
// behind by a write that never finished.
constexpr std::chrono::minutes leftoverAge{1};

// Temporary files of a write are "." + the file's name + "." + six random characters.
std::string temporaryPrefix(const fs::path& path) { return "." + path.filename().string() + "."; }

// Where a write of `path` lands: the file that a symbolic link there leads to, through every link
// of a chain, so that the link (a folder of dotfiles, say) stays one. The target need not exist.
Result<fs::path> writtenPath(fs::path path) {
    constexpr int mostLinks = 40;  // as the kernel follows
    for (int links = 0; links < mostLinks; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(path, ec)) return path;
        const fs::path target = fs::read_symlink(path, ec);
        if (ec) return fail("Cannot read the link " + path.string() + ": " + ec.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    errno = ELOOP;
    return errnoError("Cannot write", path);
}

}  // namespace

void removeLeftoverTemporaries(const fs::path& linkOrFile) {
    const auto written = writtenPath(linkOrFile);
    if (!written) return;
    const fs::path& path = *written;
    const fs::path folder = path.parent_path();
    const std::string prefix = temporaryPrefix(path);
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) || !it->is_regular_file(ec)) continue;
        // A fresh one is another program's write under way (a second store of the same file):
        // removing it would fail that write. Only what a write left behind grows old.
        std::error_code ignored;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && fs::file_time_type::clock::now() - written < leftoverAge) continue;
        fs::remove(it->path(), ignored);
    }
}

Result<void> writeFileAtomically(const fs::path& linkOrFile, std::string_view contents, unsigned mode,
                                 unsigned folderMode) {
    const auto written = writtenPath(linkOrFile);
    if (!written) return written.error();
    const fs::path& path = *written;
    const fs::path folder = path.parent_path();
    if (auto made = makeFolders(folder, folderMode); !made) return made;
    std::string temp = (folder / (temporaryPrefix(path) + "XXXXXX")).string();
    FileDescriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return errnoError("Cannot create a temporary file in", folder);
    const bool whole = ::fchmod(fd.get(), mode) == 0 && fd.writeAll(contents) && ::fsync(fd.get()) == 0;
    const int closed = ::close(fd.release());
    if (!whole || closed != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        Error error = errnoError("Cannot write", path);
        ::unlink(temp.c_str());
        return error;
    }
    FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

// The stamp is the moment in UTC with dashes for colons, which some file systems and tools refuse.
// What is set aside is the regular file a link leads to, beside it: the link stays, and the next
// write through it makes the file again. A link to anything else (a device, a pipe, a loop of
// links) is itself set aside, and what it leads to is never touched.
Result<fs::path> setFileAside(const fs::path& linkOrFile, WallTime now) {
    const auto written = writtenPath(linkOrFile);
    std::error_code ec;
    const bool regular = written && fs::is_regular_file(fs::symlink_status(*written, ec));
    const fs::path path = regular ? *written : linkOrFile;
    std::string stamp = internetDateTime(now);
    std::ranges::replace(stamp, ':', '-');
    fs::path aside = path;
    aside += ".unreadable-" + stamp;
    for (int n = 1; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = path;
        aside += ".unreadable-" + stamp + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) return errnoError("Cannot set aside", path);
    return aside;
}

}  // namespace quib
