/*
 * Tests the settings snapshot calls (DeviceSettings, CheckDeviceSettings), DeviceTime, EraseData
 * and SnapshotSettingUnavailable against a scripted peer. Each test builds a ProtocolRig, marks
 * its link as a given family and firmware with Identify, queues on rig.peer the commands it must
 * receive and the replies to send, then calls the function. It checks the returned status, the
 * in/out SnapshotMask (asked members in, members actually taken out), the snapshot filled, and
 * what the peer received and what the log holds. The last test compares SnapshotSettingUnavailable
 * bit by bit against a spelled-out reference of each setting's gate.
 */
#include "protocol/Snapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/Status.h"
#include "core/Text.h"
#include "protocol/CommandStatus.h"
#include "protocol/DeviceCommand.h"
#include "protocol/RadioConfig.h"
#include "protocol/SettingCommands.h"
#include "tests/protocol/SettingsRig.h"

namespace {

// The reply to an accepted set command: the answer "OK" between carriage returns, then the '>'
// prompt that ends every reply in these scripts.
constexpr char kSetOk[] = "\rOK\r>";

// Seconds since 2000 of a wall-clock reading, the way the instruments count.
int32_t CountOf(int year, int month, int day, int hour, int minute, int second) {
    // timegm reads the fields as UTC, so the count does not depend on the process time zone;
    // DeviceTime tests compare against it under ScopedTimeZone, which shows the instrument's count
    // is its local wall reading counted as if it were UTC.
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<int32_t>(timegm(&fields) - kUnixTimeOf2000);
}

// ---- DeviceSettings --------------------------------------------------------------------------

TEST(DeviceSettings, RefusesBadArguments) {
    // The mode value 2 is neither Get nor Set; all three refusals happen before anything reaches
    // the line, as the empty Received proves.
    ProtocolRig rig(1);
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, static_cast<SettingMode>(2)), status::command::kInvalidValue);
    EXPECT_EQ(DeviceSettings(&rig.link, nullptr, &mask, SettingMode::Get), status::kMissingArgument);
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, nullptr, SettingMode::Get), status::kMissingArgument);
    EXPECT_EQ(rig.peer.Received(), "");
}

TEST(DeviceSettings, MemberWithoutItsCapabilityEndsThePartlyDone) {
    // The link's presentMask claims a latitude is known, yet the Orlan 2.00 identified here lacks
    // the position capability, so the member is dropped and only identity comes back, with
    // kPartlyDone and nothing sent.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.00", 200);  // no position yet
    rig.link.info.presentMask = kSetLatitude;
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetLatitude;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), status::command::kPartlyDone);
    EXPECT_EQ(mask, kSetIdentity);
    EXPECT_EQ(snapshot.presentMask & kSetLatitude, SnapshotMask{});
    EXPECT_EQ(snapshot.presentMask & kSetIdentity, kSetIdentity);
    EXPECT_EQ(rig.peer.Received(), "");
}

TEST(DeviceSettings, RadioChannelAloneReadsTheTraitWordFirst) {
    // Asking for the radio channel alone still reads the trait word first, because the radio gate
    // depends on it; the reply 254 is expected to land as traits 0x4001 and kSetTraits is added to
    // the returned mask although it was not asked. The "OK" line before the channel value is
    // skipped.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -trait\r").Send("\r254\r>");
    rig.peer.Expect("get -rch\r").Send("\rOK\r3\r>");
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetRadioChannel;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), 1);
    EXPECT_EQ(mask, kSetIdentity | kSetTraits | kSetRadioChannel);
    EXPECT_EQ(snapshot.traits, 0x4001u);
    EXPECT_EQ(snapshot.radioChannel, 3);
    EXPECT_EQ(snapshot.presentMask, kSetIdentity | kSetTraits | kSetRadioChannel);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

TEST(DeviceSettings, NoRadioFittedAsksTheRadioNothing) {
    // A trait reply of 255 closes the radio gate, so neither radio member is asked on the line;
    // identity and traits are still taken, and the result is kPartlyDone because both asked
    // members were dropped.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -trait\r").Send("\r255\r>");
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetRadioChannel | kSetRadioSubchannel;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), status::command::kPartlyDone);
    EXPECT_EQ(mask, kSetIdentity | kSetTraits);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "get -trait\r");
}

TEST(DeviceSettings, SilenceLogsInAgainAndServesTheSameSetting) {
    // The first "get -devid" is scripted with no reply; DeviceSettings then identifies again with
    // "get -ver" and repeats the same request rather than moving on, and the log records the
    // reconnect.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -devid\r");  // and nothing comes back
    rig.peer.Expect("get -ver\r", 4000).Send("\rORLN 2.02\r>");
    rig.peer.Expect("get -devid\r").Send("\rD-17\r>");
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetDeviceId;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), 1);
    EXPECT_EQ(mask, kSetIdentity | kSetDeviceId);
    EXPECT_EQ(snapshot.deviceId, "D-17");
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged(" - ******: DeviceSettings re-connected to device")) << rig.Log();
}

// An older instrument whose family reaches no radio module through "term" (only an Orlo does)
// has no radio to read: a setting that fails, asked nothing on the line, never silence, which
// would log in again, ask for the radio again and end the whole capture as a silent instrument.
TEST(DeviceSettings, ARadioOfAFamilyThatCannotReachOneIsNoSilence) {
    // Each family gets the radio capability and a trait word claiming a radio, so only the family
    // keeps the radio out of reach. kNoRadio clears radioMask and is not counted by
    // NothingAnswered, which is what keeps DeviceSettings from taking it as silence and logging in
    // again.
    for (const int family : {kFamilyFennix, kFamilyOrlan, kFamilyMarlet}) {
        SCOPED_TRACE(family);
        ProtocolRig rig(1);
        Identify(rig.link, family, "OLD 1.50", 150, 0);
        rig.link.info.capMask |= kCapRadio;
        rig.link.info.presentMask |= kSetTraits;
        rig.link.info.traits = 0x4001;  // the trait word says a radio is fitted

        int32_t channel = -1;
        uint32_t radioMask = kRadioChannelBit;
        EXPECT_EQ(MSRadioCommand(&rig.link, &channel, nullptr, nullptr, SettingMode::Get, &radioMask),
                  status::command::kNoRadio);
        EXPECT_EQ(radioMask, 0u);
        EXPECT_FALSE(status::command::NothingAnswered(status::command::kNoRadio));

        DeviceInfo snapshot{};
        SnapshotMask mask = kSetRadioChannel;
        EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), status::command::kPartlyDone);
        EXPECT_EQ(mask, kSetIdentity);
        // Waits 200 ms to confirm that no bytes arrive after the call returns.
        rig.peer.ExpectSilence(200);
        EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
        EXPECT_EQ(rig.peer.Received(), "");
        EXPECT_FALSE(rig.Logged("re-connected")) << rig.Log();
    }
}

TEST(DeviceSettings, WritesInServiceOrderAndKeepsTheSnapshot) {
    // Set mode writes in its own order, not in mask bit order: name, device id, depths, latitude,
    // time zone, site, serial number, traits. The latitude 46.7312 goes out signed with five
    // decimals as "+46.73120", and traits 0x4001 go out as 254, the inverse of the read in
    // RadioChannelAloneReadsTheTraitWordFirst. In Set mode the returned mask equals the asked one,
    // with no identity bit added, and link.info becomes the written snapshot.
    ProtocolRig rig(1);
    DeviceLink source(nullptr);
    Identify(source, kFamilyOrlan, "ORLN 2.02", 202);
    DeviceInfo snapshot = source.info;
    snapshot.deviceName = "LOG01";
    snapshot.deviceId = "D-17";
    snapshot.serialNumber = "SN1";
    snapshot.siteName = "Lake";
    snapshot.latitude = 46.7312;
    snapshot.timeZone = 4;
    snapshot.traits = 0x4001;
    const uint8_t depths[5] = {1, 2, 3, 4, 5};
    std::memcpy(snapshot.depths, depths, 5);

    for (const char* command : {"set -i LOG01\r", "set -devid D-17\r", "set -depth 1 2 3 4 5\r",
                                "set -lat +46.73120\r", "set -tz 4\r", "set -site Lake\r",
                                "set -sn SN1\r", "set -trait 254\r"})
        rig.peer.Expect(command).Send(kSetOk);
    const SnapshotMask asked = kSetName | kSetSerialNumber | kSetDeviceId | kSetLatitude | kSetSite |
                           kSetTimeZone | kSetTraits | kSetDepths;
    SnapshotMask mask = asked;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Set), 1);
    EXPECT_EQ(mask, asked);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.link.info == snapshot);
}

TEST(DeviceSettings, TraitWordCannotBeWrittenBefore200) {
    // Firmware 1.99 cannot take the trait word: the name is still written, the traits member is
    // dropped without a command, and the result is kPartlyDone.
    ProtocolRig rig(1);
    DeviceLink source(nullptr);
    Identify(source, kFamilyOrlan, "ORLN 1.99", 199);
    DeviceInfo snapshot = source.info;
    snapshot.deviceName = "LOG01";
    snapshot.traits = 0x4001;
    rig.peer.Expect("set -i LOG01\r").Send(kSetOk);
    SnapshotMask mask = kSetName | kSetTraits;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Set), status::command::kPartlyDone);
    EXPECT_EQ(mask, kSetName);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "set -i LOG01\r");
}

TEST(DeviceSettings, UnnamedInstrumentStopsTheRun) {
    // An empty name reply stops the run before the device id and site are asked, returns
    // kNameUnset and leaves only identity in the mask.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -i\r").Send("\r\r>");
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName | kSetDeviceId | kSetSite;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), status::command::kNameUnset);
    EXPECT_EQ(mask, kSetIdentity);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "get -i\r");
}

TEST(DeviceSettings, OlderCommandSetReadsShowOnce) {
    // An Orlo with the older command set answers every member from one "show". The mask gains
    // identity and radio mode, which show reports though they were not asked, and loses the serial
    // number, which show does not carry.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlo, "", 158, 0);
    rig.peer.Expect("show\r").Send("\rID: LOG01\rVersion: 1.58\rRadio: 2\rWake: 600\rResets: 4\r>");
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName | kSetSerialNumber | kSetInterval;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), 1);
    EXPECT_EQ(mask, kSetName | kSetIdentity | kSetInterval | kSetRadioMode);
    EXPECT_EQ(snapshot.deviceName, "LOG01");
    EXPECT_EQ(snapshot.measurementInterval, 600);
    EXPECT_EQ(snapshot.radioMode, 2);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "show\r");
}

// With confirmed reads a setting is taken once two reads in a row agree, three once two have
// differed; a setting whose reads never agree is not taken (and the others still are). An empty
// answer is an outcome like a value: it differs from a value, and a slot read empty the needed
// times is empty, whatever a doubted read before put there.
TEST(DeviceSettings, ConfirmedReadsTakeAValueOnlyWhenReadsAgree) {
    // Trace of the third case: Moor then Mo#r differ, so three agreeing reads are needed from then
    // on; Mo#r twice falls short when Moor breaks the run, and three Moor reads finally agree. The
    // never-agree case gives up after seven reads; in the last case "0" differs from "", and three
    // empties agree on an empty slot.
    const struct {
        const char* name;
        std::vector<const char*> sites;  // the answers to "get -site", in turn ("" an empty slot)
        const char* taken;               // null: not taken
        bool heldNoValue;                // the slot was agreed empty
    } cases[] = {
        {"two agree", {"Moor", "Moor"}, "Moor", false},
        {"after a difference three agree", {"Mo#r", "Moor", "Moor", "Moor"}, "Moor", false},
        {"a byte hit alike twice is not enough", {"Moor", "Mo#r", "Mo#r", "Moor", "Moor", "Moor"}, "Moor", false},
        {"never agree", {"Moor", "Mo#r", "Moor", "Mo#r", "Moor", "Mo#r", "Moor"}, nullptr, false},
        {"an empty read between values is a difference", {"Moor", "", "Moor", "Moor", "Moor"}, "Moor", false},
        {"a noisy value before an empty slot leaves nothing", {"0", "", "", ""}, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolRig rig(1);
        Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
        // Confirmed reads apply to the device id too, so two agreeing "get -devid" replies are
        // queued before the site reads.
        rig.link.options.confirmReads = true;
        rig.peer.Expect("get -devid\r").Send("\rDEV7\r>");
        rig.peer.Expect("get -devid\r").Send("\rDEV7\r>");
        for (const char* site : c.sites) rig.peer.Expect("get -site\r").Send(std::string("\r") + site + "\r>");
        DeviceInfo snapshot{};
        SnapshotMask mask = kSetDeviceId | kSetSite;
        EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get),
                  c.taken ? 1 : status::command::kPartlyDone);
        EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
        EXPECT_EQ(mask.hasAny(kSetSite), c.taken != nullptr);
        EXPECT_EQ(snapshot.presentMask.hasAny(kSetSite), c.taken != nullptr);
        EXPECT_EQ(snapshot.siteName, c.taken ? c.taken : "");
        // heldNoValue on the link records the members whose slot was agreed empty, apart from
        // whether the member was taken.
        EXPECT_EQ(rig.link.heldNoValue.hasAny(kSetSite), c.heldNoValue);
        EXPECT_EQ(snapshot.deviceId, "DEV7");
    }
}

// After a restore every setting written is read back: one the instrument holds otherwise (here
// a site name a noisy write garbled) is told, and the link keeps the snapshot it wrote.
TEST(CheckDeviceSettings, TellsTheSettingsTheInstrumentHoldsOtherwise) {
    // CheckDeviceSettings reads back each member in the mask, drops from it those that differ from
    // the written snapshot and logs the member's bit in hex; link.info keeps the written site
    // "Moor", not the garbled "Mo#r" read back.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    DeviceInfo written = rig.link.info;
    written.deviceId = "DEV7";
    written.siteName = "Moor";
    rig.link.info = written;
    rig.peer.Expect("get -devid\r").Send("\rDEV7\r>");
    rig.peer.Expect("get -site\r").Send("\rMo#r\r>");
    SnapshotMask mask = kSetDeviceId | kSetSite;
    EXPECT_EQ(CheckDeviceSettings(&rig.link, written, &mask), status::command::kPartlyDone);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(mask, kSetDeviceId);
    EXPECT_EQ(rig.link.info.siteName, "Moor");
    EXPECT_TRUE(rig.Logged("CheckDeviceSettings: setting 0x4000 is not as it was written"));
}

TEST(DeviceSettings, CancelledThroughTheProgressHook) {
    // The hook returns false on phase 1, which cancels the run before any command is sent, after
    // exactly two calls. The hook is cleared afterwards with an empty function because the lambda
    // captures the local counter by reference and would otherwise outlive it.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.options.reportProgress = true;
    int calls = 0;
    SetProgressHook([&](int32_t, int32_t, int32_t phase) {
        ++calls;
        return phase != 1;
    });
    DeviceInfo snapshot{};
    SnapshotMask mask = kSetName | kSetSite;
    EXPECT_EQ(DeviceSettings(&rig.link, &snapshot, &mask, SettingMode::Get), status::command::kCancelled);
    SetProgressHook({});
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(rig.Logged("DeviceSettings canceled by user after getting 0 of 2 settings"));
    EXPECT_EQ(rig.peer.Received(), "");
}

// ---- DeviceTime ------------------------------------------------------------------------------

TEST(DeviceTime, ReadsDateAndTimeAsLocalTime) {
    // The instrument shows local time under ScopedTimeZone, and the result equals CountOf of the
    // same wall fields. The log prints month, day and hour without padding.
    ScopedTimeZone zone(kUtcPlusOne);
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("get -t\r").Send("\rDate\\Time: 2016-03-05 07:08:09\r>");
    int32_t seconds = 0;
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Get), 1);
    EXPECT_EQ(seconds, CountOf(2016, 3, 5, 7, 8, 9));
    EXPECT_TRUE(rig.Logged("DeviceTime found device date/time 2016-3-5 7:08:09 or "));
}

TEST(DeviceTime, AClockThatCannotBeCountedSince2000IsNotRead) {
    // The count is seconds since 2000 in 32 bits: 2116 would wrap to a negative number and 1999
    // is before its start; neither may come back as a time that was read.
    ScopedTimeZone zone(kUtcPlusOne);
    // Each date falls outside what a signed 32-bit count from 2000 can hold, so DeviceTime returns
    // kUnparsable and sets seconds to -1 rather than leaving the old value.
    for (const char* shown : {"2116-03-05 07:00:09", "1999-12-31 23:00:00"}) {
        ProtocolRig rig(1);
        Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
        rig.peer.Expect("get -t\r").Send(std::string("\rDate\\Time: ") + shown + "\r>");
        int32_t seconds = 0;
        EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Get), status::kUnparsable) << shown;
        EXPECT_EQ(seconds, -1) << shown;
        EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    }
}

TEST(DeviceTime, SetNowOnACountingInstrumentSendsTheLocalCount) {
    // With a zone one hour east of UTC, the expected count is Unix time plus 3600 minus
    // kUnixTimeOf2000, bracketed by readings taken before and after the call. Whenever answers any
    // command beginning "set -sec ", since the exact count is not known in advance.
    ScopedTimeZone zone(kUtcPlusOne);
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyHendle, "HQ 1.58", 158);
    rig.peer.Whenever("set -sec ", kSetOk);
    const int64_t before = std::time(nullptr) + 3600 - kUnixTimeOf2000;
    int32_t seconds = 0;
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Set), 1);
    const int64_t after = std::time(nullptr) + 3600 - kUnixTimeOf2000;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(rig.peer.Received(), "set -sec " + std::to_string(seconds) + "\r");
    EXPECT_TRUE(rig.Logged("DeviceTime set device tovoseconds to " + std::to_string(seconds)));
}

TEST(DeviceTime, SetsTimeThenDateOnADateTimeInstrument) {
    // A date-and-time instrument gets the time first, then the date, both without zero padding:
    // 7:8:9 and 2016-3-5.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.peer.Expect("set -t 7:8:9\r").Send(kSetOk).Expect("set -d 2016-3-5\r").Send(kSetOk);
    int32_t seconds = CountOf(2016, 3, 5, 7, 8, 9);
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Set), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged("DeviceTime set device time to 7:08:09 ("));
    EXPECT_TRUE(rig.Logged("DeviceTime set device date to 2016-3-5 ("));
}

TEST(DeviceTime, FailuresAndInstrumentsWithoutAClock) {
    // A refused time returns kRejected and no date follows; a negative count is refused as
    // kInvalidValue before sending, so Received still holds only the first command.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    // A time the instrument refused is not made good by its date.
    rig.peer.Expect("set -t 7:8:9\r").Send("\rERROR\r>");
    int32_t seconds = CountOf(2016, 3, 5, 7, 8, 9);
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Set), status::command::kRejected);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    seconds = -100;
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Set), status::command::kInvalidValue);
    EXPECT_EQ(rig.peer.Received(), "set -t 7:8:9\r");

    Identify(rig.link, kFamilyHendle, "HQ 1.58", 158);
    // 4294967295 does not fit a signed 32-bit count, so the read fails as unparsable and seconds
    // becomes -1.
    rig.peer.Expect("get -sec\r").Send("\r4294967295\r>");
    seconds = 5;
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Get), status::kUnparsable);
    EXPECT_EQ(seconds, -1);
    EXPECT_TRUE(rig.Logged("DeviceTime failed with error -30 ("));

    // The calibrator family has no clock, so DeviceTime reports kNoCapability without sending
    // anything and still sets seconds to -1.
    Identify(rig.link, kFamilyPlimmoCalibrator, "PLIMMO_CAL 1.00", 100);
    seconds = 5;
    EXPECT_EQ(DeviceTime(&rig.link, &seconds, SettingMode::Get), status::command::kNoCapability);
    EXPECT_EQ(seconds, -1);
}

// ---- EraseData -------------------------------------------------------------------------------

TEST(EraseData, AnotherInstrumentIsNotErased) {
    // EraseData first reads the name with "get -i" and compares it with link.info.deviceName; on a
    // mismatch it logs both names, returns kWrongInstrument and never sends the "yes" that
    // confirms the erase.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.deviceName = "LOG01";
    rig.peer.Expect("get -i\r").Send("\rLOG02\r>");
    EXPECT_EQ(EraseData(&rig.link), status::command::kWrongInstrument);
    EXPECT_TRUE(rig.Logged("EraseData: Identity mismatch. Class: LOG01, Device: LOG02"));
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_EQ(rig.peer.Received(), "get -i\r");
}

// One row per reply to the erase confirmation: the reply text, the status EraseData must return
// and a log line it must write.
struct EraseCase {
    const char* label;
    const char* reply;
    int32_t result;
    const char* logLine;
};

class EraseReply : public testing::TestWithParam<EraseCase> {};

TEST_P(EraseReply, TellsWhatTheEraseDid) {
    // The name matches, so the "yes" confirmation is sent and the scripted reply alone decides the
    // outcome.
    const EraseCase& c = GetParam();
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.deviceName = "LOG01";
    rig.peer.Expect("get -i\r").Send("\rLOG01\r>").Expect("yes\r").Send(c.reply);
    EXPECT_EQ(EraseData(&rig.link), c.result);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
    EXPECT_TRUE(rig.Logged(c.logLine)) << rig.Log();
}

// Both "DataFlash FAIL" and "ERROR" map to kDataMemoryFailed with the same log line; an unknown
// reply is kUnparsable. Test names come from the label field.
INSTANTIATE_TEST_SUITE_P(
    Table, EraseReply,
    testing::Values(EraseCase{"Erased", "\rOK\r>", 1, "InitializeDevice erased device data ("},
                    EraseCase{"BrokenDataFlash", "\rDataFlash FAIL\r>", status::command::kDataMemoryFailed,
                              "EraseData failed due to a broken DataFlash ("},
                    EraseCase{"Rejected", "\rERROR\r>", status::command::kDataMemoryFailed,
                              "EraseData failed due to a broken DataFlash ("},
                    EraseCase{"NotUnderstood", "\rwhat\r>", status::kUnparsable,
                              "EraseData failed with error -30 ("}),
    [](const testing::TestParamInfo<EraseCase>& info) { return std::string(info.param.label); });

TEST(EraseData, OlderCommandSetChecksShowAndWaitsForTheBang) {
    // On the older command set the identity check uses "show", and the erase reply ends with "!"
    // and no '>' prompt, so EraseData must accept that as the end of the reply.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlo, "", 158, 0);
    rig.link.info.deviceName = "LOG01";
    rig.peer.Expect("show\r").Send("\rID: LOG01\rVersion: 1.58\r>");
    rig.peer.Expect("yes\r").Send("\rOK!");
    EXPECT_EQ(EraseData(&rig.link), 1);
    EXPECT_TRUE(rig.peer.WaitDone()) << rig.peer.Diagnostic();
}

TEST(EraseData, SilenceThroughTheWholeEraseIsABrokenDataMemory) {
    // No reply follows "yes"; EraseData keeps waiting for at least 17000 ms as measured by
    // DSMilliseconds before it reports kDataMemoryFailed.
    ProtocolRig rig(1);
    Identify(rig.link, kFamilyOrlan, "ORLN 2.02", 202);
    rig.link.info.deviceName = "LOG01";
    rig.peer.Expect("get -i\r").Send("\rLOG01\r>").Expect("yes\r");
    const uint32_t start = DSMilliseconds();
    EXPECT_EQ(EraseData(&rig.link), status::command::kDataMemoryFailed);
    EXPECT_GE(DSMilliseconds() - start, 17000u);
    EXPECT_TRUE(rig.Logged("EraseData failed due to a broken DataFlash ("));
}

}  // namespace

namespace {

// The settings an instrument cannot have, written out bit by bit as the capture has always
// judged them.
bool UnavailableAsWrittenOut(const DeviceInfo& info, uint32_t bit) {
    // Reference rules for single snapshot bits. In this function the trait word counts only when
    // its 0x4000 bit is set; bits 0x400 to 0x1000 also need the radio capability and trait bit
    // 0x1, and bits 0x40000 to 0x800000 need deviceFamily 3 and trait bit 0x8. Bit 0x40 is also
    // unavailable on non-OK-style firmware up to version 164, and any bit not listed is always
    // available.
    const uint32_t cap = info.capMask;
    const bool traitsValid = (info.traits & 0x4000) != 0;
    switch (bit) {
        case 0x10: return !(cap & kCapIntervalPadc);
        case 0x40: return !(cap & kCapIntervalPadc) || (!info.okStyle && info.versionNumber <= 164);
        case 0x20: return !(cap & kCapPorts);
        case 0x80: case 0x2000: case 0x4000: case 0x20000: case 0x1000000:
            return !(cap & kCapExtendedSettings);
        case 0x100: return !(cap & kCapDataParameter);
        case 0x200: return !(cap & kCapRadioMode);
        case 0x400: case 0x800: case 0x1000: return !(cap & kCapRadio) || !traitsValid || !(info.traits & 0x1);
        case 0x8000: case 0x10000: return !(cap & kCapPosition);
        case 0x40000: case 0x80000: case 0x100000: case 0x200000: case 0x400000: case 0x800000:
            return !traitsValid || info.deviceFamily != 3 || !(info.traits & 0x8);
        case 0x2000000: case 0x4000000: return !(cap & kCapCalibration);
        case 0x8000000: return !(cap & kCapBuildText);
        default: return false;
    }
}

}  // namespace

TEST(SnapshotSettingUnavailable, EachSettingsGateIsItsMembersGate) {
    // 7 capability words, 6 trait words, 2 families, 2 styles and 2 versions give 336 infos, each
    // checked for all 32 single bits. Families 3 and 4 test the family gate, 164 and 165 straddle
    // the version cutoff, and 0x9 tests trait bits without a valid trait word.
    const uint32_t caps[] = {0, 0xFFFFFFFFu, 0x707FFF7, 0x474BE, 0x24583, kCapRadio, kCapIntervalPadc};
    for (uint32_t cap : caps)
        for (uint32_t traits : {0u, 0x4000u, 0x4001u, 0x4008u, 0x4009u, 0x9u})
            for (int8_t type : {int8_t{3}, int8_t{4}})
                for (uint8_t okStyle : {uint8_t{0}, uint8_t{1}})
                    for (int32_t version : {164, 165}) {
                        DeviceInfo info{};
                        info.capMask = cap;
                        info.traits = traits;
                        info.deviceFamily = type;
                        info.okStyle = okStyle;
                        info.versionNumber = version;
                        // Shifting 0x80000000 left yields 0, which ends the loop after 32 bits.
                        for (uint32_t bit = 1; bit; bit <<= 1)
                            EXPECT_EQ(SnapshotSettingUnavailable(info, SnapshotMask{bit}),
                                      UnavailableAsWrittenOut(info, bit))
                                << std::hex << "bit " << bit << " cap " << cap << " traits " << traits;
                    }
}
