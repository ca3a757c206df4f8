// An InstrumentSession whose link is open on a scripted peer, as if DPConnect had found an
// instrument of the given type row; its log in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "platform/SerialPort.h"
#include "protocol/DeviceLink.h"
#include "session/InstrumentSession.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TempDir.h"

struct SessionRig {
    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    ScriptedPeer peer;
    InstrumentSession session{&log};

    // tries 1 keeps every exchange a single one, so a script names each of them.
    explicit SessionRig(int row, bool open = true, uint32_t tries = 1) {
        SetRow(row);
        session.link.tries = tries;
        session.link.options.triesDirect = tries;
        if (open) {
            EXPECT_EQ(DSOpen(&session.link, peer.Path().c_str(), 9600), 1);
            session.link.connectParams.linkKind = kLinkDirect;
            session.link.connectParams.portName = peer.Path();
        }
    }

    void SetRow(int row, uint32_t version = 999) {
        SetInstrumentType(row, version, &session.typeInfo);
        session.typeIndex = static_cast<int8_t>(row);
    }

    // One exchange the instrument answers: the command, then "\r\n" + answer + "\r\n>".
    SessionRig& Answer(std::string_view command, std::string_view answer) {
        peer.Expect(command).Send("\r\n" + std::string(answer) + "\r\n>");
        return *this;
    }
    SessionRig& Ok(std::string_view command) { return Answer(command, "OK"); }

    void Finish() { EXPECT_TRUE(peer.WaitDone()) << peer.Diagnostic(); }
    std::string Path(const char* name) const { return dir.file(name); }
    std::string Log() const { return ReadWholeFile(dir.file("log.txt")); }
    bool Logged(std::string_view text) const { return Log().find(text) != std::string::npos; }
};
