#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Runtime/Result.hpp"
#include "Shared/QuibTarget.hpp"

namespace quib {

// What the host has told this phone of its targets: every one it offers, and the active one.
class HostTargets {
public:
    // Takes in one line from the host; only a welcome, a target list and a status change anything.
    void read(const std::string& line);
    // True once the host has sent its whole list (saved and offered targets).
    bool listed() const { return listed_; }
    // The identifier of the target `given` names, as quibctl reads it (an identifier, a name, or a
    // beginning of an identifier no other target shares; `given` itself when it fits none, for
    // the host to judge), or of the active target when none is given; else why there is none.
    Result<std::string> choose(const std::optional<std::string>& given) const;

private:
    std::vector<QuibTarget> targets_;
    std::optional<std::string> activeID_;
    bool listed_ = false;
};

}  // namespace quib
