// The Windows serial driver: a COM port opened without sharing, its line set with SetCommState
// and its read and write deadlines with COMMTIMEOUTS. Its portable half is
// platform/SerialPortCommon.cpp and platform/SerialPortDevice.cpp.
#include "platform/SerialPortSystem.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <mmsystem.h>

#include <ctime>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/PortOpen.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"

using namespace portsys;

namespace {

// The driver's own queues, each way.
constexpr DWORD kQueueBytes = 2048;

HANDLE Handle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

int LastError() { return static_cast<int>(::GetLastError()); }

// A port DSOpen is still setting up; a failed set-up must not leave the port claimed.
class UniquePort {
public:
    explicit UniquePort(PortHandle port) : port_(port) {}
    ~UniquePort() { ClosePortExclusive(port_); }
    UniquePort(const UniquePort&) = delete;
    UniquePort& operator=(const UniquePort&) = delete;
    HANDLE get() const { return Handle(port_); }
    bool valid() const { return port_ != kNoPort; }
    PortHandle release() {
        PortHandle port = port_;
        port_ = kNoPort;
        return port;
    }

private:
    PortHandle port_;
};

// Ticks of the high-resolution counter per second; 0 when there is none.
int64_t CounterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f{};
        return ::QueryPerformanceFrequency(&f) ? static_cast<int64_t>(f.QuadPart) : int64_t{0};
    }();
    return frequency;
}

// Sleep() rounds up to the system's timer tick, 15.6 ms unless a program asks for a finer one,
// which would stretch every short pause of the protocols; ask for 1 ms while this program runs.
class FineTimer {
public:
    FineTimer() : granted_(::timeBeginPeriod(1) == TIMERR_NOERROR) {}
    ~FineTimer() {
        if (granted_) ::timeEndPeriod(1);
    }
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;

private:
    bool granted_;
};

// The line settings the driver owns: the rate, raw 8N1, DTR and RTS on, and no flow control or
// byte handling of any kind. Everything else stays as the port reported it. Raw means raw: a
// port left discarding NUL bytes or checking parity by another program would corrupt the
// loader's binary frames, and DSR flow control would stall writes on a line the instrument never
// drives (the same reason the Linux driver sets CLOCAL).
void SetLineSettings(DCB* dcb, uint32_t baud) {
    dcb->BaudRate = baud;
    dcb->ByteSize = 8;
    dcb->Parity = NOPARITY;
    dcb->StopBits = ONESTOPBIT;
    dcb->fBinary = TRUE;
    dcb->fParity = FALSE;
    dcb->fOutxCtsFlow = FALSE;
    dcb->fOutxDsrFlow = FALSE;
    dcb->fDsrSensitivity = FALSE;
    dcb->fDtrControl = DTR_CONTROL_ENABLE;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
    dcb->fOutX = FALSE;
    dcb->fInX = FALSE;
    dcb->fErrorChar = FALSE;
    dcb->fNull = FALSE;
    dcb->fAbortOnError = FALSE;
    dcb->wReserved = 0;
}

// The settings that carry bytes: when these read back as asked, the line works.
bool LineMatches(const DCB& now, const DCB& asked) {
    return now.BaudRate == asked.BaudRate && now.ByteSize == asked.ByteSize && now.Parity == asked.Parity &&
           now.StopBits == asked.StopBits;
}

// Applies dcb and checks that the port really took it. SetCommState sets the modem lines last,
// and a port without them fails just that step after the line is already set: Wine does on a
// pseudo-terminal (ENOTTY), as some virtual COM ports do on Windows. That costs nothing, as on the
// Linux driver's pseudo-terminals: the settings are read back, and when the line is as asked the
// failure is only logged (*modemErr). Returns 0 or the system's error code.
int ApplyLineSettings(HANDLE port, const DCB& dcb, int* modemErr) {
    *modemErr = 0;
    DCB asked = dcb;
    if (::SetCommState(port, &asked)) {
        DCB now{};
        now.DCBlength = sizeof now;
        if (!::GetCommState(port, &now)) return LastError();
        return LineMatches(now, dcb) ? 0 : ERROR_INVALID_PARAMETER;
    }
    const int err = LastError();
    DCB now{};
    now.DCBlength = sizeof now;
    if (!::GetCommState(port, &now) || !LineMatches(now, dcb)) return err;
    *modemErr = err;
    return 0;
}

// A handle that opened but is no serial port (NUL, a printer): Windows refuses the line settings
// as an unsupported request; Wine calls the handle invalid for them, though it has just been
// opened and is valid for anything else.
bool IsNotSerialError(int err) {
    return err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_HANDLE;
}

// What an open handle is when it is no character device, for the refusal's message; null when it
// is one.
const char* NonCharacterKind(HANDLE port) {
    switch (::GetFileType(port)) {
        case FILE_TYPE_CHAR:
            return nullptr;
        case FILE_TYPE_DISK:
            return "a regular file";
        case FILE_TYPE_PIPE:
            return "a named pipe";
        default:
            return "an unknown kind of file";
    }
}

// Bytes the port has received that nobody has read; -1 when the port cannot tell.
long BytesWaiting(HANDLE port) {
    DWORD errors = 0;
    COMSTAT state{};
    if (!::ClearCommError(port, &errors, &state)) return -1;
    return static_cast<long>(state.cbInQue);
}

}  // namespace

bool portsys::HasMillisecondClock() { return CounterFrequency() >= 1000; }

uint64_t portsys::MonotonicMs() {
    const int64_t frequency = CounterFrequency();
    LARGE_INTEGER now{};
    if (frequency < 1000 || !::QueryPerformanceCounter(&now)) return ::GetTickCount64();
    // In two parts, so that a counter running for years cannot overflow the multiplication.
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    const uint64_t perSecond = static_cast<uint64_t>(frequency);
    return ticks / perSecond * 1000u + ticks % perSecond * 1000u / perSecond;
}

void portsys::SleepMs(uint64_t ms) {
    static FineTimer fineTimer;
    ::Sleep(static_cast<DWORD>(ms));
}

// The port's time-outs (set in DSOpen) make ReadFile return at once with what is there, or wait
// up to kReadTimeoutMs for the first byte.
long portsys::ReadOnce(PortHandle port, char* dst, std::size_t room, int* err) {
    if (room == 0) return 0;
    DWORD got = 0;
    if (!::ReadFile(Handle(port), dst, static_cast<DWORD>(room), &got, nullptr)) {
        *err = LastError();
        return -1;
    }
    return static_cast<long>(got);
}

// The port is asked what it holds; the wait itself is a sleep.
bool portsys::WaitForInput(PortHandle port, uint32_t ms) {
    if (BytesWaiting(Handle(port)) != 0) return true;
    SleepMs(ms);
    return false;
}

void portsys::PurgeInput(PortHandle port) { ::PurgeComm(Handle(port), PURGE_RXCLEAR); }

const int portsys::kInvalidArgumentError = ERROR_INVALID_PARAMETER;
const int portsys::kClosedPortError = ERROR_INVALID_HANDLE;

int32_t portsys::OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* opened) {
    int err = 0;
    UniquePort port(OpenPortExclusive(path, &err, nullptr));
    if (!port.valid()) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to open comm port (error %d)", err);
        return PortErrorStatus(err);
    }
    if (const char* kind = NonCharacterKind(port.get())) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to open comm port: %s is %s, not a serial port",
                   path.c_str(), kind);
        return status::port::kNotSerial;
    }

    if (!::SetupComm(port.get(), kQueueBytes, kQueueBytes)) {
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSOpen failed to set buffer size on comm port (error %d)",
                   LastError());
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port.get(), &dcb)) {
        const int err = LastError();
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to retreive DCB on comm port (error %d)",
                   err);
        // A device without line settings (NUL, a printer) is no serial port either.
        return IsNotSerialError(err) ? status::port::kNotSerial : PortErrorStatus(err);
    }
    sp->baud = baud ? baud : 9600;
    SetLineSettings(&dcb, sp->baud);
    int modemErr = 0;
    if (int err = ApplyLineSettings(port.get(), dcb, &modemErr)) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to apply DCB on comm port (error %d)", err);
        return PortErrorStatus(err);
    }
    // Reads return what is waiting at once, else the first byte within kReadTimeoutMs, else
    // nothing after it (the all-ones pair is the documented switch to that mode). Writes end at
    // their deadline instead of hanging the program on a stalled line.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    timeouts.WriteTotalTimeoutConstant = kWriteConstantMs;
    if (!::SetCommTimeouts(port.get(), &timeouts)) {
        const int err = LastError();
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to set timeouts on comm port (error %d)", err);
        return PortErrorStatus(err);
    }

    if (modemErr == 0 && !::EscapeCommFunction(port.get(), SETDTR)) modemErr = LastError();
    if (modemErr != 0) {
        // A pseudo-terminal behind Wine has no modem lines; nothing is lost without them.
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSOpen could not raise DTR and RTS (error %d)", modemErr);
    }
    // A freshly opened port starts with empty queues and no line error pending: whatever the far
    // end sent before we held the port belongs to nobody's question.
    BytesWaiting(port.get());
    ::PurgeComm(port.get(), PURGE_RXCLEAR);

    *opened = port.release();
    return status::kOk;
}

int portsys::CloseDevice(SerialPort* sp, PortHandle port) {
    if (!::EscapeCommFunction(Handle(port), CLRDTR)) {
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSClose could not drop DTR (error %d)", LastError());
    }
    return ClosePortExclusive(port);
}

int portsys::WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written, bool* timedOut) {
    // The write time-outs set in DSOpen bound this call: it returns with fewer bytes than asked
    // when the line stalls.
    DWORD done = 0;
    const BOOL ok = length == 0 || ::WriteFile(Handle(port), data, length, &done, nullptr);
    *written = done;
    *timedOut = ok && done < length;
    return ok ? 0 : LastError();
}

int portsys::SetDeviceRate(PortHandle port, uint32_t baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(Handle(port), &dcb)) return LastError();
    dcb.BaudRate = baud;
    int modemErr = 0;
    return ApplyLineSettings(Handle(port), dcb, &modemErr);
}

int32_t portsys::LocalZoneOffset() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return 0;
    // The local broken-down time read back as if it were UTC is ahead of t by exactly the offset,
    // daylight saving included.
    const std::time_t localAsUtc = _mkgmtime(&local);
    if (localAsUtc == static_cast<std::time_t>(-1)) return 0;
    return static_cast<int32_t>(localAsUtc - t);
}
