// What the serial driver needs of the system underneath. The driver's portable half
// (platform/SerialPortCommon.cpp: the receive buffer that DSWait fills and DSRead hands out,
// DSFlush, the waits and delays that let a window handle its events, the clock, the event pump)
// is written once over these calls. Each system's SerialPort.cpp provides them beside the parts
// that only it can do (DSOpen, DSClose, DSWrite, DSHostBaud, DSTimeZoneOffset); so does the port
// in memory of a fuzz build (fuzz/MemoryPort.cpp), on its virtual clock.
//
// Only the driver's own sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/PortHandle.h"
#include "platform/SerialPort.h"

namespace portsys {

// Lines about a port that is not open cannot carry its name.
constexpr const char* kDriverTag = "TovoSerial";
// Lines about an open port carry its name as the caller gave it.
inline const char* Tag(const SerialPort* sp) { return sp->portName.c_str(); }

// A read returns what is waiting at once, else waits this long for the first byte.
constexpr uint32_t kReadTimeoutMs = 100;
// Writes get this long per byte plus a constant before they count as failed.
constexpr uint32_t kWriteMsPerByte = 10;
constexpr uint32_t kWriteConstantMs = 100;

// ---- Provided by each system ----

// Milliseconds from a fixed point; never goes backwards.
uint64_t MonotonicMs();
// Whether MonotonicMs really has millisecond steps: the waits measure time in milliseconds, and
// a coarser clock would make every time-out meaningless.
bool HasMillisecondClock();
void SleepMs(uint64_t ms);
// Reads what is waiting at port, at most room bytes, else waits up to kReadTimeoutMs for the
// first byte. Returns the count (0 when nothing came) or -1 with the system's error code in *err.
long ReadOnce(PortHandle port, char* dst, std::size_t room, int* err);
// Waits up to ms for input at port. True as soon as bytes are waiting, or when the port is in
// trouble: either way the next read is due now and tells which.
bool WaitForInput(PortHandle port, uint32_t ms);
// Throws away what the system has queued from the port and nobody has read.
void PurgeInput(PortHandle port);

}  // namespace portsys
