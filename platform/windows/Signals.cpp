#include "platform/Signals.h"

#include <windows.h>

#include <atomic>

namespace {

// The console runs its control handlers on a thread of their own, so what the handler and the
// program's steps share is atomic.
std::atomic<bool> gUpdating{false};
std::atomic<int> gRequests{0};        // requests counted while updating
std::atomic<bool> gStopAsked{false};  // a second one came within the window
std::atomic<int64_t> gLastRequestMs{0};
std::atomic<int64_t> gWindowMs{0};

// Ctrl+C and Ctrl+Break are Windows' interrupt and termination requests; closing the console
// window is its hang-up.
bool IsStopRequest(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Idle, or an event this guard does not take (log-off, shut-down): the next handler, in the
    // end the system's own, does what it always does.
    if (!gUpdating.load() || !IsStopRequest(event)) return FALSE;
    const int64_t now = MonotonicMs();
    const int64_t last = gLastRequestMs.load();
    if (last != 0 && now - last <= gWindowMs.load()) gStopAsked.store(true);
    gLastRequestMs.store(now);
    ++gRequests;
    // A closed console window ends the process as soon as this returns, whatever it returns;
    // the request is counted all the same, so the log of the update shows why it stopped.
    return TRUE;
}

}  // namespace

StopRequestGuard::StopRequestGuard(int64_t secondWithinMs) {
    gUpdating.store(false);
    gRequests.store(0);
    gStopAsked.store(false);
    gLastRequestMs.store(0);
    gWindowMs.store(secondWithinMs);
    // Handlers are a stack: this one is asked first, and removing it puts back whatever was there.
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequestGuard::~StopRequestGuard() {
    gUpdating.store(false);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

void StopRequestGuard::SetUpdating(bool updating) { gUpdating.store(updating); }

int StopRequestGuard::Requests() { return gRequests.load(); }

bool StopRequestGuard::StopAsked() { return gStopAsked.load(); }

void StopRequestGuard::ForgetStop() { gStopAsked.store(false); }
