// Status codes. 1 (or a positive count) is success, 0 means "nothing done" where an operation
// says so, negative values are failures. The codes every layer shares are here; each layer owns
// the rest in its own header and namespace (status::port, status::image, status::bsl,
// status::command, status::sensor, status::session, status::update). Values are stable: they are
// written to the diagnostic log and reported to the operator. A code passes upward unchanged
// unless the layer above maps it, and a layer maps the codes of the layer below in one function
// per boundary (session/SessionStatus.h: SessionStatusOf), so two layers may use one value for
// different things but the codes one layer can return, its own and those it passes up, are all
// distinct (each header checks its own list).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace status {

constexpr int32_t kOk = 1;
constexpr int32_t kNothingDone = 0;
constexpr int32_t kMissingArgument = -10;  // a required argument is missing or empty
constexpr int32_t kUnparsable = -30;       // text or an answer that does not read as it must
constexpr int32_t kNoMemory = -60;         // a buffer is missing or could not be allocated
// Any other operating-system failure is reported as -(kSystemErrorBase + errno), a range that
// none of the named codes uses: never as a bare negated errno, which would read as one of them
// (EACCES 13 as "not applicable", ENOENT 2 as "no such port").
constexpr int32_t kSystemErrorBase = 2000;

// The status of an operating-system failure with the system's error number err (errno; on
// Windows the C library's errno as well). A non-positive err (nothing recorded) is the system's
// general I/O error.
constexpr int32_t FromErrno(int err) { return -(kSystemErrorBase + (err > 0 ? err : EIO)); }
// True when status carries an operating-system error number.
constexpr bool IsSystemError(int32_t status) { return status <= -kSystemErrorBase; }
// The system's error number a status carries; 0 for any other status.
constexpr int SystemErrorOf(int32_t status) {
    return IsSystemError(status) ? static_cast<int>(-static_cast<int64_t>(status) - kSystemErrorBase) : 0;
}
// The number the operator has always been shown for a status: a system error as minus its error
// number (a missing file is "Error -2"), any other status as it is.
constexpr int64_t ShownNumber(int32_t status) {
    return IsSystemError(status) ? -static_cast<int64_t>(SystemErrorOf(status)) : status;
}

// True when no two of the codes are equal and none lies in the system-error range; each layer's
// header checks the codes it can return (its own, the shared ones and those it passes up) with it.
constexpr bool AllDistinct(const int32_t* begin, const int32_t* end) {
    for (const int32_t* a = begin; a != end; ++a) {
        if (IsSystemError(*a)) return false;
        for (const int32_t* b = a + 1; b != end; ++b) {
            if (*a == *b) return false;
        }
    }
    return true;
}
constexpr bool AllDistinct(std::initializer_list<int32_t> codes) {
    return AllDistinct(codes.begin(), codes.end());
}
template <std::size_t N>
constexpr bool AllDistinct(const int32_t (&codes)[N]) {
    return AllDistinct(codes, codes + N);
}

// True when code is one of codes.
template <std::size_t N>
constexpr bool OneOf(int32_t code, const int32_t (&codes)[N]) {
    for (int32_t c : codes)
        if (c == code) return true;
    return false;
}

// True when map takes every code of the layer below into the codes of the layer above: the check
// that a boundary's mapping function leaves no code of the layer below to collide above.
template <std::size_t N, std::size_t M, typename Map>
constexpr bool AllMapInto(const int32_t (&below)[N], Map map, const int32_t (&above)[M]) {
    for (int32_t code : below)
        if (!OneOf(map(code), above)) return false;
    return true;
}

}  // namespace status
