// The station's view of a port: what Start does there and what is said, from the reader known on
// the port and the working folder's records; and the port list's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Station.h"
#include "core/InstrumentTypes.h"

namespace {

FoundRecord Cut(const std::string& path, const std::string& serial, const std::string& port, UpdateStage stage) {
    FoundRecord f;
    f.path = path;
    f.status = 1;
    f.record.stage = stage;
    f.record.typeIndex = kTypeHendle;
    f.record.family = "HQ";
    f.record.serialNumber = serial;
    f.record.versionBefore = 150;
    f.record.imageType = kTypeHendle;
    f.record.imageVersion = 158;
    f.record.started = 1765000000;
    f.record.port = port;
    return f;
}

ReaderOnPort Known(ReaderKnown known, const std::string& serial = std::string(), uint32_t version = 0,
                   const std::string& name = std::string()) {
    ReaderOnPort r;
    r.known = known;
    if (known == ReaderKnown::Running) {
        r.typeIndex = kTypeHendle;
        r.family = "Hendle";
        r.serialNumber = serial;
        r.version = version;
        r.name = name;
    }
    return r;
}

}  // namespace

// A record made on a port offers Finish Update only to the reader that waits for it; a healthy
// reader there, or one not known, is offered Start (the run decides), and the record is named.
TEST(Station, FinishUpdateOnlyForTheReaderThatWaits) {
    const std::vector<FoundRecord> onA = {Cut("/w/a.update.txt", "HQ2407135", "/dev/ttyA", UpdateStage::Erased)};
    const std::vector<FoundRecord> restoringOnA = {
        Cut("/w/a.update.txt", "HQ2407135", "/dev/ttyA", UpdateStage::Verified)};
    struct Case {
        const char* what;
        std::vector<FoundRecord> records;
        std::string port;
        ReaderOnPort reader;
        PortOffer offer;
        bool namesTheRecordRanHere;
    } cases[] = {
        {"no port", onA, "", {}, PortOffer::NoPort, false},
        {"nothing waits", {}, "/dev/ttyA", Known(ReaderKnown::InLoader), PortOffer::Start, false},
        {"its loader on the record's port", onA, "/dev/ttyA", Known(ReaderKnown::InLoader), PortOffer::FinishUpdate,
         false},
        {"a loader on another port", onA, "/dev/ttyB", Known(ReaderKnown::InLoader), PortOffer::FinishUpdate, false},
        {"a healthy other reader on the record's port", onA, "/dev/ttyA",
         Known(ReaderKnown::Running, "HQ2400001", 158), PortOffer::Start, false},
        {"the record's reader, new code running", restoringOnA, "/dev/ttyA",
         Known(ReaderKnown::Running, "HQ2407135", 158), PortOffer::FinishUpdate, false},
        {"not known since the port came", onA, "/dev/ttyA", Known(ReaderKnown::Nothing), PortOffer::Start, true},
        {"nothing answered last time", onA, "/dev/ttyA", Known(ReaderKnown::Silent), PortOffer::Start, true},
        {"not known, on another port", onA, "/dev/ttyB", Known(ReaderKnown::Nothing), PortOffer::Start, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PortView view = ViewOfPort(c.port, c.reader, c.records, FrontEnd{});
        EXPECT_EQ(view.offer, c.offer);
        EXPECT_EQ(view.plan.UpdateWaits(), c.offer == PortOffer::FinishUpdate);
        EXPECT_EQ(view.ranHere.UpdateWaits(), c.namesTheRecordRanHere);
    }
}

// What a run says of the reader it left, and that a port that went away forgets its reader.
TEST(Station, RemembersWhatARunLeftUntilThePortGoes) {
    UpdateResult inLoader;
    inLoader.state = InstrumentState::InLoader;
    UpdateResult updated;
    updated.state = InstrumentState::Updated;
    updated.instrument.family = "Hendle";
    updated.instrument.serialNumber = "HQ2407135";
    updated.instrument.name = "FIELD-07";
    updated.instrument.versionBefore = "1.50";
    updated.instrument.versionAfter = "1.58";
    UpdateResult silent;
    silent.outcome = UpdateOutcome::NotConnected;

    Station station;
    station.RunEnded("/dev/ttyA", inLoader);
    station.RunEnded("/dev/ttyB", updated);
    station.RunEnded("/dev/ttyC", silent);
    EXPECT_EQ(station.ReaderOn("/dev/ttyA").known, ReaderKnown::InLoader);
    const ReaderOnPort b = station.ReaderOn("/dev/ttyB");
    EXPECT_EQ(b.known, ReaderKnown::Running);
    EXPECT_EQ(b.typeIndex, kTypeHendle);
    EXPECT_EQ(b.serialNumber, "HQ2407135");
    EXPECT_EQ(b.name, "FIELD-07");
    EXPECT_EQ(b.version, 158u);
    EXPECT_EQ(station.ReaderOn("/dev/ttyC").known, ReaderKnown::Silent);
    station.PortsNow({"/dev/ttyB", "/dev/ttyC"});
    EXPECT_EQ(station.ReaderOn("/dev/ttyA").known, ReaderKnown::Nothing);
    EXPECT_EQ(station.ReaderOn("/dev/ttyB").known, ReaderKnown::Running);
}

// Two simulated readers in folders that differ only deep down: the common part is shortened, so
// the part that tells them apart is shown; the reader known on a port follows its description.
TEST(Station, PortRowsShowWhatTellsThemApart) {
    const std::vector<std::string> descriptions = {
        "Simulated Hendle HQ 1.50 (/run/user/0/hendle-sim/bench-left/port)",
        "Simulated Hendle HQ 1.50 (/run/user/0/hendle-sim/bench-right/port)", "USB Serial (ttyUSB0)"};
    const std::vector<ReaderOnPort> readers = {Known(ReaderKnown::Running, "HQ2407135", 150, "FIELD\x1b-07"),
                                               Known(ReaderKnown::InLoader), Known(ReaderKnown::Nothing)};
    EXPECT_EQ(PortRowTexts(descriptions, readers),
              (std::vector<std::string>{"Simulated Hendle HQ 1.50 (.../bench-left/port): Hendle HQ2407135 \"FIELD\\x1B-07\"",
                                        "Simulated Hendle HQ 1.50 (.../bench-right/port): in its loader",
                                        "USB Serial (ttyUSB0)"}));
    // Paths the port list already cut at their start share their common part the same way.
    EXPECT_EQ(PortRowTexts({"Simulated Hendle HQ 1.50 (.../sims/bench-left/port)",
                            "Simulated Hendle HQ 1.50 (.../sims/bench-right/port)"},
                           {}),
              (std::vector<std::string>{"Simulated Hendle HQ 1.50 (.../bench-left/port)",
                                        "Simulated Hendle HQ 1.50 (.../bench-right/port)"}));
    // One path alone is shown whole.
    EXPECT_EQ(PortRowTexts({descriptions[0]}, {}), std::vector<std::string>{descriptions[0]});
}
