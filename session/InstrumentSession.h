// The session through which the update workflows talk to an instrument at the level of whole
// tasks: connect and identify, log in and out, ask whether the firmware is good, read the
// battery, erase the stored data, set the clock, read single values; and capture, save and
// restore the instrument's settings (session/SettingsCapture.h, session/SettingsFile.h) with its
// record sets (session/RecordSets.h). Every log line carries the tag "Tovo_protocol".
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/InstrumentTypes.h"
#include "protocol/DeviceInfo.h"
#include "protocol/DeviceLink.h"
#include "protocol/Sdi12Link.h"

class LogFile;

constexpr const char* kSessionTag = "Tovo_protocol";

// One user-defined entry an instrument keeps (an equation or a user), exactly as the instrument
// sends and accepts it (whole, however long), with the name it sorts by.
struct RecordEntry {
    std::string name;  // at most 32 characters, derived from text by ExtractNames
    std::string text;
};

// A count and one owned block of count entries (empty). Empty: count 0, no block.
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
// Cleared whole by assigning an empty one. A text is held whole, as long as the instrument keeps
// it.
// A setting the instrument would not take back: its name, the value saved, the value it holds
// now (heldKnown false when that was not read, or the setting is a number).
struct RefusedSetting {
    std::string name;
    std::string saved;
    std::string held;
    bool heldKnown = false;
};

struct InstrumentSettings {
    InstrumentMask settingsMask;  // the settings captured (or read from the file)
    uint8_t restoredType = 0;     // the type row whose settings these are
    int32_t language = 0;
    std::string serialNumber;
    int32_t contrast = 0;
    std::string config;
    std::string fvals;
    std::string uvals;
    int32_t units = 0;
    std::string adc;
    std::string sample;
    std::string usage;
    int32_t interval = 0;
    std::string adccal;
    std::string wtoffset;
    std::string wtfactory;
    std::string p1offset;
    std::string sys;
    std::string autoSec;
    std::string pcUnits;
    std::string name;
    std::string adc15;
    std::string adc30;
    // Calibration records of the reader; on row 22 slots 0..4 hold p3, p5, lwidth, ltemp and
    // current.
    std::array<std::string, kCalibrationSlots> calibration;
    std::string location;
    std::string chai;
    std::string extCal;
    std::string tadj;
    std::string hadj;
    int32_t tau = 0;
    // The time constant is read only after the humidity adjustment; a capture can hold hadj
    // without it, and then it must not be written back as 0.
    uint8_t tauCaptured = 0;
    std::string calprefs;
    int32_t sensorType = 0;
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
    // The settings held that the command line cannot carry back as they are
    // (FindUncarriableSettings): never written back.
    InstrumentMask notCarriable{};
    SnapshotMask loggerNotCarriable{};
    // The settings the last restore wrote that the instrument keeps otherwise whatever is written
    // (it answered every write and read back the same other value each time): writing them again
    // cannot help. One entry per text (a calibration record, a value of a group).
    InstrumentMask refused{};
    std::vector<RefusedSetting> refusedSettings;
    // The digital sensor's restore left nothing but what it cannot write (its second calibration).
    bool sensorLeftOnlyRefusals = false;
    // The calibration records (by slot) the command line cannot carry: the others are written
    // back, so giving up one record never gives up the rest.
    uint32_t calibrationNotCarriable = 0;
    std::vector<std::pair<std::string, std::string>> notCarriableNames;  // name, why
    // What the last settings file read found wrong with a file saved without a digest (the line
    // and what is wrong), for the operator; empty otherwise.
    std::string settingsFileProblem;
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
// Sends command + "\r" and takes the answer's text whole: everything between its leading line
// break and its closing line break and prompt, however long, blanks and line breaks included.
// 1; status::command::kEmptyAnswer the instrument holds no value; kUnparsable the answer holds
// none, or stops inside it; kRejected the instrument refused; another negative value: the
// exchange failed. text is empty after a failure.
int32_t GetValueString(InstrumentSession* session, const char* command, int32_t timeoutMs,
                       std::string* text);
// Sends command + "\r" and reads one number from the answer. 1, or negative.
int32_t GetValueLong(InstrumentSession* session, const char* command, int32_t timeoutMs,
                     long* value);
// Reads the connected instrument's serial number, whole: the family's own command, the bare
// confirmation of an instrument without one read as an empty serial number. 1 read (possibly
// empty); status::session::kNotApplicable the family keeps no serial number; another negative
// value: the instrument did not answer.
int32_t DPReadSerialNumber(InstrumentSession* session, std::string* serial);
// Asks the instrument for its hardware revision ("get -hver") and puts the first character of
// the reply that is not white space into *revision ('\0' when the reply holds none). Logs only
// what the command itself logs. The command's result: positive when answered.
int32_t DPReadHardwareRevision(InstrumentSession* session, char* revision);
// Sends commandText (with its "\r") up to three times until a reply holds "OK". 1, or the last
// command result.
int32_t SendUntilOk(InstrumentSession* session, const char* commandText);
