// The session's link to a digital sensor that hangs on the reader. The reader forwards every
// SDI-12 command it receives on the serial link to the sensor and sends back the sensor's answer
// followed by a carriage return. A firmware update wipes the sensor's address, serial number and
// calibration, so these are read before the update and written back after it.
#pragma once

#include <cstdint>
#include <string>

class LogFile;
struct DeviceLink;

// Sensor types (the character code of the type letter) whose handling differs.
constexpr uint8_t kSensorTq2 = 94;     // "^" rain gauge: no calibration at all
constexpr uint8_t kSensorK12b = 107;   // "k"
constexpr uint8_t kSensorWrt4 = 108;   // "l"
constexpr uint8_t kSensorNlf = 116;    // "t"
constexpr uint8_t kSensorZ9 = 117;     // "u" seep meter
constexpr uint8_t kSensorHv6 = 119;    // "w"
constexpr uint8_t kSensorK7b = 120;    // "x"
constexpr uint8_t kSensorWrt1 = 121;   // "y"
constexpr uint8_t kSensorK7a = 122;    // "z"
constexpr uint8_t kSensorQxLm = 125;   // "}"
constexpr uint8_t kSensorQxLr = 127;

// Sensors of types 116 and 117 below this firmware version keep their calibration in an older
// form that the new firmware no longer reads.
constexpr uint32_t kSensorNewCalibrationVersion = 340;

// The characters SDI-12 allows as a sensor address: '0'-'9', 'A'-'Z', 'a'-'z'.
constexpr bool IsSdi12Address(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct Sdi12Link {
    char address = '0';                // the sensor's SDI-12 address
    char identity[37] = {};            // "?I!" answer without the address and the carriage return
    char calibration[257] = {};        // first calibration ("?X4!" / "?X5%s!")
    char calibration2[257] = {};       // second calibration ("?Xa!" / "?Xb%s!")
    char serialNumber[33] = {};        // "?X#!" / "?X#%s!"
    uint8_t sensorType = 0;            // letter code or reported number; 0 = unknown
    uint32_t sensorVersion = 0;        // three-digit firmware version from the identification
    uint8_t numericType = 0;           // 1 when the sensor reported its type as a number
    LogFile* log = nullptr;            // every message at level 30, tag "TovoSDI12"
    DeviceLink* link = nullptr;        // the session's link to the reader
    char reply[256] = {};              // last reply received
    uint32_t timeoutMs = 2000;         // wait for a reply
    uint32_t tries = 5;                // tries per command
    // The sensor's facts are taken only once two whole readings agree (core/AgreeingReads.h),
    // and a serial number that could not be read fails the reading: a noisy line must not put
    // a garbled or missing value into the settings file.
    bool confirmReads = false;
    // Set by SDICheckSensorInfo: the second calibration the sensor holds now, when it differs from
    // the one read before and the restore never writes it (a WRT-4's); empty otherwise.
    std::string calibration2Now;

    Sdi12Link(LogFile* log, DeviceLink* link);
    ~Sdi12Link();
    Sdi12Link(const Sdi12Link&) = delete;
    Sdi12Link& operator=(const Sdi12Link&) = delete;
};

// Sends one command through the reader, waking the sensor first and recovering with "?!" when it
// stays silent. out (may be null) receives at most *size - 1 characters of the reply and *size
// the number copied. Returns the reply length without the final carriage return, or a negative
// code (the caller's buffer is then emptied): status::kMissingArgument no link or no command
// (nothing is sent); status::sensor::kSilent not even "?!" was answered, or the port failed;
// kNoAnswer no answer in the second attempt. elapsedMs (may be null) receives the time taken.
int32_t SDISendCommand(Sdi12Link* s, const char* command, char* out, uint32_t* size,
                       uint32_t* elapsedMs);

// Reads identity, version, type, serial number and calibration. 1; or the failure of the version
// or calibration read (with confirmReads also of the serial-number read, and status::kUnparsable
// when no two readings agreed).
int32_t SDIGetSensorInfo(Sdi12Link* s);
// Writes serial number, address and calibration back. 1; or the calibration write's failure,
// else the address write's failure.
int32_t SDISetSensorInfo(Sdi12Link* s);
// Reads the sensor's facts again and compares them with what s holds: address, serial number and
// both calibrations. 1 all as held; status::command::kPartlyDone some differ; or the reading's
// failure. s is left as it was.
int32_t SDICheckSensorInfo(Sdi12Link* s);

// sensorVersion (0 or more); a negative code.
int32_t SDIGetSensorVersion(Sdi12Link* s);
// Gives the sensor the address, asking it first which address it answers at now (a sensor whose
// address was already written back answers there, not at "0"). 1 (also when it already had it);
// status::sensor::kAddressRefused the sensor kept its address; a negative code.
int32_t SDISetSensorAddress(Sdi12Link* s, char address);
// 1; status::sensor::kTypeUnknown.
int32_t SDIGetSensorType(Sdi12Link* s);
// 1; 0 the sensor has no serial number; a negative code.
int32_t SDIGetSensorSN(Sdi12Link* s);
// 1; 0 nothing to write; status::sensor::kRefused; kNoAnswer; a negative code.
int32_t SDISetSensorSN(Sdi12Link* s);
// 1; 0 for the rain gauge; a negative code.
int32_t SDIGetSensorCalibration(Sdi12Link* s);
// Writes text (null = calibration) and, for the types that have one, calibration2.
// 1; 0 nothing written; status::sensor::kRefused; kNoAnswer; a negative code.
int32_t SDISetSensorCalibration(Sdi12Link* s, const char* text);
// Rewrites an old-form first calibration in the form the new firmware reads. 1 converted; 0 not
// needed (or not convertible: the text is then kept).
int32_t SDIConvertCalibration(Sdi12Link* s);
