#include "protocol/DeviceLink.h"

#include <cstring>
#include <new>

#include "core/Status.h"
#include "protocol/Connection.h"

DeviceLink::DeviceLink(LogFile* logFile) : cmdLog(logFile) {
    log = logFile;
    initStatus = status::kOk;
    replyBuffer.reset(new (std::nothrow) char[kReplyBufferSize]);
    rxBuffer.reset(new (std::nothrow) char[kReadBufferSize]);
    if (!replyBuffer || !rxBuffer) {
        initStatus = status::kNoMemory;
    }
    if (replyBuffer) replyBuffer[0] = '\0';
    if (rxBuffer) std::memset(rxBuffer.get(), 0, kReadBufferSize);
    // The driver must never free a buffer the link owns.
    readBuffer = rxBuffer.get();
    ownsReadBuffer = 0;
}

DeviceLink::~DeviceLink() {
    // A link still connected goes back to rest (9600 baud, logged out) before its port closes.
    TeardownDeviceLink(this);
    DSClose(this);
    // The driver would otherwise be left pointing at memory that goes with this record.
    readBuffer = nullptr;
}
