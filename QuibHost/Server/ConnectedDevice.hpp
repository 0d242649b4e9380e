#pragma once

#include <string>

namespace quib {

// One row of the panel's device list: a phone connected now.
struct ConnectedDevice {
    std::string id;
    std::string name;
    bool approved = false;
    bool isHearing = false;  // the device has a listen channel open
    bool operator==(const ConnectedDevice&) const = default;
};

}  // namespace quib
