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

bool Older(const InstrumentState& s) {
    return s.typeIndex == kTypeOrl && RunningVersion(s) < kOrloNewerCommandSet;
}
bool Orlan(const InstrumentState& s) { return s.typeIndex == kTypeOrln; }
bool OrlanFrom(const InstrumentState& s, int version) {
    return Orlan(s) && RunningVersion(s) >= version;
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

AppHandler GetText(const char* key) {
    return [key](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        return reply::Value(Text(ctx.state, key));
    };
}
AppHandler SetText(const char* key, std::size_t maxChars) {
    return [key, maxChars](AppContext& ctx, std::string_view args) {
        ctx.state.settings[key] = std::string(args.substr(0, maxChars));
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

// ---- settings -----------------------------------------------------------------------------------

bool Newer(const InstrumentState& s) { return !Older(s); }
bool OlderOnly(const InstrumentState& s) { return Older(s); }
bool OlderWithPadc(const InstrumentState& s) { return Older(s) && RunningVersion(s) > 164; }
bool HasPadc(const InstrumentState& s) { return Newer(s) || OlderWithPadc(s); }
bool OrlanPorts(const InstrumentState& s) { return Orlan(s); }
bool OrlanTraits(const InstrumentState& s) { return OrlanFrom(s, kOrlnTraitsReadable); }
bool OrlanCalibration(const InstrumentState& s) { return OrlanFrom(s, kOrlnCalibration); }
bool OrlanExtended(const InstrumentState& s) { return OrlanFrom(s, kOrlnExtended); }
bool OrlanPosition(const InstrumentState& s) { return OrlanFrom(s, kOrlnPosition); }
bool Cellular(const InstrumentState& s) { return Orlan(s) && ModemFitted(s); }
// Every Orlan keeps the modem's parameters; they are reached whenever a modem is fitted.
bool OrlanModemParameters(const InstrumentState& s) { return Orlan(s); }
bool CellularAuthKey(const InstrumentState& s) { return Cellular(s) && RunningVersion(s) >= kOrlnAuthKeyName; }
bool CellularTeaKey(const InstrumentState& s) { return Cellular(s) && RunningVersion(s) < kOrlnAuthKeyName; }

// ---- settings -----------------------------------------------------------------------------------

// One thing a logger keeps. A firmware keeps exactly what its commands reach, so the gate is the
// one of the commands that read and write it.
struct Kept {
    const char* key;
    Gate gate;        // null: every generation
    json factory;     // after the information memory was erased
    json initial;     // distinctive, so a lost setting shows
    bool survives;    // kept outside the information memory: an update leaves it alone
};

std::vector<Kept> KeptBy(const InstrumentState& s) {
    const bool orlan = Orlan(s);
    std::vector<Kept> kept = {
        // The name keeps to the eight characters an instrument holds.
        {"name", nullptr, "", orlan ? "ORLNSIM7" : "ORL-SIM7", false},
        {"serial_number", Newer, "", s.family + "2407135", false},
        {"wake", nullptr, 0, 900, false},
        {"padc", HasPadc, 0, 512, false},
        {"radio_mode", nullptr, 0, orlan ? 2 : 0, false},
        // The reset counter "show" reports counts on through an update.
        {"resets", OlderOnly, 0, 3, true},
        // An Orlan keeps which parts are fitted in its information memory, where an update's
        // erase loses it unless the updater writes it back; an Orlo has no command for it, so
        // there it is the hardware itself.
        {"trait_byte", nullptr, 255, 255 - (kTraitRadio | kTraitModem), !orlan},
        // The radio module's own settings and version.
        {"rch", nullptr, 0, 5, false},
        {"rsch", nullptr, 0, 0x1A2B, false},
        {"rver", nullptr, "", "20A3", true},
    };
    if (!orlan) return kept;
    const std::vector<Kept> orlanOnly = {
        {"site", OrlanExtended, "", "Lower Weir North", false},
        {"device_id", OrlanExtended, "", "DV-0815", false},
        {"report", OrlanExtended, 0, 2, false},
        {"depths", OrlanExtended, {0, 0, 0, 0, 0}, {10, 25, 40, 60, 80}, false},
        {"latitude", OrlanPosition, 0.0, 46.7312, false},
        {"longitude", OrlanPosition, 0.0, -8.25417, false},
        {"time_zone", OrlanExtended, 0, 4, false},
        {"ports", OrlanPorts, {0, 0, 0, 0, 0}, {3, 0, 7, 1, 2}, false},
        {"adc30", OrlanCalibration, json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, false},
        {"adc15", OrlanCalibration, json::array({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         {201, 202, 203, 204, 205, 206, 207, 208, 209, 210}, false},
        {"data_parameter", OrlanCalibration, 0, 7, false},
        {"build", OrlanCalibration, "", "B2024-11-05", false},
        {"apn", OrlanModemParameters, "", "iot.velmora.net", false},
        {"apn_user", OrlanModemParameters, "", "weir07", false},
        {"apn_password", OrlanModemParameters, "", "s3cret-77", false},
        {"auth_key", OrlanModemParameters, "", "00112233445566778899AABBCCDDEEFF", false},
        {"host", OrlanModemParameters, "", "data.velmora.example", false},
        {"ip_port", OrlanModemParameters, 0, 5021, false},
    };
    kept.insert(kept.end(), orlanOnly.begin(), orlanOnly.end());
    return kept;
}

json InitialSettings(const InstrumentState& s) {
    json j = json::object();
    for (const Kept& k : KeptBy(s))
        if (!k.gate || k.gate(s)) j[k.key] = k.initial;
    return j;
}

// Erasing the information memory loses every setting; what the radio module and the hardware
// keep on their own survives.
json FactorySettings(const InstrumentState& s) {
    json j = json::object();
    for (const Kept& k : KeptBy(s)) {
        if (k.gate && !k.gate(s)) continue;
        if (!k.survives)
            j[k.key] = k.factory;
        else if (auto it = s.settings.find(k.key); it != s.settings.end())
            j[k.key] = *it;
    }
    return j;
}

}  // namespace

bool IsSimulatedLogger(int typeIndex) { return typeIndex == kTypeOrl || typeIndex == kTypeOrln; }

void AddLoggerSettings(AppProfile& p, int typeIndex, bool radioLink) {
    if (!IsSimulatedLogger(typeIndex)) return;
    p.initialSettings = InitialSettings;
    p.factorySettings = FactorySettings;

    // Both generations.
    Add(p, "set -i", nullptr, [](AppContext& ctx, std::string_view args) {
        if (args.empty() || args.size() > 8 || args.find(' ') != std::string_view::npos)
            return reply::Error();
        return SetText("name", 8)(ctx, args);
    });
    Add(p, "set -w", nullptr, SetNumber("wake", 0, 86400));
    Add(p, "set -r", nullptr, SetNumber("radio_mode", 0, 255));
    Add(p, "yes", nullptr, [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        ctx.state.dataRecords.clear();
        ctx.Changed();
        return Older(ctx.state) ? reply::Value("Data erased OK!") : reply::Ok();
    });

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
    Add(p, "get -w", Newer, GetNumber("wake"));
    Add(p, "get -padc", Newer, GetNumber("padc"));
    Add(p, "set -padc", Newer, SetNumber("padc", 0, 1000000));
    Add(p, "get -r", Newer, GetNumber("radio_mode"));
    Add(p, "get -t", Newer, [](AppContext& ctx, std::string_view) {
        return reply::Value("Date\\Time: " + ClockText(ctx.state));
    });
    Add(p, "set -t", nullptr, SetTime());
    Add(p, "set -d", nullptr, SetDate());
    Add(p, "get -rver", Newer, [](AppContext& ctx, std::string_view) {
        if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
        return RadioOk(Text(ctx.state, "rver"));
    });
    Add(p, "get -rch", Newer, [](AppContext& ctx, std::string_view) {
        if (!RadioFitted(ctx.state)) return reply::Value("No Radio");
        return RadioOk(StringPrintf("%lX", Number(ctx.state, "rch")));
    });
    Add(p, "get -rsch", Newer, [](AppContext& ctx, std::string_view) {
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
    Add(p, "set -rch", Newer, setRadio("rch", 6));
    Add(p, "set -rsch", Newer, setRadio("rsch", 0xFFFF));

    // Orlan only, by firmware version.
    Add(p, "get -ports", OrlanPorts, GetFive("ports"));
    Add(p, "set -ports", OrlanPorts, SetFive("ports"));
    Add(p, "get -trait", OrlanTraits, GetNumber("trait_byte"));
    Add(p, "set -trait", OrlanExtended, SetNumber("trait_byte", 0, 255));
    Add(p, "get -adc30", OrlanCalibration, GetTable("adc30"));
    Add(p, "set -adc30", OrlanCalibration, SetTable("adc30"));
    Add(p, "get -adc15", OrlanCalibration, GetTable("adc15"));
    Add(p, "set -adc15", OrlanCalibration, SetTable("adc15"));
    Add(p, "get -data", OrlanCalibration, GetNumber("data_parameter"));
    Add(p, "set -data", OrlanCalibration, SetNumber("data_parameter", -1000000, 1000000));
    Add(p, "get -build", OrlanCalibration, GetText("build"));
    Add(p, "set -build", OrlanCalibration, SetText("build", 16));
    Add(p, "get -devid", OrlanExtended, GetText("device_id"));
    Add(p, "set -devid", OrlanExtended, SetText("device_id", 8));
    Add(p, "get -report", OrlanExtended, GetNumber("report"));
    Add(p, "set -report", OrlanExtended, SetNumber("report", 0, 255));
    Add(p, "get -depth", OrlanExtended, GetFive("depths"));
    Add(p, "set -depth", OrlanExtended, SetFive("depths"));
    Add(p, "get -site", OrlanExtended, GetText("site"));
    Add(p, "set -site", OrlanExtended, SetText("site", 25));
    Add(p, "get -tz", OrlanExtended, GetNumber("time_zone"));
    Add(p, "set -tz", OrlanExtended, SetNumber("time_zone", -48, 56));
    Add(p, "get -lat", OrlanPosition, GetPosition("latitude"));
    Add(p, "set -lat", OrlanPosition, SetPosition("latitude", 90.0));
    Add(p, "get -long", OrlanPosition, GetPosition("longitude"));
    Add(p, "set -long", OrlanPosition, SetPosition("longitude", 180.0));

    // The cellular modem's parameters, when one is fitted.
    Add(p, "get -apn", Cellular, GetText("apn"));
    Add(p, "set -apn", Cellular, SetText("apn", 35));
    Add(p, "get -user", Cellular, GetText("apn_user"));
    Add(p, "set -user", Cellular, SetText("apn_user", 35));
    Add(p, "get -passwd", Cellular, GetText("apn_password"));
    Add(p, "set -passwd", Cellular, SetText("apn_password", 35));
    Add(p, "get -authkey", CellularAuthKey, GetText("auth_key"));
    Add(p, "get -teakey", CellularTeaKey, GetText("auth_key"));
    Add(p, "set -authkey", Cellular, SetText("auth_key", 32));
    Add(p, "get -host", Cellular, GetText("host"));
    Add(p, "set -host", Cellular, SetText("host", 63));
    Add(p, "get -ipport", Cellular, GetNumber("ip_port"));
    Add(p, "set -ipport", Cellular, SetNumber("ip_port", 0, 65535));
}

}  // namespace sim
