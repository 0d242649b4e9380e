#include "Platform/Linux/X11/X11WindowStream.hpp"

#include <sys/eventfd.h>

#include <atomic>
#include <new>
#include <optional>
#include <vector>

#include "Platform/Linux/X11/GrabPacing.hpp"
#include "Platform/Linux/X11/X11EventWait.hpp"
#include "Runtime/FileDescriptor.hpp"
#include "Runtime/Mutex.hpp"
#include "Runtime/WorkerThread.hpp"

namespace quib {

// What the stream and its thread share: the requests for the thread, and where its answers go.
struct X11WindowStream::Control {
    using Done = std::function<void(Result<void>)>;

    Control(std::shared_ptr<Executor> executor, Handlers handlers, int wake)
        : executor(std::move(executor)), handlers(std::make_shared<const Handlers>(std::move(handlers))), wake(wake) {}

    const std::shared_ptr<Executor> executor;
    const std::shared_ptr<const Handlers> handlers;
    const FileDescriptor wake;  // readable once there is a request for the thread
    std::atomic<bool> wantsPicture{false};

    Mutex mutex;  // guards the three below
    std::optional<Configuration> pending GUARDED_BY(mutex);
    std::vector<Done> updated GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;

    bool isStopping() {
        MutexLock lock(mutex);
        return stopping;
    }
    void requestStop() {
        {
            MutexLock lock(mutex);
            if (stopping) return;
            stopping = true;
        }
        nudge();
    }
    void nudge() {
        const std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
    // Taken by the thread before it looks at what was asked.
    void takeNudges() {
        std::uint64_t count = 0;
        (void)!::read(wake.get(), &count, sizeof count);
    }
    void answer(Done done, Result<void> outcome) {
        executor->post([done = std::move(done), outcome = std::move(outcome)] {
            if (done) done(outcome);
        });
    }
    // `failure`: why the stream stopped, when it did not stop because it was asked to.
    void finish(std::unique_ptr<X11WindowFrames> frames, std::optional<std::string> failure);
};

// The thread's own.
struct X11WindowStream::Loop {
    std::shared_ptr<Control> control;
    std::unique_ptr<X11WindowFrames> frames;
    std::shared_ptr<Clock> clock;

    // Ticks until the stream is to stop or the server goes; true when it went.
    bool run();
    void takeRequests();
    // Hands the tick's sample on; false once the stream has ended.
    bool deliver(X11WindowFrames::Tick tick, GrabPacing& pacing, MonoTime now);
    bool waitFor(Duration limit);
};

// Each tick comes when the pacing says: at once for news after a quiet spell, otherwise at the
// next moment it allows. Events are handled before each decision, so that damage counts as soon
// as it comes and a busy window's events never pile up.
bool X11WindowStream::Loop::run() {
    GrabPacing pacing({tickPeriod, settle, settleCap}, clock->now());
    std::uint64_t damageReports = 0;
    while (!control->isStopping()) {
        takeRequests();
        if (!frames->handleEvents()) return true;
        const MonoTime now = clock->now();
        if (frames->damageReports() != damageReports) {
            damageReports = frames->damageReports();
            pacing.changed(now);
        }
        const MonoTime due = pacing.nextLook(frames->hasNews());
        if (now < due) {
            if (!waitFor(due - now)) return frames->connection()->isGone();
            continue;
        }
        auto tick = frames->tick(now);
        if (tick.connectionLost) return true;
        if (!deliver(std::move(tick), pacing, now)) return false;
    }
    return false;
}

bool X11WindowStream::Loop::deliver(X11WindowFrames::Tick tick, GrabPacing& pacing, MonoTime now) {
    if (tick.windowGone) {
        control->executor->post([handlers = control->handlers] {
            if (handlers->gone) handlers->gone();
        });
        return false;
    }
    if (!tick.sample) {
        pacing.looked(now, GrabPacing::Look::heldBack);
        return true;
    }
    pacing.looked(now, tick.sample->picture ? GrabPacing::Look::picture : GrabPacing::Look::idle);
    control->executor->post([handlers = control->handlers, sample = std::move(*tick.sample)] {
        if (handlers->sample) handlers->sample(sample);
    });
    return true;
}

// Each answer goes out before the first sample taken with the new configuration.
void X11WindowStream::Loop::takeRequests() {
    control->takeNudges();
    std::optional<Configuration> configuration;
    std::vector<Control::Done> answers;
    {
        MutexLock lock(control->mutex);
        configuration = std::exchange(control->pending, std::nullopt);
        answers = std::exchange(control->updated, {});
    }
    if (configuration) frames->configure(*configuration);
    for (auto& done : answers) control->answer(std::move(done), {});
    if (control->wantsPicture.exchange(false)) frames->requestPicture();
}

// Until the server says something, a request comes or `limit` passes; false once the server has
// gone.
bool X11WindowStream::Loop::waitFor(Duration limit) {
    if (control->isStopping()) return true;
    const auto micros = std::chrono::ceil<std::chrono::microseconds>(limit);
    return frames->connection()->use(
        [&](Display* display) { (void)X11EventWait::forEvents(display, micros, control->wake.get()); });
}

Result<std::shared_ptr<X11WindowStream>> X11WindowStream::open(const std::string& displayName, std::uint32_t window,
                                                               const Configuration& configuration,
                                                               std::shared_ptr<Executor> executor, Handlers handlers,
                                                               Options options) {
    auto connection = X11Connection::open(displayName);
    if (!connection) return fail("the X display cannot be opened");
    auto frames = openFrames(std::move(connection), window, configuration, options.frames);
    if (!frames) return frames.error();
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return fail("the stream cannot be started");
    auto control = std::make_shared<Control>(std::move(executor), std::move(handlers), wake);
    auto loop = std::make_shared<Loop>();
    loop->control = control;
    loop->frames = std::move(frames).value();
    loop->clock = options.clock ? std::move(options.clock) : SystemClock::shared();
    auto thread = WorkerThread::start("com.brenmoor.quib.host.capture.grab", [loop = std::move(loop)] {
        std::optional<std::string> failure;
        try {
            if (loop->run()) failure = serverGone;
        } catch (const std::bad_alloc&) {
            failure = notEnoughMemory;
        }
        loop->control->finish(std::move(loop->frames), std::move(failure));
    });
    if (!thread) return fail("the stream cannot be started: " + thread.error().message);
    return std::make_shared<X11WindowStream>(Passkey{}, std::move(control), std::move(thread).value());
}

// Memory that runs out fails the stream, not the host.
Result<std::unique_ptr<X11WindowFrames>> X11WindowStream::openFrames(std::shared_ptr<X11Connection> connection,
                                                                     Window window, const Configuration& configuration,
                                                                     X11WindowFrames::Options options) {
    try {
        return X11WindowFrames::open(std::move(connection), window, configuration, options);
    } catch (const std::bad_alloc&) {
        return fail(std::string(notEnoughMemory));
    }
}

// The end of a stream's thread: the window is let go and the connection closed here; updates
// still waiting are answered, and a failure reported.
void X11WindowStream::Control::finish(std::unique_ptr<X11WindowFrames> frames, std::optional<std::string> failure) {
    frames.reset();
    std::vector<Done> answers;
    {
        MutexLock lock(mutex);
        stopping = true;
        answers = std::exchange(updated, {});
    }
    for (auto& done : answers) answer(std::move(done), fail("the stream has stopped"));
    if (failure) {
        executor->post([handlers = handlers, failure = std::move(*failure)] {
            if (handlers->stopped) handlers->stopped(failure);
        });
    }
}

X11WindowStream::X11WindowStream(Passkey, std::shared_ptr<Control> control, std::unique_ptr<WorkerThread> thread)
    : control_(std::move(control)), thread_(std::move(thread)) {}

// The thread finishes alone: the process waits for it at exit, nobody else.
X11WindowStream::~X11WindowStream() {
    control_->requestStop();
    thread_->letGo();
}

void X11WindowStream::update(const Configuration& configuration, std::function<void(Result<void>)> done) {
    MutexLock lock(control_->mutex);
    if (control_->stopping) {
        control_->answer(std::move(done), fail("the stream has stopped"));
        return;
    }
    control_->pending = configuration;
    control_->updated.push_back(std::move(done));
    control_->nudge();
}

void X11WindowStream::requestFrame() {
    control_->wantsPicture.store(true);
    control_->nudge();
}

void X11WindowStream::stop() { control_->requestStop(); }

}  // namespace quib
