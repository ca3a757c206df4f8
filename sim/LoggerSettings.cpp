#include "sim/LoggerSettings.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "sim/CommandLanguage.h"
#include "sim/Reply.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr int64_t kDay = 86400;
constexpr int64_t kUnix2000 = 946684800;

// The firmware keeps its trait bits inverted in one byte; bit 0 radio, bit 3 modem.
constexpr int kTraitRadio = 0x1;
constexpr int kTraitModem = 0x8;

// A device name: eight characters where the host keeps it.
constexpr std::size_t kNameChars = 8;

bool Older(const InstrumentState& s) {
    return s.typeIndex == kTypeOrl && RunningVersion(s) < kOrloNewerCommandSet;
}
bool Orlan(const InstrumentState& s) { return s.typeIndex == kTypeOrln; }

// The running firmware has one of the capabilities.
template <uint32_t Bits>
bool Can(const InstrumentState& s) {
    return (FirmwareCapabilities(s) & Bits) != 0;
}

std::string Text(const InstrumentState& s, const char* key) {
    auto it = s.settings.find(key);
    return it != s.settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}
long Number(const InstrumentState& s, const char* key) {
    auto it = s.settings.find(key);
    return it != s.settings.end() && it->is_number() ? it->get<long>() : 0;
}
double Real(const InstrumentState& s, const char* key) {
    auto it = s.settings.find(key);
    return it != s.settings.end() && it->is_number() ? it->get<double>() : 0.0;
}
std::vector<int> Numbers(const InstrumentState& s, const char* key, std::size_t count) {
    std::vector<int> out(count, 0);
    auto it = s.settings.find(key);
    if (it != s.settings.end() && it->is_array())
        for (std::size_t i = 0; i < count && i < it->size(); ++i)
            if ((*it)[i].is_number()) out[i] = (*it)[i].get<int>();
    return out;
}

int TraitByte(const InstrumentState& s) {
    auto it = s.settings.find("trait_byte");
    return it != s.settings.end() && it->is_number() ? it->get<int>() : 255;
}
bool RadioFitted(const InstrumentState& s) { return (TraitByte(s) & kTraitRadio) == 0; }
bool ModemFitted(const InstrumentState& s) { return (TraitByte(s) & kTraitModem) == 0; }

// Whole-text number parsing: the firmware refuses a value with anything after it.
bool ParseLong(std::string_view text, int base, long* value) {
    std::string s(text);
    if (s.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, base);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

bool ParseNumbers(std::string_view text, std::size_t count, std::vector<long>* out) {
    std::string s(text);
    const char* at = s.c_str();
    out->clear();
    while (*at) {
        char* end = nullptr;
        const long v = std::strtol(at, &end, 10);
        if (end == at) return false;
        out->push_back(v);
        at = end;
        while (*at == ' ') ++at;
    }
    return out->size() == count;
}

std::string Confirm(const InstrumentState& s) { return Older(s) ? reply::Prompt() : reply::Ok(); }

// ---- the radio module behind the instrument ----------------------------------------------------

struct RadioModule {
    bool transparent = false;  // "term" hands the line to the module
    bool commandMode = false;  // after "+++"
    int pluses = 0;
    std::string line;
};

std::string ModuleLine(RadioModule& m, AppContext& ctx, const std::string& line) {
    InstrumentState& s = ctx.state;
    auto value = [&](const char* prefix, std::string_view* rest) {
        const std::size_t n = std::strlen(prefix);
        if (line.compare(0, n, prefix) != 0) return false;
        *rest = std::string_view(line).substr(n);
        return true;
    };
    std::string_view rest;
    long v = 0;
    if (value("ATHP", &rest)) {
        if (rest.empty()) return StringPrintf("%lX\r", Number(s, "rch"));
        if (!ParseLong(rest, 16, &v) || v < 0 || v > 6) return "ERROR\r";
        s.settings["rch"] = v;
        ctx.Changed();
        return "OK\r";
    }
    if (value("ATDT", &rest)) {
        if (rest.empty()) return StringPrintf("%lX\r", Number(s, "rsch"));
        if (!ParseLong(rest, 16, &v) || v < 0 || v > 0xFFFF) return "ERROR\r";
        s.settings["rsch"] = v;
        ctx.Changed();
        return "OK\r";
    }
    if (line == "ATVR") return Text(s, "rver") + "\r";
    if (line == "ATWR") return "OK\r";
    if (line == "ATCN") {
        m.commandMode = false;
        return "OK\r";
    }
    return "ERROR\r";
}

// The module listens on the line when the instrument hands it over ("term") or when the host
// reaches the instrument through a radio. Takes the byte (true) with the module's reply.
using ModuleFilter =
    std::function<bool(AppContext& ctx, std::string_view pending, uint8_t byte, std::string* reply)>;

ModuleFilter MakeModuleFilter(std::shared_ptr<RadioModule> module, bool radioLink) {
    return [module, radioLink](AppContext& ctx, std::string_view pending, uint8_t byte,
                               std::string* reply) {
        RadioModule& m = *module;
        reply->clear();
        if (m.commandMode) {
            if (byte == '\r') {
                const std::string line = std::move(m.line);
                m.line.clear();
                *reply = ModuleLine(m, ctx, line);
            } else if (byte >= 0x20 && byte < 0x7F && m.line.size() < 64) {
                m.line.push_back(static_cast<char>(byte));
            }
            return true;
        }
        if (!m.transparent && !radioLink) return false;
        const bool lineStart = m.transparent ? m.line.empty() : pending.empty();
        if (byte == '+' && lineStart) {
            if (++m.pluses == 3) {
                m.pluses = 0;
                m.commandMode = true;
                m.line.clear();
                *reply = "OK\r";
            }
            return true;
        }
        m.pluses = 0;
        if (!m.transparent) return false;
        // Handed over: everything goes to the module until "term" takes the line back.
        if (byte == '\r') {
            const bool back = m.line == "term";
            m.line.clear();
            if (back) {
                m.transparent = false;
                *reply = reply::Prompt();
            }
        } else if (byte >= 0x20 && byte < 0x7F && m.line.size() < 64) {
            m.line.push_back(static_cast<char>(byte));
        }
        return true;
    };
}

// ---- the command table -------------------------------------------------------------------------

using Gate = bool (*)(const InstrumentState&);

void Add(AppProfile& p, std::string text, Gate gate, AppHandler handler) {
    AppHandler gated = [gate, handler = std::move(handler)](AppContext& ctx, std::string_view args) {
        if (gate && !gate(ctx.state)) return reply::Error();
        return handler(ctx, args);
    };
    for (AppCommand& c : p.commands)
        if (c.text == text) {
            c.handler = std::move(gated);
            return;
        }
    p.commands.push_back({std::move(text), std::move(gated)});
}

// A command the firmware does not have, though other families' firmware does.
AppHandler Refused() {
    return [](AppContext&, std::string_view) { return reply::Error(); };
}

AppHandler GetText(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        return reply::Value(Text(ctx.state, key));
    };
}
// hostChars: what the host keeps of it; the instrument keeps as much, or more when it is wide.
AppHandler SetText(const char* key, std::size_t hostChars, TextKind kind = TextKind::Free) {
    return [key, hostChars, kind](AppContext& ctx, std::string_view args) {
        ctx.state.settings[key] = std::string(args.substr(0, KeptChars(ctx.capacity, hostChars, kind)));
        ctx.Changed();
        return Confirm(ctx.state);
    };
}
AppHandler GetNumber(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        return reply::Value(std::to_string(Number(ctx.state, key)));
    };
}
AppHandler SetNumber(const char* key, long low, long high) {
    return [key, low, high](AppContext& ctx, std::string_view args) {
        long v = 0;
        if (!ParseLong(args, 10, &v) || v < low || v > high) return reply::Error();
        ctx.state.settings[key] = v;
        ctx.Changed();
        return Confirm(ctx.state);
    };
}
AppHandler GetFive(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        const std::vector<int> v = Numbers(ctx.state, key, 5);
        return reply::Value(StringPrintf("%d %d %d %d %d", v[0], v[1], v[2], v[3], v[4]));
    };
}
AppHandler SetFive(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        std::vector<long> v;
        if (!ParseNumbers(args, 5, &v)) return reply::Error();
        for (long x : v)
            if (x < 0 || x > 255) return reply::Error();
        ctx.state.settings[key] = v;
        ctx.Changed();
        return Confirm(ctx.state);
    };
}
AppHandler GetPosition(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        const double v = Real(ctx.state, key);
        // An unset position reads as nothing at all.
        return v == 0.0 ? reply::Value("") : reply::Value(StringPrintf("%+.5f", v));
    };
}
AppHandler SetPosition(const char* key, double limit) {
    return [key, limit](AppContext& ctx, std::string_view args) {
        double v = 0.0;
        if (!args.empty()) {
            std::string s(args);
            char* end = nullptr;
            v = std::strtod(s.c_str(), &end);
            if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > limit) return reply::Error();
        }
        ctx.state.settings[key] = v;
        ctx.Changed();
        return reply::Ok();
    };
}

// Calibration tables: A0 B0 ... A4 B4 and their sum modulo 256.
AppHandler GetTable(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        const std::vector<int> v = Numbers(ctx.state, key, 10);
        int sum = 0;
        for (int x : v) sum += x;
        return reply::Value(StringPrintf("%d %d %d %d %d %d %d %d %d %d %d", v[0], v[1], v[2], v[3], v[4],
                                         v[5], v[6], v[7], v[8], v[9], sum % 256));
    };
}
AppHandler SetTable(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        std::vector<long> v;
        if (!ParseNumbers(args, 11, &v)) return reply::Error();
        long sum = 0;
        for (int i = 0; i < 10; ++i) {
            if (v[i] < 0 || v[i] > 255) return reply::Error();
            sum += v[i];
        }
        if (sum % 256 != v[10]) return reply::Error();
        v.pop_back();
        ctx.state.settings[key] = v;
        ctx.Changed();
        return reply::Ok();
    };
}

// ---- clock ------------------------------------------------------------------------------------

std::tm ClockFields(const InstrumentState& s) {
    const std::time_t t = static_cast<std::time_t>(s.ClockNow() + kUnix2000);
    std::tm f{};
    gmtime_r(&t, &f);
    return f;
}

std::string ClockText(const InstrumentState& s) {
    const std::tm f = ClockFields(s);
    return StringPrintf("%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday,
                        f.tm_hour, f.tm_min, f.tm_sec);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

AppHandler SetTime() {
    return [](AppContext& ctx, std::string_view args) {
        int h = 0, m = 0, sec = 0;
        char extra = 0;
        if (std::sscanf(std::string(args).c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra) != 3 || h < 0 ||
            h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
            return reply::Error();
        const int64_t days = FloorDiv(ctx.state.ClockNow(), kDay);
        ctx.state.SetClock(days * kDay + h * 3600 + m * 60 + sec);
        ctx.Changed();
        return Confirm(ctx.state);
    };
}

AppHandler SetDate() {
    return [](AppContext& ctx, std::string_view args) {
        int y = 0, mo = 0, d = 0;
        char extra = 0;
        if (std::sscanf(std::string(args).c_str(), "%d-%d-%d%c", &y, &mo, &d, &extra) != 3 || y < 2000 ||
            y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31)
            return reply::Error();
        std::tm f{};
        f.tm_year = y - 1900;
        f.tm_mon = mo - 1;
        f.tm_mday = d;
        const int64_t days = (static_cast<int64_t>(timegm(&f)) - kUnix2000) / kDay;
        const int64_t now = ctx.state.ClockNow();
        ctx.state.SetClock(days * kDay + (now - FloorDiv(now, kDay) * kDay));
        ctx.Changed();
        return Confirm(ctx.state);
    };
}

// ---- radio parameters through the firmware -------------------------------------------------------

// The firmware passes the module's answer on after its own "OK".
std::string RadioOk(const std::string& value) { return reply::Value("OK\r" + value); }

// ---- what each firmware has ----------------------------------------------------------------------

using capability::kBuildText;
using capability::kCalibration;
using capability::kClock;
using capability::kDataParameter;
using capability::kExtended;
using capability::kIntervalPadc;
using capability::kPorts;
using capability::kPosition;
using capability::kRadio;
using capability::kRadioMode;
using capability::kReadTraits;

bool Newer(const InstrumentState& s) { return !Older(s); }
bool OlderOnly(const InstrumentState& s) { return Older(s); }
template <uint32_t Bits>
bool NewerCan(const InstrumentState& s) {
    return Newer(s) && Can<Bits>(s);
}
// The older command set's PADC came with 1.65.
bool OlderWithPadc(const InstrumentState& s) { return Older(s) && RunningVersion(s) > 164; }
bool HasPadc(const InstrumentState& s) { return Can<kIntervalPadc>(s) && (Newer(s) || OlderWithPadc(s)); }
// A Kesto's radio always works in mode 16: its firmware has no radio-mode command, and the
// updater, knowing it, sends none.
bool KestoRadioModeFixed(const InstrumentState& s) { return s.typeIndex == kTypeKesto; }
bool HasRadioMode(const InstrumentState& s) { return Can<kRadioMode>(s) && !KestoRadioModeFixed(s); }
bool NewerRadioMode(const InstrumentState& s) { return Newer(s) && HasRadioMode(s); }
// Which parts are fitted matters to a firmware that reads its trait byte or has a radio to find.
bool KnowsItsParts(const InstrumentState& s) { return Can<kReadTraits | kRadio>(s); }
bool Cellular(const InstrumentState& s) { return Orlan(s) && ModemFitted(s); }
// Every Orlan keeps the modem's parameters; they are reached whenever a modem is fitted.
bool OrlanModemParameters(const InstrumentState& s) { return Orlan(s); }
bool CellularAuthKey(const InstrumentState& s) { return Cellular(s) && RunningVersion(s) >= kOrlnAuthKeyName; }
bool CellularTeaKey(const InstrumentState& s) { return Cellular(s) && RunningVersion(s) < kOrlnAuthKeyName; }

// ---- where each thing lives ----------------------------------------------------------------------

// The information memory, which an update's erase clears: every setting the firmware writes.
constexpr Gate kInformationMemory = nullptr;
// Kept apart from it: the hardware itself, the radio module's own memory, the counters. The
// erase does not reach them.
bool KeptApart(const InstrumentState&) { return true; }
// A firmware that cannot write its own trait byte cannot keep it where its own update erases it:
// without the extended settings the byte is kept apart, as hardware. From the firmware that
// writes it, it lives with the settings, an update's erase takes it and the updater writes it
// back. What counts is the firmware running at the erase (the old one; an instrument with no
// program left counts as its family's first).
bool TraitsKeptApart(const InstrumentState& s) { return !Can<kExtended>(s); }

// ---- settings -----------------------------------------------------------------------------------

// One thing a logger keeps. A firmware keeps exactly what its commands reach, so the gate is the
// one of the commands that read and write it.
struct Kept {
    const char* key;
    Gate gate;        // null: every firmware of the family
    json factory;     // after the information memory was erased
    json initial;     // distinctive, so a lost setting shows
    Gate apart;       // true while it is kept apart from the information memory; null: it lives there
};

// Eight characters at most, as an instrument holds them.
std::string SimulatedName(const std::string& family) {
    return family.size() >= 4 ? family + "SIM7" : family + "-SIM7";
}

// Which parts a new instrument has: a radio on every family (a Yarbel's firmware sets the radio's
// mode but leaves the module's own parameters alone), and a modem on the Orlan, the one family
// whose firmware reaches a modem.
int InitialTraitByte(const InstrumentState& s) {
    return 255 - (kTraitRadio | (Orlan(s) ? kTraitModem : 0));
}

std::vector<Kept> KeptBy(const InstrumentState& s) {
    const json noFive = {0, 0, 0, 0, 0};
    const json noTable = json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return {
        {"name", nullptr, "", SimulatedName(s.family), kInformationMemory},
        {"serial_number", Newer, "", s.family + "2407135", kInformationMemory},
        {"wake", Can<kIntervalPadc>, 0, 900, kInformationMemory},
        {"padc", HasPadc, 0, 512, kInformationMemory},
        {"radio_mode", HasRadioMode, 0, s.typeIndex == kTypeOrl ? 0 : 2, kInformationMemory},
        // The reset counter "show" reports counts on through an update.
        {"resets", OlderOnly, 0, 3, KeptApart},
        {"trait_byte", KnowsItsParts, 255, InitialTraitByte(s), TraitsKeptApart},
        // The firmware sets the radio module up from its own channel and sub-channel; the
        // module's version is the module's.
        {"rch", Can<kRadio>, 0, 5, kInformationMemory},
        {"rsch", Can<kRadio>, 0, 0x1A2B, kInformationMemory},
        {"rver", Can<kRadio>, "", "20A3", KeptApart},
        {"site", Can<kExtended>, "", "Lower Weir North", kInformationMemory},
        {"device_id", Can<kExtended>, "", "DV-0815", kInformationMemory},
        {"report", Can<kExtended>, 0, 2, kInformationMemory},
        {"depths", Can<kExtended>, noFive, {10, 25, 40, 60, 80}, kInformationMemory},
        {"latitude", Can<kPosition>, 0.0, 46.7312, kInformationMemory},
        {"longitude", Can<kPosition>, 0.0, -8.25417, kInformationMemory},
        {"time_zone", Can<kExtended>, 0, 4, kInformationMemory},
        {"ports", Can<kPorts>, noFive, {3, 0, 7, 1, 2}, kInformationMemory},
        {"adc30", Can<kCalibration>, noTable, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110},
         kInformationMemory},
        {"adc15", Can<kCalibration>, noTable, {201, 202, 203, 204, 205, 206, 207, 208, 209, 210},
         kInformationMemory},
        {"data_parameter", Can<kDataParameter>, 0, 7, kInformationMemory},
        {"build", Can<kBuildText>, "", "B2024-11-05", kInformationMemory},
        {"apn", OrlanModemParameters, "", "iot.velmora.net", kInformationMemory},
        {"apn_user", OrlanModemParameters, "", "weir07", kInformationMemory},
        {"apn_password", OrlanModemParameters, "", "s3cret-77", kInformationMemory},
        {"auth_key", OrlanModemParameters, "", "00112233445566778899AABBCCDDEEFF", kInformationMemory},
        {"host", OrlanModemParameters, "", "data.velmora.example", kInformationMemory},
        {"ip_port", OrlanModemParameters, 0, 5021, kInformationMemory},
    };
}

json InitialSettings(const InstrumentState& s) {
    json j = json::object();
    for (const Kept& k : KeptBy(s))
        if (!k.gate || k.gate(s)) j[k.key] = k.initial;
    return j;
}

// Erasing the information memory loses every setting; what is kept apart survives. s is the
// instrument at the erase, with the firmware that ran before it.
json FactorySettings(const InstrumentState& s) {
    json j = json::object();
    for (const Kept& k : KeptBy(s)) {
        if (k.gate && !k.gate(s)) continue;
        if (!k.apart || !k.apart(s))
            j[k.key] = k.factory;
        else if (auto it = s.settings.find(k.key); it != s.settings.end())
            j[k.key] = *it;
    }
    return j;
}

}  // namespace

bool IsSimulatedLogger(int typeIndex) {
    switch (typeIndex) {
        case kTypeOrl: case kTypeOrlix: case kTypeOrln: case kTypeFennix: case kTypeKesto: case kTypeYarbel:
            return true;
        default: return false;
    }
}

void AddLoggerSettings(AppProfile& p, int typeIndex, bool radioLink) {
    if (!IsSimulatedLogger(typeIndex)) return;
    p.initialSettings = InitialSettings;
    p.factorySettings = FactorySettings;

    // Every family and generation.
    Add(p, "set -i", nullptr, [](AppContext& ctx, std::string_view args) {
        if (args.empty() || args.size() > KeptChars(ctx.capacity, kNameChars, TextKind::Constrained) ||
            args.find(' ') != std::string_view::npos)
            return reply::Error();
        return SetText("name", kNameChars, TextKind::Constrained)(ctx, args);
    });
    Add(p, "yes", nullptr, [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        ctx.state.dataRecords.clear();
        ctx.Changed();
        return Older(ctx.state) ? reply::Value("Data erased OK!") : reply::Ok();
    });
    Add(p, "set -w", Can<kIntervalPadc>, SetNumber("wake", 0, 86400));
    Add(p, "set -r", HasRadioMode, SetNumber("radio_mode", 0, 255));
    Add(p, "set -t", Can<kClock>, SetTime());
    Add(p, "set -d", Can<kClock>, SetDate());
    // A logger's clock keeps the calendar; none counts seconds since 2000, so the seconds
    // commands the other families answer are refused.
    Add(p, "get -sec", nullptr, Refused());
    Add(p, "set -sec", nullptr, Refused());

    // The older command set.
    Add(p, "hertz", OlderWithPadc, [](AppContext& ctx, std::string_view) {
        return reply::Value(StringPrintf("%ld Hz", Number(ctx.state, "padc")));
    });
    Add(p, "set -p", OlderWithPadc, SetNumber("padc", 0, 1000000));
    Add(p, "time", OlderOnly, [](AppContext& ctx, std::string_view) { return reply::Value(ClockText(ctx.state)); });
    auto module = std::make_shared<RadioModule>();
    Add(p, "term", OlderOnly, [module](AppContext& ctx, std::string_view) -> std::string {
        if (!RadioFitted(ctx.state)) return reply::Error();
        module->transparent = true;
        module->line.clear();
        return std::string();
    });
    p.byteFilter = MakeModuleFilter(module, radioLink);

    // The newer command set.
    Add(p, "get -i", Newer, GetText("name"));
    Add(p, "get -sn", Newer, GetText("serial_number"));
    Add(p, "set -sn", Newer, SetText("serial_number", 15));
    Add(p, "get -w", NewerCan<kIntervalPadc>, GetNumber("wake"));
    Add(p, "get -padc", NewerCan<kIntervalPadc>, GetNumber("padc"));
    Add(p, "set -padc", NewerCan<kIntervalPadc>, SetNumber("padc", 0, 1000000));
    Add(p, "get -r", NewerRadioMode, GetNumber("radio_mode"));
    Add(p, "get -t", NewerCan<kClock>, [](AppContext& ctx, std::string_view) {
        return reply::Value("Date\\Time: " + ClockText(ctx.state));
    });
    Add(p, "get -rver", NewerCan<kRadio>, [](AppContext& ctx, std::string_view) {
        if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
        return RadioOk(Text(ctx.state, "rver"));
    });
    Add(p, "get -rch", NewerCan<kRadio>, [](AppContext& ctx, std::string_view) {
        if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
        return RadioOk(StringPrintf("%lX", Number(ctx.state, "rch")));
    });
    Add(p, "get -rsch", NewerCan<kRadio>, [](AppContext& ctx, std::string_view) {
        if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
        return RadioOk(StringPrintf("%lX", Number(ctx.state, "rsch")));
    });
    auto setRadio = [](const char* key, long high) {
        return [key, high](AppContext& ctx, std::string_view args) {
            if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
            long v = 0;
            if (!ParseLong(args, 16, &v) || v < 0 || v > high) return reply::Error();
            ctx.state.settings[key] = v;
            ctx.Changed();
            // An Orlo passes the module's own confirmation through after its own.
            return ctx.state.typeIndex == kTypeOrl ? reply::Value("OK\r\rOK") : reply::Ok();
        };
    };
    Add(p, "set -rch", NewerCan<kRadio>, setRadio("rch", 6));
    Add(p, "set -rsch", NewerCan<kRadio>, setRadio("rsch", 0xFFFF));

    // By capability: what the family's firmware at its version has.
    Add(p, "get -ports", Can<kPorts>, GetFive("ports"));
    Add(p, "set -ports", Can<kPorts>, SetFive("ports"));
    Add(p, "get -trait", Can<kReadTraits>, GetNumber("trait_byte"));
    Add(p, "set -trait", Can<kExtended>, SetNumber("trait_byte", 0, 255));
    Add(p, "get -adc30", Can<kCalibration>, GetTable("adc30"));
    Add(p, "set -adc30", Can<kCalibration>, SetTable("adc30"));
    Add(p, "get -adc15", Can<kCalibration>, GetTable("adc15"));
    Add(p, "set -adc15", Can<kCalibration>, SetTable("adc15"));
    Add(p, "get -data", Can<kDataParameter>, GetNumber("data_parameter"));
    Add(p, "set -data", Can<kDataParameter>, SetNumber("data_parameter", -1000000, 1000000));
    Add(p, "get -build", Can<kBuildText>, GetText("build"));
    Add(p, "set -build", Can<kBuildText>, SetText("build", 16));
    Add(p, "get -devid", Can<kExtended>, GetText("device_id"));
    Add(p, "set -devid", Can<kExtended>, SetText("device_id", 8));
    Add(p, "get -report", Can<kExtended>, GetNumber("report"));
    Add(p, "set -report", Can<kExtended>, SetNumber("report", 0, 255));
    Add(p, "get -depth", Can<kExtended>, GetFive("depths"));
    Add(p, "set -depth", Can<kExtended>, SetFive("depths"));
    Add(p, "get -site", Can<kExtended>, GetText("site"));
    Add(p, "set -site", Can<kExtended>, SetText("site", 25));
    Add(p, "get -tz", Can<kExtended>, GetNumber("time_zone"));
    Add(p, "set -tz", Can<kExtended>, SetNumber("time_zone", -48, 56));
    Add(p, "get -lat", Can<kPosition>, GetPosition("latitude"));
    Add(p, "set -lat", Can<kPosition>, SetPosition("latitude", 90.0));
    Add(p, "get -long", Can<kPosition>, GetPosition("longitude"));
    Add(p, "set -long", Can<kPosition>, SetPosition("longitude", 180.0));

    // The cellular modem's parameters, when one is fitted.
    Add(p, "get -apn", Cellular, GetText("apn"));
    Add(p, "set -apn", Cellular, SetText("apn", 35));
    Add(p, "get -user", Cellular, GetText("apn_user"));
    Add(p, "set -user", Cellular, SetText("apn_user", 35));
    Add(p, "get -passwd", Cellular, GetText("apn_password"));
    Add(p, "set -passwd", Cellular, SetText("apn_password", 35));
    Add(p, "get -authkey", CellularAuthKey, GetText("auth_key"));
    Add(p, "get -teakey", CellularTeaKey, GetText("auth_key"));
    Add(p, "set -authkey", Cellular, SetText("auth_key", 32, TextKind::Constrained));
    Add(p, "get -host", Cellular, GetText("host"));
    Add(p, "set -host", Cellular, SetText("host", 63));
    Add(p, "get -ipport", Cellular, GetNumber("ip_port"));
    Add(p, "set -ipport", Cellular, SetNumber("ip_port", 0, 65535));
}

}  // namespace sim
