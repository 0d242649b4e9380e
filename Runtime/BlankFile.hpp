#pragma once

#include <chrono>
#include <filesystem>

#include "Runtime/Clock.hpp"
#include "Runtime/FileVersion.hpp"

namespace quib {

// An empty version of a file that held values, met while running: a save in place caught between
// truncating and writing (an editor, `cat > file` fed slowly over ssh), or one that failed and
// left it so. It is not written over while a program holds the file open for writing, nor while
// it is young enough to be a save still going on; after that its reader writes its values back.
class BlankFile {
public:
    // How long an empty file is taken for a save still going on, by its modification time: when
    // the kernel tells whether a program holds it open for writing, and, longer, when it cannot
    // (a file of another owner, a network file system).
    static constexpr std::chrono::seconds grace{2};
    static constexpr std::chrono::seconds uncheckedGrace{10};

    // Whether some process holds the file at `path` open for writing, as the kernel tells it.
    enum class Writers { none, some, unknown };
    static Writers writersOf(const std::filesystem::path& path);

    // What keeps the empty version from being written over for now.
    struct Hold {
        bool byWriter = false;             // a program holds it open for writing: left to it, however long
        Duration left = Duration::zero();  // else what is left of its grace
        bool holds() const { return byWriter || left > Duration::zero(); }
    };

    // Notes `version` as the empty version met.
    void meet(const FileVersion& version) { version_ = version; }
    void forget() { version_ = {}; }
    // Whether `version` is the empty version met.
    bool is(const FileVersion& version) const { return version_.present && version == version_; }
    // What holds the empty version at `path` back at `now`.
    Hold hold(const std::filesystem::path& path, WallTime now) const;

private:
    FileVersion version_;
};

}  // namespace quib
