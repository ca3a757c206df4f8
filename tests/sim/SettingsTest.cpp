// What the simulated instruments keep is what their commands reach: the erase of the information
// memory takes every setting and leaves what is kept apart from it (the hardware's facts, the
// radio module's version, the counters), and every setting comes back when it was read through
// the family's own commands and is written back the same way; the firmware that ran at the erase
// decides where a logger's trait byte was kept; and the updater's capture and restore give an
// instrument its whole settings back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Text.h"
#include "session/InstrumentSession.h"
#include "session/SettingsCapture.h"
#include "sim/Application.h"
#include "sim/Instrument.h"
#include "sim/Simulator.h"
#include "sim/State.h"
#include "tests/sim/PtyClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateChanges.h"

namespace {

using nlohmann::json;

// One instrument on the simulator, with its state file, stopped and started as a test needs.
class Bench {
public:
    Bench(const char* family, const char* version) {
        options_.portPath = dir_.file("port");
        options_.statePath = dir_.file("state.json");
        options_.family = family;
        options_.version = version;
    }
    ~Bench() { Stop(); }

    bool Start() {
        sim_ = std::make_unique<sim::Simulator>(options_);
        std::string error;
        const bool ok = sim_->Start(&error) == 1;
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    void Stop() {
        client_.reset();
        sim_.reset();
    }
    // The erase of the information memory during an update, while the instrument is off.
    bool EraseInformationMemory() {
        Stop();
        sim::InstrumentState state;
        std::string error;
        if (sim::LoadStateFile(options_.statePath, &state, &error) != 1) return false;
        state.settings = sim::MakeProfile(state.typeIndex).factorySettings(state);
        if (sim::SaveStateFile(state, options_.statePath, &error) != 1) return false;
        return Start();
    }

    json Settings() const { return sim_->Snapshot().state.settings; }
    int Type() const { return sim_->Snapshot().state.typeIndex; }
    // A raw cable to the instrument, opened on first use (it holds the port, as the updater would).
    PtyClient& client() {
        if (!client_) client_ = std::make_unique<PtyClient>(sim_->Path());
        return *client_;
    }
    const std::string& port() const { return options_.portPath; }
    std::string File(const char* name) const { return dir_.file(name); }

private:
    TempDir dir_;
    sim::SimOptions options_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<PtyClient> client_;
};

// ---- the family's own commands ------------------------------------------------------------------

// The text of an answer "\r<text>\r>"; "ERROR" for anything else.
std::string Text(const std::string& reply) {
    if (reply.size() < 3 || reply.front() != '\r' || reply.compare(reply.size() - 2, 2, "\r>") != 0)
        return "ERROR";
    return reply.substr(1, reply.size() - 3);
}

std::string Ask(PtyClient& c, const std::string& command) { return Text(c.Exchange(command + "\r", '>')); }

bool IsCount(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isdigit(ch); });
}

using Write = std::function<void(PtyClient&)>;

Write Line(std::string line) {
    return [line](PtyClient& c) { c.Exchange(line + "\r", '>'); };
}

// Reads every setting the instrument answers through its commands and returns the writes that
// put each back as it was: each "get -x" with its "set -x" (and those kept by index), the older
// loggers' report, their rate and their radio module, and a digital sensor through SDI-12.
std::vector<Write> ReadEverySetting(PtyClient& c, const sim::AppProfile& profile, int type) {
    std::vector<Write> writes;
    auto has = [&](const std::string& text) {
        return std::any_of(profile.commands.begin(), profile.commands.end(),
                           [&](const sim::AppCommand& command) { return command.text == text; });
    };
    for (const sim::AppCommand& command : profile.commands) {
        if (command.text.rfind("get -", 0) != 0) continue;
        // An Orlan before 2.00 reads its modem's key as the "teakey" and takes it as the "authkey".
        const std::string option = command.text == "get -teakey" ? "authkey" : command.text.substr(5);
        if (!has("set -" + option)) continue;
        const std::string whole = Ask(c, command.text);
        if ((whole == "ERROR" || IsCount(whole)) && Ask(c, command.text + " 0") != "ERROR") {
            // Kept by index.
            for (int i = 0;; ++i) {
                const std::string item = Ask(c, command.text + " " + std::to_string(i));
                if (item == "ERROR") break;
                writes.push_back(Line("set -" + option + " " + std::to_string(i) + " " + item));
            }
        } else if (whole != "ERROR") {
            // A logger passes its radio module's answer on after its own "OK".
            const std::string value = whole.rfind("OK\r", 0) == 0 ? whole.substr(3) : whole;
            writes.push_back(Line("set -" + option + " " + value));
        }
    }

    // The older loggers report name, radio mode and interval together, the rate on its own, and
    // leave the radio module to its own commands.
    const std::string show = Ask(c, "show");
    if (show != "ERROR") {
        for (const auto& [label, set] : {std::pair{"ID: ", "set -i "}, std::pair{"Radio: ", "set -r "},
                                         std::pair{"Wake: ", "set -w "}}) {
            const std::size_t at = show.find(label);
            if (at == std::string::npos) continue;
            const std::size_t from = at + std::string(label).size();
            writes.push_back(Line(set + show.substr(from, show.find('\r', from) - from)));
        }
        const std::string hertz = Ask(c, "hertz");
        if (hertz != "ERROR") writes.push_back(Line("set -p " + hertz.substr(0, hertz.find(' '))));
        c.Discard();
        c.Send("term\r+++");
        if (c.ReadUntil('\r') == "OK\r") {
            const std::string channel = c.Exchange("ATHP\r", '\r'), sub = c.Exchange("ATDT\r", '\r');
            c.Exchange("ATCN\r", '\r');
            writes.push_back([=](PtyClient& w) {
                w.Exchange("term\r+++ATHP" + channel + "ATDT" + sub + "ATCN\rterm\r", '>');
            });
        }
        c.Exchange("term\r", '>', 300);
    }

    if (type == kTypeDigitalSensor) {
        const std::string address = c.Exchange("?!", '\r');
        auto value = [&](const std::string& command) {
            const std::string answer = c.Exchange(address.substr(0, 1) + command, '\r');
            return answer.size() > 3 ? answer.substr(2, answer.size() - 3) : std::string();
        };
        const std::string serial = value("X#!"), first = value("X4!"), second = value("Xa!");
        writes.push_back([=](PtyClient& w) {
            for (const std::string& command : {"?X#" + serial + "!", "?X5" + first + "!", "?Xb" + second + "!"})
                w.Exchange(command, '\r');
            const std::string now = w.Exchange("?!", '\r');
            w.Exchange(now.substr(0, 1) + "A" + address.substr(0, 1) + "!", '\r');
        });
    }
    return writes;
}

struct Kept {
    const char* family;
    const char* version;
    // What the erase of the information memory leaves: the hardware's facts, the radio module's
    // own version, the counters. Everything else the instrument keeps is a setting it loses.
    std::vector<const char*> apart = {};
    // Settings whose simulated value is the one an erased instrument starts from, so that their
    // loss cannot show (an Orlo's radio mode 0).
    std::vector<const char*> asErased = {};
};

void PrintTo(const Kept& k, std::ostream* os) { *os << k.family << " " << k.version; }

class KeptSettings : public ::testing::TestWithParam<Kept> {};

TEST_P(KeptSettings, AreExactlyWhatTheFamilysCommandsReadAndWrite) {
    const Kept& k = GetParam();
    Bench bench(k.family, k.version);
    ASSERT_TRUE(bench.Start());
    const json original = bench.Settings();
    const int type = bench.Type();
    const std::vector<Write> writes = ReadEverySetting(bench.client(), sim::MakeProfile(type), type);

    ASSERT_TRUE(bench.EraseInformationMemory());
    const json erased = bench.Settings();
    auto listed = [](const std::vector<const char*>& keys, const std::string& key) {
        return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
    };
    for (const auto& [key, value] : original.items()) {
        if (listed(k.apart, key)) {
            EXPECT_EQ(erased.value(key, json()), value) << key << " was lost to the erase";
        } else if (!listed(k.asErased, key)) {
            EXPECT_NE(erased.value(key, json()), value) << key << " outlived the erase";
        }
    }
    for (const char* key : k.apart) EXPECT_TRUE(original.contains(key)) << key << " is not kept at all";

    // Twice: some settings are taken only once others are there (a radio's, once it is fitted).
    for (int round = 0; round < 2; ++round)
        for (const Write& w : writes) w(bench.client());
    EXPECT_EQ(bench.Settings(), original);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFamily, KeptSettings,
    ::testing::Values(
        Kept{"ORL", "1.21", {"resets", "trait_byte", "rver"}, {"radio_mode"}},
        Kept{"ORL", "1.70", {"resets", "trait_byte", "rver"}, {"radio_mode"}},
        Kept{"ORL", "2.10", {"trait_byte", "rver"}, {"radio_mode"}}, Kept{"ORLX", "1.50"}, Kept{"ORLX", "2.10"},
        // An Orlan before 2.00 cannot write its trait byte, so it keeps it apart; from 2.00 on the
        // byte is a setting the updater writes back.
        Kept{"ORLN", "1.05", {"trait_byte", "rver"}}, Kept{"ORLN", "1.58", {"trait_byte", "rver"}},
        Kept{"ORLN", "2.02", {"rver"}}, Kept{"FQ", "1.05", {"trait_byte", "rver"}},
        Kept{"FQ", "1.50", {"trait_byte", "rver"}}, Kept{"MJ", "1.50"}, Kept{"PELMN", "1.50"},
        Kept{"ZQ", "1.50"}, Kept{"SKVA", "1.50"}, Kept{"SKVA", "2.10"}, Kept{"WJ", "1.50"},
        Kept{"PLIMMOXR", "3.40"}, Kept{"QSRB", "1.50"}, Kept{"PMT", "1.50"}, Kept{"LNK", "1.50"},
        Kept{"HQ", "1.50"}, Kept{"PMF", "2.04"}, Kept{"PMF", "2.10"}, Kept{"PVR", "1.50"},
        Kept{"TRMO", "1.50"}, Kept{"KST", "1.50", {"rver"}}, Kept{"YBL", "1.50"}, Kept{"PMP", "1.50"},
        Kept{"TALWICK", "1.50"}, Kept{"PMNTDL", "1.50"}, Kept{"DRX", "1.50"}, Kept{"RIVANTOR", "1.50"}),
    [](const ::testing::TestParamInfo<Kept>& info) {
        std::string name = std::string(info.param.family) + "_" + info.param.version;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// ---- the trait byte through the loader's erase ---------------------------------------------------

// What the instrument sends back to bytes sent at rate.
std::string Send(sim::Instrument& instrument, const std::string& bytes, uint32_t rate = 9600) {
    std::string replies;
    for (char c : bytes) replies += instrument.Receive(static_cast<uint8_t>(c), rate).reply;
    return replies;
}

// The loader's erase of a segment, acknowledged.
bool Erase(sim::Instrument& instrument, uint32_t address) {
    return Send(instrument, Frame('X', StringPrintf("%05X", address))) == "+\r";
}

struct TraitCase {
    const char* family;
    const char* version;
    // The main flash was erased and the power cut before the information memory was: nothing
    // runs any more, and the loader waits for the rest of the update.
    bool programGone;
    bool traitKept;
};

void PrintTo(const TraitCase& c, std::ostream* os) {
    *os << c.family << " " << c.version << (c.programGone ? " without its program" : "");
}

class TraitByte : public ::testing::TestWithParam<TraitCase> {};

// A firmware that cannot write its own trait byte keeps it through its update's erase; one that
// can loses it with the settings, for the updater to write back. The program gone, the instrument
// counts as its family's first firmware.
TEST_P(TraitByte, IsKeptThroughTheEraseWhereTheFirmwareThatRanCannotWriteIt) {
    const TraitCase& c = GetParam();
    sim::InstrumentState state;
    std::string error;
    ASSERT_EQ(sim::MakeFreshInstrument(FindInstrumentTypeByCode(c.family), c.version, &state, &error), 1) << error;
    const json original = state.settings;
    ASSERT_NE(original.value("trait_byte", 255), 255);
    sim::Instrument instrument(std::move(state), false, nullptr);
    instrument.PowerUp();
    ASSERT_EQ(Send(instrument, "boot REMM\r"), "\rOK\r>");
    ASSERT_EQ(Send(instrument, "\rP"), "$#");
    if (c.programGone) {
        for (uint32_t segment = 0x1100; segment <= 0xF9FF; segment += 0x200) ASSERT_TRUE(Erase(instrument, segment));
        instrument.PowerUp();
        ASSERT_EQ(instrument.state().identity, "");
        ASSERT_EQ(Send(instrument, "\rP"), "$#");
    }
    ASSERT_TRUE(Erase(instrument, 0x1000));
    ASSERT_TRUE(Erase(instrument, 0x1080));

    const json now = instrument.state().settings;
    EXPECT_EQ(now["trait_byte"], c.traitKept ? original["trait_byte"] : json(255));
    // The settings went with the erase.
    EXPECT_EQ(now["name"], "");
    EXPECT_EQ(now["serial_number"], "");
}

INSTANTIATE_TEST_SUITE_P(Loggers, TraitByte,
                         ::testing::Values(TraitCase{"ORLN", "1.58", false, true},
                                           TraitCase{"ORLN", "1.58", true, true},
                                           TraitCase{"ORLN", "2.02", false, false},
                                           TraitCase{"ORLN", "2.02", true, true},
                                           TraitCase{"FQ", "1.50", false, true},
                                           TraitCase{"KST", "1.50", false, false},
                                           TraitCase{"KST", "1.50", true, false},
                                           TraitCase{"YBL", "1.50", false, false}),
                         [](const ::testing::TestParamInfo<TraitCase>& info) {
                             std::string name = std::string(info.param.family) + "_" + info.param.version +
                                                (info.param.programGone ? "_ProgramGone" : "");
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// ---- the updater's capture and restore ----------------------------------------------------------

struct Restored {
    const char* family;
    const char* version;
};

void PrintTo(const Restored& r, std::ostream* os) { *os << r.family << " " << r.version; }

class WholeSettings : public ::testing::TestWithParam<Restored> {};

// The update's own steps around the erase, with its sessions' confirmed transfers: capture and
// save, erase, restore from memory; and once more with a session that knows nothing but the
// settings file, as after a restart of the updater. What comes back is everything but the
// changes an update makes on purpose.
TEST_P(WholeSettings, ComeBackThroughTheUpdatersCaptureAndRestore) {
    const Restored& r = GetParam();
    Bench bench(r.family, r.version);
    ASSERT_TRUE(bench.Start());
    LogFile log(bench.File("log.txt").c_str(), LOG_DETAIL, true);
    const std::string settingsFile = bench.File("Hendle.settings.txt");
    auto connect = [&](InstrumentSession& session) {
        InstrumentTypeInfo info{};
        ASSERT_EQ(DPConnect(&session, bench.port().c_str(), 2, 3, &info), 1);
        if (session.typeInfo.needsLogin) {
            ASSERT_EQ(DPLogin(&session), 1);
        }
    };

    // Checked after the connection: signing on may leave its mark, the capture may not.
    json before;
    {
        InstrumentSession session(&log);
        session.confirmTransfers = true;
        connect(session);
        before = bench.Settings();
        ASSERT_EQ(DPSaveInfo(&session, settingsFile.c_str()), 1) << ReadWholeFile(bench.File("log.txt"));
        DPLogout(&session, true);
        ASSERT_TRUE(bench.EraseInformationMemory());
        ASSERT_NE(bench.Settings(), before);
        connect(session);
        ASSERT_EQ(DPRestoreInfo(&session, settingsFile.c_str(), nullptr), 1) << ReadWholeFile(bench.File("log.txt"));
        DPLogout(&session, true);
    }
    EXPECT_EQ(bench.Settings(), updatechanges::SettingsAfterUpdate(r.family, before, bench.Settings()));

    ASSERT_TRUE(bench.EraseInformationMemory());
    {
        InstrumentSession fresh(&log);
        fresh.confirmTransfers = true;
        connect(fresh);
        ASSERT_EQ(DPRestoreInfo(&fresh, settingsFile.c_str(), nullptr), 1) << ReadWholeFile(bench.File("log.txt"));
        DPLogout(&fresh, true);
    }
    EXPECT_EQ(bench.Settings(), updatechanges::SettingsAfterUpdate(r.family, before, bench.Settings()));
}

// Every family with settings that signs on without a login (a login costs seconds; it changes
// nothing here), captured one setting at a time, as one logger snapshot or through the reader's
// SDI-12 link.
INSTANTIATE_TEST_SUITE_P(Families, WholeSettings,
                         ::testing::Values(Restored{"HQ", "1.58"}, Restored{"ZQ", "1.50"}, Restored{"SKVA", "1.50"},
                                           Restored{"SKVA", "2.10"}, Restored{"WJ", "1.50"}, Restored{"LNK", "1.50"},
                                           Restored{"PVR", "1.50"}, Restored{"PMNTDL", "1.50"},
                                           Restored{"DRX", "1.50"}, Restored{"RIVANTOR", "1.50"},
                                           Restored{"ORLX", "1.50"}, Restored{"ORLX", "2.10"},
                                           Restored{"KST", "1.50"}, Restored{"YBL", "1.50"},
                                           Restored{"FQ", "1.05"}, Restored{"FQ", "1.50"}, Restored{"ORLN", "1.58"},
                                           Restored{"ORLN", "2.02"}, Restored{"PLIMMOXR", "3.40"},
                                           Restored{"QSRB", "1.50"}),
                         [](const ::testing::TestParamInfo<Restored>& info) {
                             std::string name = std::string(info.param.family) + "_" + info.param.version;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
