// The session through which the update workflows talk to an instrument at the level of whole
// tasks: connect and identify, log in and out, ask whether the firmware is good, read the
// battery, erase the stored data, set the clock, read single values; and capture, save and
// restore the instrument's settings (session/SettingsCapture.h, session/SettingsFile.h) with its
// record sets (session/RecordSets.h). Every log line carries the tag "Tovo_protocol".
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

#include "core/InstrumentTypes.h"
#include "protocol/DeviceInfo.h"
#include "protocol/DeviceLink.h"
#include "protocol/Sdi12Link.h"

class LogFile;

constexpr const char* kSessionTag = "Tovo_protocol";

// One user-defined entry an instrument keeps (an equation or a user), exactly as the instrument
// sends and accepts it, with the name it sorts by.
struct RecordEntry {
    char name[33];   // at most 32 characters, derived from text by ExtractNames
    char text[101];  // at most 100 characters
};
static_assert(sizeof(RecordEntry) == 134);

// A count and one owned block of count entries (cleared to zero). Empty: count 0, no block.
struct RecordSet {
    int32_t count = 0;
    std::unique_ptr<RecordEntry[]> records;

    void Release() {
        records.reset();
        count = 0;
    }
};

enum : int32_t {
    kRecordEquations = 1,  // set name "eqn"
    kRecordUsers = 2,      // set name "user"
};

constexpr int kCalibrationSlots = 20;

// The settings of an instrument of the instrument family, captured one command per setting.
// Plain and fixed-size so it can be cleared whole; capacities are those of the instrument's
// values (a text of n characters has n + 1 bytes).
struct InstrumentSettings {
    InstrumentMask settingsMask;  // the settings captured (or read from the file)
    uint8_t restoredType;   // the type row whose settings these are
    int32_t language;
    char serialNumber[16];
    int32_t contrast;
    char config[65];
    char fvals[129];
    char uvals[129];
    int32_t units;
    char adc[17];
    char sample[129];
    char usage[129];
    int32_t interval;
    char adccal[64];
    char wtoffset[64];
    char wtfactory[64];
    char p1offset[64];
    char sys[129];
    char autoSec[64];
    char pcUnits[129];
    char name[9];
    char adc15[129];
    char adc30[129];
    // Calibration records of the reader; on row 22 slots 0..4 hold p3, p5, lwidth, ltemp and
    // current.
    char calibration[kCalibrationSlots][129];
    char location[129];
    char chai[17];
    char extCal[17];
    char tadj[129];
    char hadj[129];
    int32_t tau;
    // The time constant is read only after the humidity adjustment; a capture can hold hadj
    // without it, and then it must not be written back as 0.
    uint8_t tauCaptured;
    char calprefs[129];
    int32_t sensorType;
};

struct InstrumentSession {
    explicit InstrumentSession(LogFile* log);
    ~InstrumentSession();
    InstrumentSession(const InstrumentSession&) = delete;
    InstrumentSession& operator=(const InstrumentSession&) = delete;

    DeviceLink link;
    Sdi12Link sdiLink;
    DeviceInfo deviceInfo{};         // identity of the connected instrument; logger snapshot
    InstrumentSettings settings{};   // settings of the instrument family
    int8_t typeIndex = 0;            // type row of the connected instrument
    InstrumentTypeInfo typeInfo{};   // copy of its type record
    RecordSet userRecords;
    RecordSet equationRecords;
    uint8_t captured = 0;            // the connected instrument's settings are in memory
    SnapshotMask fileMask{};         // logger family: the snapshot mask to restore
    SnapshotMask loggerNotRestored{};  // logger family: the settings the last restore could not
                                       // confirm on the instrument
    InstrumentMask notRestored{};    // instrument family: the settings the last restore could not
                                     // confirm on the instrument
    InstrumentMask notCaptured{};    // instrument family: the settings the last capture could not
                                     // read (with two reads that agree)
    LogFile* log = nullptr;

    // A noisy line can change a byte of a reply, and nothing in the instruments' text protocol
    // would notice. With this set, a value read with GetValueString or GetValueLong is taken only
    // when two reads in a row agree, and a restore reads every setting back and writes it again
    // when it differs. The update workflow sets it; a single exchange stays a single exchange
    // otherwise.
    bool confirmTransfers = false;

    // Wall clock the instrument's clock is set from; (time_t)-1 with errno set when unavailable.
    std::function<std::time_t()> clock = [] { return DSSystemTime(); };
};

// Opens the port, logs in and identifies. 1 connected, identified and supported; kMissingArgument
// no port name or no typeInfo; status::command::kNothingAnswers nothing answered; kLoaderActive
// or kLoaderWaiting the resident loader answered; status::session::kNotSupported unknown
// type or unsupported firmware version; another negative value: error while connecting.
int32_t DPConnect(InstrumentSession* session, const char* portName, int32_t baudIndex,
                  int32_t tries, InstrumentTypeInfo* typeInfo);
// Sends the access code. 1, or status::session::kLoginRefused.
int32_t DPLogin(InstrumentSession* session);
// Logs out (when the type needs a login and sendLogout is set) and disconnects, closing the port.
int32_t DPLogout(InstrumentSession* session, bool sendLogout);
// 1 code good; status::session::kCodeCorrupt; kUnparsable reply not understood; 0 or negative
// from the command.
int32_t DPCheckFirmware(InstrumentSession* session, bool postInit);
// 1 erased; status::session::kDataFlashFailed data memory broken; kUnparsable reply not
// understood; kNotApplicable not for this type.
int32_t DPEraseData(InstrumentSession* session);
// 1 with percent set; kUnparsable reply not a number; kMissingArgument no percent; a command
// failure (percent -1).
int32_t DPCheckBattery(InstrumentSession* session, int32_t* percent);
// 1 set; status::session::kNotApplicable the type's clock is not set; kUnparsable no system time
// or not confirmed.
int32_t DPSetTime(InstrumentSession* session);
// Sends command + "\r" and copies the answer's first line (at most maxLength characters; text
// holds maxLength + 1 bytes). 1, or negative.
int32_t GetValueString(InstrumentSession* session, const char* command, int32_t timeoutMs,
                       char* text, uint32_t maxLength);
// Sends command + "\r" and reads one number from the answer. 1, or negative.
int32_t GetValueLong(InstrumentSession* session, const char* command, int32_t timeoutMs,
                     long* value);
// Reads the connected instrument's serial number into serial (capacity bytes): the family's own
// command, the bare confirmation of an instrument without one read as an empty serial number.
// 1 read (possibly empty); status::session::kNotApplicable the family keeps no serial number; another negative value: the
// instrument did not answer.
int32_t DPReadSerialNumber(InstrumentSession* session, char* serial, uint32_t capacity);
// Asks the instrument for its hardware revision ("get -hver") and puts the first character of
// the reply that is not white space into *revision ('\0' when the reply holds none). Logs only
// what the command itself logs. The command's result: positive when answered.
int32_t DPReadHardwareRevision(InstrumentSession* session, char* revision);
// Sends commandText (with its "\r") up to three times until a reply holds "OK". 1, or the last
// command result.
int32_t SendUntilOk(InstrumentSession* session, const char* commandText);
