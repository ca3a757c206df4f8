// A digital sensor on the SDI-12 bus of the digital-sensor reader. The reader (family row 10)
// forwards each SDI-12 command it receives on its serial line to the sensor and sends back the
// sensor's answer followed by a carriage return; the sensor answers the standard commands and
// the maker's extended ones for its address, serial number and two calibration texts.
//
// The sensor lives in the instrument's settings under "sdi12", so it is kept in the state file
// and, like every setting, lost to factory values when a firmware update erases the information
// memory: address "0", no serial number, factory calibrations. Its type and firmware version
// survive (they belong to the sensor's hardware and to the image it runs).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

struct AppProfile;

// The settings key under which the sensor is kept.
constexpr const char* kSdi12Key = "sdi12";

struct Sdi12Sensor {
    int type = 122;           // the character code of its type letter (or its number)
    int version = 356;        // three-digit firmware version
    bool numericType = false; // reports its type as a number instead of a letter
    char address = '0';
    std::string serialNumber;
    std::string calibration;   // "?X4!" / "?X5...!"
    std::string calibration2;  // "?Xa!" / "?Xb...!"

    // Distinctive values, so that a lost setting shows.
    static Sdi12Sensor Initial(int type, int version);
    // What a firmware update leaves: the same type and version, everything else as from the
    // factory.
    Sdi12Sensor Factory() const;

    bool HasCalibration() const;
    bool HasSecondCalibration() const;
    // The identification text after the address: SDI-12 version, vendor, model, firmware version.
    std::string Identification() const;

    // The answer (without any line end) to one command such as "?I!" or "0A3!"; nullopt when
    // the sensor stays silent (another address, or a command it does not know). *changed tells
    // whether the command changed what the sensor keeps.
    std::optional<std::string> Answer(std::string_view command, bool* changed);

    nlohmann::json ToJson() const;
    // Missing or malformed members keep the values of a default sensor.
    static Sdi12Sensor FromJson(const nlohmann::json& doc);
    // The sensor kept in an instrument's settings (a default one when there is none).
    static Sdi12Sensor FromSettings(const nlohmann::json& settings);
};

// Turns a profile into the digital-sensor reader's: its settings carry the sensor, and the bytes
// "|" (wake) and "...!" (an SDI-12 command) go to the sensor instead of the command line.
void AddSdi12PassThrough(AppProfile* profile);

// Puts a sensor of this type and version into settings, keeping the one there when it is already
// of that type and version.
void ChooseSdi12Sensor(nlohmann::json* settings, int type, int version);

}  // namespace sim
