/*
 * Maps an instrument's family code to its row in a fixed table of codes and display names, and
 * hands out rows by index.
 */
#include "protocol/DeviceFamily.h"

#include <cstring>

namespace {

const DeviceFamily kFamilies[kFamilyCount + 1] = {
    {nullptr, "Unknown"},
    {nullptr, "Unknown Logger"},
    {"ORL", "Orlo"},
    {"ORLN", "Orlan"},
    {"FQ", "Fennix"},
    {"MJ", "Marlet"},
    {"ORLX", "Orlix"},
    {nullptr, "Generic"},
    {"LNK", "Plimmo Comm Dev"},
    {"PLIMMO_CAL", "Plimmo Calibrator"},
    {"HQ", "Hendle"},
    {"KST", "Kesto"},
    {"YBL", "YBLG"},
    {nullptr, "END of List"},
};

}  // namespace

const DeviceFamily* DeviceFamilyAt(int index) {
    // Index 13 is still accepted and gives the "END of List" marker row.
    if (index < 0 || index > kFamilyCount) return nullptr;
    return &kFamilies[index];
}

int FindDeviceFamily(const char* code) {
    if (!code) return kFamilyUnknown;
    // The marker row is never searched, and rows with a null code can never match.
    for (int i = 0; i < kFamilyCount; ++i)
        if (kFamilies[i].code && std::strcmp(kFamilies[i].code, code) == 0) return i;
    return kFamilyUnknown;
}
