#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/HttpPoster.hpp"
#include "QuibHost/Reach/ReachTimings.hpp"
#include "QuibHost/Reach/SsdpSearch.hpp"
#include "QuibHost/Reach/UPnPMapping.hpp"
#include "Runtime/Mutex.hpp"
#include "Runtime/Settings.hpp"

namespace quib {

// Maps the away port through a UPnP Internet Gateway Device: an SSDP search finds it, its device
// description names the control URL of a WAN connection service, and SOAP calls to that URL add,
// and delete, the mapping and ask for the public address.
//
// The gateway found is kept for later calls until both attempts to add a mapping fail, or until
// it gives no HTTP answer at all: then it has moved (a gateway may take a new HTTP port at each
// start) or gone, and it is searched for again within the same call. Calls come
// from the port mapper's worker, one at a time, and block it; every wait inside watches the
// call's cancel token, and once it is cancelled nothing more is sent. Requests go through the
// poster over http only, straight to the gateway: no proxy, no redirect, no answer over 1 MiB.
class UPnPGateway final : public UPnPMapping {
public:
    struct Config {
        std::shared_ptr<HttpPoster> poster;
        ReachTimings timings;
        SsdpSearch::Destination search;
        // Keeps the port reserved outside across restarts, so that phones' stored ways in stay
        // good; none: it is kept for this run only.
        std::shared_ptr<Settings> settings = nullptr;
    };

    // The service that maps ports, and this side's address on the path to it.
    struct Control {
        std::string url;
        std::string serviceType;
        std::string localAddress;
        bool operator==(const Control&) const = default;
    };

    static constexpr std::size_t maxAnswer = 1024 * 1024;
    // How many ports after its own a service that cannot reserve one is asked for in turn.
    static constexpr std::uint16_t otherPorts = 8;

    explicit UPnPGateway(Config config);

    // Maps the same port outside, or the one reserved for this port before. When another
    // computer holds it, a WANIPConnection:2 service is asked to reserve a free one
    // (AddAnyPortMapping), an older one is asked for the next few ports in turn; the mapping
    // then names the port taken outside, which is kept as the reserved one.
    std::optional<PortMapper::Mapping> map(std::uint16_t internalPort, std::uint32_t lifetime,
                                           const std::optional<UDPExchange::Interface>& interface,
                                           const CancelToken& cancel) override;
    // DeletePortMapping of this host's own entry (on the reserved port outside, when there is
    // one), searching first when no gateway is kept: the entry of the port is asked for, and
    // deleted only when it forwards to this host's address. The reserved port stays the one
    // asked for first. True when a gateway answered.
    bool unmap(std::uint16_t internalPort, const std::optional<UDPExchange::Interface>& interface,
               const CancelToken& cancel) override;
    bool heldElsewhere(std::uint16_t internalPort) const override;

    // The gateway later calls use, when one is kept.
    std::optional<Control> control() const;

    // Where the probe for the local address connects: the URL's host and its port, or port 80
    // when it names none.
    static UDPExchange::Endpoint probeEndpoint(const HttpUrl& url);
    // This side's address on the way to `endpoint`, an IP address: what a TCP connection to it
    // is bound to. Nothing when it does not connect within `timeout`, or on a cancel.
    static std::optional<std::string> localAddress(const UDPExchange::Endpoint& endpoint, Duration timeout,
                                                   const CancelToken& cancel);

private:
    // How one SOAP call ended: whether any HTTP answer came, the answer of a call that worked, and
    // the UPnP error code of one that did not.
    struct Reply {
        bool answered = false;
        std::optional<std::string> body;
        std::optional<int> errorCode;
    };
    // How one try to map ended on one gateway.
    struct MapTry {
        std::optional<PortMapper::Mapping> mapping;
        bool answered = false;
        bool heldElsewhere = false;  // the port forwards to another computer
    };
    // How one try to delete ended on one gateway: `done` when nothing of this computer's is left.
    struct UnmapTry {
        bool answered = false;
        bool done = false;
    };

    bool withGateway(const std::optional<UDPExchange::Interface>& interface, const CancelToken& cancel,
                     const std::function<bool(const Control&)>& call);
    MapTry mapOn(const Control& control, std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel);
    MapTry reserveAny(const Control& control, std::uint16_t wanted, std::uint16_t internalPort, std::uint32_t lifetime,
                      const CancelToken& cancel);
    MapTry tryOtherPorts(const Control& control, std::uint16_t wanted, std::uint16_t internalPort,
                         std::uint32_t lifetime, const CancelToken& cancel);
    MapTry reservedMapping(const Control& control, std::uint16_t internalPort, std::uint16_t external,
                           std::uint32_t lifetime, const CancelToken& cancel);
    void keepReserved(std::uint16_t internalPort, std::uint16_t externalPort);
    UnmapTry unmapOn(const Control& control, std::uint16_t externalPort, std::uint16_t internalPort,
                     const CancelToken& cancel);
    void forget(const Control& control);
    std::optional<std::uint16_t> reservedFor(std::uint16_t internalPort) const;
    std::optional<Control> resolvedControl(const std::optional<UDPExchange::Interface>& interface,
                                           const CancelToken& cancel);
    std::optional<Control> discover(const std::optional<UDPExchange::Interface>& interface, const CancelToken& cancel);
    std::optional<Control> describe(const HttpUrl& location, const CancelToken& cancel);
    std::optional<Control> controlOf(std::string_view serviceType, const std::string& path, const HttpUrl& location,
                                     const CancelToken& cancel);
    Reply addPortMapping(const Control& control, std::string_view action, std::uint16_t externalPort,
                         std::uint16_t internalPort, std::uint32_t lease, const CancelToken& cancel);
    std::optional<std::string> externalAddress(const Control& control, const CancelToken& cancel);
    std::optional<std::string> soap(const Control& control, std::string_view action, std::string_view arguments,
                                    const CancelToken& cancel);
    Reply call(const Control& control, std::string_view action, std::string_view arguments, const CancelToken& cancel);
    HttpRequest request(std::string url) const;
    std::optional<HttpResponse> send(HttpRequest request, const CancelToken& cancel);

    std::shared_ptr<HttpPoster> poster_;
    ReachTimings timings_;
    SsdpSearch search_;
    std::shared_ptr<Settings> settings_;
    mutable Mutex mutex_;
    std::optional<Control> control_ GUARDED_BY(mutex_);
    // Ports outside taken in place of a port another computer holds, by port inside: the one
    // asked for first at a renewal and after a restart, and the one deleted.
    std::map<std::uint16_t, std::uint16_t> reserved_ GUARDED_BY(mutex_);
    // Ports inside whose last mapping found the port outside forwarding to another computer.
    std::set<std::uint16_t> heldElsewhere_ GUARDED_BY(mutex_);
};

}  // namespace quib
