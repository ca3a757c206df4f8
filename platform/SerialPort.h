// The serial-port header shared by every record that talks over a port (the command library's
// DeviceLink and the loader host's HostBSL derive from it), and the driver that serves them.
// This is the only layer that makes operating-system calls.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "platform/PortHandle.h"

class LogFile;

constexpr uint32_t kReadBufferSize = 2048;

struct SerialPort {
    LogFile* log = nullptr;       // null silences the driver
    PortHandle port = kNoPort;    // the open port (a descriptor, a HANDLE on Windows), kNoPort when closed
    uint32_t baud = 0;            // current host line rate
    std::string portName;         // device path as given to DSOpen; the tag of most driver lines
    uint8_t readPending = 0;      // the buffer holds a complete answer for the next DSRead
    // What DSWait received and nobody has read yet (NUL-terminated).
    std::array<char, kReadBufferSize> readBuffer{};

    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    // Closes a port still open, so no descriptor outlives its record. Records that derive from
    // this one put their far end to rest first, in their own destructors.
    ~SerialPort();
};

// Opens the port exclusively at baud (0 means 9600), raw 8N1, DTR and RTS raised. 1 on success.
int32_t DSOpen(SerialPort* sp, const char* name, uint32_t baud);
// 1 closed; 0 nothing was open; negative when closing failed.
int32_t DSClose(SerialPort* sp);
// Hands out what the receive buffer holds, else reads the port once (at most 100 ms).
// Returns the number of bytes delivered (count too); status::port::kFailed.
int32_t DSRead(SerialPort* sp, char* dst, uint32_t capacity, uint32_t* count);
// Writes length bytes within 10 ms per byte plus 100 ms. Returns the count written, or
// status::port::kFailed.
int32_t DSWrite(SerialPort* sp, const void* data, uint32_t length, uint32_t* count);
// What DSFlush throws away: the driver's receive buffer only, or also what the operating system
// has queued from the port.
enum class FlushMode : int {
    ReceiveBuffer = 0,
    AllInput = 1,
};
// Empties the receive buffer, and with FlushMode::AllInput the system's input queue. Returns 0.
int32_t DSFlush(SerialPort* sp, FlushMode mode);
// Reads until ch has arrived (returns ch) or timeoutMs has passed (returns 0);
// status::port::kFailed. Lets the event pump run at least every 50 ms while it waits.
int32_t DSWait(SerialPort* sp, uint32_t timeoutMs, char ch);
// 0 no change needed; 1 changed; status::port::kNeverOpened; negative on failure.
int32_t DSHostBaud(SerialPort* sp, uint32_t baud);

// Sleeps; from 170 ms on, lets pending window events run through the event pump while waiting.
int32_t DSDelay(uint32_t ms);
// Millisecond clock (monotonic, wrapping at 32 bits).
uint32_t DSMilliseconds();
// Local time minus UTC in seconds, daylight saving included.
int32_t DSTimeZoneOffset();
// The wall clock instruments' clocks are set from: seconds since 1970 (UTC), (time_t)-1 with errno
// set when the system cannot tell. Beside DSMilliseconds so that a line in memory with a virtual
// clock (platform/PortSystem.h) keeps both.
std::time_t DSSystemTime();

// The one hook through which long waits let a window handle its pending events. Empty by
// default; the Qt window installs processEvents for the length of an update, on the thread that
// runs it. A pump belongs to the thread that installed it: only that thread's DSDelay and DSWait
// run it, every other thread starts without one, and installing or removing a pump changes the
// calling thread's alone. So an update running in parallel on another thread never calls into a
// window that is not its own, and never takes a window's pump away. Passing an empty function
// removes the calling thread's pump.
void SetEventPump(std::function<void()> pump);
// Runs the calling thread's pump once (does nothing when it has none).
void RunEventPump();
