// What every finished update of the simulated reader must leave behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "app/UpdateRecord.h"
#include "tests/support/SimBench.h"

// The new image with good code, exactly the settings the reader had before, its data erased,
// and nothing of the update left in the working folder.
inline void ExpectFinishedUpdate(const SimBench& bench, const nlohmann::json& settingsBefore) {
    const sim::InstrumentState s = bench.State();
    EXPECT_EQ(s.mode, sim::Mode::Application);
    EXPECT_EQ(s.identity, "HQ 1.58");
    EXPECT_TRUE(s.codeGood);
    EXPECT_EQ(s.settings, settingsBefore);
    EXPECT_TRUE(s.dataRecords.empty());
    EXPECT_TRUE(FindUpdateRecords(bench.Work()).empty());
    EXPECT_FALSE(std::filesystem::exists(bench.Work() + "/Hendle.settings.txt"));
}
