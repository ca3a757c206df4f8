#include "app/InstrumentState.h"

#include "app/UpdateStatus.h"

namespace {

struct StateRow {
    InstrumentState state;
    const char* name;
    // The way on; "%p" stands for the product, "%a" for how the front end starts the update again.
    // Empty: nothing to do.
    const char* next;
    // The same, short enough for the window's status line (two lines).
    const char* status;
};

constexpr StateRow kStates[] = {
    {InstrumentState::Unchanged, "unchanged", "", ""},
    {InstrumentState::InLoader, "in-loader",
     "Your %p has no working firmware now. Keep it connected and powered, and %a to finish the "
     "update.",
     "No working firmware yet: press Start to finish the update."},
    {InstrumentState::NewFirmware, "new-firmware",
     "The new firmware is in your %p, but the update is not finished. Keep it connected and %a "
     "to finish it.",
     "The update is not finished: press Start to finish it."},
    {InstrumentState::Updated, "updated", "", ""},
    {InstrumentState::Unknown, "unknown",
     "The update of your %p stopped part way. Keep it connected and powered, and %a: the update "
     "finds where it stopped and finishes it.",
     "The update stopped part way: press Start to finish it."},
};

const StateRow& RowOf(InstrumentState state) {
    for (const StateRow& row : kStates)
        if (row.state == state) return row;
    return kStates[4];
}

std::string Filled(const char* pattern, const std::string& product, const std::string& again) {
    std::string text;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'p') {
            text += product;
            ++p;
        } else if (p[0] == '%' && p[1] == 'a') {
            text += again;
            ++p;
        } else {
            text += *p;
        }
    }
    return text;
}

}  // namespace

const char* InstrumentStateName(InstrumentState state) { return RowOf(state).name; }

InstrumentState InstrumentStateAt(UpdateStage stage) {
    switch (stage) {
        case UpdateStage::SettingsSaved: return InstrumentState::Unchanged;
        // The loader may or may not have been reached; the main flash may hold the new program,
        // whole or not, until it has answered.
        case UpdateStage::LoaderStarting: return InstrumentState::Unknown;
        case UpdateStage::Erased: return InstrumentState::InLoader;
        case UpdateStage::Programmed: return InstrumentState::Unknown;
        case UpdateStage::Verified:
        case UpdateStage::Restored: return InstrumentState::NewFirmware;
    }
    return InstrumentState::Unknown;
}

InstrumentState InstrumentStateAfter(int32_t result, const UpdateStage* recordStage, bool foundInLoader) {
    if (result > 0) return InstrumentState::Updated;
    if (result == status::update::kRestoreUnfinished) return InstrumentState::NewFirmware;
    if (recordStage) return InstrumentStateAt(*recordStage);
    return foundInLoader ? InstrumentState::InLoader : InstrumentState::Unchanged;
}

std::string NextStepText(InstrumentState state, const std::string& product, const std::string& settingsPath,
                         const std::string& again) {
    std::string text = Filled(RowOf(state).next, product, again);
    if (!text.empty() && !settingsPath.empty()) text += " Its settings are saved in " + settingsPath + ".";
    return text;
}

const char* StatusLineText(InstrumentState state) { return RowOf(state).status; }
