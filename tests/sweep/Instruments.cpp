#include "tests/sweep/Instruments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/InstrumentTypes.h"
#include "sim/LoggerSettings.h"
#include "sim/Noise.h"
#include "sim/SessionCommands.h"

namespace sweep {

namespace {

using nlohmann::json;

// A stream of numbers from a seed (splitmix64).
class Draw {
public:
    explicit Draw(uint64_t seed) : state_(seed) {}
    uint64_t Next() { return sim::LineNoise::Mix(state_++); }
    // 0 .. n-1
    uint64_t Below(uint64_t n) { return n ? Next() % n : 0; }
    // low .. high, both included
    int64_t Between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(Below(static_cast<uint64_t>(high - low) + 1));
    }
    bool OneIn(uint64_t n) { return Below(n) == 0; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }
    // Another stream, drawn apart from this one.
    Draw Fork(uint64_t salt) { return Draw(Next() ^ sim::LineNoise::Mix(salt)); }

private:
    uint64_t state_;
};

// What kind of value a setting holds.
enum class Domain {
    Keep,          // describes the hardware, or is no setting an update carries: left as it is
    Free,          // free text
    Serial,        // a serial number: capitals and digits
    DeviceName,    // a logger's device name: the device-name rules
    HexKey,        // 32 hex digits
    Integer,       // a whole number from low to high
    Real,          // a position with five decimals, at most high degrees
    Bytes5,        // five numbers from 0 to 255
    Table10,       // a calibration table: ten numbers from 1 to 254
    Calibrations,  // the reader's calibration records: free texts by index
    Equations,     // equation records: a name and numbers, by name
    Users,         // user records: Base64 of tab-separated fields, by the user's name
    PelmarConfig,  // the config of a Pelmar Nova: a check value over the serial number
    Sdi12,         // the digital sensor's SDI-12 facts
};

struct Rule {
    Domain domain = Domain::Keep;
    std::size_t hostChars = 0;  // texts: what the host keeps
    int64_t low = 0, high = 0;  // numbers
};

constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// A record's text as the host keeps it.
constexpr std::size_t kRecordChars = 100;
constexpr std::size_t kCalibrationChars = 128;
constexpr std::size_t kSdi12SerialChars = 32;
// The longest "set -<option> " or "set -<option> <index> " of the families that keep their
// settings a command at a time.
constexpr std::size_t kLongestSetPrefix = 16;

Rule LoggerRule(const std::string& key) {
    if (key == "name") return {Domain::DeviceName, 8};
    if (key == "serial_number") return {Domain::Serial, 15};
    if (key == "site") return {Domain::Free, 25};
    if (key == "device_id") return {Domain::Free, 8};
    if (key == "build") return {Domain::Free, 16};
    if (key == "apn" || key == "apn_user" || key == "apn_password") return {Domain::Free, 35};
    if (key == "auth_key") return {Domain::HexKey, 32};
    if (key == "host") return {Domain::Free, 63};
    if (key == "wake") return {Domain::Integer, 0, 0, 86400};
    if (key == "padc") return {Domain::Integer, 0, 0, 1000000};
    if (key == "report") return {Domain::Integer, 0, 0, 255};
    // -2 is no zone an instrument keeps: a host sending it asks for the computer's own.
    if (key == "time_zone") return {Domain::Integer, 0, -48, 56};
    if (key == "data_parameter") return {Domain::Integer, 0, -1000000, 1000000};
    if (key == "ip_port") return {Domain::Integer, 0, 0, 65535};
    if (key == "rch") return {Domain::Integer, 0, 0, 6};
    if (key == "rsch") return {Domain::Integer, 0, 0, 0xFFFF};
    if (key == "depths") return {Domain::Bytes5};
    if (key == "latitude") return {Domain::Real, 0, 0, 90};
    if (key == "longitude") return {Domain::Real, 0, 0, 180};
    if (key == "adc30" || key == "adc15") return {Domain::Table10};
    return {};
}

Rule PerSettingRule(int type, const std::string& key) {
    if (key == "serial_number") return {Domain::Serial, 15};
    if (key == "name") return {Domain::Free, 8};
    if (key == "language" || key == "contrast" || key == "tau") return {Domain::Integer, 0, kInt32Min, kInt32Max};
    if (key == "units")
        return type == kTypeDravik ? Rule{Domain::Free, 128} : Rule{Domain::Integer, 0, kInt32Min, kInt32Max};
    if (key == "config")
        return type == kTypePmf || type == kTypePmntdl ? Rule{Domain::PelmarConfig} : Rule{Domain::Free, 64};
    if (key == "adc" || key == "chai" || key == "ext") return {Domain::Free, 16};
    if (key == "adccal" || key == "wtoffset" || key == "p1offset" || key == "auto" || key == "wtfactory")
        return {Domain::Free, 63};
    if (key == "fvals" || key == "uvals" || key == "sample" || key == "usage" || key == "sys" || key == "location" ||
        key == "adc15" || key == "adc30" || key == "tadj" || key == "hadj" || key == "p" || key == "pv" ||
        key == "c76" || key == "p3" || key == "p5" || key == "lwidth" || key == "ltemp" || key == "current")
        return {Domain::Free, 128};
    if (key == "calibration") return {Domain::Calibrations, kCalibrationChars};
    if (key == "equations") return {Domain::Equations, kRecordChars};
    if (key == "users") return {Domain::Users, kRecordChars};
    if (key == "sdi12") return {Domain::Sdi12};
    return {};
}

Rule RuleOf(const Family& family, const std::string& key) {
    return sim::IsSimulatedLogger(family.type) ? LoggerRule(key) : PerSettingRule(family.type, key);
}

// ---- texts ----

const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";
// What a plain text is made of: nothing a reader of the command language could take for
// anything but text.
const std::string kPlain = kLetters + kDigits + kDigits + " .,-_+/:#()@";
// What else a text may hold that the command language carries all the same.
const std::string kSpecial = "\"=%*\\";

std::string Chars(Draw& d, const std::string& from, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += from[d.Below(from.size())];
    return out;
}

// A plain text of n characters, no blank at either end.
std::string PlainText(Draw& d, std::size_t n) {
    std::string out = Chars(d, kPlain, n);
    if (!out.empty()) out.front() = kLetters[d.Below(kLetters.size())];
    if (out.size() > 1) out.back() = kDigits[d.Below(kDigits.size())];
    return out;
}

// A text of n characters as an instrument may hold one: plain, with the characters that need
// care here and there and, now and then, blanks at its ends.
std::string FullText(Draw& d, std::size_t n) {
    std::string out = Chars(d, kPlain, n);
    for (char& c : out)
        if (d.OneIn(6)) c = kSpecial[d.Below(kSpecial.size())];
    if (n >= 1 && d.OneIn(4)) out.front() = ' ';
    if (n >= 2 && d.OneIn(4)) out.back() = ' ';
    if (n >= 3 && d.OneIn(8)) out[n - 2] = ' ';
    return out;
}

// How long a free text is: at the edges of the host's size and of what the instrument keeps,
// between them, or empty.
std::size_t TextLength(Draw& d, std::size_t host, std::size_t capacity, Values values, bool mayBeEmpty) {
    if (values == Values::Plain) {
        switch (d.Below(3)) {
            case 0: return 1;
            case 1: return host;
            default: return static_cast<std::size_t>(d.Between(1, static_cast<int64_t>(host)));
        }
    }
    const std::size_t past = std::max(host + 1, capacity);
    switch (d.Below(mayBeEmpty ? 8 : 7)) {
        case 0: return 1;
        case 1: return host;
        case 2: return std::min(host + 1, capacity);
        case 3: return capacity;
        case 4: return static_cast<std::size_t>(d.Between(1, static_cast<int64_t>(host)));
        case 5:
        case 6: return std::min(capacity, static_cast<std::size_t>(d.Between(static_cast<int64_t>(host),
                                                                              static_cast<int64_t>(past))));
        default: return 0;
    }
}

std::string FreeValue(Draw& d, std::size_t host, std::size_t capacity, Values values, bool mayBeEmpty) {
    const std::size_t n = TextLength(d, host, capacity, values, mayBeEmpty);
    return values == Values::Plain ? PlainText(d, n) : FullText(d, n);
}

std::string SerialValue(Draw& d) {
    const std::size_t n = d.OneIn(3) ? 15 : static_cast<std::size_t>(d.Between(4, 15));
    std::string s = Chars(d, "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789", n);
    s.front() = kLetters[d.Below(26)];
    return s;
}

// Follows the device-name rules: one to eight characters, none of them a blank, a control
// character or one of ? \ " / < > * | : ; , and never a reserved word (every name holds a digit).
std::string DeviceNameValue(Draw& d, Values values) {
    const std::size_t n = d.OneIn(3) ? 8 : static_cast<std::size_t>(d.Between(1, 8));
    const std::string from = kLetters + kDigits + "_-." + (values == Values::Full ? "=%+#()!&'" : "");
    std::string s = Chars(d, from, n);
    s[d.Below(n)] = kDigits[d.Below(10)];
    return s;
}

std::string HexKeyValue(Draw& d, Values values) {
    switch (d.Below(6)) {
        case 0: return std::string(32, '0');
        case 1: return std::string(32, 'F');
        default: break;
    }
    return Chars(d, values == Values::Full ? "0123456789ABCDEFabcdef" : "0123456789ABCDEF", 32);
}

int64_t IntegerValue(Draw& d, int64_t low, int64_t high, int64_t avoid = INT64_MIN) {
    for (;;) {
        int64_t v = 0;
        switch (d.Below(6)) {
            case 0: v = low; break;
            case 1: v = high; break;
            case 2: v = std::clamp<int64_t>(0, low, high); break;
            case 3: v = std::clamp<int64_t>(1, low, high); break;
            default: v = d.Between(low, high); break;
        }
        if (v != avoid) return v;
    }
}

// A position with five decimals; 0 is the position not set (an instrument answers nothing).
double RealValue(Draw& d, int64_t limit, bool mayBeUnset) {
    const int64_t k = IntegerValue(d, -limit * 100000, limit * 100000, mayBeUnset ? INT64_MIN : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.5f", static_cast<double>(k) / 100000.0);
    return std::strtod(text, nullptr);
}

json Numbers(Draw& d, std::size_t count, int64_t low, int64_t high) {
    json out = json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(IntegerValue(d, low, high));
    return out;
}

// ---- records ----

// The name a record is sorted by, as the host compares it: upper case, "_" a blank and "`" a
// comma in an equation's name.
std::string SortName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '_') c = ' ';
        if (c == '`') c = ',';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string NumbersText(Draw& d, std::size_t atMost) {
    std::string out;
    while (true) {
        char number[24];
        std::snprintf(number, sizeof number, "%s%lld.%04llu", d.OneIn(3) ? "-" : "",
                      static_cast<long long>(d.Below(100)), static_cast<unsigned long long>(d.Below(10000)));
        if (out.size() + 1 + std::strlen(number) > atMost) break;
        out += (out.empty() ? "" : " ") + std::string(number);
        if (d.OneIn(3)) break;
    }
    return out;
}

// Records sorted as the host writes them back: by name, each name another's only once.
json SortedRecords(std::vector<std::pair<std::string, std::string>> byName) {
    std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json out = json::array();
    for (const auto& r : byName) out.push_back(r.second);
    return out;
}

json EquationRecords(Draw& d, Values values) {
    const std::size_t count = d.OneIn(4) ? 1 : static_cast<std::size_t>(d.Between(2, 8));
    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::string> names;
    while (records.size() < count) {
        const std::size_t n = d.OneIn(4) ? 20 : static_cast<std::size_t>(d.Between(1, 20));
        std::string name = Chars(d, kLetters + kDigits + "__`", n);
        name.front() = kLetters[d.Below(kLetters.size())];
        if (std::find(names.begin(), names.end(), SortName(name)) != names.end()) continue;
        names.push_back(SortName(name));
        const std::size_t most = values == Values::Full && d.OneIn(3) ? kRecordChars + 20 : kRecordChars;
        std::string text = name + " " + NumbersText(d, most - name.size() - 1);
        if (text.back() == ' ') text += "1";
        records.emplace_back(SortName(name), text);
    }
    return SortedRecords(records);
}

std::string Base64(const std::string& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

json UserRecords(Draw& d, Values values) {
    const std::size_t count = d.OneIn(4) ? 1 : static_cast<std::size_t>(d.Between(2, 6));
    std::vector<std::pair<std::string, std::string>> records;
    std::vector<std::string> names;
    while (records.size() < count) {
        const std::size_t n = d.OneIn(4) ? 9 : static_cast<std::size_t>(d.Between(1, 9));
        const std::string name = Chars(d, kLetters, n);
        if (std::find(names.begin(), names.end(), SortName(name)) != names.end()) continue;
        names.push_back(SortName(name));
        // Base64 of at most 75 bytes is the host's 100 characters; a full instrument's records
        // may be longer.
        const std::size_t most = values == Values::Full && d.OneIn(3) ? 90 : 75;
        std::string fields = std::to_string(d.Below(100)) + "\t" + std::to_string(d.Below(100)) + "\t" +
                             std::to_string(d.Below(10)) + "\t" + name + "\t";
        const std::size_t room = most > fields.size() + 2 ? most - fields.size() - 2 : 1;
        fields += PlainText(d, static_cast<std::size_t>(d.Between(1, static_cast<int64_t>(std::min<std::size_t>(room, 30))))) +
                  "\t" + std::to_string(d.Below(10));
        records.emplace_back(SortName(name), Base64(fields));
    }
    return SortedRecords(records);
}

json CalibrationRecords(Draw& d, std::size_t capacity, Values values) {
    const std::size_t count = d.OneIn(4) ? (d.OneIn(2) ? 1 : 20) : static_cast<std::size_t>(d.Between(1, 20));
    json out = json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(FreeValue(d, kCalibrationChars, capacity, values, false));
    return out;
}

// The sensor types of the type table, each with the versions where the rules for its calibrations
// change (the K7s' and the HV6's second-calibration defaults, the Z9's and NLF's conversion of the
// first calibration, which is left out: those versions below 340 hold a form the update converts).
struct SensorModel {
    int type;
    std::vector<int> versions;
    bool hasSecond;
};
const std::vector<SensorModel>& SensorModels() {
    static const std::vector<SensorModel> models = {
        {93, {300, 356}, false},  {94, {300, 356}, false},       {95, {300, 356}, false},
        {102, {300, 356}, false}, {104, {300, 356}, false},      {107, {350, 356, 400}, true},
        {108, {300, 356}, true},  {109, {300, 356}, false},      {112, {300, 356}, false},
        {113, {300, 356}, false}, {116, {340, 356}, false},      {117, {340, 400}, false},
        {119, {352, 353, 401, 402}, true}, {120, {355, 356, 399, 400}, true},
        {121, {300, 356}, true},  {122, {355, 356, 399, 400}, true}, {125, {300, 356}, false},
    };
    return models;
}

json Sdi12Facts(Draw& d, json facts) {
    const std::size_t n = d.OneIn(3) ? kSdi12SerialChars : static_cast<std::size_t>(d.Between(3, kSdi12SerialChars));
    std::string serial = Chars(d, kLetters + kDigits + "-.", n);
    serial.front() = kLetters[d.Below(kLetters.size())];
    facts["serial_number"] = serial;
    // One sensor in three is the K7A the simulator starts with; the others any model of the table,
    // reporting its type as a letter or (now and then) as a number.
    if (!d.OneIn(3)) {
        const SensorModel& model = d.Pick(SensorModels());
        facts["type"] = model.type;
        facts["version"] = d.Pick(model.versions);
        facts["numeric_type"] = d.OneIn(4);
        if (model.hasSecond) {
            // Five numbers, never a default of the table: those stand for a calibration not made.
            std::string second = "1";
            for (int i = 0; i < 4; ++i) second += " " + NumbersText(d, 12);
            facts["calibration2"] = second;
        } else {
            facts["calibration2"] = "";
        }
    }
    const int type = facts.value("type", 0);
    if (type == 94) facts["calibration"] = "";
    if (type != 94) {
        // Four coefficients, now and then "-1": a K7's unused ones, which only the K7s' new
        // firmware reads otherwise; on every other model a coefficient like any other.
        std::string calibration;
        for (int i = 0; i < 4; ++i) {
            const bool unused = d.OneIn(3);
            calibration += (i ? " " : "") + (unused ? std::string("-1") : NumbersText(d, 12));
        }
        facts["calibration"] = calibration;
    }
    return facts;
}

// ---- texts the command language cannot carry back ----

const std::vector<std::string> kUnwritable = {"\n", "\t", "\x01", "\x1B", "\x7F", "\xC3\xA4",
                                              "Gew\xC3\xA4" "chshaus S\xC3\xBC" "d"};

// A text with one of them inside: never at an end, where it could pass for the answer's own line
// break.
std::string UnwritableValue(Draw& d, std::size_t host) {
    std::vector<std::string> fitting;
    for (const std::string& odd : kUnwritable)
        if (odd.size() + 2 <= host) fitting.push_back(odd);
    const std::string odd = fitting.empty() ? std::string("\t") : d.Pick(fitting);
    const std::size_t room = host > odd.size() + 2 ? host - odd.size() : 2;
    const std::size_t before = static_cast<std::size_t>(d.Between(1, static_cast<int64_t>(std::max<std::size_t>(1, room / 2))));
    const std::size_t after = static_cast<std::size_t>(d.Between(1, static_cast<int64_t>(std::max<std::size_t>(1, room - before))));
    return PlainText(d, before) + odd + PlainText(d, after);
}

// ---- one setting ----

std::size_t CapacityOf(const Family& family, const sim::Variant& variant, const Rule& rule, const std::string& key) {
    // A name the name check would refuse is one the command language cannot carry back: drawn
    // only as such (below).
    if (!sim::IsSimulatedLogger(family.type) && key == "name") return kCheckedNameChars;
    if (sim::IsSimulatedLogger(family.type))
        return sim::KeptChars(variant.capacity, rule.hostChars,
                              rule.domain == Domain::Free ? sim::TextKind::Free : sim::TextKind::Constrained);
    // These families keep what the line carries.
    const std::size_t line = sim::MaxLine(variant.capacity) - kLongestSetPrefix;
    return std::min(line, sim::KeptChars(sim::TextCapacity::Wide, rule.hostChars));
}

// The drawn value of key; null: the instrument holds none (its firmware's default).
json DrawValue(Draw& d, const Family& family, const sim::Variant& variant, const std::string& key, const Rule& rule,
               const json& fresh, Values values) {
    const std::size_t capacity = CapacityOf(family, variant, rule, key);
    switch (rule.domain) {
        case Domain::Keep: return fresh;
        case Domain::Free: {
            // A setting the family's factory leaves as an empty text may be one; for the others
            // an empty text is the setting not held at all.
            const bool keptEmpty = key == "name" || sim::IsSimulatedLogger(family.type);
            const std::string text = FreeValue(d, rule.hostChars, capacity, values, true);
            return text.empty() && !keptEmpty ? json() : json(text);
        }
        case Domain::Serial: return SerialValue(d);
        case Domain::DeviceName: return DeviceNameValue(d, values);
        case Domain::HexKey: return HexKeyValue(d, values);
        // -2 quarter hours is a zone an instrument may hold like any other, though the command
        // library's callers also use it to ask for this computer's zone.
        case Domain::Integer:
            if (key == "time_zone" && d.OneIn(6)) return -2;
            return IntegerValue(d, rule.low, rule.high);
        case Domain::Real: return RealValue(d, rule.high, values == Values::Full);
        case Domain::Bytes5: return Numbers(d, 5, 0, 255);
        case Domain::Table10: return Numbers(d, 10, 1, 254);
        case Domain::Calibrations: return CalibrationRecords(d, capacity, values);
        case Domain::Equations: return d.OneIn(8) ? json() : EquationRecords(d, values);
        case Domain::Users: return d.OneIn(8) ? json() : UserRecords(d, values);
        case Domain::PelmarConfig: return fresh;  // made from the serial number below
        case Domain::Sdi12: return Sdi12Facts(d, fresh);
    }
    return fresh;
}

// Whether a and b share a value at any path but those of the hardware.
bool SharesAValue(const json& a, const json& b) {
    if (a.is_null() || b.is_null()) return false;
    if (a.is_structured() != b.is_structured()) return false;
    if (!a.is_structured()) return a == b;
    const json fa = a.flatten(), fb = b.flatten();
    for (const auto& [path, value] : fa.items()) {
        if (path.find("/type") != std::string::npos || path.find("/version") != std::string::npos ||
            path.find("numeric_type") != std::string::npos || path.find("/address") != std::string::npos)
            continue;
        if (fb.contains(path) && fb[path] == value) return true;
    }
    return false;
}

}  // namespace

const char* ValuesName(Values values) { return values == Values::Plain ? "plain" : "full"; }

sim::Variant DrawVariant(uint64_t seed) {
    Draw d(seed ^ 0x56617269616E74ull);
    sim::Variant v;
    v.loader = static_cast<sim::LoaderPowerUp>(d.Below(3));
    v.framing.lead = d.OneIn(2) ? sim::LineBreak::CrLf : sim::LineBreak::Cr;
    const sim::LineBreak closes[] = {sim::LineBreak::Cr, sim::LineBreak::CrLf, sim::LineBreak::CrLfCr};
    v.framing.close = closes[d.Below(3)];
    v.pacing.paced = d.OneIn(2);
    v.pacing.seed = v.pacing.paced ? 1 + d.Below(1000) : 1;
    v.capacity = d.OneIn(2) ? sim::TextCapacity::Wide : sim::TextCapacity::Host;
    return v;
}

DrawnInstrument DrawInstrument(const Family& family, const sim::InstrumentState& fresh, const sim::Variant& variant,
                               uint64_t seed, Values values, const json* avoid) {
    DrawnInstrument out;
    out.variant = variant;
    Draw d(seed ^ 0x53657474696E6773ull);
    json settings = json::object();
    for (const auto& [key, value] : fresh.settings.items()) {
        const Rule rule = RuleOf(family, key);
        Draw own = d.Fork(std::hash<std::string>{}(key));
        json drawn = DrawValue(own, family, variant, key, rule, value, values);
        // Another instrument of the scenario: none of its values again.
        for (int i = 0; avoid && rule.domain != Domain::Keep && i < 50 && avoid->contains(key) &&
                        SharesAValue(drawn, (*avoid)[key]);
             ++i)
            drawn = DrawValue(own, family, variant, key, rule, value, values);
        if (!drawn.is_null()) settings[key] = drawn;
    }
    if (RuleOf(family, "config").domain == Domain::PelmarConfig && settings.contains("config"))
        settings["config"] = std::to_string(sim::PelmarConfigFor(settings.value("serial_number", std::string())));

    if (values == Values::Full && d.OneIn(8)) {
        std::vector<std::string> texts;
        for (const auto& [key, value] : settings.items())
            if (RuleOf(family, key).domain == Domain::Free && key != "build") texts.push_back(key);
        for (std::size_t n = 1 + d.Below(2); n > 0 && !texts.empty(); --n) {
            const std::string key = texts[d.Below(texts.size())];
            texts.erase(std::find(texts.begin(), texts.end(), key));
            // A name past the name check's 8 characters, as an older firmware let in.
            const bool longName = key == "name" && !sim::IsSimulatedLogger(family.type) && d.OneIn(2);
            settings[key] = longName ? json(PlainText(d, kCheckedNameChars + 1 + d.Below(kCheckedNameChars)))
                                     : json(UnwritableValue(d, RuleOf(family, key).hostChars));
            out.unwritable.push_back("/" + key);
        }
    }
    out.settings = settings;
    return out;
}

std::size_t HostChars(const Family& family, const std::string& path) {
    if (path.size() < 2 || path[0] != '/') return 0;
    const std::size_t slash = path.find('/', 1);
    const std::string key = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const Rule rule = RuleOf(family, key);
    switch (rule.domain) {
        case Domain::Free:
        case Domain::Serial:
        case Domain::DeviceName:
        case Domain::HexKey:
            return slash == std::string::npos ? rule.hostChars : 0;
        case Domain::Calibrations:
        case Domain::Equations:
        case Domain::Users:
            return slash == std::string::npos ? 0 : rule.hostChars;
        case Domain::Sdi12:
            if (path == "/sdi12/serial_number") return kSdi12SerialChars;
            if (path == "/sdi12/calibration" || path == "/sdi12/calibration2") return 256;
            return 0;
        default:
            return 0;
    }
}

std::string Describe(const DrawnInstrument& instrument, Values values) {
    const std::string options = sim::VariantOptions(instrument.variant);
    std::string text = "instrument: " + (options.empty() ? std::string("as before (no variant options)") : options) +
                       "; values: " + ValuesName(values);
    if (!instrument.unwritable.empty()) {
        text += "; holds texts the command language cannot carry back at";
        for (const std::string& p : instrument.unwritable) text += " " + p;
    }
    return text;
}

}  // namespace sweep
