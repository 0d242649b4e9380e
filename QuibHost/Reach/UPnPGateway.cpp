#include "QuibHost/Reach/UPnPGateway.hpp"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>

#include "QuibHost/Reach/Wire/PortMapWire.hpp"
#include "QuibHost/Reach/Wire/UPnPWire.hpp"
#include "Runtime/DescriptorWait.hpp"
#include "Runtime/FileDescriptor.hpp"
#include "Runtime/Logger.hpp"
#include "Runtime/SettingsTable.hpp"
#include "Runtime/UnicodeText.hpp"

namespace quib {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How long past its own time-out a request's completion is waited for.
constexpr auto completionGrace = 1s;

// One request's answer, handed from the poster's thread to the waiting worker.
struct PendingAnswer {
    Mutex mutex;
    std::optional<HttpResponse> response GUARDED_BY(mutex);
    FileDescriptor arrived{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

    void deliver(HttpResponse answer) {
        {
            MutexLock lock(mutex);
            response = std::move(answer);
        }
        const std::uint64_t one = 1;
        (void)!::write(arrived.get(), &one, sizeof one);
    }
    std::optional<HttpResponse> take() {
        MutexLock lock(mutex);
        return std::move(response);
    }
};

// Connects `socket`, made for the endpoint's family, to `address`; false when it does not
// connect by the deadline or a cancel.
bool connectBy(int socket, const addrinfo& address, SteadyClock::time_point deadline, const CancelToken& cancel) {
    if (::connect(socket, address.ai_addr, address.ai_addrlen) == 0) return true;
    if (errno != EINPROGRESS) return false;
    if (DescriptorWait::until(socket, POLLOUT, deadline, cancel) != DescriptorWait::Outcome::ready) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

constexpr auto routerPortKey = setting<"quib.away.routerPort">;

// A port as the stored pair writes it: a whole number from 1 to 65535, digits only.
std::optional<std::uint16_t> portOf(std::string_view text) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const unsigned long port = std::stoul(std::string(text));
    if (port == 0 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// The stored "INSIDE:OUTSIDE", as the port inside and the one reserved outside for it.
std::optional<std::pair<std::uint16_t, std::uint16_t>> storedReservation(const Settings& settings) {
    const auto text = settings.get(routerPortKey);
    if (!text) return std::nullopt;
    const auto colon = text->find(':');
    const auto inside = portOf(std::string_view(*text).substr(0, colon));
    const auto outside = colon == std::string::npos ? std::nullopt : portOf(std::string_view(*text).substr(colon + 1));
    if (inside && outside) return std::pair{*inside, *outside};
    settings.reportIgnored(routerPortKey);
    return std::nullopt;
}

}  // namespace

UPnPGateway::UPnPGateway(Config config)
    : poster_(std::move(config.poster)),
      timings_(config.timings),
      search_(poster_, timings_.ssdpWindow, std::move(config.search)),
      settings_(std::move(config.settings)) {
    if (!settings_) return;
    if (const auto stored = storedReservation(*settings_)) {
        MutexLock lock(mutex_);
        reserved_[stored->first] = stored->second;
    }
}

std::optional<PortMapper::Mapping> UPnPGateway::map(std::uint16_t internalPort, std::uint32_t lifetime,
                                                    const std::optional<UDPExchange::Interface>& interface,
                                                    const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    std::optional<MapTry> tried;
    const bool reached = withGateway(interface, cancel, [&](const Control& control) {
        tried = mapOn(control, internalPort, lifetime, cancel);
        return tried->answered;
    });
    // A cancel is no refusal: the gateway stays known.
    if (!reached || !tried || cancel.isCancelled()) return std::nullopt;
    MutexLock lock(mutex_);
    if (tried->heldElsewhere) heldElsewhere_.insert(internalPort);
    else heldElsewhere_.erase(internalPort);
    if (!tried->mapping) control_.reset();
    return tried->mapping;
}

// Any control point may delete any entry of a gateway, so the entry is looked at first: one that
// forwards to another computer or to another port of this one, or that the gateway will not
// describe, is left alone.
bool UPnPGateway::unmap(std::uint16_t internalPort, const std::optional<UDPExchange::Interface>& interface,
                        const CancelToken& cancel) {
    if (cancel.isCancelled()) return false;
    const std::uint16_t externalPort = reservedFor(internalPort).value_or(internalPort);
    bool done = false;
    withGateway(interface, cancel, [&](const Control& control) {
        const UnmapTry tried = unmapOn(control, externalPort, internalPort, cancel);
        done = tried.done;
        return tried.answered;
    });
    return done && !cancel.isCancelled();
}

bool UPnPGateway::heldElsewhere(std::uint16_t internalPort) const {
    MutexLock lock(mutex_);
    return heldElsewhere_.contains(internalPort);
}

// A kept gateway that gives no HTTP answer at all has moved or gone: it is forgotten, searched
// for again, and `call` runs once more on what the search finds. `call` says whether its gateway
// answered; the result says whether a gateway was there to call.
bool UPnPGateway::withGateway(const std::optional<UDPExchange::Interface>& interface, const CancelToken& cancel,
                              const std::function<bool(const Control&)>& call) {
    if (const auto kept = control()) {
        if (call(*kept) || cancel.isCancelled()) return true;
        quibLog().info("away: UPnP gateway at ", pub(kept->url), " gives no answer; searching again");
        forget(*kept);
    }
    const auto found = resolvedControl(interface, cancel);
    if (!found) return false;
    call(*found);
    return true;
}

void UPnPGateway::forget(const Control& control) {
    MutexLock lock(mutex_);
    if (control_ == control) control_.reset();
}

std::optional<std::uint16_t> UPnPGateway::reservedFor(std::uint16_t internalPort) const {
    MutexLock lock(mutex_);
    const auto found = reserved_.find(internalPort);
    if (found == reserved_.end()) return std::nullopt;
    return found->second;
}

// The port reserved before is asked for first, so that a renewal keeps it rather than piling up
// reservations. A port another computer holds (718) is not asked for again without a lease: the
// gateway would give the same answer. A router that keeps only lasting mappings may refuse the
// lease before it looks at the port, and say the port is held only when asked without one.
UPnPGateway::MapTry UPnPGateway::mapOn(const Control& control, std::uint16_t internalPort, std::uint32_t lifetime,
                                       const CancelToken& cancel) {
    const std::uint16_t wanted = reservedFor(internalPort).value_or(internalPort);
    const Reply leased = addPortMapping(control, "AddPortMapping", wanted, internalPort, lifetime, cancel);
    if (!leased.answered) return {};
    std::uint32_t lease = lifetime;
    if (!leased.body) {
        if (leased.errorCode == UPnPWire::conflictInMappingEntry) {
            return reserveAny(control, wanted, internalPort, lifetime, cancel);
        }
        const Reply lasting = addPortMapping(control, "AddPortMapping", wanted, internalPort, 0, cancel);
        if (!lasting.answered) return {};
        if (lasting.errorCode == UPnPWire::conflictInMappingEntry) {
            return reserveAny(control, wanted, internalPort, lifetime, cancel);
        }
        if (!lasting.body) return {{}, true};
        lease = 0;
    }
    if (lease == 0) {
        quibLog().info("away: UPnP mapped ", internalPort, " with no lease — the router refused a leased one");
    } else if (wanted == internalPort) {
        quibLog().info("away: UPnP mapped ", internalPort, " for ", lifetime, "s");
    } else {
        quibLog().info("away: UPnP mapped ", internalPort, " → ", wanted, " for ", lifetime, "s");
    }
    return {PortMapper::Mapping{externalAddress(control, cancel), wanted, lifetime, "UPnP"}, true};
}

// Another computer holds the port outside. A WANIPConnection:2 service reserves a free one when
// asked; an older one is asked for the away port itself and the few after it, in turn.
UPnPGateway::MapTry UPnPGateway::reserveAny(const Control& control, std::uint16_t wanted, std::uint16_t internalPort,
                                            std::uint32_t lifetime, const CancelToken& cancel) {
    if (control.serviceType != UPnPWire::serviceTypes[0]) {
        return tryOtherPorts(control, wanted, internalPort, lifetime, cancel);
    }
    const Reply any = addPortMapping(control, "AddAnyPortMapping", wanted, internalPort, lifetime, cancel);
    const auto reserved = any.body ? UPnPWire::reservedPort(*any.body) : std::nullopt;
    if (!reserved) return {{}, true, true};
    return reservedMapping(control, internalPort, *reserved, lifetime, cancel);
}

// Only a conflict moves on to the next port: any other refusal would be the same for all. A
// refused lease is the exception: a router that keeps only lasting mappings is asked for this
// port and the rest without one.
UPnPGateway::MapTry UPnPGateway::tryOtherPorts(const Control& control, std::uint16_t wanted, std::uint16_t internalPort,
                                               std::uint32_t lifetime, const CancelToken& cancel) {
    const std::uint32_t last = std::min<std::uint32_t>(internalPort + otherPorts, 65535);
    std::uint32_t lease = lifetime;
    for (std::uint32_t port = internalPort; port <= last; ++port) {
        if (port == wanted) continue;
        const auto external = static_cast<std::uint16_t>(port);
        Reply reply = addPortMapping(control, "AddPortMapping", external, internalPort, lease, cancel);
        if (reply.answered && !reply.body && reply.errorCode != UPnPWire::conflictInMappingEntry && lease != 0) {
            lease = 0;
            reply = addPortMapping(control, "AddPortMapping", external, internalPort, lease, cancel);
        }
        if (!reply.answered) return {};
        if (reply.body) return reservedMapping(control, internalPort, external, lifetime, cancel);
        if (reply.errorCode != UPnPWire::conflictInMappingEntry) break;
    }
    quibLog().info("away: UPnP ports ", internalPort, " to ", last, " forward to another computer");
    return {{}, true, true};
}

UPnPGateway::MapTry UPnPGateway::reservedMapping(const Control& control, std::uint16_t internalPort,
                                                 std::uint16_t external, std::uint32_t lifetime,
                                                 const CancelToken& cancel) {
    keepReserved(internalPort, external);
    quibLog().info("away: UPnP mapped ", internalPort, " → ", external, " for ", lifetime, "s");
    return {PortMapper::Mapping{externalAddress(control, cancel), external, lifetime, "UPnP"}, true};
}

// The port outside is stored only when it changed; the port inside itself is no reservation.
void UPnPGateway::keepReserved(std::uint16_t internalPort, std::uint16_t externalPort) {
    {
        MutexLock lock(mutex_);
        auto& kept = reserved_[internalPort];
        if (kept == externalPort) return;
        kept = externalPort;
    }
    if (!settings_) return;
    const std::string pair = std::to_string(internalPort) + ":" + std::to_string(externalPort);
    (void)settings_->setString(routerPortKey.key(), pair);  // a failure is logged by the settings
}

UPnPGateway::UnmapTry UPnPGateway::unmapOn(const Control& control, std::uint16_t externalPort,
                                           std::uint16_t internalPort, const CancelToken& cancel) {
    const Reply entry =
        call(control, "GetSpecificPortMappingEntry", UPnPWire::portMappingEntryArguments(externalPort), cancel);
    if (!entry.answered) return {};
    if (!entry.body) return {.answered = true, .done = true};
    const auto client = UPnPWire::elementText("NewInternalClient", *entry.body);
    if (client != control.localAddress) {
        quibLog().info("away: UPnP leaves port ", externalPort, " alone: it forwards to ", pub(client.value_or("?")),
                       ", not to this computer");
        return {.answered = true, .done = true};
    }
    // A gateway that does not say the port inside is taken at its word on the computer.
    const auto port = UPnPWire::elementText("NewInternalPort", *entry.body);
    if (port && *port != std::to_string(internalPort)) {
        quibLog().info("away: UPnP leaves port ", externalPort, " alone: it forwards to port ", pub(*port),
                       " of this computer, not to ", internalPort);
        return {.answered = true, .done = true};
    }
    // Done when the entry went, or was gone already (714, no such entry); a refusal or no answer
    // leaves the deletion due.
    const Reply deleted =
        call(control, "DeletePortMapping", UPnPWire::deletePortMappingArguments(externalPort), cancel);
    return {.answered = true, .done = deleted.body.has_value() || deleted.errorCode == 714};
}

std::optional<UPnPGateway::Control> UPnPGateway::control() const {
    MutexLock lock(mutex_);
    return control_;
}

UDPExchange::Endpoint UPnPGateway::probeEndpoint(const HttpUrl& url) {
    std::string host = url.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return {std::move(host), url.port.value_or(80)};
}

std::optional<std::string> UPnPGateway::localAddress(const UDPExchange::Endpoint& endpoint, Duration timeout,
                                                     const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    const auto deadline = SteadyClock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(endpoint.port);
    if (::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    const FileDescriptor socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.isOpen() || !connectBy(socket.get(), *found, deadline, cancel)) return std::nullopt;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    return UDPExchange::address(local);
}

std::optional<UPnPGateway::Control> UPnPGateway::resolvedControl(const std::optional<UDPExchange::Interface>& interface,
                                                                 const CancelToken& cancel) {
    if (auto kept = control()) return kept;
    auto found = discover(interface, cancel);
    if (found) {
        MutexLock lock(mutex_);
        control_ = found;
    }
    return found;
}

std::optional<UPnPGateway::Control> UPnPGateway::discover(const std::optional<UDPExchange::Interface>& interface,
                                                          const CancelToken& cancel) {
    for (const HttpUrl& location : search_.discover(interface, cancel)) {
        if (auto control = describe(location, cancel)) return control;
    }
    return std::nullopt;
}

std::optional<UPnPGateway::Control> UPnPGateway::describe(const HttpUrl& location, const CancelToken& cancel) {
    HttpRequest get = request(location.url);
    get.method = HttpRequest::Method::get;
    const auto answer = send(std::move(get), cancel);
    if (!answer || answer->failure || answer->status != 200 || !unicode::isValidUtf8(answer->body)) return std::nullopt;
    const auto services = UPnPWire::services(answer->body);
    if (!services) return std::nullopt;
    for (const auto type : UPnPWire::serviceTypes) {
        const auto path = UPnPWire::controlURL(type, *services);
        if (!path) continue;
        if (auto control = controlOf(type, *path, location, cancel)) {
            quibLog().info("away: UPnP gateway at ", pub(control->url));
            return control;
        }
    }
    return std::nullopt;
}

// The control URL must stay on the gateway that described it, and over http.
std::optional<UPnPGateway::Control> UPnPGateway::controlOf(std::string_view serviceType, const std::string& path,
                                                           const HttpUrl& location, const CancelToken& cancel) {
    const auto url = poster_->resolve(location.url, path);
    if (!url || url->scheme != "http" || url->host != location.host) return std::nullopt;
    auto local = localAddress(probeEndpoint(*url), timings_.localAddressProbe, cancel);
    if (!local) return std::nullopt;
    return Control{url->url, std::string(serviceType), std::move(*local)};
}

UPnPGateway::Reply UPnPGateway::addPortMapping(const Control& control, std::string_view action,
                                               std::uint16_t externalPort, std::uint16_t internalPort,
                                               std::uint32_t lease, const CancelToken& cancel) {
    const auto arguments = UPnPWire::addPortMappingArguments(externalPort, internalPort, control.localAddress, lease);
    return call(control, action, arguments, cancel);
}

// Only an address that can be handed to phones counts: a router whose own uplink is down often
// says 0.0.0.0, and some say things that are no address at all.
std::optional<std::string> UPnPGateway::externalAddress(const Control& control, const CancelToken& cancel) {
    const auto answer = soap(control, "GetExternalIPAddress", "", cancel);
    if (!answer) return std::nullopt;
    auto address = UPnPWire::elementText("NewExternalIPAddress", *answer);
    if (!address || !PortMapWire::isUsablePublicIPv4(*address)) return std::nullopt;
    return address;
}

std::optional<std::string> UPnPGateway::soap(const Control& control, std::string_view action,
                                             std::string_view arguments, const CancelToken& cancel) {
    return call(control, action, arguments, cancel).body;
}

UPnPGateway::Reply UPnPGateway::call(const Control& control, std::string_view action, std::string_view arguments,
                                     const CancelToken& cancel) {
    HttpRequest post = request(control.url);
    post.headers = {{"Content-Type", std::string(UPnPWire::soapContentType)},
                    {"SOAPAction", UPnPWire::soapAction(control.serviceType, action)},
                    {"Expect", ""}};
    post.body = UPnPWire::soapBody(control.serviceType, action, arguments);
    const auto answer = send(std::move(post), cancel);
    if (!answer || answer->failure) return {};
    const bool readable = unicode::isValidUtf8(answer->body);
    if (answer->status == 200) return {true, readable ? answer->body : std::string(), std::nullopt};
    const std::string fault = readable ? UPnPWire::faultText(answer->body) : std::string();
    quibLog().warning("away: UPnP ", pub(action), " failed ", answer->status, " ", pub(fault));
    return {true, std::nullopt, readable ? UPnPWire::errorCode(answer->body) : std::nullopt};
}

HttpRequest UPnPGateway::request(std::string url) const {
    HttpRequest request;
    request.url = std::move(url);
    request.followRedirects = false;
    request.httpsAllowed = false;
    request.environmentProxy = false;
    request.responseLimit = maxAnswer;
    request.failBeyondLimit = true;
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(timings_.http);
    request.connectTimeout = timeout;
    request.totalTimeout = timeout;
    request.stallTimeout = std::chrono::ceil<std::chrono::seconds>(timings_.http);
    return request;
}

// Posts the request and waits for its answer, the request's own time-out (and a little more)
// or a cancel, whichever comes first. Nothing is posted once the token is cancelled.
std::optional<HttpResponse> UPnPGateway::send(HttpRequest request, const CancelToken& cancel) {
    if (cancel.isCancelled()) return std::nullopt;
    auto pending = std::make_shared<PendingAnswer>();
    if (!pending->arrived.isOpen()) return std::nullopt;
    request.cancel = cancel;
    const auto deadline = SteadyClock::now() + request.totalTimeout + completionGrace;
    poster_->post(std::move(request), [pending](HttpResponse answer) { pending->deliver(std::move(answer)); });
    if (DescriptorWait::until(pending->arrived.get(), POLLIN, deadline, cancel) != DescriptorWait::Outcome::ready) {
        return std::nullopt;
    }
    return pending->take();
}

}  // namespace quib
