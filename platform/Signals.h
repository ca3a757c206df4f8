// Ctrl+C, and the hang-up or termination request a terminal or a service manager sends. Outside
// an update they end the program as they always do. During one they must not cut a step short:
// they are only counted, and the program deals with them between steps (a second one soon after
// the first asks to stop).
#pragma once

#include <cstdint>

class StopRequestGuard {
public:
    // Catches the requests for the life of the guard (one guard at a time) and puts the previous
    // handling back afterwards. A request that comes within secondWithinMs of the one before it
    // asks to stop.
    explicit StopRequestGuard(int64_t secondWithinMs);
    ~StopRequestGuard();
    StopRequestGuard(const StopRequestGuard&) = delete;
    StopRequestGuard& operator=(const StopRequestGuard&) = delete;

    // While set, a request is counted instead of ending the program.
    static void SetUpdating(bool updating);
    // The requests counted while updating since the guard was made.
    static int Requests();
    // A request came within the window after the one before it.
    static bool StopAsked();
    // Forgets a stop request when nothing was left to stop, so that the next one is judged anew.
    static void ForgetStop();
};
