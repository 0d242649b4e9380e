#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "QuibHost/Reach/GatewayFinder.hpp"
#include "QuibHost/Reach/PortMapperService.hpp"
#include "QuibHost/Reach/ReachTimings.hpp"
#include "Runtime/Bytes.hpp"
#include "Runtime/CancelToken.hpp"
#include "Runtime/Mutex.hpp"
#include "Runtime/SerialQueue.hpp"

namespace quib {

class UPnPMapping;

// Opens the away listener's TCP port on the home router: PCP first, then NAT-PMP, then UPnP,
// and deletes the mapping again, by the means that made it when that one answers. Besides which
// means mapped each port it keeps only the PCP nonce, which the same mapping and its deletion
// share until `forgetMapping` draws a new one.
//
// `map` and `unmap` are jobs on the mapper's one worker, run strictly in call order, so every
// request of a mapping leaves before the first request of a later deletion. Each job watches
// the caller's cancel token in all its waits: once cancelled, it sends nothing more and reports
// nothing. Results arrive on the worker; callers hand them on to their own thread.
class PortMapper final : public PortMapperService {
public:
    using Mapping = PortMapperService::Mapping;
    using Failure = PortMapperService::Failure;
    using Outcome = PortMapperService::Outcome;
    using Gateway = GatewayFinder::Gateway;

    struct Config {
        ReachTimings timings;
        // The last resort (required).
        std::shared_ptr<UPnPMapping> upnp;
        // Where the router is; none: the default route of the host's network namespace, read at
        // each job. Tests put a fake router here.
        std::function<std::optional<Gateway>()> findGateway;
    };

    explicit PortMapper(Config config);
    ~PortMapper();
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Maps TCP `internalPort` to an external port (the same one where the router allows) for
    // `lifetime` seconds; `done` gets the
    // mapping or the failure the caller should report, unless the job was cancelled.
    void map(std::uint16_t internalPort, std::uint32_t lifetime, CancelToken cancel,
             std::function<void(Outcome)> done) override;
    void unmap(std::uint16_t internalPort, CancelToken cancel, std::function<void(bool)> done = {}) override;
    void run(std::function<void()> job) override;

    // Draws a new nonce at once, so that the next PCP request counts as a new mapping. A job that
    // is running may use it for its later requests.
    void forgetMapping() override;
    Bytes nonce() const;

    // Where the router is, as the jobs find it.
    std::optional<Gateway> gateway() const;

private:
    // Each step gives nothing when the job was cancelled during it.
    using Step = std::optional<Outcome>;

    Step runMap(std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel);
    // Whether the router answered; nothing when the job was cancelled.
    std::optional<bool> runUnmap(std::uint16_t internalPort, const CancelToken& cancel);
    std::optional<bool> unmapBy(const std::optional<Gateway>& gateway, std::string_view via, std::uint16_t internalPort,
                                const CancelToken& cancel);
    void noteMapped(std::uint16_t internalPort, const Step& step);
    // The failure, saying whether UPnP found the port outside held by another computer.
    Outcome heldElsewhere(Failure failure, std::uint16_t internalPort) const;
    Step pcp(const Gateway& gateway, std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel);
    std::optional<Bytes> pcpResend(const Gateway& gateway, const Bytes& client, const Bytes& nonce,
                                   std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel);
    UDPExchange::Schedule pcpSchedule() const;
    UDPExchange::Schedule natpmpSchedule() const;
    Step natPMP(const Gateway& gateway, std::uint16_t internalPort, std::uint32_t lifetime, const CancelToken& cancel);
    Step upnpMap(const std::optional<Gateway>& gateway, std::uint16_t internalPort, std::uint32_t lifetime,
                 const CancelToken& cancel);

    ReachTimings timings_;
    std::shared_ptr<UPnPMapping> upnp_;
    std::function<std::optional<Gateway>()> findGateway_;
    mutable Mutex mutex_;
    Bytes nonce_ GUARDED_BY(mutex_);
    // Which means ("PCP", "NAT-PMP", "UPnP") made the mapping of each port inside; worker only.
    std::map<std::uint16_t, std::string> mappedVia_;
    // Last, so that it finishes its jobs before the rest goes.
    SerialQueue worker_;
};

}  // namespace quib
