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
//
// A read's outcome is its status together with its value: a read that fails after one that gave a
// value differs from it like a different value does (noise can make an empty slot look like "0"
// as well as the other way round), and the outcome that comes the needed times in a row is the
// one believed. Returns status::kOk with the value in the caller's place; the first read's code
// when it fails (nothing was read to doubt); the agreed failure's code, in which case the caller's
// place may still hold an earlier read's value and must not be taken; or status::kUnparsable when
// the reads never agreed.
template <typename Read, typename Keep, typename Same>
int32_t ReadUntilAgreed(Read read, Keep keep, Same same, const ReadAgreementLog& log = {}) {
    int32_t result = read();
    if (result != status::kOk) return result;
    int32_t kept = result;
    int needed = kAgreeingReads;
    int agreeing = 1;
    for (int reads = 1; reads < kMaxAgreeingReadTries; ++reads) {
        if (result == status::kOk) keep();
        result = read();
        if (result == kept && (result != status::kOk || same())) {
            if (++agreeing >= needed) return result;
            continue;
        }
        if (log.readsDiffer) log.readsDiffer(log.context);
        needed = kAgreeingReadsOnANoisyLine;
        agreeing = 1;
        kept = result;
    }
    if (log.neverAgreed) log.neverAgreed(log.context, needed);
    return status::kUnparsable;
}
