// Loads the input as the away keys' secrets file; whatever it holds, reading never fails, a write
// reads back, and a change to one account leaves another as it read before.
#include <filesystem>
#include <fstream>

#include "FuzzSupport.hpp"
#include "Shared/SecretStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quib;
    fuzz::silenceLog();
    namespace fs = std::filesystem;
    const fs::path folder = fuzz::scratchFolder("secrets") / "Secrets";
    // A damaged file is kept aside by each change: start every input afresh.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const SecretStore store(folder);
    const auto service = SecretStore::awayService;
    std::ofstream(store.fileFor(service), std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const auto other = store.read(service, "BB-2");
    const Bytes key(32, std::uint8_t{0x5a});
    fuzz::require(store.write(key, service, "BB-1"));
    fuzz::require(store.read(service, "BB-1") == key);
    fuzz::require(store.read(service, "BB-2") == other);
    fuzz::require(store.remove(service, "BB-1"));
    fuzz::require(!store.read(service, "BB-1"));
    fuzz::require(store.read(service, "BB-2") == other);
    return 0;
}
