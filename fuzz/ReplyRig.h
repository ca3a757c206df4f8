// An InstrumentSession or a bare DeviceLink open on the in-memory port, as if the instrument had
// just been connected: what the reply targets start from.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/InstrumentTypes.h"
#include "fuzz/MemoryPort.h"
#include "protocol/DeviceLink.h"
#include "session/InstrumentSession.h"

namespace fuzzsupport {

constexpr const char* kPortName = "/dev/ttyFUZZ";

// Opens link on the port loaded with script, as a connected direct link with the given tries.
inline void OpenLink(DeviceLink& link, std::string_view script, uint32_t tries, uint8_t linkKind = kLinkDirect) {
    memport::Load(script);
    link.tries = tries;
    link.options.triesDirect = tries;
    link.options.triesRadio = tries;
    DSOpen(&link, kPortName, 9600);
    link.connectParams.linkKind = linkKind;
    link.connectParams.portName = kPortName;
}

// A session on an instrument of the given type row.
inline void OpenSession(InstrumentSession& session, int row, std::string_view script, uint32_t tries) {
    SetInstrumentType(row, 999, &session.typeInfo);
    session.typeIndex = static_cast<int8_t>(row);
    OpenLink(session.link, script, tries);
}

// Leaves the link as the next input expects to find it: disconnected, nothing on the line.
inline void CloseLink(DeviceLink& link) {
    link.connectParams.linkKind = kLinkNone;
    DSClose(&link);
}

}  // namespace fuzzsupport
