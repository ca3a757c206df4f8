// The instrument's state file and a new instrument's contents.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/InstrumentTypes.h"
#include "firmware/IdentityBlock.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using sim::InstrumentState;

// Builds a new instrument of the given type and firmware version. It fails the current test
// without stopping it when MakeFreshInstrument does not return 1, and prints the error text with
// the failure.
InstrumentState Fresh(int type = kTypeHendle, const std::string& version = "1.50") {
    InstrumentState s;
    std::string error;
    EXPECT_EQ(sim::MakeFreshInstrument(type, version, &s, &error), 1) << error;
    return s;
}

// Inspect reads flash through the callback one address at a time. The lambda captures s by
// reference, so s only has to live until Inspect returns.
fwid::Inspection InspectFlash(const InstrumentState& s) {
    return fwid::Inspect([&](uint32_t a) { return s.flash.Read(a); });
}

// Each family in the list must run a Good code image whose identity is its family prefix plus the
// version. It must also hold at least 100 data records and a settings object with no empty value.
TEST(State, ANewInstrumentRunsAValidImageWithDistinctiveSettingsAndStoredData) {
    for (auto [type, version, identity] : {std::tuple{kTypeHendle, "1.50", "HQ 1.50"},
                                          std::tuple{kTypePmf, "2.10", "PMF 2.10"}}) {
        InstrumentState s = Fresh(type, version);
        fwid::Inspection found = InspectFlash(s);
        EXPECT_EQ(found.state, fwid::CodeState::Good);
        EXPECT_EQ(found.identity, identity);
        EXPECT_GE(s.dataRecords.size(), 100u);
        ASSERT_TRUE(s.settings.is_object());
        EXPECT_FALSE(s.settings.empty());
        // Strings are checked by length and other JSON values by the library's empty(). Numbers
        // and booleans never count as empty there, but a null or an empty array or object does.
        for (const auto& [key, value] : s.settings.items())
            EXPECT_FALSE(value.is_string() ? value.get<std::string>().empty() : value.empty()) << key;
    }
    // Both a version that cannot be read and the end-of-list type must give a negative result.
    InstrumentState unknown;
    std::string error;
    EXPECT_LT(sim::MakeFreshInstrument(kTypeHendle, "x", &unknown, &error), 0);
    EXPECT_LT(sim::MakeFreshInstrument(kTypeEnd, "1.00", &unknown, &error), 0);
}

TEST(State, EverythingSurvivesTheFile) {
    TempDir dir;
    InstrumentState s = Fresh();
    // Every field is moved away from what a fresh instrument holds, so the round trip proves each
    // one is written and read. The empty identity and the quoted name test the edge cases of the
    // text escaping.
    s.mode = sim::Mode::Loader;
    s.identity = "";
    s.codeGood = false;
    s.settings["name"] = "Quay \"7\"";
    s.dataRecords.push_back("2024-07-01 00:00:00,1.00,1");
    s.battery = 33;
    s.hardware = 'D';
    s.SetClock(760000000);
    uint8_t top[2] = {0x12, 0x34};
    ASSERT_TRUE(s.flash.Program(0xFFC0, top, 2));  // pending vector segment
    ASSERT_EQ(s.flash.EraseSegment(0x2400), sim::FlashModel::Area::Main);

    std::string path = dir.file("state.json");
    std::string error;
    ASSERT_EQ(sim::SaveStateFile(s, path, &error), 1) << error;
    // The save must leave no ".tmp" file beside the state file. clock_saved_at is left out of the
    // comparison because each call stamps its own wall time.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // The file is the same document whether written directly or through the JSON library.
    EXPECT_EQ(json::parse(ReadWholeFile(path)).erase("clock_saved_at"),
              sim::StateToJson(s).erase("clock_saved_at"));

    InstrumentState back;
    ASSERT_EQ(sim::LoadStateFile(path, &back, &error), 1) << error;
    EXPECT_EQ(back.typeIndex, kTypeHendle);
    EXPECT_EQ(back.family, "HQ");
    EXPECT_EQ(back.mode, sim::Mode::Loader);
    EXPECT_EQ(back.identity, "");
    EXPECT_FALSE(back.codeGood);
    EXPECT_EQ(back.settings, s.settings);
    EXPECT_EQ(back.dataRecords, s.dataRecords);
    EXPECT_EQ(back.battery, 33);
    EXPECT_EQ(back.hardware, 'D');
    // The tolerance is 2 s because the clock keeps running between SetClock and the load.
    EXPECT_NEAR(static_cast<double>(back.ClockNow()), 760000000.0, 2.0);
    EXPECT_EQ(back.flash.UsedBlocks(), s.flash.UsedBlocks());
    EXPECT_EQ(back.flash.PendingVectorSegment(), s.flash.PendingVectorSegment());
    EXPECT_EQ(back.flash.layout().infoSegmentSize, 64u);
}

// The clock was saved an hour ago, so loading must add the elapsed wall time: 700000000 + 3600 =
// 700003600, within 2 s.
TEST(State, TheClockRunsWhileTheInstrumentIsOff) {
    TempDir dir;
    InstrumentState s = Fresh();
    json doc = sim::StateToJson(s);
    doc["clock"] = 700000000;
    doc["clock_saved_at"] = static_cast<int64_t>(std::time(nullptr)) - 3600;
    InstrumentState back;
    std::string error;
    ASSERT_EQ(sim::StateFromJson(doc, &back, &error), 1) << error;
    EXPECT_NEAR(static_cast<double>(back.ClockNow()), 700003600.0, 2.0);
}

TEST(State, MissingAndMalformedFiles) {
    TempDir dir;
    InstrumentState s;
    std::string error;
    // A missing file returns 0, which sets it apart from a malformed one, which returns -1.
    EXPECT_EQ(sim::LoadStateFile(dir.file("none.json"), &s, &error), 0);
    // Covers text that is not JSON, a top level that is not an object, an unknown family, an
    // unknown mode, two malformed flash entries and settings that are not an object.
    const char* bad[] = {
        "{not json",
        "[]",
        R"({"family": "NOPE"})",
        R"({"family": "HQ", "mode": "asleep"})",
        R"({"family": "HQ", "flash": {"02400": "F"}})",
        R"({"family": "HQ", "flash": {"zz": "FF"}})",
        R"({"family": "HQ", "settings": 3})",
    };
    for (const char* text : bad) {
        WriteWholeFile(dir.file("bad.json"), text);
        // The error is cleared each time, so every case must produce a message of its own.
        error.clear();
        EXPECT_EQ(sim::LoadStateFile(dir.file("bad.json"), &s, &error), -1) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
