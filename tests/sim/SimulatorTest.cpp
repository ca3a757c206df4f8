// The simulated instrument played over its pseudo-terminal, as the updater meets it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include <filesystem>

#include "core/InstrumentTypes.h"
#include "core/SimAnnouncement.h"
#include "firmware/IdentityBlock.h"
#include "firmware/Generator.h"
#include "sim/Simulator.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"

namespace {

using sim::Mode;
using sim::SimOptions;
using sim::Simulator;

// Options with the port link and the state file inside the test's temporary folder. Family and
// version stay at SimOptions' defaults, which these tests meet as "HQ 1.50".
SimOptions Options(const TempDir& dir) {
    SimOptions o;
    o.portPath = dir.file("port");
    o.statePath = dir.file("state.json");
    return o;
}

// Polls Running every 5 ms until it turns false or the deadline passes. The result is true only if
// the simulator stopped within `ms`.
bool WaitUntilStopped(const Simulator& s, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (s.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !s.Running();
}

// A full update with the carried image at the loader's 57600. At 9600 afterwards the firmware
// reports 1.58, runs as an application with good code, and counts exactly one restart.
TEST(Simulator, CarriedImageUpdateRestartsIntoNewFirmwareWithGoodCode) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    ASSERT_TRUE(client.ok());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");

    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    LoaderDriver host{client};
    EXPECT_EQ(host.Command('g', ""), "+21+\r");
    nlohmann::json settingsBefore = s.Snapshot().state.settings;
    std::size_t recordsBefore = s.Snapshot().state.dataRecords.size();
    // Update drives the whole sequence of erases, writes and vectors, and returns false on any
    // failed step.
    ASSERT_TRUE(host.Update(fwgen::MakeCarriedImage()));

    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.58\r>");
    sim::SimSnapshot snap = s.Snapshot();
    EXPECT_EQ(snap.state.mode, Mode::Application);
    EXPECT_TRUE(snap.state.codeGood);
    EXPECT_EQ(snap.state.identity, "HQ 1.58");
    EXPECT_EQ(snap.restarts, 1);
    // The information memory was erased: factory settings; the stored measurements stay.
    EXPECT_NE(snap.state.settings, settingsBefore);
    // An erased information memory leaves the name empty.
    EXPECT_EQ(snap.state.settings["name"], "");
    EXPECT_EQ(snap.state.dataRecords.size(), recordsBefore);
    // What the instrument runs is the image, byte for byte, vectors and 0xFFC0-0xFFDF included.
    fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    // Reads the image's bytes for comparison. Each record is checked at every 97th address, and
    // the top 64 bytes, 0xFFC0 through 0xFFFF, at every address.
    fwid::ReadByte expected = fwgen::MemoryReader(image);
    for (const fwgen::Record& r : image.records)
        for (uint32_t a = r.address; a < r.address + r.bytes.size(); a += 97)
            ASSERT_EQ(snap.state.flash.Read(a), expected(a)) << std::hex << a;
    for (uint32_t a = 0xFFC0; a <= 0xFFFF; ++a) ASSERT_EQ(snap.state.flash.Read(a), expected(a)) << std::hex << a;
}

// A parse failure is recorded as a test failure, but a default-built SimAnnouncement is still
// returned, so the caller's checks run on.
SimAnnouncement Announced(const std::string& file) {
    SimAnnouncement a;
    EXPECT_TRUE(ParseSimAnnouncement(ReadWholeFile(file), &a)) << file;
    return a;
}

// With announceFolder set, the announcement file holds the pid, port, family, product, version and
// radio flag. Erasing the program empties the version, and the new image brings "1.58" with every
// other field unchanged. Stop removes the file and clears AnnouncementPath.
TEST(Simulator, AnnouncesItsPortAndTheFirmwareItRunsUntilItStops) {
    TempDir dir;
    SimOptions options = Options(dir);
    options.announceFolder = dir.path();
    Simulator s(options);
    ASSERT_EQ(s.Start(), 1);
    const std::string file = s.AnnouncementPath();
    // An rfind at position 0 equal to 0 is a prefix check: the file lies inside the given folder.
    ASSERT_EQ(file.rfind(dir.path() + "/", 0), 0u) << file;
    SimAnnouncement a = Announced(file);
    EXPECT_EQ(a.pid, getpid());
    EXPECT_EQ(a.port, dir.file("port"));
    EXPECT_EQ(a.family, "HQ");
    EXPECT_EQ(a.product, "Hendle");
    EXPECT_EQ(a.version, "1.50");
    EXPECT_FALSE(a.radio);

    PtyClient client(s.Path());
    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    LoaderDriver host{client};
    // The flash holds no program once its reset vector is erased.
    ASSERT_TRUE(host.EraseInfo(0x1000, 3, 64));
    ASSERT_TRUE(host.EraseFlash(0x2100, 0x1FF00));
    EXPECT_EQ(Announced(file).version, "");
    fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    ASSERT_TRUE(host.SendCompact(fwgen::ToCompactText(image)));
    ASSERT_TRUE(host.SendVectors(image));
    a.version = "1.58";
    EXPECT_EQ(Announced(file), a);

    s.Stop();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(s.AnnouncementPath(), "");
}

// With cutAtCommand set to 1, the first command cuts the power. Nothing answers within 300 ms, the
// simulator stops by itself within 2 s, and the announcement file is gone.
TEST(Simulator, APowerCutTakesTheAnnouncementBackAtOnce) {
    TempDir dir;
    SimOptions options = Options(dir);
    options.announceFolder = dir.path();
    options.faults.cutAtCommand = 1;
    Simulator s(options);
    ASSERT_EQ(s.Start(), 1);
    const std::string file = s.AnnouncementPath();
    ASSERT_TRUE(std::filesystem::exists(file));
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>', 300), "");
    ASSERT_TRUE(WaitUntilStopped(s, 2000));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Two simulators in one process announcing into the same folder get different files. Only the one
// with radioLink set reports radio.
TEST(Simulator, SimulatorsOfOneProcessAnnounceInFilesOfTheirOwn) {
    TempDir dir;
    SimOptions cable = Options(dir);
    cable.announceFolder = dir.path();
    SimOptions radio = cable;
    radio.portPath = dir.file("radio");
    radio.statePath = dir.file("radio.json");
    radio.radioLink = true;
    Simulator first(cable), second(radio);
    ASSERT_EQ(first.Start(), 1);
    ASSERT_EQ(second.Start(), 1);
    ASSERT_NE(first.AnnouncementPath(), second.AnnouncementPath());
    EXPECT_FALSE(Announced(first.AnnouncementPath()).radio);
    EXPECT_TRUE(Announced(second.AnnouncementPath()).radio);
}

// "boot REMM" puts the instrument in Loader mode. The waiting loader answers "\r" with "$" at 9600
// and again at 57600, and "P" with "#". Once connected at 57600 it stays there, so frames sent at
// 9600 go unanswered.
TEST(Simulator, WaitingLoaderAnswersAtTheHostsRateAndStaysAtItOnceConnected) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("boot REMM\r", '>'), "\rOK\r>");
    EXPECT_EQ(s.Snapshot().state.mode, Mode::Loader);
    EXPECT_EQ(client.Exchange("\r", '$', 500), "$");
    client.SetRate(57600);
    EXPECT_EQ(client.Exchange("\r", '$', 500), "$");
    EXPECT_EQ(client.Exchange("P", '#', 500), "#");
    // After "P", an unframed "\r" is answered with "?\r".
    EXPECT_EQ(client.Exchange("\r", '\r', 500), "?\r");
    // At another rate nothing it can read arrives, so it answers nothing.
    client.SetRate(9600);
    // Discard drops any bytes still pending, so ReadFor sees only what answers these sends.
    client.Discard();
    client.Send("\r");
    client.Send(Frame('g', ""));
    EXPECT_EQ(client.ReadFor(300), "");
    client.SetRate(57600);
    EXPECT_EQ(client.Exchange(Frame('g', ""), '\r'), "+21+\r");
    // The mode is kept in the state file.
    nlohmann::json state = nlohmann::json::parse(ReadWholeFile(dir.file("state.json")));
    EXPECT_EQ(state["mode"], "loader");
    EXPECT_EQ(state["identity"], "HQ 1.50");
}

// The firmware answers every command as "\r<text>\r>". Extra words, a wrong boot word, a missing
// argument and an empty line all get "\rERROR\r>".
TEST(Simulator, FirmwareAnswersInOneShapeAndIgnoresWhatItCannotRead) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    struct Case {
        const char* command;
        const char* reply;
    };
    for (const Case& c : {Case{"get -ver\r", "\rHQ 1.50\r>"}, Case{"get -ver now\r", "\rERROR\r>"},
                          Case{"boot REMX\r", "\rERROR\r>"}, Case{"boot\r", "\rERROR\r>"},
                          Case{"get\r", "\rERROR\r>"}, Case{"\r", "\rERROR\r>"}})
        EXPECT_EQ(client.Exchange(c.command, '>'), c.reply) << c.command;

    // The firmware listens at 9600: at 57600 its commands are noise, which it skips.
    client.SetRate(57600);
    client.Discard();
    client.Send("boot REMM\r");
    EXPECT_EQ(client.ReadFor(300), "");
    // The "boot REMM" sent at 57600 was not read, so the mode stays Application.
    EXPECT_EQ(s.Snapshot().state.mode, Mode::Application);
    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");
}

// The first main segment that both images program, where writing the new bytes over the old
// ones cannot give the new ones, away from the new image's identity block.
int SegmentThatCorrupts(const fwgen::MemoryImage& oldImage, const fwgen::MemoryImage& newImage) {
    // Scans every byte that the new image programs and returns the start of the first segment
    // where the new byte has a 1 bit that the old byte holds as 0, as found by (old & new) != new.
    // For example, old 0x0F and new 0x1F give 0x0F, which is not 0x1F.
    fwid::ReadByte oldRead = fwgen::MemoryReader(oldImage), newRead = fwgen::MemoryReader(newImage);
    // The address in vectors[15] is taken as the identity block. The segments holding it and the
    // address 80 bytes past it are skipped, as are 0xFA00 through 0xFFFF.
    uint32_t block = newImage.vectors[15];
    for (const fwgen::Record& r : newImage.records)
        for (uint32_t a = r.address; a < r.address + r.bytes.size(); ++a) {
            // Clearing the low 9 bits rounds down to a 512-byte segment; 0x8234 gives 0x8200.
            uint32_t segment = a & ~0x1FFu;
            if (segment == (block & ~0x1FFu) || segment == ((block + 80) & ~0x1FFu) ||
                (segment >= 0xFA00 && segment < 0x10000))
                continue;
            if ((oldRead(a) & newRead(a)) != newRead(a)) return static_cast<int>(segment);
        }
    // -1 means no such segment exists.
    return -1;
}

TEST(Simulator, ProgrammingOverUnerasedFlashLeavesCorruptCode) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    // The old image is the family image that the default Hendle 1.50 instrument runs.
    int segment = SegmentThatCorrupts(fwgen::MakeFamilyImage(kTypeHendle, "1.50"), image);
    ASSERT_GE(segment, 0);

    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    // The driver is given the found segment. The update still reports success and the firmware
    // reports 1.58, yet the simulator marks the code as not good.
    LoaderDriver host{client, segment};
    ASSERT_TRUE(host.Update(image));
    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.58\r>");
    EXPECT_FALSE(s.Snapshot().state.codeGood);
    EXPECT_EQ(s.Snapshot().state.mode, Mode::Application);
}

// With cutAtWrite set to 5, the compact send fails and the simulator stops after its fifth write.
// The state file is left in loader mode with an empty identity and code_good false. A second run
// without faults reconnects straight at 57600 and finishes the update.
TEST(Simulator, ACutDuringTheWritesLeavesTheLoaderWaitingAndASecondRunFinishes) {
    TempDir dir;
    SimOptions options = Options(dir);
    options.faults.cutAtWrite = 5;
    fwgen::MemoryImage image = fwgen::MakeCarriedImage();
    {
        Simulator s(options);
        ASSERT_EQ(s.Start(), 1);
        PtyClient client(s.Path());
        ASSERT_TRUE(OpenLoaderConversation(client, 57600));
        LoaderDriver host{client};
        ASSERT_TRUE(host.EraseInfo(0x1000, 3, 64));
        ASSERT_TRUE(host.EraseFlash(0x2100, 0x1FF00));
        EXPECT_FALSE(host.SendCompact(fwgen::ToCompactText(image)));
        EXPECT_TRUE(WaitUntilStopped(s, 2000));
        sim::SimSnapshot snap = s.Snapshot();
        EXPECT_TRUE(snap.cut);
        EXPECT_EQ(snap.writes, 5);
        // Power is gone: nothing answers any more.
        EXPECT_EQ(client.Exchange("\r", '$', 300), "");
    }
    nlohmann::json state = nlohmann::json::parse(ReadWholeFile(dir.file("state.json")));
    EXPECT_EQ(state["mode"], "loader");
    EXPECT_EQ(state["identity"], "");
    EXPECT_EQ(state["code_good"], false);

    // Clearing the faults lets the second simulator run through.
    options.faults = {};
    Simulator again(options);
    ASSERT_EQ(again.Start(), 1);
    EXPECT_EQ(again.Snapshot().state.mode, Mode::Loader);
    // The client opens at 57600 because the stored loader mode skips "boot REMM"; "\r" then "P"
    // reconnect it.
    PtyClient client(again.Path(), 57600);
    EXPECT_EQ(client.Exchange("\r", '$', 500), "$");
    EXPECT_EQ(client.Exchange("P", '#', 500), "#");
    LoaderDriver host{client};
    ASSERT_TRUE(host.Update(image));
    client.SetRate(9600);
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.58\r>");
    EXPECT_TRUE(again.Snapshot().state.codeGood);
}

TEST(Simulator, AStoppedInstrumentContinuesFromItsStateFile) {
    TempDir dir;
    SimOptions options = Options(dir);
    options.family = "PMF";
    options.version = "2.10";
    sim::SimSnapshot first;
    {
        Simulator s(options);
        ASSERT_EQ(s.Start(), 1);
        PtyClient client(s.Path());
        EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rPMF 2.10\r>");
        first = s.Snapshot();
    }
    // Stopping removes the port link.
    EXPECT_FALSE(std::filesystem::exists(dir.file("port")));  // link removed

    // The state file already holds a PMF 2.10, so the family option is ignored, while the battery
    // option still overrides the stored 80.
    options.family = "HQ";  // the stored instrument wins over the options for a new one
    options.battery = 33;   // but a given battery level replaces the stored one
    Simulator s(options);
    ASSERT_EQ(s.Start(), 1);
    sim::SimSnapshot again = s.Snapshot();
    EXPECT_EQ(again.state.family, "PMF");
    EXPECT_EQ(again.state.identity, "PMF 2.10");
    EXPECT_TRUE(again.state.codeGood);
    EXPECT_EQ(again.state.settings, first.state.settings);
    EXPECT_EQ(again.state.dataRecords, first.state.dataRecords);
    // The clock carries on from the stored time, within 2 s.
    EXPECT_NEAR(static_cast<double>(again.state.ClockNow()), static_cast<double>(first.state.ClockNow()), 2.0);
    EXPECT_EQ(again.state.flash.UsedBlocks(), first.state.flash.UsedBlocks());
    EXPECT_EQ(again.state.battery, 33);
    EXPECT_EQ(first.state.battery, 80);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rPMF 2.10\r>");
}

// An 'X' erase at "02000" leaves the settings alone. One at "01080" resets them to an empty name
// and serial number and saves that to the state file at once.
TEST(Simulator, ErasingTheInformationMemoryResetsTheSettings) {
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    nlohmann::json before = s.Snapshot().state.settings;
    PtyClient client(s.Path());
    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    LoaderDriver host{client};
    EXPECT_EQ(host.Command('X', "02000"), "+\r");
    EXPECT_EQ(s.Snapshot().state.settings, before);
    EXPECT_EQ(host.Command('X', "01080"), "+\r");
    nlohmann::json after = s.Snapshot().state.settings;
    EXPECT_EQ(after, (nlohmann::json{{"name", ""}, {"serial_number", ""}}));
    EXPECT_EQ(nlohmann::json::parse(ReadWholeFile(dir.file("state.json")))["settings"], after);
}

// Start must fail with a negative result and an error message in five cases: the state file's
// folder is missing, the state file is broken JSON, the family is unknown, the version is not a
// number, or the port path is an existing plain file. The existing files must be left untouched.
TEST(Simulator, RefusesToStartWhatItCannotKeepOrMake) {
    TempDir dir;
    struct Case {
        std::string family, version, statePath, linkPath;
    };
    WriteWholeFile(dir.file("plain"), "not a link");
    WriteWholeFile(dir.file("broken.json"), "{");
    for (const Case& c : {Case{"HQ", "1.50", dir.file("missing/state.json"), dir.file("port")},
                          Case{"HQ", "1.50", dir.file("broken.json"), dir.file("port")},
                          Case{"XX", "1.50", "", dir.file("port")},
                          Case{"HQ", "one", "", dir.file("port")},
                          Case{"HQ", "1.50", "", dir.file("plain")}}) {
        SimOptions o;
        o.family = c.family;
        o.version = c.version;
        o.statePath = c.statePath;
        o.portPath = c.linkPath;
        Simulator s(o);
        std::string error;
        EXPECT_LT(s.Start(&error), 0) << c.family << " " << c.version << " " << c.statePath;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(ReadWholeFile(dir.file("plain")), "not a link");
    EXPECT_EQ(ReadWholeFile(dir.file("broken.json")), "{");
}

// With baud emulation on, 19 bytes of 10 bits at 9600 must take at least 190 000 000 / 9600 = 19
// 791 µs in integer division.
TEST(Simulator, BaudEmulationTakesTheLineTime) {
    TempDir dir;
    SimOptions options = Options(dir);
    options.baudEmulation = true;
    Simulator s(options);
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    // 9 bytes in, 10 bytes out at 9600 baud: 19 frames of 10 bits, 19.79 ms on the line. The
    // answer's last byte arrives when its own frame is through, not when it starts.
    EXPECT_GE(us.count(), 19 * 10 * 1'000'000 / 9600);
}

// A timing run needs to know how long the line was busy: every byte counts at the rate it was
// sent at, the firmware's 9600 and the loader's rate apart.
TEST(Simulator, CountsTheBytesOnTheLineByTheRateTheyCrossedAt) {
    // In at 9600: 9 + 10 = 19 bytes; in at 57600: 1 + 1 + 7 = 9. Out at 9600: 10 + 5 = 15; out at
    // 57600: 1 + 1 + 5 = 7. The totals are 28 in and 22 out.
    TempDir dir;
    Simulator s(Options(dir));
    ASSERT_EQ(s.Start(), 1);
    PtyClient client(s.Path());
    EXPECT_EQ(client.Exchange("get -ver\r", '>'), "\rHQ 1.50\r>");
    ASSERT_TRUE(OpenLoaderConversation(client, 57600));
    LoaderDriver host{client};
    EXPECT_EQ(host.Command('g', ""), "+21+\r");

    const sim::SimSnapshot snap = s.Snapshot();
    // "get -ver\r" and "boot REMM\r" at 9600; "\r", "P" and "g.0095\r" at the loader's rate.
    EXPECT_EQ(snap.bytesInByRate, (std::map<uint32_t, uint64_t>{{9600, 19}, {57600, 9}}));
    // "\rHQ 1.50\r>" and "\rOK\r>" from the firmware; "$", "#" and "+21+\r" from the loader.
    EXPECT_EQ(snap.bytesOutByRate, (std::map<uint32_t, uint64_t>{{9600, 15}, {57600, 7}}));
    EXPECT_EQ(snap.bytesIn, 28u);
    EXPECT_EQ(snap.bytesOut, 22u);
}

}  // namespace
