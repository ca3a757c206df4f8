#include "platform/Signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <csignal>
#include <iterator>

namespace {

// What the handler and the program's own steps share; only what a handler may touch.
volatile std::sig_atomic_t gUpdating = 0;
volatile std::sig_atomic_t gRequests = 0;    // requests counted while updating
volatile std::sig_atomic_t gStopAsked = 0;   // a second one came within the window
std::atomic<int64_t> gLastRequestMs{0};
std::atomic<int64_t> gWindowMs{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kGuardedSignals)] {};

// clock_gettime may be called from a signal handler; the C++ clocks promise nothing there.
int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OnSignal(int sig) {
    if (!gUpdating) {
        // Idle: nothing can be harmed, so the signal does what it always does.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int64_t now = MonotonicMs();
    const int64_t last = gLastRequestMs.load();
    if (last != 0 && now - last <= gWindowMs.load()) gStopAsked = 1;
    gLastRequestMs.store(now);
    gRequests = gRequests + 1;
}

}  // namespace

StopRequestGuard::StopRequestGuard(int64_t secondWithinMs) {
    gUpdating = 0;
    gRequests = 0;
    gStopAsked = 0;
    gLastRequestMs.store(0);
    gWindowMs.store(secondWithinMs);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a question waiting for input must see the signal
    for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) sigaction(kGuardedSignals[i], &sa, &gPrevious[i]);
}

StopRequestGuard::~StopRequestGuard() {
    gUpdating = 0;
    for (std::size_t i = 0; i < std::size(kGuardedSignals); ++i) sigaction(kGuardedSignals[i], &gPrevious[i], nullptr);
}

void StopRequestGuard::SetUpdating(bool updating) { gUpdating = updating ? 1 : 0; }

int StopRequestGuard::Requests() { return gRequests; }

bool StopRequestGuard::StopAsked() { return gStopAsked != 0; }

void StopRequestGuard::ForgetStop() { gStopAsked = 0; }
