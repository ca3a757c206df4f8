/*
 * Models one SDI-12 sensor as a plain value kept as JSON in the instrument's settings, and hooks
 * it into a profile as the digital-sensor reader's pass-through. For each command ending in "!",
 * the byte filter rebuilds the sensor from the settings, lets Answer parse and possibly change it,
 * writes it back only when it changed, and returns its answer with a carriage return. Initial and
 * Factory supply the start-up and post-update sensors, and FromJson tolerates missing or malformed
 * members so a damaged state file still yields a sensor.
 */
#include "sim/Sdi12Sensor.h"

#include <cstdio>

#include "sim/Application.h"

namespace sim {

namespace {

using nlohmann::json;

// Fields of the extended commands are limited the way the sensor's own memory limits them.
constexpr std::size_t kSerialCapacity = 32;
constexpr std::size_t kCalibrationCapacity = 256;

// Digits and ASCII letters are the addresses accepted; anything else is refused by an address
// change and by FromJson.
bool IsAddress(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The model field of the identification (six characters in SDI-12; padded here).
std::string ModelName(int type) {
    switch (type) {
        case 93: return "TSS";
        case 94: return "TQ-2";
        case 95: return "JW-3";
        case 102: return "HT-6";
        case 104: return "HV5";
        case 107: return "K12B";
        case 108: return "WRT-4";
        case 109: return "BQ-7F";
        case 112: return "HT-5";
        case 113: return "BQ-7";
        case 116: return "NLF";
        case 117: return "Z9";
        case 119: return "HV6";
        case 120: return "K7B";
        case 121: return "WRT-1";
        case 122: return "K7A";
        case 125: return "QX-LM";
        case 127: return "QX-LR";
        default: return "SDI";
    }
}

bool IsK7Family(int type) { return type == 122 || type == 120 || type == 107; }

// Truncates to capacity bytes; shorter text is returned whole.
std::string Capped(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, capacity));
}

}  // namespace

Sdi12Sensor Sdi12Sensor::Initial(int type, int version) {
    Sdi12Sensor s;
    s.type = type;
    s.version = version;
    s.address = '3';
    // For type 122 this gives "K7A-240713".
    s.serialNumber = ModelName(type) + "-240713";
    if (type == 94) {
        s.calibration.clear();
    } else if (IsK7Family(type)) {
        // Unused coefficients written as "-1", as the older firmware of this family kept them.
        s.calibration = "1.0213 -1 0.99871 -1";
    } else if (type == 117 || type == 116) {
        // Nine raw points: the form these sensors kept before firmware 3.40.
        s.calibration = "0.5 100 300 0 10 20 0 0 7.5";
    } else {
        s.calibration = "1.013 0.0021 -0.0004 25.0";
    }
    // Runs after the first calibration is chosen, so every type with a second calibration, the K7
    // family included, gets the same distinctive text.
    if (s.HasSecondCalibration()) s.calibration2 = "1 1.40211 2.01377 2.53316 2.9871";
    return s;
}

Sdi12Sensor Sdi12Sensor::Factory() const {
    Sdi12Sensor s;
    s.type = type;
    s.version = version;
    s.numericType = numericType;
    s.address = '0';
    // A type without calibration (94) keeps an empty text, which "X4" answers with the bare
    // address.
    if (HasCalibration()) s.calibration = "1 0 0 0";
    // A WRT-4 keeps its second calibration, the maker's, where its own update does not reach:
    // nothing writes it back, nor needs to.
    if (type == 108)
        s.calibration2 = calibration2;
    else if (HasSecondCalibration())
        s.calibration2 = "1 1 1 1 1";
    return s;
}

bool Sdi12Sensor::HasCalibration() const { return type != 94; }

bool Sdi12Sensor::HasSecondCalibration() const {
    return type == 121 || type == 108 || type == 119 || IsK7Family(type);
}

std::string Sdi12Sensor::Identification() const {
    char text[40];
    // %-6.6s pads or cuts the model to six characters, and only the last three digits of the
    // version show: 356 gives "356", 1356 also "356", a negative version "000".
    std::snprintf(text, sizeof text, "13VELMORA %-6.6s%03d", ModelName(type).c_str(),
                  version < 0 ? 0 : version % 1000);
    return text;
}

std::optional<std::string> Sdi12Sensor::Answer(std::string_view command, bool* changed) {
    if (changed) *changed = false;
    if (command.size() < 2 || command.back() != '!') return std::nullopt;
    char to = command.front();
    if (to != '?' && to != address) return std::nullopt;
    std::string_view body = command.substr(1, command.size() - 2);
    const std::string me(1, address);
    auto change = [&] {
        if (changed) *changed = true;
    };

    if (body.empty()) return me;
    if (body == "I") return me + Identification();
    if (body.size() == 2 && body[0] == 'A') {
        // Changing an address needs the sensor's own address; the wildcard could hit them all.
        if (to == '?') return std::nullopt;
        // An invalid new address is answered with the current one and changes nothing.
        if (!IsAddress(body[1])) return me;
        address = body[1];
        change();
        return std::string(1, address);
    }
    if (body.empty() || body[0] != 'X') return std::nullopt;

    std::string_view ext = body.substr(1);
    // With numericType the type is sent as decimal digits, otherwise as the single character with
    // that code: type 122 at address 0 gives "0z".
    if (ext == "8") return numericType ? me + " " + std::to_string(type) : me + char(type);
    if (ext == "#") return serialNumber.empty() ? me : me + " " + serialNumber;
    if (ext == "4") return HasCalibration() ? me + " " + calibration : me;
    if (ext == "a") return HasSecondCalibration() ? me + " " + calibration2 : me;
    // A query has nothing after its letter ("X#", "X4", "Xa"); a write needs at least one
    // character after "#", "5" or "b", so a bare "X5" or "Xb" gets no answer at all.
    if (ext.size() > 1 && ext[0] == '#') {
        serialNumber = Capped(ext.substr(1), kSerialCapacity);
        change();
        return me + "OK";
    }
    if (ext.size() > 1 && ext[0] == '5') {
        // Writing a calibration the type lacks is answered with ERROR, unlike an unknown command,
        // which gets silence.
        if (!HasCalibration()) return me + "ERROR";
        calibration = Capped(ext.substr(1), kCalibrationCapacity);
        change();
        return me + "OK";
    }
    if (ext.size() > 1 && ext[0] == 'b') {
        if (!HasSecondCalibration()) return me + "ERROR";
        calibration2 = Capped(ext.substr(1), kCalibrationCapacity);
        change();
        return me + "OK";
    }
    return std::nullopt;
}

json Sdi12Sensor::ToJson() const {
    return {
        {"type", type},
        {"version", version},
        {"numeric_type", numericType},
        {"address", std::string(1, address)},
        {"serial_number", serialNumber},
        {"calibration", calibration},
        {"calibration2", calibration2},
    };
}

Sdi12Sensor Sdi12Sensor::FromJson(const json& doc) {
    Sdi12Sensor s;
    // A non-object yields the default sensor: type 122, version 356, address '0'.
    if (!doc.is_object()) return s;
    auto integer = [&](const char* key, int* out) {
        auto it = doc.find(key);
        // Only integer numbers are taken; a float or a string leaves the default.
        if (it != doc.end() && it->is_number_integer()) *out = it->get<int>();
    };
    auto text = [&](const char* key, std::string* out, std::size_t capacity) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_string()) *out = Capped(it->get<std::string>(), capacity);
    };
    integer("type", &s.type);
    integer("version", &s.version);
    auto numeric = doc.find("numeric_type");
    if (numeric != doc.end() && numeric->is_boolean()) s.numericType = numeric->get<bool>();
    std::string address;
    // Capping to one character before validating means "12" is read as address '1'.
    text("address", &address, 1);
    if (address.size() == 1 && IsAddress(address[0])) s.address = address[0];
    text("serial_number", &s.serialNumber, kSerialCapacity);
    text("calibration", &s.calibration, kCalibrationCapacity);
    text("calibration2", &s.calibration2, kCalibrationCapacity);
    return s;
}

Sdi12Sensor Sdi12Sensor::FromSettings(const json& settings) {
    if (!settings.is_object()) return Sdi12Sensor();
    auto it = settings.find(kSdi12Key);
    return it != settings.end() ? FromJson(*it) : Sdi12Sensor();
}

void ChooseSdi12Sensor(json* settings, int type, int version) {
    if (!settings) return;
    if (!settings->is_object()) *settings = json::object();
    if (settings->contains(kSdi12Key)) {
        // Keeping a matching sensor preserves its address, serial number and calibrations across
        // runs; any change of type or version starts again from Initial.
        Sdi12Sensor kept = Sdi12Sensor::FromSettings(*settings);
        if (kept.type == type && kept.version == version) return;
    }
    (*settings)[kSdi12Key] = Sdi12Sensor::Initial(type, version).ToJson();
}

void AddSdi12PassThrough(AppProfile* profile) {
    if (!profile) return;
    // The earlier initial and factory callbacks are captured and run first, so settings from other
    // layers stay and only the sensor key is overwritten.
    auto initial = profile->initialSettings;
    profile->initialSettings = [initial](const InstrumentState& s) {
        json settings = initial ? initial(s) : json::object();
        // The initial sensor is always type 122, version 356; ChooseSdi12Sensor can replace it
        // afterwards.
        settings[kSdi12Key] = Sdi12Sensor::Initial(122, 356).ToJson();
        return settings;
    };
    auto factory = profile->factorySettings;
    profile->factorySettings = [factory](const InstrumentState& s) {
        json settings = factory ? factory(s) : json::object();
        // Built from the sensor currently in the settings, so the type and version in use survive
        // the factory reset.
        settings[kSdi12Key] = Sdi12Sensor::FromSettings(s.settings).Factory().ToJson();
        return settings;
    };
    profile->byteFilter = [](AppContext& ctx, std::string_view pending, uint8_t byte,
                             std::string* reply) {
        // A break on the bus: whatever was half sent is forgotten, and nobody answers it.
        if (byte == '|') return true;
        // Any other byte is not taken by this filter.
        if (byte != '!') return false;
        ctx.CommandComplete();
        std::string command(pending);
        command += '!';
        // pending holds the text before the "!"; the sensor is rebuilt from the settings for each
        // command.
        Sdi12Sensor sensor = Sdi12Sensor::FromSettings(ctx.state.settings);
        bool changed = false;
        std::optional<std::string> answer = sensor.Answer(command, &changed);
        if (changed) {
            ctx.state.settings[kSdi12Key] = sensor.ToJson();
            ctx.Changed();
        }
        // A silent sensor leaves *reply untouched, yet the byte is still consumed.
        if (answer) *reply = *answer + "\r";
        return true;
    };
}

}  // namespace sim
