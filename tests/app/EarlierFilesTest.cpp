// Updates interrupted under an earlier version of this program are finished by this one, in every
// family: tests/app/earlier/<CODE>/ holds what such an update left behind when the power was cut
// in the middle of its upload (the update record and the settings file in the working folder, the
// simulated instrument's state in its loader) and the instrument's settings before it began.
// Those files were written by the program as it was when the update record's format was 2 (a
// 32-bit settings mask), with HENDLE_WRITE_EARLIER_FILES naming the folder to write them to; they
// are kept as they were written, never made again by a later version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/UpdateRecord.h"
#include "app/Updater.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "firmware/Generator.h"
#include "sim/State.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/SimBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

namespace fs = std::filesystem;

namespace {

struct FamilyVersions {
    std::string oldVersion = "1.50";
    std::string newVersion = "1.58";
};

// Versions each family's checks accept.
FamilyVersions VersionsOf(int type) {
    if (type == kTypePmf || type == kTypeSkavo) return {"2.10", "2.18"};
    if (type == kTypePelmarClassic) return {"3.51", "3.58"};
    return {};
}

bool Supported(int type) {
    InstrumentTypeInfo info{};
    ParseVersionString((std::string(InstrumentTypeCode(type)) + " " + VersionsOf(type).oldVersion).c_str(), &info);
    return info.supported != 0;
}

// One run of the update, as the window runs it: a family other than the reader's from its own
// firmware file; the person picks the one unfinished update offered, if asked.
int32_t Update(SimBench& bench, int type) {
    const std::string code = InstrumentTypeCode(type);
    FakeOperator op;
    op.answers = std::deque<bool>(8, true);
    op.picks = {0};
    UpdaterOptions uo;
    uo.workFolder = bench.Work();
    uo.rep = type != kTypeHendle;
    Updater u(&op, uo);
    if (type != kTypeHendle) {
        const std::string file = bench.File(code + " " + VersionsOf(type).newVersion + ".txt");
        WriteWholeFile(file, fwgen::ToTiText(fwgen::MakeFamilyImage(type, VersionsOf(type).newVersion)));
        if (u.OpenFirmwareFile(file) != status::kOk) return status::kUnparsable;
    }
    UpdateRequest request;
    request.port = bench.Port();
    return u.timerStartTimer(request);
}

std::string EarlierFolder() { return std::string(HENDLE_SOURCE_DIR) + "/tests/app/earlier"; }

// The update's own files in a working folder: its record and its settings file.
bool UpdateFile(const fs::path& p) {
    const std::string name = p.filename().string();
    auto ends = [&](const std::string& suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return ends(".update.txt") || ends(".settings.txt");
}

// Writes what an update cut in its upload leaves, for every family, into folder.
void WriteEarlierFiles(const std::string& folder) {
    for (int type = kTypeFirst; type <= kTypeLast; ++type) {
        if (!Supported(type)) continue;
        const std::string code = InstrumentTypeCode(type);
        SCOPED_TRACE(code);
        SimBench bench(code, VersionsOf(type).oldVersion);
        sim::FaultOptions cut;
        cut.cutAtWrite = 5;
        bench.Start(cut);
        const nlohmann::json before = bench.State().settings;
        EXPECT_LT(Update(bench, type), 0);
        ASSERT_TRUE(bench.Snapshot().cut);
        const fs::path out = fs::path(folder) / code;
        fs::create_directories(out / "work");
        for (const auto& e : fs::directory_iterator(bench.Work()))
            if (UpdateFile(e.path())) fs::copy_file(e.path(), out / "work" / e.path().filename());
        WriteWholeFile((out / "state.json").string(), sim::StateText(bench.State()));
        WriteWholeFile((out / "settings-before.json").string(), before.dump(2) + "\n");
    }
}

TEST(EarlierFiles, AnUpdateInterruptedUnderTheEarlierRecordFormatIsFinishedInEveryFamily) {
    if (const char* folder = std::getenv("HENDLE_WRITE_EARLIER_FILES")) {
        WriteEarlierFiles(folder);
        return;
    }
    int finished = 0;
    for (int type = kTypeFirst; type <= kTypeLast; ++type) {
        const std::string code = InstrumentTypeCode(type);
        const fs::path earlier = fs::path(EarlierFolder()) / code;
        if (!fs::exists(earlier)) {
            EXPECT_FALSE(Supported(type)) << code << " has no earlier files";
            continue;
        }
        SCOPED_TRACE(code);
        SimBench bench(code, VersionsOf(type).oldVersion);
        fs::create_directories(bench.Work());
        int records = 0;
        for (const auto& e : fs::directory_iterator(earlier / "work")) {
            fs::copy_file(e.path(), fs::path(bench.Work()) / e.path().filename());
            if (e.path().filename().string().find(".update.txt") == std::string::npos) continue;
            ++records;
            EXPECT_THAT(ReadWholeFile(e.path().string()), ::testing::HasSubstr("record=\"2\"\r\n"))
                << "not a record of the earlier format";
        }
        ASSERT_EQ(records, 1);
        fs::copy_file(earlier / "state.json", bench.StatePath(), fs::copy_options::overwrite_existing);
        bench.Start();
        ASSERT_EQ(bench.State().mode, sim::Mode::Loader) << "the instrument is not where the cut left it";

        EXPECT_EQ(Update(bench, type), status::kOk);
        const nlohmann::json before = nlohmann::json::parse(ReadWholeFile((earlier / "settings-before.json").string()));
        const sim::InstrumentState after = bench.State();
        EXPECT_EQ(after.identity, code + " " + VersionsOf(type).newVersion);
        EXPECT_TRUE(after.codeGood);
        EXPECT_EQ(after.settings, updatechanges::SettingsAfterUpdate(code, before, after.settings));
        EXPECT_TRUE(FindUpdateRecords(bench.Work()).empty());
        ++finished;
    }
    EXPECT_GE(finished, 20);
}

}  // namespace
