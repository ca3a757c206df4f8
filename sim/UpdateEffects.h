// What the maker's service notes say an update of each family does to the instrument besides its
// firmware and settings: whether its stored measurements are erased, whether its clock is set.
// This is the instrument's side of the story, kept here apart from the updater's own type tables,
// so that a checker that compares the two (the sweep) sees a wrong row on either side.
#pragma once

#include <string>

namespace sim {

struct UpdateEffects {
    bool erasesData = false;  // an update leaves the instrument with no stored measurements
    bool setsClock = false;   // an update sets its clock to the station's time
};

// By the family's code as the instrument reports it ("HQ", "ORLN"); none for an unknown one.
UpdateEffects UpdateEffectsOf(const std::string& familyCode);

}  // namespace sim
