// A DeviceLink opened on a scripted peer, with its log in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/LogFile.h"
#include "platform/SerialPort.h"
#include "protocol/DeviceLink.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

struct ProtocolRig {
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    ScriptedPeer peer;
    DeviceLink link{&log};

    // Opens the port (at 9600) as a connected direct link with the given tries.
    explicit ProtocolRig(uint32_t tries = 3, uint8_t linkKind = kLinkDirect, bool open = true) {
        link.tries = tries;
        link.options.triesDirect = tries;
        link.options.triesRadio = tries;
        if (open) {
            EXPECT_EQ(DSOpen(&link, peer.Path().c_str(), 9600), 1);
            link.connectParams.linkKind = linkKind;
            link.connectParams.portName = peer.Path();
        }
    }

    std::string Log() const { return ReadWholeFile(dir.file("log.txt")); }
    bool Logged(std::string_view text) const { return Log().find(text) != std::string::npos; }
};

// How often needle occurs in haystack.
inline int Count(std::string_view haystack, std::string_view needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}
