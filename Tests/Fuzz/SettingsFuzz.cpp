// Puts the input in the settings file under a store that is open, as an editor would while the
// host runs; whatever the file holds, the store reads, keeps a change and, where it says the file
// holds that change, a store opened afresh reads it too. One input in sixteen also opens a store
// on the input itself, as the host does at start.
//
// The stores write through a plain writer, and the open store lives across inputs: the reading
// paths are the host's own, and the harness waits neither for the disk nor for the kernel to
// tear down a file watch on every input.
#include <filesystem>
#include <fstream>

#include "FuzzSupport.hpp"
#include "Runtime/Settings.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

Result<void> writePlainly(const fs::path& to, std::string_view contents) {
    std::ofstream(to, std::ios::binary | std::ios::trunc)
        .write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return {};
}

// A file that is not valid JSON is kept aside beside the settings file: those copies go, so
// that the folder stays as small as a user's.
void removeCopiesAside(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename() != "defaults.json") fs::remove(entry.path(), ec);
}

void readAll(const Settings& settings) {
    (void)settings.string("quib.serviceName");
    (void)settings.integer("quib.port");
    (void)settings.real("quib.viewerAllowance");
    (void)settings.bytes("quib.devices.approved.v1");
    (void)settings.stringList("quib.stunServers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::silenceLog();
    const fs::path& folder = fuzz::scratchFolder("settings");
    const fs::path path = folder / "defaults.json";
    static const auto open = Settings::atPath(path, writePlainly);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    if (size % 16 == 0) readAll(*Settings::atPath(path, writePlainly));
    readAll(*open);
    const bool held = open->setBool("quib.listening", true).ok();
    fuzz::require(open->boolean("quib.listening") == true);
    // A file found blank or gone under the open store is an editor's save under way: the store
    // keeps the change for later, so only a file that reads whole is asked.
    std::error_code ec;
    const auto written = fs::file_size(path, ec);
    if (held && size % 16 == 0 && !ec && written > 0)
        fuzz::require(Settings::atPath(path, writePlainly)->boolean("quib.listening") == true);
    removeCopiesAside(folder);
    return 0;
}
