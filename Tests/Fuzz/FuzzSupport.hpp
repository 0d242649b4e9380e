#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "Runtime/Logger.hpp"
#include "Shared/QuibCoder.hpp"

namespace quib::fuzz {

// The fuzzer's input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Log lines would drown the fuzzer's own output.
inline void silenceLog() {
    static const bool silenced = [] {
        Logger::setSink(nullptr);
        return true;
    }();
    (void)silenced;
}

// A folder of the harness's own for files it reads and writes, on a memory file system where
// there is one (a harness syncing to a disk runs a hundred times slower); made on first use and
// removed when the harness ends.
inline const std::filesystem::path& scratchFolder(std::string_view name) {
    struct Folder {
        std::filesystem::path path;
        explicit Folder(std::string_view name) {
            namespace fs = std::filesystem;
            const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
            path = base / ("quib-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
            fs::create_directories(path);
            fs::permissions(path, fs::perms::owner_all);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder(name);
    return folder.path;
}

// A broken property: the fuzzer records the input that broke it.
inline void require(bool holds) {
    if (!holds) std::abort();
}

// Decodes `text` as a message; whatever decodes must encode again and read back to the same
// line.
template <JsonCodable Message>
void requireRoundTrip(std::string_view text) {
    auto message = QuibCoder::decode<Message>(text);
    if (!message) return;
    auto line = QuibCoder::line(*message);
    if (!line) return;  // a number that is not finite cannot be written
    auto again = QuibCoder::decode<Message>(*line);
    require(again.ok());
    auto second = QuibCoder::line(*again);
    require(second.ok() && *second == *line);
}

}  // namespace quib::fuzz
