// How a run of the updater ends when it fails: every failure of every step is one of these, made
// where it struck and told once the run has ended (followed by the way on), so no end of a run is
// decided, worded or mapped anywhere else.
#pragma once

#include <cstdint>
#include <string>

#include "app/Operator.h"
#include "app/UpdateOutcome.h"
#include "app/UpdateSteps.h"

struct RunFailure {
    bool set = false;
    UpdateOutcome outcome = UpdateOutcome::BrokeOff;
    // The code the run returns: the number the operator and the log see ("[Error -21]").
    int32_t code = 0;
    // The message told once the run has ended; empty when there is nothing to tell (the operator
    // answered Cancel: they know).
    std::string text;
    std::string caption;
    int kind = kTellError;
    UpdateStep step = UpdateStep::Connect;  // where it struck
};
