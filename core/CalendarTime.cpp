#include "core/CalendarTime.h"

#include <mutex>

std::tm LocalCalendarTime(std::time_t t) {
    // std::localtime is the portable conversion, but it hands back a buffer the whole program
    // shares: copy it out before another thread can overwrite it.
    static std::mutex guard;
    std::tm fields{};
    std::lock_guard<std::mutex> lock(guard);
    if (const std::tm* local = std::localtime(&t)) fields = *local;
    return fields;
}
