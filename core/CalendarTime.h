// A calendar time in local clock fields, for the stamps in the log and in the names of kept files.
#pragma once

#include <ctime>

// The local date and time of t (the time zone the program runs in, daylight saving included).
std::tm LocalCalendarTime(std::time_t t);
