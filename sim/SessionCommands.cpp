/*
 * Registers the commands of an instrument's application firmware in an AppProfile. These are the
 * common ones (hardware, battery, self-test, erasing data, clock and, without a radio link, login)
 * and each family row's settings and indexed record lists, answered as "get -x", "set -x" and
 * "reset -x". Every command goes through PutIfMissing, so a command text already in the profile
 * wins over the one built here. Settings can be limited to firmware from a given version through
 * RunningVersion. AddSessionCommands also wraps the profile's initial and factory settings
 * callbacks: it runs the previous ones first, then adds or blanks this family's keys.
 */
#include "sim/SessionCommands.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/Text.h"
#include "sim/Reply.h"

namespace sim {

namespace {

using nlohmann::json;

// Number settings accept only a whole decimal number and are stored as a JSON integer; Text
// settings store the argument line as ctx.Kept returns it, empty included.
enum class Kind { Text, Number };

// One setting an instrument keeps and answers as "get -<option>" / "set -<option> <value>".
struct Setting {
    const char* option;  // "sn", "contr"
    const char* key;     // where the state keeps it
    Kind kind;
    json initial;        // distinctive, so a lost setting shows; null: made from the family code
    int fromVersion = 0; // the first firmware version that has it (1.50 is 150); 0: every one
};
// An update's erase of the information memory leaves none of these settings: the firmware starts
// from its built-in defaults, which is what an absent setting stands for here (an empty name and
// serial number are kept as such, so a blank instrument shows them blank).

bool Has(const Setting& s, const InstrumentState& state) { return RunningVersion(state) >= s.fromVersion; }

// A setting that came with a later firmware: earlier firmware neither answers it nor keeps it.
Setting From(int version, Setting s) {
    s.fromVersion = version;
    return s;
}

// A "" initial is not null, so it is stored as given rather than made from the family code.
Setting Text(const char* option, const char* key, const char* initial) {
    return {option, key, Kind::Text, initial};
}
Setting Number(const char* option, const char* key, int initial) {
    return {option, key, Kind::Number, initial};
}

// Lists kept by index: calibrations, equations, users.
struct RecordList {
    const char* option;      // "cal", "eqn", "user"
    const char* key;
    const char* resetWord;   // "reset -<word>" empties the list; null when there is none
    bool countCommand;       // "get -<option>" alone answers the count
    std::vector<std::string> initial;  // in the order the updater writes them back: by name
};

struct FamilySettings {
    std::vector<Setting> settings;
    std::vector<RecordList> lists;
};

// The serial number settings share the common settings' key, so every family reports the same.
Setting SerialNumber() { return {"sn", "serial_number", Kind::Text, nullptr}; }
// A null initial makes the initial settings fill in "<family>-SIM7", and the factory settings
// blank it.
Setting DeviceName() { return {"i", "name", Kind::Text, nullptr}; }

// No reset word and no count command: "get -cal" alone is answered with ERROR.
RecordList Calibrations() {
    return {"cal", "calibration", nullptr, false,
            {"0 1.0213 -0.0031 mineral", "1 0.9874 0.0102 organic", "2 1.1120 -0.0450 sand",
             "3 0.9533 0.0007 potting mix"}};
}
RecordList Equations() {
    return {"eqn", "equations", "eqn", true,
            {"alpha 3 4", "Bulk_density 1.31 0.02", "Porosity 0.47 0.01",
             "Water_content`v 0.0012 -0.34 1.7"}};
}
RecordList Users() {
    // Base64 of tab-separated fields; the fourth is the user's name.
    return {"user", "users", "users", true,
            {"Mgk0Mwk4CUFkYQlsYWIJOQ==", "Mwk0NAk5CWtpbQlmaWVsZAkx",
             "MQk0Mgk3CU1hcmdhcmV0CWxhYgk5"}};
}

// Keyed by the type row; a row not listed here gets no family settings, and AddSessionCommands
// then leaves its settings callbacks untouched. For row 8 on firmware 1.50 (150), "get -sn"
// answers ERROR and the serial number is left out of its initial settings.
FamilySettings SettingsOf(int typeIndex) {
    switch (typeIndex) {
        case 6:
            return {{SerialNumber(), Number("lang", "language", 2), Number("contr", "contrast", 7),
                     Text("fvals", "fvals", "0.25 0.5 1.0 2.0"), Text("uvals", "uvals", "1 3 5 7"),
                     Text("hadj", "hadj", "0.42 1.07"), Number("tau", "tau", -3)},
                    {}};
        case 7:
            return {{SerialNumber(), Number("contr", "contrast", 6), Number("units", "units", 2),
                     Text("adc", "adc", "50.12 0.99"), Text("sample", "sample", "15 3 avg")},
                    {}};
        case 8:
            // The serial number, contrast and config came with firmware 2.00.
            return {{From(200, SerialNumber()), From(200, Number("contr", "contrast", 5)),
                     From(200, Text("config", "config", "8812")),
                     Text("adccal", "adccal", "1.0021 -0.0030"), Text("loc", "location", "Greenhouse 4"),
                     Text("x", "chai", "0.9921"), Text("ext", "ext", "1.0450")},
                    {}};
        case 9:
            return {{SerialNumber(), Number("contr", "contrast", 9), Text("fvals", "fvals", "3 1 4 1 5"),
                     Number("units", "units", 1)},
                    {}};
        case 11:
            return {{SerialNumber(), Text("adccal", "adccal", "0.9987 0.0011"),
                     Text("wtoffset", "wtoffset", "-0.125"), Text("p1offset", "p1offset", "0.033"),
                     Text("auto", "auto", "300"), Text("wtfactory", "wtfactory", "1.250"),
                     Text("sys", "sys", "QSRB lab 2")},
                    {}};
        case 12:
            return {{Text("adccal", "adccal", "1.0100 0.0002"), Text("config", "config", "12873")}, {}};
        case 13: return {{DeviceName(), SerialNumber()}, {}};
        case kTypeHendle:
            return {{DeviceName(), SerialNumber(), Number("contr", "contrast", -5),
                     Text("adc15", "adc15", "15 1.0021 0.0003"), Text("adc30", "adc30", "30 0.9987 -0.0002")},
                    {Calibrations()}};
        case kTypePmf:
            // The user values came after firmware 2.04.
            return {{SerialNumber(), Text("config", "config", ""), Text("tadj", "tadj", "0.0012 -0.031"),
                     From(205, Text("pvuser", "uvals", "0.5 0.25 12")), Number("sensor", "sensor", 3)},
                    {Equations(), Users()}};
        case 16:
            return {{SerialNumber(), Text("config", "config", "30771"), Text("p", "p", "1.2 3.4 5.6"),
                     Text("pv", "pv", "7 8 9"), Text("c76", "c76", "c76 prefs 1"),
                     Text("tadj", "tadj", "-0.0007 0.014")},
                    {Users()}};
        case 17:
        case 20: return {{SerialNumber(), Text("config", "config", "5511")}, {}};
        case kTypePmntdl:
            return {{SerialNumber(), Text("config", "config", ""), Text("p3", "p3", "3.3001"),
                     Text("p5", "p5", "5.5002"), Text("lwidth", "lwidth", "0.75"),
                     Text("ltemp", "ltemp", "21.5"), Text("current", "current", "12.0"),
                     Text("tadj", "tadj", "0.0009 0.002")},
                    {Equations(), Users()}};
        case 23:
            return {{SerialNumber(), Number("contr", "contrast", 3), Text("usage", "usage", "field 7"),
                     Text("p", "p", "0.1 0.2 0.3"), Text("units", "units", "kPa"),
                     Text("tadj", "tadj", "0.0100 -0.5")},
                    {}};
        case 24: return {{SerialNumber()}, {}};
        default: return {};
    }
}

// Exact match on the whole command text.
bool HasCommand(const AppProfile& profile, const std::string& text) {
    for (const AppCommand& c : profile.commands)
        if (c.text == text) return true;
    return false;
}

void PutIfMissing(AppProfile& profile, const std::string& text, AppHandler handler) {
    // The first registration of a text wins; later ones are dropped without notice.
    if (!HasCommand(profile, text)) profile.commands.push_back({text, std::move(handler)});
}

// Strings come back as stored and integers in decimal; a missing key or any other JSON type reads
// as empty.
std::string Stored(const json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    return {};
}

// The whole text must be a base-10 number: "12x" and "" fail, as does an out-of-range value
// through ERANGE. The copy gives strtol a terminated string.
bool ParseLong(std::string_view text, long* value) {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// "3 rest of line" -> 3 and "rest of line".
bool SplitIndex(std::string_view args, long* index, std::string_view* rest) {
    // Splits at the first blank: "2 abc def" gives 2 and "abc def", while "3" gives 3 and an empty
    // rest; a negative index fails.
    std::size_t blank = args.find(' ');
    if (!ParseLong(args.substr(0, blank), index) || *index < 0) return false;
    *rest = blank == std::string_view::npos ? std::string_view() : args.substr(blank + 1);
    return true;
}

std::vector<std::string> List(const json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_array()) return {};
    std::vector<std::string> out;
    // A non-string element becomes an empty string, which get treats as a missing record.
    for (const json& v : *it) out.push_back(v.is_string() ? v.get<std::string>() : std::string());
    return out;
}

void AddSetting(AppProfile& profile, const Setting& s) {
    const std::string key = s.key;
    const Kind kind = s.kind;
    // The Setting is captured by value, so the handlers keep working after the FamilySettings they
    // came from is gone.
    PutIfMissing(profile, std::string("get -") + s.option,
                 [s, key](AppContext& ctx, std::string_view args) {
                     // Any argument, or firmware older than fromVersion, gives ERROR; a setting
                     // absent from the state answers an empty value.
                     if (!args.empty() || !Has(s, ctx.state)) return reply::Error();
                     return reply::Value(Stored(ctx.state.settings, key.c_str()));
                 });
    PutIfMissing(profile, std::string("set -") + s.option,
                 [s, key, kind](AppContext& ctx, std::string_view args) {
                     if (!Has(s, ctx.state)) return reply::Error();
                     if (kind == Kind::Number) {
                         long value = 0;
                         // A malformed number is refused before the state is touched.
                         if (!ParseLong(args, &value)) return reply::Error();
                         ctx.state.settings[key] = value;
                     } else {
                         ctx.state.settings[key] = ctx.Kept(args);
                     }
                     ctx.Changed();
                     return reply::Ok();
                 });
}

void AddList(AppProfile& profile, const RecordList& l) {
    const std::string key = l.key;
    const bool countCommand = l.countCommand;
    PutIfMissing(profile, std::string("get -") + l.option,
                 [key, countCommand](AppContext& ctx, std::string_view args) {
            const std::vector<std::string> items = List(ctx.state.settings, key.c_str());
            // Only lists with countCommand answer the bare get: "get -eqn" with four equations
            // gives "4".
            if (args.empty())
                return countCommand ? reply::Value(std::to_string(items.size())) : reply::Error();
            long index = 0;
            std::string_view rest;
            if (!SplitIndex(args, &index, &rest) || !rest.empty()) return reply::Error();
            // SplitIndex has already refused negatives, so index is a valid position once it is
            // below the size.
            if ( index >= static_cast<long>(items.size()) || items[index].empty())
                return reply::Error();
            return reply::Value(items[index]);
        });
    PutIfMissing(profile, std::string("set -") + l.option, [key](AppContext& ctx, std::string_view args) {
            long index = 0;
            std::string_view text;
            if (!SplitIndex(args, &index, &text) || text.empty()) return reply::Error();
            std::vector<std::string> items = List(ctx.state.settings, key.c_str());
            // Records are written back in order: one past the end appends, further is refused.
            if (index > static_cast<long>(items.size())) return reply::Error();
            if (index == static_cast<long>(items.size()))
                items.emplace_back(ctx.Kept(text));
            else
                items[index] = ctx.Kept(text);
            // The whole array is written back, so any non-string elements that List turned into
            // empty strings are replaced by them.
            ctx.state.settings[key] = items;
            ctx.Changed();
            return reply::Ok();
        });
    if (l.resetWord) {
        PutIfMissing(profile, std::string("reset -") + l.resetWord,
                     [key](AppContext& ctx, std::string_view args) {
                         if (!args.empty()) return reply::Error();
                         // Empties the list rather than removing the key, so the count then reads
                         // 0.
                         ctx.state.settings[key] = json::array();
                         ctx.Changed();
                         return reply::Ok();
                     });
    }
}

// The instrument keeps its clock as seconds since 2000 in its local time; the date and time
// commands work on that count's calendar fields.
std::tm Fields(int64_t seconds) {
    // gmtime_r applies no time zone, because the count already is local time; the constant moves
    // the count from 2000 to the Unix epoch.
    std::time_t t = static_cast<std::time_t>(seconds + 946684800);
    std::tm fields{};
    gmtime_r(&t, &fields);
    return fields;
}
// timegm normalises fields out of range, which is how a day past the month's end from "set -d"
// rolls into the next month.
int64_t Count(std::tm fields) { return static_cast<int64_t>(timegm(&fields)) - 946684800; }

void AddApplicationCommands(AppProfile& profile, bool radioLink) {
    PutIfMissing(profile, "get -hver", [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        // The hardware revision is a single character.
        return reply::Value(std::string(1, ctx.state.hardware));
    });
    PutIfMissing(profile, "get -batt", [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        return reply::Value(std::to_string(ctx.state.battery));
    });
    // The firmware checks its own code; "-init" also starts it afresh.
    PutIfMissing(profile, "post", [](AppContext& ctx, std::string_view args) {
        if (!args.empty() && args != "-init") return reply::Error();
        // The reply reports only codeGood; "-init" is accepted but changes nothing here.
        return reply::Value(ctx.state.codeGood ? "Code Good!" : "Code Corrupt!");
    });
    PutIfMissing(profile, "yes", [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        // Confirms the erase of the stored measurements: every data record goes.
        ctx.state.dataRecords.clear();
        ctx.Changed();
        return reply::Ok();
    });
    PutIfMissing(profile, "set -sec", [](AppContext& ctx, std::string_view args) {
        long seconds = 0;
        if (!ParseLong(args, &seconds) || seconds < 0) return reply::Error();
        ctx.state.SetClock(seconds);
        ctx.Changed();
        return reply::Ok();
    });
    PutIfMissing(profile, "get -sec", [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        return reply::Value(std::to_string(ctx.state.ClockNow()));
    });
    PutIfMissing(profile, "set -t", [](AppContext& ctx, std::string_view args) {
        int h = 0, m = 0, s = 0;
        char end = 0;
        // The trailing %c catches extra text, so only exactly three fields count: "12:30:00"
        // passes, while "12:30:00x" (four) and "12:30" (two) are refused.
        if (std::sscanf(std::string(args).c_str(), "%d:%d:%d%c", &h, &m, &s, &end) != 3 || h < 0 ||
            h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
            return reply::Error();
        // The date of the current clock is kept; only the time of day is replaced.
        std::tm f = Fields(ctx.state.ClockNow());
        f.tm_hour = h;
        f.tm_min = m;
        f.tm_sec = s;
        ctx.state.SetClock(Count(f));
        ctx.Changed();
        return reply::Ok();
    });
    PutIfMissing(profile, "set -d", [](AppContext& ctx, std::string_view args) {
        int y = 0, mo = 0, d = 0;
        char end = 0;
        // Days are checked only against 31: "2023-02-30" becomes 2 March through timegm.
        if (std::sscanf(std::string(args).c_str(), "%d-%d-%d%c", &y, &mo, &d, &end) != 3 || y < 2000 ||
            mo < 1 || mo > 12 || d < 1 || d > 31)
            return reply::Error();
        // The time of day is kept; only the date is replaced.
        std::tm f = Fields(ctx.state.ClockNow());
        f.tm_year = y - 1900;
        f.tm_mon = mo - 1;
        f.tm_mday = d;
        ctx.state.SetClock(Count(f));
        ctx.Changed();
        return reply::Ok();
    });
    PutIfMissing(profile, "get -t", [](AppContext& ctx, std::string_view args) {
        if (!args.empty()) return reply::Error();
        const std::tm f = Fields(ctx.state.ClockNow());
        return reply::Value(StringPrintf("%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1,
                                         f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec));
    });
    if (radioLink) return;  // the radio's own login, logout and empty line serve there
    // The updater types its login and ends it with CR LF CR: the line editor takes the second
    // carriage return as part of the login, not as an empty command line.
    auto loginEnding = std::make_shared<bool>(false);
    PutIfMissing(profile, "login", [loginEnding](AppContext&, std::string_view args) {
        *loginEnding = true;
        return args == kAccessCode ? reply::Ok() : reply::Error();
    });
    // Added only when no empty-command handler exists yet.
    if (!HasCommand(profile, "")) {
        profile.commands.push_back({"", [loginEnding](AppContext&, std::string_view) {
                                        const bool swallow = *loginEnding;
                                        *loginEnding = false;
                                        // An empty reply sends nothing; an empty line not right
                                        // after a login is answered with ERROR.
                                        return swallow ? std::string() : reply::Error();
                                    }});
    }
    PutIfMissing(profile, "logout", [](AppContext&, std::string_view args) {
        return args.empty() ? reply::Ok() : reply::Error();
    });
}

}  // namespace

// Adds each byte of the serial number to 40000: "A1" gives 40000 + 65 + 49 = 40114.
unsigned PelmarConfigFor(const std::string& serialNumber) {
    unsigned sum = 40000;
    for (unsigned char c : serialNumber) sum += c;
    return sum;
}

void AddSessionCommands(AppProfile& profile, int typeIndex, bool radioLink) {
    // Registered before the family settings, so on any clash of command text the application
    // command stays.
    AddApplicationCommands(profile, radioLink);

    const FamilySettings family = SettingsOf(typeIndex);
    // Rows without family settings keep the profile's settings callbacks as they are.
    if (family.settings.empty() && family.lists.empty()) return;
    for (const Setting& s : family.settings) AddSetting(profile, s);
    for (const RecordList& l : family.lists) AddList(profile, l);

    const bool pelmarNova = typeIndex == kTypePmf || typeIndex == kTypePmntdl;
    auto initial = profile.initialSettings;
    // Runs the previous initial callback first, then lays this family's keys over its result.
    profile.initialSettings = [initial, family, pelmarNova](const InstrumentState& state) {
        json settings = initial ? initial(state) : json::object();
        for (const Setting& s : family.settings) {
            // A setting the running firmware lacks is left absent.
            if (!Has(s, state)) continue;
            if (!s.initial.is_null())
                settings[s.key] = s.initial;
            else if (std::string(s.key) == "name")
                settings[s.key] = state.family + "-SIM7";
            else if (std::string(s.key) == "serial_number")
                settings[s.key] = state.family + "2407135";
        }
        // Lists are always seeded, whatever the firmware version.
        for (const RecordList& l : family.lists) settings[l.key] = l.initial;
        // Worked out after serial_number is written, so config matches the serial number that ends
        // up in these settings.
        if (pelmarNova)
            settings["config"] = std::to_string(PelmarConfigFor(Stored(settings, "serial_number")));
        return settings;
    };
    auto factory = profile.factorySettings;
    // Only settings with a null initial, the name and the serial number, are blanked; the family's
    // other settings are not added here at all.
    profile.factorySettings = [factory, family](const InstrumentState& state) {
        json settings = factory ? factory(state) : json::object();
        for (const Setting& s : family.settings)
            if (s.initial.is_null() && Has(s, state)) settings[s.key] = "";
        return settings;
    };
}

}  // namespace sim
