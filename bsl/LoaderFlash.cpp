/*
 * Drives the loader's erase, write and vector commands over a held port. Each command goes through
 * a retry loop of up to tries sends, and only a positive reply counts as success. The erase
 * functions send one "X" command per step of the ForEachInfoErase and ForEachFlashErase walks, and
 * the upload walks the installed compact image record by record, setting the loader's address and
 * then writing digits in chunks. Progress reaches the host's hook only while reportProgress is
 * set, and a false answer cancels an erase or upload. Each public function logs its outcome with
 * the time it took.
 */
#include "bsl/LoaderFlash.h"

#include <cstdio>
#include <string_view>

#include "bsl/BslStatus.h"
#include "bsl/LoaderLink.h"
#include "core/LogFile.h"
#include "core/Status.h"

namespace {

constexpr const char* kTag = "TovoBSL";

// Sends with the retry pattern: up to `tries` sends, 175 ms apart, until one succeeds. Without
// any try nothing was sent and nothing answered.
template <typename SendOnce>
int32_t WithRetries(HostBSL* bsl, SendOnce sendOnce) {
    // With tries at 0 the loop never runs and kNoUsableAnswer comes back; otherwise it is the last
    // try's result.
    int32_t rc = status::bsl::kNoUsableAnswer;
    for (uint32_t t = 0; t < bsl->tries; ++t) {
        if (t > 0) DSDelay(kBslRetryPauseMs);
        rc = sendOnce();
        if (rc > 0) return rc;
    }
    return rc;
}

// The address goes as a one-word list, formatted by BSLCommandWords as four or five hex digits.
int32_t EraseSegment(HostBSL* bsl, uint32_t address, bool extended) {
    return WithRetries(bsl, [&] {
        char reply[kBslReplyCapacity + 1];
        return BSLCommandWords(bsl, 'X', &address, 1, '\r', reply, nullptr, extended);
    });
}

// False when the operator asked to stop.
bool Progress(HostBSL* bsl, uint32_t total, uint32_t done, ProgressPhase phase, LoaderStep step) {
    // With reporting off or no hook installed the answer is always go on, so nothing can cancel.
    if (!bsl->reportProgress || !bsl->progressHook) return true;
    return bsl->progressHook(total, done, phase, step);
}

long ElapsedMs(uint32_t start) { return static_cast<long>(DSMilliseconds() - start); }

}  // namespace

int32_t BSLEraseINFO(HostBSL* bsl, uint32_t first, uint32_t count, uint32_t step, bool extended) {
    if (!bsl) return status::kMissingArgument;
    const uint32_t start = DSMilliseconds();
    int32_t result = 0;
    // The walk stops at the first segment whose erase fails, leaving that code in result; a count
    // of 0 leaves result at 0.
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
    if (BSLFlashEraseStartRefused(start)) return status::bsl::kBadRequest;

    // Progress totals count by address, so the skipped loader area still counts: start 0xF000, end
    // 0x11000 gives 16, while the walk sends 13 commands and done jumps from 4 to 8.
    const uint32_t total = end > start ? (end - start) / kBslSegmentSize : 0;
    int32_t result = 0;
    bool failed = false;
    uint32_t segment = 0;
    ForEachFlashErase(start, end, [&](const BSLEraseStep& s) {
        // The hook is asked before segments 0, 10, 20 and so on are erased; segment counts only
        // segments that were erased.
        if (segment % 10 == 0 && !Progress(bsl, total, (s.address - start) / kBslSegmentSize, ProgressPhase::UnderWay, LoaderStep::Erase)) {
            result = status::bsl::kCancelled;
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
    // Finished is reported even after a failure or a cancel.
    Progress(bsl, total, total, ProgressPhase::Finished, LoaderStep::Erase);

    const long seconds = ElapsedMs(t0) / 1000;
    if (failed) {
        LogMessage(bsl->bslLog, LOG_ERROR, kTag, "BSLEraseFlash failed with error %d (%ld s)", result, seconds);
    } else {
        LogMessage(bsl->bslLog, LOG_INFO, kTag, "BSLEraseFlash successful: segment %X to %X (%ld s)", start, end,
                   seconds);
    }
    return result;
}

int32_t BSLSendAddress(HostBSL* bsl, uint32_t address, bool extended) {
    if (!bsl) return status::kMissingArgument;
    char payload[16];
    // StreamImage masks record addresses to 16 bits for a 16-bit loader, so "%04X" then gives
    // exactly four digits.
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
int32_t FlushWrite(HostBSL* bsl, uint32_t address, std::string_view digits, bool extended) {
    // A failed address resend ends the write at once with that code, since writing to an unknown
    // address is worse than stopping.
    int32_t rc = status::bsl::kNoUsableAnswer;
    for (uint32_t t = 0; t < bsl->tries; ++t) {
        if (t > 0) {
            DSDelay(kBslRetryPauseMs);
            const int32_t again = BSLSendAddress(bsl, address, extended);
            if (again <= 0) return again;
        }
        char reply[kBslReplyCapacity + 1];
        rc = BSLCommand(bsl, 'W', digits.data(), static_cast<uint32_t>(digits.size()), '\r', reply, nullptr);
        if (rc > 0) return rc;
    }
    return rc;
}

// Each record's address, then its digits in writes of up to 256 bytes; a write never runs from
// one record into the next. Progress is told at every 512th character of text the walk stands on
// (a header's first character or a digit), before anything is sent for it.
int32_t StreamImage(HostBSL* bsl, bool extended) {
    const CompactImage& image = bsl->image;
    const uint32_t length = image.Length();
    int32_t result = status::kOk;
    uint32_t address = 0;
    std::string_view pending;  // digits read but not yet written; they go to address

    // p is an offset into the image text; the hook is asked only at multiples of 512, such as 0,
    // 512 and 1024.
    auto stopped = [&](std::size_t p) {
        return p % kBslWriteChunkDigits == 0 && !Progress(bsl, length, static_cast<uint32_t>(p), ProgressPhase::UnderWay, LoaderStep::Write);
    };
    // Pending is cleared whether or not the write succeeded; with nothing pending it succeeds and
    // leaves result as it was.
    auto flush = [&] {
        if (pending.empty()) return true;
        result = FlushWrite(bsl, address, pending, extended);
        pending = {};
        return result > 0;
    };

    const bool sent = image.ForEachRecord([&](const ImageRecord& record) {
        const std::size_t header = image.OffsetOf(record);
        if (stopped(header)) {
            result = status::bsl::kCancelled;
            return false;
        }
        // Digits left from the previous record go to that record's address before this record's
        // address is sent.
        if (!flush()) return false;
        // A 16-bit loader is given the low four digits only.
        address = extended ? record.address : record.address & 0xFFFF;
        result = BSLSendAddress(bsl, address, extended);
        if (result <= 0) return false;
        const std::size_t first = header + CompactImage::kHeaderLength;
        std::size_t start = 0;  // first pending digit of this record
        for (std::size_t i = 0; i < record.digits.size(); ++i) {
            if (stopped(first + i)) {
                result = status::bsl::kCancelled;
                return false;
            }
            // Pending grows one digit at a time as a view into the record; at 512 digits it is
            // written and the address moves on 256 bytes. A 1200-digit record writes 512 at A and
            // 512 at A+256, and leaves 176 for A+512.
            pending = record.digits.substr(start, i + 1 - start);
            if (pending.size() == kBslWriteChunkDigits) {
                if (!flush()) return false;
                address += kBslWriteChunkDigits / 2;
                start = i + 1;
            }
        }
        return true;
    });
    // The last record's remaining digits are written only when ForEachRecord reports true, and
    // their write sets result.
    if (sent) flush();
    return result;
}

}  // namespace

int32_t BSLSendFirmware(HostBSL* bsl, bool extended) {
    if (!bsl) return status::kMissingArgument;
    const uint32_t t0 = DSMilliseconds();
    int32_t result;
    // With no image nothing is sent and no Finished progress is reported.
    if (bsl->image.Empty()) {
        result = status::kMissingArgument;
    } else {
        result = StreamImage(bsl, extended);
        Progress(bsl, bsl->image.Length(), bsl->image.Length(), ProgressPhase::Finished, LoaderStep::Write);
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
    // With tries at 0 nothing is sent and the 0 result is logged as a failure.
    if (bsl->tries > 0) {
        DSDelay(50);
        result = WithRetries(bsl, [&] {
            char reply[kBslReplyCapacity + 1];
            // The vectors are 16-bit words, so they always go as four digits, and the loader's
            // reply is awaited up to its "+".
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
