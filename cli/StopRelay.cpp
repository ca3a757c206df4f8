/*
 * Turns the process-wide count of stop requests into separate stop and warning counts that every
 * update's StopListener reads through its own Seen, so each update answers each request once. Busy
 * counts the updates running and tells StopRequestGuard whether any is updating. Poll asks its
 * updater to confirm or stop, and tells the person what the request did.
 */
#include "cli/StopRelay.h"

#include "app/Updater.h"

StopRelay::StopRelay() : guard_(kSecondRequestWithinMs) {}

StopRelay::Request StopRelay::Next(Seen* seen) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int requests = StopRequestGuard::Requests();
    // Several requests between two calls are counted once, as the kind the guard reports last.
    if (requests != requestsRead_) {
        requestsRead_ = requests;
        if (StopRequestGuard::StopAsked()) {
            ++stops_;
            // The stop now belongs to the relay; the next request is judged anew.
            StopRequestGuard::ForgetStop();
        } else {
            ++warnings_;
        }
    }
    // A stop also catches up the warnings: with seen at 0 stops and 0 warnings and the relay at 1
    // and 1, Next returns Stop and sets seen to 1 and 1, so no old warning follows it.
    if (seen->stops < stops_) {
        seen->stops = stops_;
        seen->warnings = warnings_;
        return Request::Stop;
    }
    if (seen->warnings < warnings_) {
        seen->warnings = warnings_;
        return Request::Warn;
    }
    return Request::None;
}

void StopRelay::Busy(bool busy) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ += busy ? 1 : -1;
    // Extra Busy(false) calls never take the count below zero.
    if (running_ < 0) running_ = 0;
    StopRequestGuard::SetUpdating(running_ > 0);
}

StopListener::StopListener(StopRelay& relay, Updater& updater, std::ostream& err)
    : relay_(relay), updater_(updater), err_(err) {}

void StopListener::Poll() {
    const StopRelay::Request request = relay_.Next(&seen_);
    // Once a stop is on its way, later requests change nothing.
    if (request == StopRelay::Request::None || stopTold_) return;
    if (beforeTelling) beforeTelling();
    if (request == StopRelay::Request::Warn) {
        updater_.ConfirmQuit();
        err_ << "(Press Ctrl+C again within 5 seconds to stop the update anyway.)\n";
        err_.flush();
        return;
    }
    // TooLate and NotRunning both report "too-late" and leave stopTold_ false, so a later request
    // is answered again.
    const char* effect = "too-late";
    switch (updater_.RequestStop()) {
        case StopEffect::BeforeAnyChange:
            stopTold_ = true;
            effect = "before-any-change";
            err_ << "Stopping: the update ends before anything on your " << updater_.productName << " is changed.\n";
            break;
        case StopEffect::LoaderStops:
            stopTold_ = true;
            effect = "loader-stops";
            err_ << "Stopping: the firmware loader stops at its next step. Run the same command again to finish "
                    "the update of your "
                 << updater_.productName << ".\n";
            break;
        case StopEffect::TooLate:
        case StopEffect::NotRunning:
            // Nothing is left to stop; another request is answered the same way.
            err_ << "The new firmware is already in your " << updater_.productName
                 << "; the update finishes its last steps and cannot be stopped now.\n";
            break;
    }
    err_.flush();
    if (onStop) onStop(effect);
}
