// Capture of an instrument's settings before its firmware is replaced, and their restore
// afterwards. Three families, three ways: the loggers through the command library's whole
// snapshot, the digital sensor through the SDI-12 link, every other family one get or set
// command per setting, walking a bit mask whose bits depend on the type row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SettingMasks.h"

struct InstrumentSession;

// The instrument family's settings mask (InstrumentMask, kInst*) is in core/SettingMasks.h: the
// type table names each row's mask with it.

// Captures the connected instrument's settings and saves them to the settings file at path.
// 1; status::command::kPartlyDone saved, but not every setting could be captured;
// status::session::kUninitialized (nothing saved); kNotApplicable no settings for this family (or
// none the instrument can give); kNotSupported the instrument's firmware is too old for it;
// kMissingArgument no path (nothing is read); a system error (status::IsSystemError) read but
// not saved, the settings file could not be written; another negative value: the capture failed.
int32_t DPSaveInfo(InstrumentSession* session, const char* path);
// Makes the connected instrument ready for its loader once its settings are saved: a Pelmar
// Nova's sensor type is set to 0 (the restore writes the captured type back last). 1, 0 when the
// family needs nothing, or the failed exchange's code (status::kUnparsable when not confirmed).
int32_t DPReadyForLoader(InstrumentSession* session);
// Writes the captured settings back, reading them from path first when none are in memory.
// newSerial (optional, at most 15 characters) replaces the captured serial number.
int32_t DPRestoreInfo(InstrumentSession* session, const char* path, const char* newSerial);

// The names of the settings of mask as the operator reads them, in the restore's order: for the
// session's notRestored (the last DPRestoreInfo could not confirm them) or notCaptured (the last
// capture could not read them). Empty for a logger or a sensor, whose masks are not kept.
std::vector<std::string> SettingNamesOf(InstrumentMask mask);
// The names of the settings the session's last DPRestoreInfo wrote back and confirmed (those it
// held, but neither not restored nor impossible to write back), whatever the family; empty for a
// sensor.
std::vector<std::string> RestoredNames(const InstrumentSession& session);
// The serial number (and name) the session's settings hold, by family: a capture's, or a file's.
void CapturedIdentity(const InstrumentSession& session, std::string* serialNumber, std::string* name);
// Whether the session's last DPRestoreInfo (which returned result) put the instrument's serial
// number back and read it back: false when it had none to write, or cannot tell.
bool SerialNumberRestored(const InstrumentSession& session, int32_t result);
// The names of the settings the session's last DPRestoreInfo could not confirm on the
// instrument, whatever its family (empty when it could not tell which, and for a sensor).
std::vector<std::string> NotRestoredNames(const InstrumentSession& session);
// True when the last restore left settings not back and every one of them is one the instrument
// refuses (InstrumentSession::refused): writing them again cannot help.
bool OnlyRefusedSettingsLeft(const InstrumentSession& session);

// A setting whose value the instrument's command line cannot carry back as it is (a line break, a
// tab, a control character, a letter outside ASCII, a name no instrument takes, a key of the wrong
// length): writing it would change it, so it is never written, and the operator hears of it at the
// capture, before anything changes.
struct UncarriableSetting {
    std::string name;  // as the operator reads it ("location", "calibration record 3")
    std::string why;   // "it holds a line break"
};
// Finds the held settings that cannot be written back, from what the session holds now (a capture
// or a settings file), and keeps them in the session (notCarriable and the masks beside it).
// The restore leaves them out; the return value is the list for the operator.
std::vector<UncarriableSetting> FindUncarriableSettings(InstrumentSession* session);
// A logger's setting as the operator reads it ("site name").
const char* LoggerSettingName(SnapshotMask bit);
// "location (it holds the letter 'ä')", one per setting found, for the operator's lists.
std::vector<std::string> UncarriableNames(const InstrumentSession& session);

// Reads the settings file at path into the session as if they had just been captured. 1 (0 for
// a row whose file holds nothing to restore), or the file's status (status::session::kSettingsFile*, kUnparsable, ...).
int32_t DPLoadInfo(InstrumentSession* session, const char* path);

// The settings a file at path gives back for type row `row`, as DPLoadInfo would read them: the
// snapshot mask of a logger row, the settings mask of any other. 1 with *mask set, or the file's
// status.
int32_t SettingsFileMask(int row, const char* path, uint64_t* mask);

// One command per setting bit of mask. 1; status::command::kPartlyDone some failed (their bits
// stay clear); status::port::kFailed, kEchoed, status::session::kUninitialized ended the walk; 0
// when mask is 0.
int32_t GetInstInfo(InstrumentSession* session, InstrumentMask mask);
// Writes the settings of mask back. 1; status::command::kPartlyDone some failed; kUnparsable a bit
// has no restore step; status::port::kFailed, kEchoed, kRelayActive ended the walk; 0 when mask
// is 0.
int32_t SetInstInfo(InstrumentSession* session, InstrumentMask mask);

// Forgets everything captured or read: the snapshot, the settings block, both record sets, the
// sensor facts and the captured flag.
void ClearSessionSettings(InstrumentSession* session);
// Makes the session hold a capture of the serial number alone, so that a restore writes only a
// new serial number (when the instrument's own settings could not be had).
void HoldSerialNumberOnly(InstrumentSession* session);
