#include "app/InstrumentState.h"

#include "app/UpdateStatus.h"

namespace {

struct StateRow {
    InstrumentState state;
    const char* name;
    // What the instrument is left as, in a sentence; "%p" stands for the product. Empty: nothing
    // to say (it is as it was, or updated).
    const char* left;
    // The way on when running the update again finishes it; "%a" stands for how the front end
    // starts the update again. Without it, the failure's own message says what to do.
    const char* again;
    const char* without;  // the way on when running again does not finish it by itself
    // The way on, short enough for the window's status line (two lines).
    const char* status;
};

constexpr StateRow kStates[] = {
    {InstrumentState::Unchanged, "unchanged", "", "", "", ""},
    {InstrumentState::InLoader, "in-loader", "Your %p has no working firmware now.",
     "Keep it connected and powered, and %a to finish the update.", "Keep it connected and powered.",
     "No working firmware yet: %a to finish the update."},
    {InstrumentState::NewFirmware, "new-firmware", "The new firmware is in your %p, but the update is not finished.",
     "Keep it connected and %a to finish it.", "Keep it connected.",
     "The update is not finished: %a to finish it."},
    {InstrumentState::Updated, "updated", "", "", "", ""},
    {InstrumentState::Unknown, "unknown", "The update of your %p stopped part way.",
     "Keep it connected and powered, and %a: the update finds where it stopped and finishes it.",
     "Keep it connected and powered.", "The update stopped part way: %a to finish it."},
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
        case UpdateStage::Finished: return InstrumentState::Updated;
    }
    return InstrumentState::Unknown;
}

std::string NextStepText(InstrumentState state, const std::string& product, const std::string& settingsPath,
                         const std::string& again, bool rerunFinishes) {
    const StateRow& row = RowOf(state);
    if (!*row.left) return {};
    std::string text = Filled(row.left, product, again) + " " + Filled(rerunFinishes ? row.again : row.without, product, again);
    if (!settingsPath.empty()) text += " Its settings are saved in " + settingsPath + ".";
    return text;
}

std::string StatusLineText(InstrumentState state, const std::string& again) {
    if (!again.empty()) return Filled(RowOf(state).status, "", again);
    // No run finishes it by itself: only what it is left as.
    const std::string status = RowOf(state).status;
    const std::size_t colon = status.find(':');
    return colon == std::string::npos ? status : status.substr(0, colon) + ".";
}

std::string AgainOnceConnected(const std::string& again) {
    return again == kAgainInTheWindow ? std::string("press Start") : again;
}
