#include "bsl/LoaderFlash.h"

#include <cstdio>

#include "bsl/LoaderLink.h"
#include "core/LogFile.h"
#include "core/Status.h"

namespace {

constexpr const char* kTag = "TovoBSL";

// Sends with the retry pattern: up to `tries` sends, 175 ms apart, until one succeeds. Without
// any try nothing was sent and nothing answered.
template <typename SendOnce>
int32_t WithRetries(HostBSL* bsl, SendOnce sendOnce) {
    int32_t rc = status::kBslNoUsableAnswer;
    for (uint32_t t = 0; t < bsl->tries; ++t) {
        if (t > 0) DSDelay(kBslRetryPauseMs);
        rc = sendOnce();
        if (rc > 0) return rc;
    }
    return rc;
}

int32_t EraseSegment(HostBSL* bsl, uint32_t address, bool extended) {
    return WithRetries(bsl, [&] {
        char reply[kBslReplyCapacity + 1];
        return BSLCommandWords(bsl, 'X', &address, 1, '\r', reply, nullptr, extended);
    });
}

// False when the operator asked to stop.
bool Progress(HostBSL* bsl, uint32_t total, uint32_t done, int phase, char kind) {
    if (!bsl->reportProgress || !bsl->progressHook) return true;
    return bsl->progressHook(total, done, phase, kind) != 0;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

long ElapsedMs(uint32_t start) { return static_cast<long>(DSMilliseconds() - start); }

}  // namespace

int32_t BSLEraseINFO(HostBSL* bsl, uint32_t first, uint32_t count, uint32_t step, bool extended) {
    if (!bsl) return status::kMissingArgument;
    const uint32_t start = DSMilliseconds();
    int32_t result = 0;
    ForEachInfoErase(first, count, step, [&](const BSLEraseStep& s) {
        result = EraseSegment(bsl, s.address, extended);
        return result > 0;
    });
    if (count > 0 && result <= 0) {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLEraseINFO failed with error %d (%ld ms)", result,
                   ElapsedMs(start));
    } else {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLEraseINFO successful: %d segments @ %X (%ld ms)",
                   static_cast<int>(count), first + count * step, ElapsedMs(start));
    }
    return result;
}

int32_t BSLEraseFlash(HostBSL* bsl, uint32_t start, uint32_t end, bool extended) {
    if (!bsl) return status::kMissingArgument;
    const uint32_t t0 = DSMilliseconds();
    if (BSLFlashEraseStartRefused(start)) return status::kBslBadRequest;

    const uint32_t total = end > start ? (end - start) / kBslSegmentSize : 0;
    int32_t result = 0;
    bool failed = false;
    uint32_t segment = 0;
    ForEachFlashErase(start, end, [&](const BSLEraseStep& s) {
        if (segment % 10 == 0 && !Progress(bsl, total, (s.address - start) / kBslSegmentSize, 1, 'X')) {
            result = status::kBslCancelled;
            failed = true;
            return false;
        }
        result = EraseSegment(bsl, s.address, extended);
        if (result <= 0) {
            failed = true;
            return false;
        }
        ++segment;
        return true;
    });
    Progress(bsl, total, total, 2, 'X');

    const long seconds = ElapsedMs(t0) / 1000;
    if (failed) {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLEraseFlash failed with error %d (%ld s)", result, seconds);
    } else {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLEraseFlash successful: segment %X to %X (%ld s)", start, end,
                   seconds);
    }
    return result;
}

bool BSLReadCompactHeader(const char* text, uint32_t length, uint32_t p, uint32_t* address) {
    if (!text || p >= length || text[p] != '@' || length - p < 6) return false;
    uint32_t value = 0;
    for (uint32_t i = 1; i <= 5; ++i) {
        const char c = text[p + i];
        if (!IsHexDigit(c)) return false;
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (address) *address = value;
    return true;
}

int32_t BSLSendAddress(HostBSL* bsl, uint32_t address, bool extended) {
    if (!bsl) return status::kMissingArgument;
    char payload[16];
    const int length = std::snprintf(payload, sizeof payload, extended ? "%05X" : "%04X", address);
    const int32_t result = WithRetries(bsl, [&] {
        char reply[kBslReplyCapacity + 1];
        return BSLCommand(bsl, '@', payload, static_cast<uint32_t>(length), '\r', reply, nullptr);
    });
    if (result > 0) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLSendAddress (%05X) successful", address);
    } else {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLSendAddress (%05X) failed with error %d", address, result);
    }
    return result;
}

namespace {

// One write of the pending digits. A failed write may have left the loader's address anywhere,
// so the chunk's address goes again before every repeat.
int32_t FlushWrite(HostBSL* bsl, uint32_t address, uint32_t digits, bool extended) {
    int32_t rc = status::kBslNoUsableAnswer;
    for (uint32_t t = 0; t < bsl->tries; ++t) {
        if (t > 0) {
            DSDelay(kBslRetryPauseMs);
            const int32_t again = BSLSendAddress(bsl, address, extended);
            if (again <= 0) return again;
        }
        char reply[kBslReplyCapacity + 1];
        rc = BSLCommand(bsl, 'W', bsl->dataBuffer, digits, '\r', reply, nullptr);
        if (rc > 0) return rc;
    }
    return rc;
}

int32_t StreamImage(HostBSL* bsl, bool extended) {
    const char* text = bsl->imageText;
    const uint32_t length = bsl->imageLength;
    int32_t result = status::kOk;
    uint32_t p = 0;
    uint32_t pending = 0;
    uint32_t address = 0;

    while (p < length) {
        if (p % kBslWriteChunkDigits == 0 && !Progress(bsl, length, p, 1, 'W')) return status::kBslCancelled;
        const char c = text[p];
        if (c == '@') {
            if (pending > 0) {
                result = FlushWrite(bsl, address, pending, extended);
                if (result <= 0) return result;
                pending = 0;
            }
            // A header cut short or with other than hex digits would send a made-up address.
            if (!BSLReadCompactHeader(text, length, p, &address)) return status::kBslBadRequest;
            // A 16-bit loader is given the low four digits only.
            if (!extended) address &= 0xFFFF;
            p += 6;
            result = BSLSendAddress(bsl, address, extended);
            if (result <= 0) return result;
            continue;
        }
        bsl->dataBuffer[pending++] = c;
        ++p;
        if (pending == kBslWriteChunkDigits) {
            result = FlushWrite(bsl, address, pending, extended);
            if (result <= 0) return result;
            address += kBslWriteChunkDigits / 2;
            pending = 0;
        }
    }
    if (pending > 0) result = FlushWrite(bsl, address, pending, extended);
    return result;
}

}  // namespace

int32_t BSLSendFirmware(HostBSL* bsl, bool extended) {
    if (!bsl) return status::kMissingArgument;
    const uint32_t t0 = DSMilliseconds();
    int32_t result;
    if (!bsl->imageText) {
        result = status::kMissingArgument;
    } else if (bsl->imageText[0] != '@') {
        result = status::kBslBadRequest;
    } else if (!bsl->dataBuffer) {
        result = status::kNoMemory;
    } else {
        result = StreamImage(bsl, extended);
        Progress(bsl, bsl->imageLength, bsl->imageLength, 2, 'W');
    }

    const int seconds = static_cast<int>(ElapsedMs(t0) / 1000);
    if (result > 0) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLSendFirmware successful (%d s)", seconds);
    } else {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLSendFirmware failed with error %d (%d s)", result, seconds);
    }
    return result;
}

int32_t BSLSendVectors(HostBSL* bsl) {
    if (!bsl) return status::kMissingArgument;
    int32_t result = 0;
    if (bsl->tries > 0) {
        DSDelay(50);
        result = WithRetries(bsl, [&] {
            char reply[kBslReplyCapacity + 1];
            return BSLCommandWords(bsl, 'V', bsl->vectors, kVectorCount, '+', reply, nullptr, false);
        });
    }
    if (result > 0) {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLSendVectors successful");
    } else {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLSendVectors failed with error %d", result);
    }
    return result;
}
