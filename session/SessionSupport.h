// Helpers shared by the session's own sources; not part of its interface.
#pragma once

#include <cstdint>
#include <string>

struct InstrumentSession;

namespace sessionlib {

// Logs under the session's tag (nothing when the session has no log).
void Log(const InstrumentSession* session, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// True when text holds needle.
bool Contains(const char* text, const char* needle);

// One exchange on the session's link: command (with its "\r"), wait for waitChar up to timeoutMs,
// reply of at most capacity - 1 characters. Returns DeviceCommand's result.
int32_t Exchange(InstrumentSession* session, const std::string& command, char waitChar,
                 int32_t timeoutMs, char* reply, uint32_t capacity, int32_t* elapsedMs);
// The same exchange with the whole answer (empty after a failure).
int32_t Exchange(InstrumentSession* session, const std::string& command, char waitChar,
                 int32_t timeoutMs, std::string* reply, int32_t* elapsedMs);

}  // namespace sessionlib
