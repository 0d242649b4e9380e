#include "QuibHost/Panel/MenuPairing.hpp"

namespace quib {

std::vector<MenuItem> MenuPairing::items(const MenuViewState& state) {
    std::vector<MenuItem> items{
        sectionTitle("PAIRING CODE"),
        {.kind = MenuItemKind::code, .text = state.pairingCode, .font = TextStyle::title2Monospaced},
        {.kind = MenuItemKind::button,
         .symbol = "arrow.triangle.2.circlepath",
         .help = "Rotate the code and disconnect every paired phone",
         .action = MenuControl::RotatePairingCode{},
         .place = Placement::end,
         .borderless = true},
    };
    if (state.pairingCodeUnsaved)
        items.push_back({.kind = MenuItemKind::text,
                         .text = unsavedText(*state.pairingCodeUnsaved),
                         .font = TextStyle::caption2,
                         .tone = Tone::orange});
    return items;
}

std::string MenuPairing::unsavedText(const std::string& why) {
    return "This code could not be saved (" + why +
           "); the host keeps trying, and a restart before it succeeds brings back the old one.";
}

}  // namespace quib
