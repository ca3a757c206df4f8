#include "protocol/DeviceLink.h"

#include <cstring>
#include <new>

#include "core/Status.h"

DeviceLink::DeviceLink(LogFile* logFile) : cmdLog(logFile) {
    log = logFile;
    initStatus = status::kOk;
    replyBuffer.reset(new (std::nothrow) char[kReplyBufferSize]);
    if (!replyBuffer) {
        initStatus = status::kNoMemory;
    }
    if (replyBuffer) replyBuffer[0] = '\0';
}

DeviceLink::~DeviceLink() {
    // A link still connected goes back to rest (9600 baud, logged out) before its port closes.
    if (disconnect) disconnect(this);
    DSClose(this);
}
