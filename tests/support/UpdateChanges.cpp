#include "tests/support/UpdateChanges.h"

#include <string>

namespace updatechanges {
namespace {

using nlohmann::json;

// The K7 sensors (types "z", "x", "k") take "-1" in their first calibration for an unused
// coefficient, which their newer firmware reads as a real one: the updater writes every whole
// "-1" entry back as "+0".
json K7CalibrationAfter(const json& before) {
    const json& sensor = before.at("sdi12");
    const std::string text = sensor.at("calibration").get<std::string>();
    const int type = sensor.at("type").get<int>();
    if (type != 122 && type != 120 && type != 107) return text;
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t blank = text.find_first_of(" \t", at);
        const std::size_t end = blank == std::string::npos ? text.size() : blank;
        const std::string entry = text.substr(at, end - at);
        out += entry == "-1" ? "+0" : entry;
        if (blank == std::string::npos) break;
        out += text[blank];
        at = blank + 1;
    }
    return out;
}

// The build text a logger reports is its firmware's own: new firmware brings its own (or none).
constexpr const char* kBuildTextWhy = "the build text belongs to the firmware, not to the instrument";

constexpr IntendedChange kChanges[] = {
    {"PLIMMOXR", "/sdi12/calibration", "a K7 sensor's unused \"-1\" coefficients go back as \"+0\"",
     K7CalibrationAfter},
    {"ORLN", "/build", kBuildTextWhy, nullptr},
};

}  // namespace

std::span<const IntendedChange> IntendedChanges() { return kChanges; }

json SettingsAfterUpdate(const std::string& family, const json& before, const json& now) {
    json expected = before;
    for (const IntendedChange& change : kChanges) {
        if (family != change.family) continue;
        const json::json_pointer at(change.path);
        if (!before.contains(at)) continue;
        if (change.after)
            expected[at] = change.after(before);
        else if (now.contains(at))
            expected[at] = now[at];
        else
            expected[at.parent_pointer()].erase(at.back());
    }
    return expected;
}

}  // namespace updatechanges
