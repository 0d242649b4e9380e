#include "QuibHost/Panel/StoredPairingCode.hpp"

#include "Shared/PairingCode.hpp"
#include "Shared/QuibTransport.hpp"

namespace quib {

// `saved`, when given, says whether a new code was saved (a failure is logged by the settings).
std::string StoredPairingCode::loadOrCreate(Settings& settings, Result<void>* saved) {
    if (auto stored = settings.get(key)) {
        if (PairingCode::isValid(*stored)) return *stored;
        settings.reportIgnored(key);
    }
    std::string code = QuibTransport::newPairingCode();
    auto written = settings.setString(key, code);
    if (saved) *saved = std::move(written);
    return code;
}

}  // namespace quib
