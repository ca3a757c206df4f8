// What the sweep's instruments are: the variant each plays (sim/Variant.h) and the settings it
// holds, both drawn from its scenario's seed, so that a case id makes the same instrument again.
//
// The settings are drawn across what an instrument can hold, for every setting its family's
// firmware keeps: texts at and past the host's buffer sizes (up to what the instrument keeps),
// blanks at both ends, double quotes, "=", "%", "*", backslashes and empty values; numbers at
// the edges of what the instrument takes; and values of a narrower form in that form (a logger's
// device name, a key of 32 hex digits, a serial number, calibration tables and records). In about
// one scenario in eight the instrument also holds a text the command language cannot carry back
// (a line break, a tab, a control character, letters beyond ASCII, or for the families whose name
// goes through the name check a name longer than its 8 characters): an updater can read it but
// never write it again, so an update must stop before it changes anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/State.h"
#include "sim/Variant.h"
#include "tests/sweep/Scenario.h"

namespace sweep {

// The longest name the name check of a family's "set -i" takes.
constexpr std::size_t kCheckedNameChars = 8;

enum class Values {
    Full,   // everything above
    // Texts of plain printable characters within the host's sizes, never empty; numbers as in
    // Full, but for a position, which is always set.
    Plain,
};
const char* ValuesName(Values values);

struct DrawnInstrument {
    sim::Variant variant;
    nlohmann::json settings;
    // The paths of the texts the command language cannot carry back (empty: none).
    std::vector<std::string> unwritable;
};

// The variant of a scenario's instruments.
sim::Variant DrawVariant(uint64_t seed);

// The settings of an instrument like fresh (a new instrument of the family: which settings its
// firmware keeps), drawn from seed. avoid: another instrument's settings, none of whose values
// (but those that describe its hardware) the drawn ones may share.
DrawnInstrument DrawInstrument(const Family& family, const sim::InstrumentState& fresh, const sim::Variant& variant,
                               uint64_t seed, Values values, const nlohmann::json* avoid = nullptr);

// The host's buffer size of a text setting of the family at a path of the instrument's settings
// ("/site", "/calibration/3"); 0 when the path is no text the updater keeps.
std::size_t HostChars(const Family& family, const std::string& path);

// How the drawn instrument reads in a replay: its hendle-sim options and its values.
std::string Describe(const DrawnInstrument& instrument, Values values);

}  // namespace sweep
