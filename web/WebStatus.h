// Status codes of the web layer: the version check and the feedback form. The values are the ones
// the operator sees in "[error ...]" and that the command line reports.
#pragma once

#include "core/Status.h"

namespace status::web {

constexpr int32_t kSendFailed = -1000;   // the feedback could not be posted, or was not accepted
constexpr int32_t kUnreachable = -1001;  // the request failed: connection, HTTP status, time-out
constexpr int32_t kBadDocument = -1002;  // the version document does not read as one

static_assert(AllDistinct({kOk, kNothingDone, kSendFailed, kUnreachable, kBadDocument}));

}  // namespace status::web
