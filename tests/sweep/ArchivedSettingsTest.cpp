// Every family's whole settings, archived by an update and written back from the history to an
// instrument whose settings were reset: the simulated instrument must hold exactly what it held
// after the update.
#include <gtest/gtest.h>

#include <fstream>

#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "core/InstrumentTypes.h"
#include "firmware/Generator.h"
#include "tests/app/FakeOperator.h"
#include "sim/State.h"
#include "tests/support/SimBench.h"
#include "tests/sweep/Scenario.h"

namespace {

bool FamilyTakesUpdates(const sweep::Family& family) {
    InstrumentTypeInfo info{};
    ParseVersionString((family.code + " " + family.oldVersion).c_str(), &info);
    return info.supported != 0;
}

TEST(ArchivedSettings, EveryFamilysSettingsComeBackFromTheHistory) {
    int restored = 0;
    for (const sweep::Family& family : sweep::Families()) {
        if (!FamilyTakesUpdates(family)) continue;
        SCOPED_TRACE(family.code);
        SimBench bench(family.code, family.oldVersion);
        bench.Start();
        UpdaterOptions options;
        options.workFolder = bench.Work();
        options.rep = family.type != kTypeHendle;
        const std::string firmware = bench.File(family.code + " " + family.newVersion + ".txt");
        std::ofstream(firmware, std::ios::binary)
            << fwgen::ToTiText(fwgen::MakeFamilyImage(family.type, family.newVersion));
        UpdateRequest update;
        update.port = bench.Port();
        bool hasSettings = false;
        bool blank = false;
        {
            // A blank instrument (nothing set yet) is updated without settings once OK is said.
            FakeOperator op;
            op.answers = {true};
            Updater u(&op, options);
            if (options.rep) ASSERT_EQ(u.OpenFirmwareFile(firmware), 1);
            ASSERT_EQ(u.timerStartTimer(update), status::kOk)
                << (op.Of('A').empty() ? "" : op.Of('A')[0].text) << (op.Of('T').empty() ? "" : op.Of('T')[0].text);
            hasSettings = u.LastResult().keepsSettings;
            blank = u.LastResult().wentOnWithoutSettings;
        }
        const nlohmann::json updated = bench.State().settings;
        // Every setting back to the factory's but the serial number on its label, by which the
        // history knows it.
        ASSERT_NO_FATAL_FAILURE(bench.ResetSettingsToFactory());
        {
            sim::InstrumentState state;
            std::string error;
            ASSERT_EQ(sim::LoadStateFile(bench.StatePath(), &state, &error), 1) << error;
            if (updated.contains("serial_number")) state.settings["serial_number"] = updated["serial_number"];
            if (updated.contains("sdi12")) state.settings["sdi12"]["serial_number"] = updated["sdi12"]["serial_number"];
            ASSERT_EQ(sim::SaveStateFile(state, bench.StatePath(), &error), 1) << error;
        }
        bench.PowerCycle();

        FakeOperator op;
        op.answers = {true};
        Updater u(&op, options);
        SettingsRestoreRequest request;
        request.port = bench.Port();
        const int32_t r = u.RestoreArchivedSettings(request);
        if (!hasSettings || blank) {
            EXPECT_EQ(r, hasSettings ? status::update::kNoArchivedSettings : status::session::kNotApplicable);
            continue;
        }
        EXPECT_EQ(r, status::kOk) << (op.Of('T').empty() ? "" : op.Of('T')[0].text);
        EXPECT_EQ(bench.State().settings, updated);
        ++restored;
    }
    EXPECT_GT(restored, 10);
}

}  // namespace
