// Status codes. 1 (or a positive count) is success, 0 means "nothing done" where an operation
// says so, negative values are failures. The codes every layer shares are here; each layer owns
// the rest in its own header and namespace (status::port, status::image, status::bsl,
// status::command, status::sensor, status::session, status::update). Values are stable: they are
// written to the diagnostic log and reported to the operator, and codes pass upward unchanged
// unless a layer maps them on purpose, so two layers may use one value for different things but
// the codes one layer can return are all distinct (each header checks its own list).
#pragma once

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
// none of the named codes uses.
constexpr int32_t kSystemErrorBase = 2000;

// True when no two of the codes are equal; each layer's header checks the codes it can return
// (its own and the shared ones it passes up) with it.
constexpr bool AllDistinct(std::initializer_list<int32_t> codes) {
    for (const int32_t* a = codes.begin(); a != codes.end(); ++a) {
        for (const int32_t* b = a + 1; b != codes.end(); ++b) {
            if (*a == *b) return false;
        }
    }
    return true;
}

}  // namespace status
