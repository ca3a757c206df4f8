// The settings of a logger's snapshot, one row each: its bit, the member that reads and writes it,
// what an instrument needs to have it, whether a failed read forgets it, the DeviceInfo field(s)
// it fills, its key and form in the settings file and its name as the operator knows it. The
// snapshot's walk (DeviceSettings, CheckDeviceSettings), the settings file's logger lines and the
// capture's lists of texts and names are loops over these rows. The file's key and the operator's
// name are plain data here: the session writes and reads the file and speaks to the operator.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/SettingMasks.h"
#include "protocol/DeviceInfo.h"
#include "protocol/SettingMode.h"

struct DeviceLink;

// How the settings file writes a setting's value.
enum class FileForm : uint8_t {
    None,      // not in the file (the radio module's firmware version is the module's)
    Text,      // the text as held, written whether read or not
    LastText,  // a text written only when read (a key added after the first files)
    Signed,    // "%ld" of the 32-bit value; empty when not read, so it is never restored as 0
    Unsigned,  // "%lu" of the 32-bit value; empty when not read
    Degrees,   // "%+.5f"; empty when not read
    Five,      // five bytes, "%u %u %u %u %u"; empty when not read
    Table,     // a calibration table: "<key> slopes" and "<key> offsets", written only when read
};

// Where a setting's value lives in DeviceInfo: one of these is set (a table sets five and offsets).
struct SnapshotField {
    std::string DeviceInfo::*text = nullptr;
    int32_t DeviceInfo::*number = nullptr;
    uint32_t DeviceInfo::*word = nullptr;         // the trait word
    double DeviceInfo::*degrees = nullptr;
    uint8_t (DeviceInfo::*five)[5] = nullptr;     // five per-port values; a table's slopes
    uint8_t (DeviceInfo::*offsets)[5] = nullptr;  // a table's offsets
    char (DeviceInfo::*chars)[sizeof DeviceInfo::radioVersion] = nullptr;  // the radio's version
};

// The member of the command library that reads (Get) or writes (Set) a setting, with the field it
// works on. serve is null for the radio's channel, sub-channel and version, which one member
// (MSRadioCommand) serves together.
struct SnapshotMember {
    int32_t (*serve)(DeviceLink* link, DeviceInfo& info, SettingMode mode) = nullptr;
    SnapshotField field;
};

// A setting's line in the settings file.
struct SnapshotFileLine {
    const char* key = nullptr;  // null with FileForm::None
    FileForm form = FileForm::None;
    // Its place among the file's lines, from 1. The first files set the order; a key added
    // since goes after the last, which keeps every earlier file readable.
    int rank = 0;
    double maxDegrees = 0;      // Degrees: the largest magnitude a value read back may have
};

struct SnapshotSetting {
    SnapshotMask bit;
    const char* name;  // as the operator reads it ("site name")
    // True when the instrument cannot have the setting (a capability, a radio or a modem it
    // lacks): asking for it then fails by design, not by fault. Null: every instrument has it.
    bool (*unavailable)(const DeviceInfo& info) = nullptr;
    SnapshotMember member;
    // A read that fails clears the setting from the snapshot, so that an older value is never
    // taken for it.
    bool forgetOnFailure = false;
    SnapshotFileLine file;
};

// Every setting of the snapshot but the identification, in the order DeviceSettings serves them
// (which is also the order a restore writes them back in).
std::span<const SnapshotSetting> SnapshotSettings();
// The settings the file keeps, in the order of its lines.
std::span<const SnapshotSetting* const> SnapshotFileLines();
// The bits of the settings the file keeps.
SnapshotMask SnapshotFileSettings();
// The row of one setting bit, or null (the identification has none).
const SnapshotSetting* SnapshotSettingOf(SnapshotMask bit);
// The value a setting's field(s) hold in info, as bytes two reads can be compared by.
std::string SnapshotValue(const DeviceInfo& info, const SnapshotSetting& setting);
// Copies a setting's field(s) from one snapshot to another.
void CopySnapshotValue(DeviceInfo& to, const DeviceInfo& from, const SnapshotSetting& setting);
