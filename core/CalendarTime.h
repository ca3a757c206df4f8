// A calendar time in clock fields: the stamps in the log and in the names of kept files, and the
// instrument clock the command library sets.
#pragma once

#include <ctime>

// The local date and time of t (the time zone the program runs in, daylight saving included).
std::tm LocalCalendarTime(std::time_t t);
// The date and time of t in UTC.
std::tm UtcCalendarTime(std::time_t t);
