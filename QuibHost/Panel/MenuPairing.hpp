#pragma once

#include <string>
#include <vector>

#include "QuibHost/Panel/MenuViewModel.hpp"
#include "QuibHost/Panel/MenuViewState.hpp"

namespace quib {

// The pairing code as stored, for the user to read out or copy, and the button that draws a
// new one (which disconnects every phone, without asking). A code that could not be saved says
// so beneath it.
class MenuPairing {
public:
    static std::vector<MenuItem> items(const MenuViewState& state);
    static std::string unsavedText(const std::string& why);
};

}  // namespace quib
