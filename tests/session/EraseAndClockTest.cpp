// What the end of an update sends each family to erase its stored data and to set its clock:
// every row of the type table against a scripted instrument, bytes on the wire and status codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "platform/SerialPort.h"
#include "protocol/DeviceInfo.h"
#include "session/InstrumentSession.h"
#include "tests/session/SessionRig.h"
#include "tests/support/ProcessState.h"

namespace {

enum class Erase { None, Yes, Library };
enum class Clock { None, Sec, Library };

struct FamilyEnd {
    int row;
    Erase erase;
    Clock clock;
};

// Every row, with the way its data is erased and its clock set.
const FamilyEnd kFamilies[] = {
    {kTypeUnknown, Erase::None, Clock::None},
    {kTypeOrl, Erase::None, Clock::Library},
    {kTypeOrlix, Erase::Library, Clock::Library},
    {kTypeOrln, Erase::Library, Clock::Library},
    {kTypeFennix, Erase::Library, Clock::None},
    {kTypeMarlet, Erase::None, Clock::None},
    {kTypePelmarMini, Erase::None, Clock::None},
    {kTypeZorrel, Erase::Yes, Clock::Library},
    {kTypeSkavo, Erase::Yes, Clock::Sec},
    {kTypeWyvel, Erase::Yes, Clock::Library},
    {kTypeDigitalSensor, Erase::None, Clock::None},
    {kTypeQsrb, Erase::Yes, Clock::Sec},
    {kTypePelmarClassic, Erase::None, Clock::None},
    {kTypeLnk, Erase::None, Clock::None},
    {kTypeHendle, Erase::Yes, Clock::Library},
    {kTypePmf, Erase::Yes, Clock::Sec},
    {kTypePelmarVireo, Erase::Yes, Clock::Sec},
    {kTypeTrmo, Erase::None, Clock::None},
    {kTypeKesto, Erase::Library, Clock::Library},
    {kTypeYarbel, Erase::Library, Clock::Library},
    {kTypePelmarEdge, Erase::None, Clock::None},
    {kTypeTalwick, Erase::None, Clock::Sec},
    {kTypePmntdl, Erase::Yes, Clock::Sec},
    {kTypeDravik, Erase::Yes, Clock::Sec},
    {kTypeRivantor, Erase::None, Clock::None},
    {kTypeEnd, Erase::None, Clock::None},
    {-1, Erase::None, Clock::None},
};

TEST(FamilyDataErase, EachFamilySendsWhatItAlwaysSent) {
    for (const FamilyEnd& f : kFamilies) {
        SCOPED_TRACE("row " + std::to_string(f.row));
        SessionRig rig(f.row);
        // The command library checks it is still talking to the instrument it identified.
        rig.session.link.info.okStyle = 1;
        rig.session.link.info.deviceName = "UNIT7";
        switch (f.erase) {
            case Erase::None:
                EXPECT_EQ(DPEraseData(&rig.session), -13);
                EXPECT_EQ(rig.peer.Received(), "");
                break;
            case Erase::Yes:
                rig.Ok("yes\r");
                EXPECT_EQ(DPEraseData(&rig.session), 1);
                rig.Finish();
                EXPECT_EQ(rig.peer.Received(), "yes\r");
                EXPECT_TRUE(rig.Logged("Tovo_protocol: DPEraseData erased device data ("));
                break;
            case Erase::Library:
                rig.Answer("get -i\r", "UNIT7").Ok("yes\r");
                EXPECT_EQ(DPEraseData(&rig.session), 1);
                rig.Finish();
                EXPECT_EQ(rig.peer.Received(), "get -i\ryes\r");
                EXPECT_FALSE(rig.Logged("DPEraseData"));
                break;
        }
    }
}

class FamilyClock : public ::testing::Test {
protected:
    // Two hours east of UTC, no daylight saving.
    ScopedTimeZone tz_{"ABC-2"};
    static long LocalSecondsSince2000Now() {
        return static_cast<long>(DSSystemTime() + DSTimeZoneOffset() - 946684800);
    }
};

TEST_F(FamilyClock, EachFamilySendsWhatItAlwaysSent) {
    for (const FamilyEnd& f : kFamilies) {
        SCOPED_TRACE("row " + std::to_string(f.row));
        SessionRig rig(f.row);
        // The session's own clock says local midnight of 1 January 2000; the command library
        // reads the computer's, so the count it sends tells the two ways apart.
        rig.session.clock = [] { return std::time_t{946684800 - 7200}; };
        rig.session.link.info.okStyle = 1;
        rig.session.link.info.capMask = kCapClock | kCapClockSeconds;
        rig.peer.Whenever("\r", "\r\nOK\r\n>");
        const long before = LocalSecondsSince2000Now();
        const int32_t result = DPSetTime(&rig.session);
        const long after = LocalSecondsSince2000Now();
        switch (f.clock) {
            case Clock::None:
                EXPECT_EQ(result, -13);
                EXPECT_EQ(rig.peer.Received(), "");
                break;
            case Clock::Sec:
                EXPECT_EQ(result, 1);
                EXPECT_EQ(rig.peer.Received(), "set -sec 0\r");
                EXPECT_FALSE(rig.Logged("DeviceTime"));
                break;
            case Clock::Library: {
                EXPECT_EQ(result, 1);
                const std::string sent = rig.peer.Received();
                long count = -1;
                ASSERT_EQ(std::sscanf(sent.c_str(), "set -sec %ld\r", &count), 1) << sent;
                EXPECT_EQ(sent, "set -sec " + std::to_string(count) + "\r");
                EXPECT_GE(count, before);
                EXPECT_LE(count, after);
                EXPECT_TRUE(rig.Logged("DeviceTime set device tovoseconds to "));
                break;
            }
        }
    }
}

}  // namespace
