// Loads the input as the stored target list; whatever it holds, the store opens, checks every
// target it kept against the others as the settings window would, and a second store opened on
// what the first one wrote back holds the same list.
#include <filesystem>

#include "FuzzSupport.hpp"
#include "Platform/Freedesktop/DesktopEntries.hpp"
#include "Platform/Headless/HeadlessWorkspace.hpp"
#include "QuibHost/Targets/TargetStore.hpp"
#include "Runtime/FakeClock.hpp"
#include "Runtime/MainLoop.hpp"
#include "Runtime/Settings.hpp"

namespace {

using namespace quib;
namespace fs = std::filesystem;

struct Fixture {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MainLoop> main = std::make_shared<MainLoop>(clock);
    // No installed apps and no tmux: nothing outside the input decides what is kept.
    std::shared_ptr<DesktopEntries> apps = std::make_shared<DesktopEntries>(std::vector<fs::path>{});
    std::shared_ptr<Workspace> workspace = std::make_shared<HeadlessWorkspace>(apps);
    fs::path folder = fuzz::scratchFolder("targets");
    std::shared_ptr<DeliveryLog> log =
        std::make_shared<DeliveryLog>(DeliveryLog::Config{.dataHome = folder, .clock = clock});

    std::shared_ptr<TargetStore> open(const std::shared_ptr<Settings>& settings) {
        auto store = TargetStore::create({.main = main,
                                          .settings = settings,
                                          .clock = clock,
                                          .log = log,
                                          .tmux = Tmux(std::vector<fs::path>{}),
                                          .apps = apps,
                                          .workspace = workspace});
        (void)store->tmuxQueue().sync([] {});
        main->runPending();
        return store;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::silenceLog();
    static Fixture fixture;
    // An undecodable list is backed up beside the delivery log: start every input afresh.
    fs::remove_all(fixture.folder);
    fs::create_directories(fixture.folder);

    auto settings = Settings::inMemory();
    (void)settings->setBytes(TargetStore::defaultsKey, Bytes(data, data + size));
    auto store = fixture.open(settings);
    const auto kept = store->targets().value();
    for (const QuibTarget& target : kept) {
        (void)store->validate(target, target.id);
        (void)store->validate(target, std::nullopt);
    }
    auto again = fixture.open(settings);
    fuzz::require(again->targets().value() == kept);
    return 0;
}
