// quib-host: the host process, until SIGINT, SIGTERM or SIGHUP. On an X display it shows the panel
// (in the tray, or in a window) and runs on Qt's event loop; without one it runs headless on its
// own main loop and creates no Qt object. quibctl drives it either way.

#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Headless/HeadlessDesktop.hpp"
#include "Platform/Headless/HeadlessPermissions.hpp"
#include "Platform/Linux/Atspi/AtspiConnection.hpp"
#include "Platform/Linux/Atspi/AtspiDocuments.hpp"
#include "Platform/Linux/Atspi/AtspiMenuReader.hpp"
#include "Platform/Linux/AvahiServiceAdvertiser.hpp"
#include "Platform/Linux/CurlPoster.hpp"
#include "Platform/Linux/FileManagerRevealer.hpp"
#include "Platform/Linux/GnomeFavourites.hpp"
#include "Platform/Linux/GnomeUsage.hpp"
#include "Platform/Linux/JournalLogSink.hpp"
#include "Platform/Linux/LogindSleepWatch.hpp"
#include "Platform/Linux/Media/FfmpegAacConverterFactory.hpp"
#include "Platform/Linux/Media/FfmpegPngEncoder.hpp"
#include "Platform/Linux/Media/FfmpegVideoSessionFactory.hpp"
#include "Platform/Linux/Media/PulseAudioCapture.hpp"
#include "Platform/Linux/NetlinkInterfaceWatch.hpp"
#include "Platform/Linux/PixbufIconRenderer.hpp"
#include "Platform/Linux/PixbufJpegEncoder.hpp"
#include "Platform/Linux/X11/X11Desktop.hpp"
#include "QuibHost/App/ControlSocket.hpp"
#include "QuibHost/App/HostLock.hpp"
#include "QuibHost/App/QuibHostApp.hpp"
#include "QuibHost/App/SessionCaveat.hpp"
#include "QuibHost/App/SignalWatcher.hpp"
#include "QuibHost/Interface/QtInterface.hpp"
#include "QuibHost/Panel/LoginItem.hpp"
#include "QuibHost/Reach/PortMapper.hpp"
#include "QuibHost/Reach/StunDiscovery.hpp"
#include "QuibHost/Reach/UPnPGateway.hpp"
#include "Runtime/Clock.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/MainLoop.hpp"
#include "Runtime/Settings.hpp"

namespace {

constexpr const char* usage =
    "usage: quib-host [--enable-login-item]\n"
    "       quib-host --help|--version\n"
    "Runs the Quib host in the foreground until Ctrl-C: phones pair with its code and drive this\n"
    "computer. quibctl controls it while it runs (quibctl status).\n"
    "  --enable-login-item  also start the host at every login\n"
    "  --help               print this and exit\n"
    "  --version            print the version and exit\n"
    "Settings: $XDG_CONFIG_HOME/Quib/defaults.json\n";

// Exit status 0 after --help or --version, 2 after an argument it does not know (with the usage on standard
// error), none when the host is to run.
std::optional<int> refuseOrHelp(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return 0;
        }
        if (argument == "--version" || argument == "-V") {
            std::cout << "quib-host " << QUIB_VERSION << "\n";
            return 0;
        }
        if (argument != quib::QuibHostApp::enableLoginItemArgument) {
            std::cerr << "quib-host: unknown argument " << argument << "\n" << usage;
            return 2;
        }
    }
    return std::nullopt;
}

// Under a display, a second launch (from the app menu, say) shows the running host's panel, as a
// desktop app started twice shows the running one. Its answer is awaited briefly, and not shown.
void showRunningPanel(const quib::FileDescriptor& host) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    const std::string request = quib::Json{{"command", "show"}, {"item", "panel"}}.dump() + "\n";
    if (!host.writeAll(request)) return;
    pollfd answer{host.get(), POLLIN, 0};
    if (::poll(&answer, 1, 2000) > 0) {
        char bytes[512];
        (void)!::read(host.get(), bytes, sizeof bytes);
    }
}

// A second host of the same user would share the first one's settings, port and tray: it is
// refused before it touches any of them. Status 1 when a host answers on a control socket of
// this user. A place that is not the user's is named and passed over: it holds no host of ours.
std::optional<int> refuseSecondHost() {
    using Kind = quib::ControlSocket::Answer::Kind;
    for (const auto& path : quib::ControlSocket::candidatePaths()) {
        const auto answer = quib::ControlSocket::reach(path);
        if (answer.kind == Kind::stranger)
            std::cerr << "quib-host: " << answer.reason << "; passing it over" << std::endl;
        if (answer.kind != Kind::host) continue;
        showRunningPanel(*answer.connection);
        std::cerr << "quib-host: another Quib host is already running (pid " << answer.pid << ", control socket "
                  << path.string() << "); `quibctl status` shows it. Quit it first (quibctl quit) to start this one."
                  << std::endl;
        return 1;
    }
    return std::nullopt;
}

// A host of the same settings whose control socket no probe finds (its runtime folder is one
// this process does not know of) holds the settings folder's lock: status 1. The lock is held in
// `held` from here on.
std::optional<int> refuseHostOfTheSameSettings(std::unique_ptr<quib::FileDescriptor>& held) {
    const auto folder = quib::Settings::defaultPath().parent_path();
    auto taken = quib::HostLock::take(folder / "host.lock");
    if (taken.holder) {
        std::cerr << "quib-host: another Quib host is already running ("
                  << (*taken.holder > 0 ? "pid " + std::to_string(*taken.holder) + ", " : "") << "settings folder "
                  << folder.string() << "). Quit it first to start this one." << std::endl;
        return 1;
    }
    if (!taken.problem.empty()) std::cerr << "quib-host: " << taken.problem << std::endl;
    held = std::move(taken.lock);
    return std::nullopt;
}

// Prints what a person needs to pair a phone, on standard output only: the pairing code never
// goes to the log.
void printPairing(const quib::QuibHostApp::Launched& launched) {
    std::cout << "Pairing code: " << launched.pairingCode << "\n";
    if (launched.port) std::cout << "Port: " << *launched.port << "\n";
    std::cout << "Name: " << launched.name << "\n";
    std::cout << "Pair a phone with this code, then approve it: quibctl approve DEVICE-ID (quibctl devices lists them)"
              << std::endl;
}

// Headless, the host's only way to tell that it cannot listen is to say so and end the main loop.
void announce(const quib::QuibHostApp::Launched& launched, quib::QuibHostApp& app, quib::MainLoop& loop, int& status) {
    if (!launched.port) {
        // The listener's failure reaches the published last error in a task queued before this one.
        loop.post([&app, &loop, &status] {
            std::cerr << "quib-host: cannot listen: " << app.server().lastError().value().value_or("unknown error")
                      << std::endl;
            status = 1;
            loop.quit();
        });
        return;
    }
    printPairing(launched);
}

// On a display, other apps' menus and documents are read over AT-SPI, which starts at the first
// read.
std::shared_ptr<quib::AtspiConnection> readOtherApps(quib::X11Desktop::Opened& desktop,
                                                     const quib::AtspiConnection::Environment& environment) {
    auto atspi = std::make_shared<quib::AtspiConnection>(environment);
    desktop.services.menus = std::make_shared<quib::AtspiMenuReader>(atspi, desktop.permissions);
    desktop.services.documents = std::make_shared<quib::AtspiDocuments>(atspi);
    return atspi;
}

struct ChosenDesktop {
    quib::X11Desktop::Opened desktop;
    bool onDisplay = false;
    std::shared_ptr<quib::AtspiConnection> atspi = nullptr;  // none without a display
};

// The X display named by DISPLAY when it opens and has XTEST; otherwise a desktop without a
// display, where only tmux deliveries work.
ChosenDesktop chooseDesktop(const std::shared_ptr<quib::Clock>& clock,
                            const quib::AtspiConnection::Environment& atspiEnvironment) {
    if (auto x11 = quib::X11Desktop::open({}, std::make_shared<quib::DesktopEntries>(), clock)) {
        auto atspi = readOtherApps(*x11, atspiEnvironment);
        return {std::move(*x11), true, std::move(atspi)};
    }
    quib::quibLog().warning("desktop: no X display with XTEST; running headless");
    return {{quib::HeadlessDesktop::services(), std::make_shared<quib::HeadlessPermissions>()}, false};
}

// Without DBUS_SESSION_BUS_ADDRESS, libdbus looks for the user's bus at $XDG_RUNTIME_DIR/bus and,
// when that is missing too, forks a helper to start a bus ("autolaunch") from whichever thread
// asks first: the toolkit's tray lookup then waited forever on a child that hung between fork and
// exec. Naming that usual socket makes a missing bus fail at once, and changes nothing where it
// exists. Called before any other thread exists, since it sets the environment. (The AT-SPI
// reader looks for the bus itself, in the environment as it was, and says when there is none.)
void keepDbusFromAutolaunching() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((address && *address) || !runtime || !*runtime) return;
    const std::string bus = "unix:path=" + (std::filesystem::path(runtime) / "bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
}

// Tests of other areas run the host on a display without its panel.
bool headlessForTests() {
    const char* value = std::getenv("QUIB_TEST_HEADLESS");
    return value && std::string_view(value) == "1";
}

// The signals that end the host through its shut-down: a closed terminal (SIGHUP) too, or a
// button a phone held would stay pressed; but a hang-up that the parent set to be ignored (nohup)
// stays ignored, so the host outlives its terminal as it was asked to. SIGQUIT keeps its core dump.
std::vector<int> endingSignals() {
    std::vector<int> signals{SIGINT, SIGTERM};
    struct sigaction hangUp {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) != 0 || hangUp.sa_handler != SIG_IGN) signals.push_back(SIGHUP);
    return signals;
}

// Ends, on a signal, when the main loop has run what is queued; then the held buttons are let
// go and the server is stopped, on the main loop.
int runHeadless(quib::QuibHostApp& app, quib::MainLoop& loop, const std::vector<int>& ending) {
    int status = 0;
    loop.post([&] { announce(app.launch(), app, loop, status); });
    {
        quib::SignalWatcher watcher(ending, [&loop](int) { loop.quit(); });
        loop.run();
    }
    loop.post([&] { app.terminate(); });
    loop.runPending();
    return status;
}

// With the panel, a listener that cannot be made leaves the host running: the panel says so, and
// standard error.
// After a signal ends Qt's loop, nothing posted to the main executor runs any more, so the
// shut-down is called directly; then the executor closes, and the widgets and the application
// go.
int runWithPanel(quib::QuibHostApp& app, quib::QtInterface& qt, const std::vector<int>& ending) {
    qt.showPanel(app.panel(), app.actions());
    app.setPanelShower([&qt] { qt.bringUpPanel(); });
    app.settings()->setOpener(
        [&qt, &app](const std::optional<std::string>& select) { qt.showSettings(app.settings(), select); });
    qt.executor()->post([&app, &qt] {
        const auto launched = app.launch();
        printPairing(launched);
        // The panel says it too; the listener's failure reaches the published last error in a
        // task queued before this one.
        if (!launched.port)
            qt.executor()->post([&app] {
                std::cerr << "quib-host: cannot listen: " << app.server().lastError().value().value_or("unknown error")
                          << std::endl;
            });
    });
    {
        quib::SignalWatcher watcher(ending, [&qt](int) { qt.quit(); });
        qt.exec();
    }
    app.terminate();
    qt.close();
    return 0;
}

// Every phone, tool and outgoing request holds a descriptor; the usual soft limit of 1024 is
// far below what the system allows the host, so it takes all it may.
void raiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        quib::quibLog().error("could not raise the descriptor limit above ", static_cast<std::uint64_t>(before));
}

// glibc gives a thread that finds the arenas in use one of its own, up to eight a processor, and
// an arena keeps what was freed in it. Every view session starts capture and encoder threads
// afresh, so without a bound new sessions' threads kept taking fresh arenas and the idle host
// grew from session to session, never giving it back; with two it levels off after the first few.
// MALLOC_ARENA_MAX, when set, is the user's to choose. An allocator other than glibc's (a
// sanitizer's) has no arenas and refuses the option, which costs nothing.
void boundMallocArenas() {
    constexpr int arenas = 2;
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) (void)::mallopt(M_ARENA_MAX, arenas);
}

// The exit status when this process is not to run the host: help or version asked for, an
// argument it does not know, or a host of this user already running. Otherwise the settings
// folder's lock is held in `held` from here on.
std::optional<int> refuseToStart(const std::vector<std::string>& arguments,
                                 std::unique_ptr<quib::FileDescriptor>& held) {
    if (const auto status = refuseOrHelp(arguments)) return status;
    if (const auto status = refuseSecondHost()) return status;
    return refuseHostOfTheSameSettings(held);
}

// What the process sets up before any thread exists; it answers the AT-SPI reader's environment
// as the process was started with it.
quib::AtspiConnection::Environment prepareProcess() {
    auto atspiEnvironment = quib::AtspiConnection::Environment::ofProcess();
    keepDbusFromAutolaunching();
    // A peer or tool that goes away mid-write makes that write fail instead of ending the host.
    ::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();
    boundMallocArenas();
    return atspiEnvironment;
}

// A hand edit that broke the settings file stops the host before it touches anything: starting
// afresh would cost the user their pairing and their approved phones. None (after saying why on
// standard error) when the file does not read.
std::shared_ptr<quib::Settings> openSettings() {
    auto opened = quib::Settings::open(quib::Settings::defaultPath());
    if (!opened) {
        std::cerr << opened.error().message << std::endl;
        return nullptr;
    }
    auto settings = std::move(*opened);
    // Run by the service manager or from a launcher, the lines go to the journal; on a terminal
    // they stay there.
    if (quib::JournalLogSink::shouldTakeOver())
        quib::Logger::setSink(
            std::make_shared<quib::JournalLogSink>(settings->get(quib::JournalLogSink::showPrivateKey)));
    return settings;
}

// What the host runs on: Qt's event loop with the panel, or a main loop of its own.
struct HostLoop {
    std::unique_ptr<quib::QtInterface> qt;
    std::shared_ptr<quib::MainLoop> loop;
};

HostLoop startLoop(bool onDisplay, const char* program, const std::shared_ptr<quib::Clock>& clock) {
    HostLoop host;
    if (onDisplay && !headlessForTests()) host.qt = quib::QtInterface::start(program);
    else host.loop = std::make_shared<quib::MainLoop>(clock);
    if (!host.qt) quib::quibLog().info("interface: none");
    return host;
}

// The home router, asked through the default route; its UPnP side through the same poster as
// the push relay, keeping a port reserved outside in the settings.
std::shared_ptr<quib::PortMapper> makePortMapper(const std::shared_ptr<quib::HttpPoster>& poster,
                                                 const quib::ReachTimings& timings,
                                                 const std::shared_ptr<quib::Settings>& settings) {
    auto upnp = std::make_shared<quib::UPnPGateway>(
        quib::UPnPGateway::Config{.poster = poster, .timings = timings, .search = {}, .settings = settings});
    return std::make_shared<quib::PortMapper>(
        quib::PortMapper::Config{.timings = timings, .upnp = std::move(upnp), .findGateway = nullptr});
}

// The host on this desktop, with the Linux backends of everything it drives.
std::unique_ptr<quib::QuibHostApp> makeApp(const std::vector<std::string>& arguments,
                                           const std::shared_ptr<quib::Settings>& settings, const ChosenDesktop& chosen,
                                           const HostLoop& host, std::shared_ptr<quib::HttpPoster> poster,
                                           const std::shared_ptr<quib::Clock>& clock) {
    using namespace quib;
    const ReachTimings timings;
    auto portMapper = makePortMapper(poster, timings, settings);
    return QuibHostApp::create(
        {.main = host.qt ? host.qt->executor() : std::shared_ptr<Executor>(host.loop),
         .clock = clock,
         .settings = settings,
         .permissions = chosen.desktop.permissions,
         .advertiser = std::make_shared<AvahiServiceAdvertiser>(),
         .loginItem = LoginItem::forThisProgram(),
         .arguments = arguments,
         .revealer = std::make_shared<FileManagerRevealer>(),
         .desktop = chosen.desktop.services,
         .sleep = std::make_shared<LogindSleepWatch>(),
         .interfaces = std::make_shared<NetlinkInterfaceWatch>(),
         .appUsage = std::make_shared<GnomeUsage>(),
         .dockedApps = std::make_shared<GnomeFavourites>(),
         .poster = std::move(poster),
         .portMapper = std::move(portMapper),
         .discovery = std::make_shared<StunDiscovery>(settings, timings),
         .awayInterfaces = std::make_shared<NetlinkInterfaceWatch>(),
         .iconRenderer = std::make_shared<PixbufIconRenderer>(),
         .audioCapture = std::make_shared<PulseAudioCapture>(),
         .aacConverters = std::make_shared<FfmpegAacConverterFactory>(),
         .videoSessions = std::make_shared<FfmpegVideoSessionFactory>(),
         .pngEncoder = std::make_shared<FfmpegPngEncoder>(),
         .jpegEncoder = std::make_shared<PixbufJpegEncoder>(),
         .quit = [qt = host.qt.get(), loop = host.loop.get()] { qt ? qt->quit() : loop->quit(); },
         .sessionCaveat = SessionCaveat::of()});
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quib;
    // First, before any thread exists, so that only the watcher ever takes these signals, and
    // one that comes while the host starts waits for it.
    const auto ending = endingSignals();
    SignalWatcher::block(ending);
    const std::vector<std::string> arguments(argv, argv + argc);
    std::unique_ptr<FileDescriptor> hostLock;
    if (const auto status = refuseToStart(arguments, hostLock)) return *status;
    const auto atspiEnvironment = prepareProcess();
    const auto settings = openSettings();
    if (!settings) return 1;
    // First, so that libcurl's process-wide set-up runs before other threads exist.
    auto poster = std::make_shared<CurlPoster>();
    auto clock = SystemClock::shared();
    // The desktop first: opening the display readies Xlib for threads before Qt touches it.
    auto chosen = chooseDesktop(clock, atspiEnvironment);
    const auto host = startLoop(chosen.onDisplay, argv[0], clock);
    auto app = makeApp(arguments, settings, chosen, host, std::move(poster), clock);
    const int status = host.qt ? runWithPanel(*app, *host.qt, ending) : runHeadless(*app, *host.loop, ending);
    // A flag the host switched on would stay on in every later session.
    if (chosen.atspi) chosen.atspi->switchBackOff();
    return status;
}
