// Everything the simulated instrument keeps across power cycles, and its JSON state file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/Flash.h"

namespace sim {

enum class Mode { Application, Loader };

// The host's clock, which the instrument's own runs beside: seconds since 1970 (UTC). The system's,
// unless the calling thread installed another (a test in virtual time).
int64_t HostSeconds();
// The host's local time as instruments count it: seconds since 2000-01-01.
int64_t HostLocalSeconds();
// The instrument's own serial number as its settings hold it; empty when they hold none.
std::string SerialNumberOf(const nlohmann::json& settings);
// This computer's zone offset (local minus UTC, daylight saving included) at a UTC moment.
int64_t ZoneOffsetAt(int64_t utcSeconds);
// Installs clock for the calling thread; an empty function puts the system's back.
void SetHostClock(std::function<int64_t()> clock);

const char* ModeName(Mode mode);

struct InstrumentState {
    int typeIndex = 14;     // row of the instrument type tables
    std::string family;     // its code, e.g. "HQ"
    char hardware = 'C';    // hardware revision letter
    Mode mode = Mode::Application;
    std::string identity;   // what the running firmware reports; empty without a valid program
    bool codeGood = false;
    nlohmann::json settings = nlohmann::json::object();
    std::vector<std::string> dataRecords;
    int64_t clockOffset = 0;  // instrument clock (seconds since 2000-01-01, its local time) minus HostSeconds()
    int battery = 80;
    FlashModel flash;

    int64_t ClockNow() const;
    void SetClock(int64_t instrumentSeconds);
};

// The running firmware's version as major*100 + minor*10 + patch, read from its identity text
// ("HQ 1.58" is 158); 0 without a program.
int RunningVersion(const InstrumentState& state);
// A version text ("1.58") as that number; 0 when it is none.
int VersionNumber(const std::string& text);

// The flash layout of a family's row.
FlashLayout LayoutForFamily(int typeIndex);

nlohmann::json StateToJson(const InstrumentState& state);
// The same document as file text.
std::string StateText(const InstrumentState& state);
// 1 on success; -1 with a reason when the document is not a state this program wrote.
int32_t StateFromJson(const nlohmann::json& doc, InstrumentState* state, std::string* error);

// Written to a temporary file beside path, flushed and renamed over it, so a reader (or a power
// cut) only ever sees the old or the new file whole. 1 on success, -1 with a reason.
int32_t SaveStateFile(const InstrumentState& state, const std::string& path, std::string* error);
// 1 loaded; 0 no file; -1 unreadable or malformed (the reason in error).
int32_t LoadStateFile(const std::string& path, InstrumentState* state, std::string* error);

}  // namespace sim
