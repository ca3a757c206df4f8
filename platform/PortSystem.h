// What the serial driver asks of the system underneath: its clock and its ports. The operating
// system serves every thread, unless a thread installs another for itself: a line in memory whose
// far end is a simulated instrument, on a virtual clock that moves only when someone waits
// (tests/support/VirtualLine.h), or the fuzz targets' scripted port (fuzz/MemoryPort.h). The
// driver's own logic (platform/SerialPortCommon.cpp, platform/SerialPortDevice.cpp) and everything
// above it run unchanged over either; nothing in the program installs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/PortHandle.h"

struct SerialPort;

class PortSystem {
public:
    virtual ~PortSystem() = default;

    // ---- The clock ----
    // Milliseconds from a fixed point; never goes backwards.
    virtual uint64_t MonotonicMs() = 0;
    // Whether MonotonicMs really has millisecond steps.
    virtual bool HasMillisecondClock() = 0;
    virtual void SleepMs(uint64_t ms) = 0;
    // The wall clock: seconds since 1970 (UTC), (time_t)-1 when it cannot be read.
    virtual int64_t UtcSeconds() = 0;
    // Local time minus UTC in seconds, daylight saving included.
    virtual int32_t TimeZoneOffset() = 0;

    // ---- An open port ----
    // Reads what is waiting, at most room bytes, else waits up to 100 ms for the first byte.
    // The count (0 when nothing came), or -1 with the system's error code in *err.
    virtual long ReadOnce(PortHandle port, char* dst, std::size_t room, int* err) = 0;
    // Waits up to ms for input. True as soon as bytes are waiting, or when the port is in trouble.
    virtual bool WaitForInput(PortHandle port, uint32_t ms) = 0;
    // Throws away what has arrived and nobody has read.
    virtual void PurgeInput(PortHandle port) = 0;

    // ---- The device ----
    // Opens path exclusively at baud (0: 9600), raw 8N1, input emptied; sets sp->baud. status::kOk
    // with the port in *port, else the failure's status (logged with sp's tag), nothing left open.
    virtual int32_t OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port) = 0;
    // 0, else the system's error code (the port is gone either way).
    virtual int CloseDevice(SerialPort* sp, PortHandle port) = 0;
    // Writes before the write deadline; *written how many went, *timedOut whether the deadline
    // ended it. 0, else the system's error code.
    virtual int WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written,
                            bool* timedOut) = 0;
    // 0, else the system's error code.
    virtual int SetDeviceRate(PortHandle port, uint32_t baud) = 0;

    // The file whose lock stands for the port at portPath while an update holds it
    // (platform/UpdateLock.h); the operating system's by default.
    virtual std::string PortLockPath(const std::string& portPath);
};

// The system the calling thread's serial calls go to.
PortSystem& ActivePortSystem();
// Installs system for the calling thread; null puts the operating system's back. The caller keeps
// it alive while it is installed.
void InstallPortSystem(PortSystem* system);
