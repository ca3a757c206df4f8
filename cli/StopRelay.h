// The operator's stop requests (Ctrl+C, SIGTERM, SIGHUP) during one update or several at once.
// The process has one signal guard; the relay reads it for everyone and hands each request to
// every running update once, at that update's next safe point (its event pump). A first request
// warns, a second within five seconds stops: each update then does what a stop means at the
// point where it is.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/Signals.h"

class Updater;

class StopRelay {
public:
    // A second request within this time stops (the warning says five seconds).
    static constexpr int64_t kSecondRequestWithinMs = 5000;

    StopRelay();
    StopRelay(const StopRelay&) = delete;
    StopRelay& operator=(const StopRelay&) = delete;

    enum class Request { None, Warn, Stop };
    // What one update has been handed so far.
    struct Seen {
        uint64_t warnings = 0;
        uint64_t stops = 0;
    };
    // The request this update has not been handed yet: a stop before a warning.
    Request Next(Seen* seen);
    // An update starts or ends: while any runs, requests are counted instead of ending the program.
    void Busy(bool busy);

private:
    std::mutex mutex_;
    StopRequestGuard guard_;
    int running_ = 0;
    int requestsRead_ = 0;
    uint64_t warnings_ = 0;
    uint64_t stops_ = 0;
};

// One update's side of the relay: its event pump. Tells the operator what a request does, on err,
// and reports a stop's effect through onStop ("before-any-change", "loader-stops", "too-late").
class StopListener {
public:
    StopListener(StopRelay& relay, Updater& updater, std::ostream& err);
    // Handles what came since the last call; runs on the update's own thread.
    void Poll();
    // Called before anything is written, so a progress bar can end its line first.
    std::function<void()> beforeTelling;
    std::function<void(const char* effect)> onStop;

private:
    StopRelay& relay_;
    Updater& updater_;
    std::ostream& err_;
    StopRelay::Seen seen_;
    bool stopTold_ = false;
};
