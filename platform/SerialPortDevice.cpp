// The serial driver's calls that work on a device, the same on every system: they check their
// arguments, keep the port record and log what happened, and leave the device itself to the
// thread's port system (platform/PortSystem.h): the operating system's driver, or a line in memory.
#include "platform/SerialPort.h"

#include <string>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/PortOpen.h"
#include "platform/PortStatus.h"
#include "platform/PortSystem.h"
#include "platform/SerialPortSystem.h"

using portsys::kClosedPortError;
using portsys::kDriverTag;
using portsys::kInvalidArgumentError;
using portsys::Tag;

namespace {

// How long a port closed by DSOpen rests before it is opened again.
constexpr uint64_t kReopenRestMs = 100;

bool IsClosed(const SerialPort* sp) { return sp->port == kNoPort; }

}  // namespace

int32_t DSOpen(SerialPort* sp, const char* name, uint32_t baud) {
    if (!sp) return status::port::kFailed;
    if (!IsClosed(sp)) {
        LogMessage(sp->log, LOG_TRACE, kDriverTag, "DSOpen found port \"%d\" already open",
                   static_cast<int>(sp->port));
        DSClose(sp);
        ActivePortSystem().SleepMs(kReopenRestMs);
    }
    sp->portName = name ? name : "";

    // A file or a folder opened as a port would only ever time out, and the operator would be
    // sent to check a cable; it is refused before it is opened (and locked, and written).
    const std::string path = PortDevicePath(sp->portName);
    if (const char* kind = NonDeviceKind(path)) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to open comm port: %s is %s, not a serial port",
                   path.c_str(), kind);
        return status::port::kNotSerial;
    }
    PortHandle port = kNoPort;
    const int32_t opened = ActivePortSystem().OpenDevice(sp, path, baud, &port);
    if (opened != status::kOk) return opened;

    sp->readBuffer.fill('\0');
    sp->readPending = 0;
    sp->port = port;
    LogMessage(sp->log, LOG_DETAIL, Tag(sp), "DSOpen successfully opened and configured comm port at %d baud",
               static_cast<int>(sp->baud));
    return status::kOk;
}

int32_t DSClose(SerialPort* sp) {
    if (!sp || IsClosed(sp)) return status::kNothingDone;
    const int err = ActivePortSystem().CloseDevice(sp, sp->port);
    sp->port = kNoPort;
    if (err == 0) {
        LogMessage(sp->log, LOG_DETAIL, Tag(sp), "DSClose closed comm port");
        return status::kOk;
    }
    LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSClose failed to close comm port (error %d)", err);
    return PortErrorStatus(err);
}

int32_t DSWrite(SerialPort* sp, const void* data, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    if (!sp || IsClosed(sp)) {
        LogMessage(sp ? sp->log : nullptr, LOG_ERROR, kDriverTag, "DSWrite tried to write to a closed port");
        return status::port::kFailed;
    }
    if (!data && length > 0) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSWrite WriteFile failed (error %d)", kInvalidArgumentError);
        return status::port::kFailed;
    }

    const uint64_t start = ActivePortSystem().MonotonicMs();
    uint32_t written = 0;
    bool timedOut = false;
    const int err = ActivePortSystem().WriteDevice(sp->port, data, length, &written, &timedOut);
    if (count) *count = written;

    if (timedOut) {
        // A command cut short is no command: report it rather than let the caller wait for a
        // reply to half a request.
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSWrite timed out after %u of %u bytes (%d ms)", written,
                   length, static_cast<int>(ActivePortSystem().MonotonicMs() - start));
        return status::port::kFailed;
    }
    if (err) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSWrite WriteFile failed (error %d)", err);
        return status::port::kFailed;
    }
    LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSWrite wrote %d bytes", static_cast<int>(written));
    return static_cast<int32_t>(written);
}

int32_t DSHostBaud(SerialPort* sp, uint32_t baud) {
    if (!sp) return status::port::kNeverOpened;
    if (baud == sp->baud) return 0;
    if (sp->portName.empty()) return status::port::kNeverOpened;

    const int err = IsClosed(sp) ? kClosedPortError : ActivePortSystem().SetDeviceRate(sp->port, baud);
    if (err) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSHostBaud failed to apply new baud rate \"%d\" (error %d)",
                   static_cast<int>(baud), err);
        return PortErrorStatus(err);
    }
    sp->baud = baud;
    return 1;
}
