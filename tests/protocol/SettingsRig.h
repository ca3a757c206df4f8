// Helpers for the tests of the setting commands and the snapshot: an identified instrument on a
// scripted peer, and a pinned time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/Text.h"
#include "protocol/DeviceFamily.h"
#include "protocol/DeviceLink.h"
#include "protocol/Identification.h"
#include "tests/protocol/ProtocolRig.h"
#include "tests/support/ProcessState.h"

// Gives the link the identity (and so the capabilities) of an instrument, as an identification
// would have left it.
inline void Identify(DeviceLink& link, int family, const char* versionText, int32_t version,
                     uint8_t okStyle = 1) {
    link.info.deviceFamily = static_cast<int8_t>(family);
    link.info.okStyle = okStyle;
    CopyText(link.info.versionText, versionText);
    link.info.versionNumber = version;
    SetCapabilities(&link);
}

// One hour east of UTC, never daylight saving.
inline constexpr char kUtcPlusOne[] = "<+01>-1";
