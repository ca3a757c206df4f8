/*
 * Maps an instrument family's code to two facts about an update, besides its firmware and
 * settings: whether it erases stored measurements and whether it sets the clock. A fixed table
 * holds one row per code, and UpdateEffectsOf looks a code up there by exact, case-sensitive
 * match.
 */
#include "sim/UpdateEffects.h"

namespace sim {

namespace {

struct FamilyEffects {
    const char* code;
    UpdateEffects effects;
};

// The Marlet (MJ) has no command that erases its measurements: an update leaves them.
constexpr FamilyEffects kFamilies[] = {
    {"ORL", {false, true}},      {"ORLX", {false, true}},    {"ORLN", {true, true}},
    {"FQ", {true, false}},       {"MJ", {false, false}},     {"PELMN", {false, false}},
    {"ZQ", {true, true}},        {"SKVA", {true, true}},     {"WJ", {true, true}},
    {"PLIMMOXR", {false, false}}, {"QSRB", {true, true}},    {"PMT", {false, false}},
    {"LNK", {false, false}},     {"HQ", {true, true}},       {"PMF", {true, true}},
    {"PVR", {true, true}},       {"TRMO", {false, false}},   {"KST", {true, true}},
    {"YBL", {true, true}},       {"PMP", {false, false}},    {"TALWICK", {false, true}},
    {"PMNTDL", {true, true}},    {"DRX", {true, true}},      {"RIVANTOR", {false, false}},
};

}  // namespace

// Linear scan where the first match wins; an unknown or empty code falls through to a default
// UpdateEffects with both flags false, the same answer as a listed family such as "MJ" that does
// neither.
UpdateEffects UpdateEffectsOf(const std::string& familyCode) {
    for (const FamilyEffects& f : kFamilies)
        if (familyCode == f.code) return f.effects;
    return {};
}

}  // namespace sim
