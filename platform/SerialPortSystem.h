// What the serial driver needs of the operating system. The driver's portable half
// (platform/SerialPortCommon.cpp: the receive buffer that DSWait fills and DSRead hands out,
// DSFlush, the waits and delays that let a window handle its events, the clock, the event pump)
// and its device calls (platform/SerialPortDevice.cpp: DSOpen, DSClose, DSWrite, DSHostBaud) are
// written once over a PortSystem (platform/PortSystem.h); the operating system's is made of these
// calls, which each system's SerialPortSystem.cpp provides.
//
// Only the driver's own sources include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
// Local time minus UTC in seconds, daylight saving included.
int32_t LocalZoneOffset();

// ---- Provided by each system's device driver ----
// DSOpen, DSClose, DSWrite and DSHostBaud check their arguments, keep the port record and log
// their outcome in platform/SerialPortDevice.cpp; these calls do what only the system can.

// The system's error codes for an argument that cannot be used and for a port that is not open.
extern const int kInvalidArgumentError;
extern const int kClosedPortError;
// Opens the device at path exclusively and sets it up (sp->baud from baud, 0 meaning 9600; raw
// 8N1; DTR and RTS raised; the input queue emptied), logging each failure with sp's tag.
// status::kOk with the open port in *port, else the failure's status with nothing left open.
int32_t OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port);
// Drops DTR and closes port with its exclusive claim. 0, else the system's error code (the port
// is gone either way).
int CloseDevice(SerialPort* sp, PortHandle port);
// Writes length bytes to port before the write deadline (kWriteMsPerByte per byte plus
// kWriteConstantMs). *written says how many went; *timedOut that the deadline ended the write.
// 0, else the system's error code.
int WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written, bool* timedOut);
// Sets the line rate of the open port. 0, else the system's error code.
int SetDeviceRate(PortHandle port, uint32_t baud);

}  // namespace portsys
