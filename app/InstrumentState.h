// What an update leaves the instrument as, and what the operator does next: told after every
// update by both front ends (the command line's result line and result event, the window).
#pragma once

#include <string>

#include "app/UpdateRecord.h"

enum class InstrumentState {
    Unchanged,    // nothing on it was changed
    InLoader,     // it waits in its loader without working firmware
    NewFirmware,  // the new firmware is in; its settings are not all back yet
    Updated,      // the update is done
    Unknown,      // the update stopped where the updater cannot tell
};

// "unchanged", "in-loader", "new-firmware", "updated", "unknown": the result event's
// "instrument_state".
const char* InstrumentStateName(InstrumentState state);

// The state of an instrument whose update stopped at a stage of its record.
InstrumentState InstrumentStateAt(UpdateStage stage);

// How the operator starts the update again: in the window, and on the command line.
constexpr const char* kAgainInTheWindow = "press Finish Update";
constexpr const char* kAgainOnTheCommandLine = "run the same command again";
// How the operator starts it once the instrument is connected anew: a window does not know yet
// whose reader came on the port, so its button reads Start (the run then tells); the command
// line's words stay as they are.
std::string AgainOnceConnected(const std::string& again);

// The way on in a few words, for the window's status line; empty when nothing is to do. With
// again empty (no run finishes it by itself), only what the instrument is left as.
std::string StatusLineText(InstrumentState state, const std::string& again = kAgainInTheWindow);

// What the operator does next, in plain words; empty when nothing is to do. product is the
// product's display name ("Hendle"); settingsPath, when not empty, the file that keeps its
// settings; again how the front end starts the update again.
// rerunFinishes: running the update again finishes it by itself (else only what the instrument is
// left as and how to keep it are said; the failure's own message says what to do).
std::string NextStepText(InstrumentState state, const std::string& product, const std::string& settingsPath,
                         const std::string& again = kAgainInTheWindow, bool rerunFinishes = true);
