#include "core/CalendarTime.h"

#include <mutex>

namespace {

// std::localtime and std::gmtime may share one buffer.
std::mutex& Guard() {
    static std::mutex guard;
    return guard;
}

}  // namespace

std::tm LocalCalendarTime(std::time_t t) {
    // std::localtime is the portable conversion, but it hands back a buffer the whole program
    // shares: copy it out before another thread can overwrite it.
    static std::mutex& guard = Guard();
    std::tm fields{};
    std::lock_guard<std::mutex> lock(guard);
    if (const std::tm* local = std::localtime(&t)) fields = *local;
    return fields;
}

std::tm UtcCalendarTime(std::time_t t) {
    // The same shared buffer as std::localtime's, behind the same lock.
    static std::mutex& guard = Guard();
    std::tm fields{};
    std::lock_guard<std::mutex> lock(guard);
    if (const std::tm* utc = std::gmtime(&t)) fields = *utc;
    return fields;
}
