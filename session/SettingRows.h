// The settings of the instrument family, one row each: its bit, the command option that reads
// and writes it, how its value is parsed, the field it fills, the phrase its restore logs and its
// key in the settings file. The capture and restore walks, the file writer and the file reader
// are loops over these rows; the few settings that are more than one value have a named handler.
// Not part of the session's interface: SettingsCapture and SettingsFile use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/InstrumentTypes.h"
#include "core/SettingMasks.h"

struct InstrumentSession;
struct InstrumentSettings;

namespace settingrows {

// How a setting's value is read and written.
enum class Rule : uint8_t {
    Text,       // one text value: "get <option>", "set <option> <text>"
    Number,     // one whole number, written with %ld
    Handler,    // more than one value, or a protocol of its own: the row's handler
    EmptyKey,   // no setting: a key the file has always carried, empty for this family
};

// Where a setting's key stands in the file.
enum class FileKey : uint8_t {
    None,       // the setting is not saved
    Common,     // written for every type row (empty when not captured)
    OwnRows,    // written only for the rows that have the setting. The first files had only the
                // common keys; keys added since follow them, which keeps earlier files readable.
};

// A text field of InstrumentSettings (null for a setting without one).
using TextField = std::string InstrumentSettings::*;

// Keys and values of the file lines a setting writes, in order.
using FileLines = std::vector<std::pair<std::string, std::string>>;

// A setting that is more than one value, or that has a protocol of its own.
struct Handler {
    const char* name;
    // *captured tells whether the setting is now held; the result is that of the capture.
    int32_t (*capture)(InstrumentSession* session, bool* captured);
    int32_t (*restore)(InstrumentSession* session);
    // null: the row's key and field are written as a text value.
    void (*write)(const InstrumentSession& session, bool captured, FileLines& lines);
    // null: the row's key is read into its field as a text value.
    void (*read)(InstrumentSession* session, const char* text, InstrumentMask bit, InstrumentMask* mask);
    // The texts the setting holds, each with the name the operator knows it by (one value for
    // most; a group names each of its values).
    void (*texts)(const InstrumentSession& session, std::vector<std::pair<std::string, std::string>>& out);
};

// A setting's places in the two walks: a capture reads the settings from the lowest capture rank
// up, a restore writes them back from the lowest restore rank up. 0: not in that walk. The ranks
// go in steps of 10, so that a new setting can take a place between two.
struct Walks {
    int capture = 0;
    int restore = 0;
};

struct InstrumentSetting {
    InstrumentMask bit;
    Walks walks;
    Rule rule;
    const char* option;         // "-lang"; null for a handler's setting
    TextField text;             // Rule::Text, and the file field of a handler's setting
    int32_t InstrumentSettings::*number;  // Rule::Number
    const char* phrase;         // "SetInstInfo set <phrase> to ..."; null: never restored
    const char* fileKey;        // null with FileKey::None
    FileKey place;
    // Also written with this key's value when these settings are captured: they keep their
    // value in this setting's field.
    InstrumentMask sharesKeyWith;
    // A family with this quirk knows the setting under quirkOption.
    SettingsQuirk quirk;
    const char* quirkOption;
    // An instrument without the setting is no failure of the capture.
    bool optional;
    const Handler* handler;
};

// Every row, in the order of the settings file.
std::span<const InstrumentSetting> Rows();
// The row of one setting bit, or null.
const InstrumentSetting* RowOf(InstrumentMask bit);

// A setting's name as the operator reads it ("device contrast", "calibration records").
const char* SettingName(InstrumentMask bit);

// The order in which a capture reads the settings, and the order in which a restore writes
// them back: the rows' walks.
std::span<const InstrumentMask> CaptureOrder();
std::span<const InstrumentMask> RestoreOrder();

// The texts one setting holds, each with the name the operator knows it by: one for a setting of
// one text, each value of a group or list; none for a number.
std::vector<std::pair<std::string, std::string>> TextsOf(const InstrumentSession& session, InstrumentMask bit);

// Reads one setting from the instrument. *captured tells whether the setting is now held.
int32_t Capture(InstrumentSession* session, InstrumentMask bit, bool* captured);
// Writes one setting back; a bit without a row does nothing.
int32_t Restore(InstrumentSession* session, InstrumentMask bit);
// Reads back each calibration record a restore wrote, slot by slot (every slot held but those
// given up): held gets each one's name and what the instrument holds there (empty when it says
// the slot is empty). A failure only when the instrument did not answer a read.
int32_t ReadBackCalRecords(InstrumentSession* session, std::vector<std::pair<std::string, std::string>>* held);
// The lines of every setting for the session's type row, in file order.
void WriteLines(const InstrumentSession& session, FileLines& lines);
// Reads the settings of fileMask from the file's text; the settings found.
InstrumentMask ReadLines(InstrumentSession* session, const char* text, InstrumentMask fileMask);

}  // namespace settingrows
