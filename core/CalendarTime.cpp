#include "core/CalendarTime.h"

#include <mutex>

namespace {

// std::localtime and std::gmtime are the portable conversions, but they hand back a buffer the
// whole program shares (one for both): copy it out under a lock before another thread overwrites it.
std::tm CopiedOut(std::tm* (*convert)(const std::time_t*), std::time_t t) {
    static std::mutex guard;
    std::tm fields{};
    std::lock_guard<std::mutex> lock(guard);
    if (const std::tm* shared = convert(&t)) fields = *shared;
    return fields;
}

}  // namespace

std::tm LocalCalendarTime(std::time_t t) { return CopiedOut(std::localtime, t); }

std::tm UtcCalendarTime(std::time_t t) { return CopiedOut(std::gmtime, t); }
