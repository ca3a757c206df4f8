// Reading a value until the instrument has given it the same way enough times in a row.
//
// A noisy line can change a byte of a reply, and nothing in the instruments' text protocols would
// notice. A value is believed once two reads in a row agree. Once two reads have differed the
// line is known to be noisy, and a byte hit alike in two reads is then far likelier than on a
// clean line: the value must come three times in a row. At most kMaxAgreeingReadTries reads.
#pragma once

#include <cstdint>

#include "core/Status.h"

constexpr int kMaxAgreeingReadTries = 7;
constexpr int kAgreeingReads = 2;
constexpr int kAgreeingReadsOnANoisyLine = 3;

// What ReadUntilAgreed tells its caller for the log.
struct ReadAgreementLog {
    void (*readsDiffer)(void* context) = nullptr;        // two reads in a row differed
    void (*neverAgreed)(void* context, int needed) = nullptr;  // no agreement in the tries
    void* context = nullptr;
};

// read() reads the value into the caller's place and returns status::kOk or a failure; keep()
// remembers the value just read; same() tells whether the value just read is the one kept.
// Returns status::kOk with the value in the caller's place, the first failed read's code (the
// first read's when it is not kOk), or status::kUnparsable when the reads never agreed.
template <typename Read, typename Keep, typename Same>
int32_t ReadUntilAgreed(Read read, Keep keep, Same same, const ReadAgreementLog& log = {}) {
    int32_t result = read();
    if (result != status::kOk) return result;
    int needed = kAgreeingReads;
    int agreeing = 1;
    for (int reads = 1; reads < kMaxAgreeingReadTries; ++reads) {
        keep();
        result = read();
        if (result < 0) return result;
        if (same()) {
            if (++agreeing >= needed) return status::kOk;
            continue;
        }
        if (log.readsDiffer) log.readsDiffer(log.context);
        needed = kAgreeingReadsOnANoisyLine;
        agreeing = 1;
    }
    if (log.neverAgreed) log.neverAgreed(log.context, needed);
    return status::kUnparsable;
}
