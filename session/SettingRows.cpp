#include "session/SettingRows.h"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/PortStatus.h"
#include "protocol/CommandStatus.h"
#include "session/InstrumentSession.h"
#include "session/RecordSets.h"
#include "session/SessionSupport.h"
#include "session/SettingsLines.h"
#include "core/FaultHooks.h"
#include "protocol/ReplyText.h"

using sessionlib::Contains;
using sessionlib::Exchange;
using sessionlib::Log;

namespace settingrows {
namespace {

constexpr int32_t kGetTimeoutMs = 2000;
constexpr int32_t kSetTimeoutMs = 2000;
constexpr int32_t kSetSerialTimeoutMs = 4000;

// ---------------------------------------------------------------------------------------------
// The one way each parse rule reads, writes and logs a value. Every log format is a literal here,
// so the compiler checks it against its arguments.

int32_t GetText(InstrumentSession* s, const std::string& option, std::string* field) {
    const std::string command = "get " + option;
    return GetValueString(s, command.c_str(), kGetTimeoutMs, field);
}

int32_t GetNumber(InstrumentSession* s, const char* option, int32_t* field) {
    const std::string command = std::string("get ") + option;
    long value = 0;
    const int32_t r = GetValueLong(s, command.c_str(), kGetTimeoutMs, &value);
    if (r > 0) *field = static_cast<int32_t>(value);
    return r;
}

// One setting command; done when the reply holds "OK".
int32_t SendSetting(InstrumentSession* s, const std::string& command, int32_t timeoutMs,
                    int32_t* elapsed) {
    char reply[64];
    const int32_t r = Exchange(s, command, '>', timeoutMs, reply, sizeof reply, elapsed);
    if (r < 0) return r;
    return Contains(reply, "OK") ? status::kOk : status::kUnparsable;
}

// A text goes back whole, exactly as it was read. One the command line cannot carry is never sent
// changed (the capture has already named it to the operator).
int32_t SetText(InstrumentSession* s, const char* option, const std::string& value, const char* phrase) {
    if (!replytext::Carriable(value)) {
        Log(s, LOG_ERROR, "SetInstInfo cannot write %s back: it holds %s", phrase,
            replytext::FirstUncarriable(value).c_str());
        return status::command::kInvalidValue;
    }
    const std::string sent = faulthook::On(faulthook::Fault::RestoreTrimsAText) ? std::string(TrimAscii(value)) : value;
    int32_t elapsed = 0;
    const int32_t r = SendSetting(s, StringPrintf("set %s %s\r", option, sent.c_str()), kSetTimeoutMs, &elapsed);
    if (r == status::kOk)
        Log(s, LOG_INFO, "SetInstInfo set %s to \"%s\" (%d ms)", phrase, value.c_str(), elapsed);
    return r;
}

int32_t SetNumber(InstrumentSession* s, const char* option, int32_t value, const char* phrase) {
    int32_t elapsed = 0;
    const long number = value;
    const int32_t r =
        SendSetting(s, StringPrintf("set %s %ld\r", option, number), kSetTimeoutMs, &elapsed);
    if (r == status::kOk)
        Log(s, LOG_INFO, "SetInstInfo set %s to \"%ld\" (%d ms)", phrase, number, elapsed);
    return r;
}

// Keeps the worst outcome of a step made of several commands.
void Combine(int32_t* step, int32_t one) {
    if (one < 0) *step = one;
}

void Line(FileLines& lines, std::string key, std::string value) {
    lines.emplace_back(std::move(key), std::move(value));
}

bool ReadText(const char* text, const char* key, std::string* field) { return ReadKeyText(text, key, field); }

const TypeSettings& TypeOf(const InstrumentSession* s) { return TypeSettingsOf(s->typeIndex); }

// ---------------------------------------------------------------------------------------------
// Named handlers

// Serial number: asked up to three times, and only the bare confirmation means none.
int32_t CaptureSerial(InstrumentSession* s, bool* captured) {
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = GetText(s, "-sn", &st.serialNumber);
        // An instrument without a serial number answers the bare confirmation: an empty value,
        // like a bare prompt. Only the bare word counts: a serial number such as "TOKYO1" merely
        // holds those letters and must be carried over like any other.
        if (r > 0 && TrimAscii(st.serialNumber) == "OK") {
            st.serialNumber.clear();
            r = status::command::kEmptyAnswer;
        }
        if (r > 0) break;
    }
    *captured = r > 0;
    return r;
}

// The instrument takes its time storing a serial number; one it refuses outright is not asked
// again (it will not take one now).
int32_t RestoreSerial(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    int32_t elapsed = 0;
    if (!replytext::Carriable(st.serialNumber)) return status::command::kInvalidValue;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = SendSetting(s, StringPrintf("set -sn %s\r", st.serialNumber.c_str()), kSetSerialTimeoutMs,
                        &elapsed);
        if (r == status::kOk) {
            Log(s, LOG_INFO, "SetInstInfo set device serial number to \"%s\" (%d ms)",
                st.serialNumber.c_str(), elapsed);
            break;
        }
        if (r == status::command::kRejected) {
            r = status::command::kNotNow;
            break;
        }
    }
    return r;
}

// An optional setting the instrument refused or left empty (it has no such setting) is no
// failure of the capture; one the line lost or garbled is: its value is unknown.
int32_t OptionalResult(int32_t r) {
    return r > 0 || r == status::command::kRejected || r == status::command::kEmptyAnswer ? status::kOk : r;
}

// Humidity adjustment and its time constant ("-hadj", "-tau"). Each is read on its own: an
// instrument that holds no adjustment may still hold a time constant, and losing it because the
// other was empty would lose a setting. Instruments without either are no failure of the capture.
int32_t CaptureHadjTau(InstrumentSession* s, bool* captured) {
    InstrumentSettings& st = s->settings;
    const int32_t hadj = GetText(s, "-hadj", &st.hadj);
    st.tauCaptured = 0;
    const int32_t tau = GetNumber(s, "-tau", &st.tau);
    if (tau > 0) st.tauCaptured = 1;
    const int32_t r = OptionalResult(OptionalResult(hadj) < 0 ? hadj : tau);
    // One of the two lost on the line leaves the setting unread, the other's value with it.
    *captured = (hadj > 0 || tau > 0) && r >= 0;
    return r;
}

int32_t RestoreHadjTau(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    int32_t step = status::kOk;
    if (st.tauCaptured) Combine(&step, SetNumber(s, "-tau", st.tau, "tau"));
    // An adjustment the instrument did not hold is not written: an empty one would clear it.
    if (!st.hadj.empty()) Combine(&step, SetText(s, "-hadj", st.hadj, "hadj"));
    return step;
}

void WriteHadjTau(const InstrumentSession& s, bool captured, FileLines& lines) {
    const InstrumentSettings& st = s.settings;
    // A time constant that was never read is written empty, so that it is never restored as 0.
    Line(lines, "tau", captured && st.tauCaptured ? StringPrintf("%ld", static_cast<long>(st.tau)) : "");
    Line(lines, "hadj", captured ? st.hadj : std::string());
}

void ReadHadjTau(InstrumentSession* s, const char* text, InstrumentMask bit, InstrumentMask* mask) {
    InstrumentSettings& st = s->settings;
    long tau = 0;
    st.tauCaptured = ReadKeySigned(text, "tau", &tau) ? 1 : 0;
    if (st.tauCaptured) st.tau = static_cast<int32_t>(tau);
    if (ReadText(text, "hadj", &st.hadj) || st.tauCaptured) *mask |= bit;
}

// The p group: "-p" kept in fvals; a Vireo's also "-pv" (in uvals) and "-c76" (in calprefs). Each
// is read on its own, and the group is held when any of them holds a value: one left empty must
// not cost the others.
int32_t CapturePGroup(InstrumentSession* s, bool* captured) {
    InstrumentSettings& st = s->settings;
    const int32_t p = GetText(s, "-p", &st.fvals);
    int32_t r = p;
    bool any = p > 0;
    if (TypeOf(s).Has(kQuirkPGroupWithPvAndC76)) {
        const int32_t pv = GetText(s, "-pv", &st.uvals);
        any = any || pv > 0;
        if (OptionalResult(r) >= 0 && OptionalResult(pv) < 0) r = pv;
        // Older instruments of the family have no such setting; one the line lost is unread.
        const int32_t c76 = GetText(s, "-c76", &st.calprefs);
        any = any || c76 > 0;
        if (OptionalResult(r) >= 0 && OptionalResult(c76) < 0) r = c76;
    }
    // A value held empty is no failure; one the line lost or garbled is, and leaves the group
    // unread.
    *captured = any && OptionalResult(r) >= 0;
    return *captured ? status::kOk : r;
}

int32_t RestorePGroup(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    int32_t step = status::kOk;
    // A value the instrument did not hold is not written: an empty one would clear it.
    if (!st.fvals.empty()) Combine(&step, SetText(s, "-p", st.fvals, "-p"));
    if (TypeOf(s).Has(kQuirkPGroupWithPvAndC76)) {
        if (!st.uvals.empty()) Combine(&step, SetText(s, "-pv", st.uvals, "-pv"));
        if (!st.calprefs.empty()) {
            int32_t r = SetText(s, "-c76", st.calprefs, "-c76");
            // Older instruments of the family have no such setting.
            if (r < 0 && r != status::kUnparsable) r = 0;
            Combine(&step, r);
        }
    }
    return step;
}

void ReadPGroup(InstrumentSession* s, const char* text, InstrumentMask bit, InstrumentMask* mask) {
    InstrumentSettings& st = s->settings;
    if (ReadText(text, "fvals", &st.fvals)) *mask |= bit;
    if (!TypeOf(s).Has(kQuirkPGroupWithPvAndC76)) return;
    if (ReadText(text, "uvals", &st.uvals)) *mask |= bit;
    if (ReadText(text, "calprefs", &st.calprefs)) *mask |= bit;
}

// Calibration records, in order up to the first slot the instrument says is empty.
bool CalibrationFromOne(const InstrumentSession* s) {
    return TypeOf(s).Has(kQuirkCalibrationFromOne);
}
int CalibrationSlots(const InstrumentSession* s) { return CalibrationFromOne(s) ? 7 : kCalibrationSlots; }
// The option of a calibration slot: "-cal 0" ... "-cal 19", or "-cal1" ... "-cal7" counted from one.
std::string CalOption(const InstrumentSession* s, int slot) {
    return CalibrationFromOne(s) ? StringPrintf("-cal%d", slot + 1) : StringPrintf("-cal %d", slot);
}

// An instrument that stops answering has not said the list ended: taking its silence for the end
// would save (and later restore) only the records read before it, so the capture fails instead.
int32_t CaptureCalRecords(InstrumentSession* s, bool* captured) {
    InstrumentSettings& st = s->settings;
    const int slots = CalibrationSlots(s);
    int read = 0;
    for (int slot = 0; slot < slots; ++slot) {
        const std::string option = CalOption(s, slot);
        const int32_t r = GetText(s, option, &st.calibration[slot]);
        if (r < 0) {
            st.calibration[slot].clear();
            // The list ends where the instrument says there is no such entry ("ERROR", or
            // nothing); an entry the line lost or garbled (no two reads agree) is unread, and the
            // list is never taken as ending there.
            if (r == status::command::kRejected || r == status::command::kEmptyAnswer) break;
            for (int later = slot + 1; later < slots; ++later) st.calibration[later].clear();
            *captured = false;
            return r;
        }
        ++read;
    }
    const int32_t r = read > 0 ? status::kOk : status::kUnparsable;
    *captured = r > 0;
    return r;
}

int32_t RestoreCalRecords(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    const int slots = CalibrationSlots(s);
    int32_t step = status::kOk;
    for (int slot = 0; slot < slots && !st.calibration[slot].empty(); ++slot) {
        const std::string& record = st.calibration[slot];
        if (s->calibrationNotCarriable & (1u << slot)) {
            // Given up before anything changed: the others still go back.
            Log(s, LOG_INFO, "SetInstInfo does not write cal %d back: it cannot be carried", slot);
            continue;
        }
        if (!replytext::Carriable(record)) {
            Log(s, LOG_ERROR, "SetInstInfo cannot write cal %d back: it holds %s", slot,
                replytext::FirstUncarriable(record).c_str());
            Combine(&step, status::command::kInvalidValue);
            continue;
        }
        const std::string command = "set " + CalOption(s, slot) + " " + record + "\r";
        int32_t elapsed = 0;
        const int32_t r = SendSetting(s, command, kSetTimeoutMs, &elapsed);
        if (r == status::kOk)
            Log(s, LOG_INFO, "SetInstInfo set cal %d to \"%s\" (%d ms)", slot, record.c_str(), elapsed);
        Combine(&step, r);
    }
    return step;
}

void WriteCalRecords(const InstrumentSession& s, bool captured, FileLines& lines) {
    if (!captured) return;
    const InstrumentSettings& st = s.settings;
    for (int slot = 0; slot < kCalibrationSlots && !st.calibration[slot].empty(); ++slot)
        Line(lines, StringPrintf("cal%02d", slot), st.calibration[slot]);
}

void ReadCalRecords(InstrumentSession* s, const char* text, InstrumentMask bit, InstrumentMask* mask) {
    InstrumentSettings& st = s->settings;
    for (int slot = 0; slot < kCalibrationSlots; ++slot) {
        if (!ReadText(text, StringPrintf("cal%02d", slot).c_str(), &st.calibration[slot])) break;
        *mask |= bit;
    }
}

// The p3 group: five single values kept in the calibration slots 0..4 (a Nova TDL has no
// calibration records).
constexpr const char* kP3Names[5] = {"p3", "p5", "lwidth", "ltemp", "current"};

int32_t CaptureP3Group(InstrumentSession* s, bool* captured) {
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    bool any = false;
    for (int slot = 0; slot < 5; ++slot) {
        const int32_t one = GetText(s, StringPrintf("-%s", kP3Names[slot]), &st.calibration[slot]);
        if (one > 0)
            any = true;
        else if (OptionalResult(r) >= 0)
            r = one;
    }
    // A value held empty is no failure; one the line lost or garbled (no reads agree) is, and
    // leaves the group unread, as in the p group: the update must not go on as if it had it all.
    *captured = any && OptionalResult(r) >= 0;
    return *captured ? status::kOk : r;
}

int32_t RestoreP3Group(InstrumentSession* s) {
    InstrumentSettings& st = s->settings;
    int32_t step = status::kOk;
    // A value that was never read is not sent: an empty one would clear the setting.
    for (int slot = 0; slot < 5; ++slot)
        if (!st.calibration[slot].empty())
            Combine(&step, SetText(s, StringPrintf("-%s", kP3Names[slot]).c_str(),
                                   st.calibration[slot], kP3Names[slot]));
    return step;
}

void WriteP3Group(const InstrumentSession& s, bool captured, FileLines& lines) {
    for (int slot = 0; slot < 5; ++slot)
        Line(lines, StringPrintf("cal%02d", slot), captured ? s.settings.calibration[slot] : std::string());
}

// Five independent values: one that was never read leaves the others readable.
void ReadP3Group(InstrumentSession* s, const char* text, InstrumentMask bit, InstrumentMask* mask) {
    InstrumentSettings& st = s->settings;
    for (int slot = 0; slot < 5; ++slot)
        if (ReadText(text, StringPrintf("cal%02d", slot).c_str(), &st.calibration[slot])) *mask |= bit;
}

// The record sets: reset on the instrument, then written whole.
template <int32_t Kind>
RecordSet& SetOf(InstrumentSession* s) {
    return Kind == kRecordUsers ? s->userRecords : s->equationRecords;
}
template <int32_t Kind>
const RecordSet& SetOf(const InstrumentSession& s) {
    return Kind == kRecordUsers ? s.userRecords : s.equationRecords;
}
template <int32_t Kind>
constexpr const char* kRecordKey = Kind == kRecordUsers ? "user" : "eqn";

template <int32_t Kind>
int32_t CaptureRecords(InstrumentSession* s, bool* captured) {
    const int32_t r = GetRecords_Serial(s, &SetOf<Kind>(s), Kind);
    *captured = r > 0;
    return r;
}

template <int32_t Kind>
int32_t RestoreRecords(InstrumentSession* s) {
    SendUntilOk(s, Kind == kRecordUsers ? "reset -users\r" : "reset -eqn\r");
    return SetRecords_Serial(s, &SetOf<Kind>(s), Kind);
}

// Whatever the set holds is written, up to its first empty record.
template <int32_t Kind>
void WriteRecords(const InstrumentSession& s, bool, FileLines& lines) {
    const RecordSet& set = SetOf<Kind>(s);
    for (int32_t i = 0; i < set.count && set.records && !set.records[i].text.empty(); ++i)
        Line(lines, StringPrintf("%s%02d", kRecordKey<Kind>, i), set.records[i].text);
}

template <int32_t Kind>
void ReadRecords(InstrumentSession* s, const char* text, InstrumentMask bit, InstrumentMask* mask) {
    if (GetRecords_File(s, &SetOf<Kind>(s), Kind, text) > 0) *mask |= bit;
}

// The texts each handler's setting holds, as the operator names them.
using Texts = std::vector<std::pair<std::string, std::string>>;

void SerialTexts(const InstrumentSession& s, Texts& out) { out.emplace_back("serial number", s.settings.serialNumber); }

void HadjTexts(const InstrumentSession& s, Texts& out) { out.emplace_back("humidity adjustment", s.settings.hadj); }

void PGroupTexts(const InstrumentSession& s, Texts& out) {
    out.emplace_back("-p", s.settings.fvals);
    if (!TypeOf(&s).Has(kQuirkPGroupWithPvAndC76)) return;
    out.emplace_back("-pv", s.settings.uvals);
    out.emplace_back("-c76", s.settings.calprefs);
}

void CalRecordTexts(const InstrumentSession& s, Texts& out) {
    for (int slot = 0; slot < kCalibrationSlots && !s.settings.calibration[slot].empty(); ++slot)
        out.emplace_back(StringPrintf("calibration record %d", slot), s.settings.calibration[slot]);
}

void P3GroupTexts(const InstrumentSession& s, Texts& out) {
    for (int slot = 0; slot < 5; ++slot) out.emplace_back(kP3Names[slot], s.settings.calibration[slot]);
}

template <int32_t Kind>
void RecordTexts(const InstrumentSession& s, Texts& out) {
    const RecordSet& set = SetOf<Kind>(s);
    for (int32_t i = 0; i < set.count && set.records; ++i)
        out.emplace_back(StringPrintf("%s record %d", Kind == kRecordUsers ? "user" : "equation", i),
                         set.records[i].text);
}

constexpr Handler kSerialNumber{"serial number", CaptureSerial, RestoreSerial, nullptr, nullptr, SerialTexts};
constexpr Handler kHadjTau{"humidity adjustment", CaptureHadjTau, RestoreHadjTau, WriteHadjTau,
                           ReadHadjTau, HadjTexts};
constexpr Handler kPGroup{"p group", CapturePGroup, RestorePGroup, nullptr, ReadPGroup, PGroupTexts};
constexpr Handler kCalRecords{"calibration records", CaptureCalRecords, RestoreCalRecords,
                              WriteCalRecords, ReadCalRecords, CalRecordTexts};
constexpr Handler kP3Group{"p3 group", CaptureP3Group, RestoreP3Group, WriteP3Group, ReadP3Group,
                           P3GroupTexts};
constexpr Handler kUserRecords{"user records", CaptureRecords<kRecordUsers>,
                               RestoreRecords<kRecordUsers>, WriteRecords<kRecordUsers>,
                               ReadRecords<kRecordUsers>, RecordTexts<kRecordUsers>};
constexpr Handler kEquationRecords{"equation records", CaptureRecords<kRecordEquations>,
                                   RestoreRecords<kRecordEquations>, WriteRecords<kRecordEquations>,
                                   ReadRecords<kRecordEquations>, RecordTexts<kRecordEquations>};

// ---------------------------------------------------------------------------------------------
// The rows

template <auto Member>
constexpr TextField FieldOf() {
    return Member;
}

struct RowOptions {
    InstrumentMask sharesKeyWith{};
    SettingsQuirk quirk{};
    const char* quirkOption = nullptr;
    bool optional = false;
    FileKey place = FileKey::Common;
};

template <auto Member>
constexpr InstrumentSetting Text(InstrumentMask bit, Walks walks, const char* option, const char* phrase,
                                 const char* fileKey, RowOptions o = {}) {
    return {bit,     walks,   Rule::Text,    option,          FieldOf<Member>(), nullptr,
            phrase,  fileKey, o.place,       o.sharesKeyWith, o.quirk,           o.quirkOption,
            o.optional, nullptr};
}

constexpr InstrumentSetting Number(InstrumentMask bit, Walks walks, const char* option,
                                   int32_t InstrumentSettings::*field, const char* phrase,
                                   const char* fileKey, FileKey place = FileKey::Common) {
    return {bit,     walks,   Rule::Number, option, nullptr, field,
            phrase,  fileKey, fileKey ? place : FileKey::None,
            {},      {},      nullptr,      false,  nullptr};
}

template <auto Member>
constexpr InstrumentSetting Handled(InstrumentMask bit, Walks walks, const Handler& handler,
                                    const char* fileKey, FileKey place = FileKey::Common) {
    return {bit,     walks,  Rule::Handler, nullptr, FieldOf<Member>(), nullptr, handler.name,
            fileKey, place,  {},            {},      nullptr,           false,   &handler};
}

constexpr InstrumentSetting Handled(InstrumentMask bit, Walks walks, const Handler& handler, FileKey place) {
    return {bit,     walks,  Rule::Handler, nullptr, nullptr, nullptr, handler.name,
            nullptr, place,  {},            {},      nullptr, false,   &handler};
}

constexpr InstrumentSetting EmptyKey(const char* fileKey) {
    return {{},      {},              Rule::EmptyKey, nullptr, nullptr, nullptr, nullptr,
            fileKey, FileKey::Common, {},             {},      nullptr, false,   nullptr};
}

using S = InstrumentSettings;

// In the order of the settings file, each with its places in the capture's and the restore's
// walks. A new setting takes its bit (core/SettingMasks.h), its field in InstrumentSettings, one
// row here with FileKey::OwnRows, and its bit in the masks of the type rows that have it. The
// serial number is written back first: it matters most. The Pelmar Nova's sensor type is read
// first and written back last: the update sets it to 0 before the loader starts.
constexpr InstrumentSetting kRows[] = {
    Text<&S::name>(kInstName, {200, 180}, "-i", "name", "name"),
    Handled<&S::serialNumber>(kInstSerial, {30, 10}, kSerialNumber, "sn"),
    Number(kInstLanguage, {20, 20}, "-lang", &S::language, "device language", "lang"),
    // The loggers' build text: this family has none, but its files have always held the key.
    EmptyKey("TovoBuild"),
    Number(kInstContrast, {40, 30}, "-contr", &S::contrast, "device contrast", "contr"),
    Text<&S::config>(kInstConfig, {50, 50}, "-config", "config", "config"),
    Text<&S::fvals>(kInstFvals, {60, 40}, "-fvals", "fvals", "fvals", {.sharesKeyWith = kInstPGroup}),
    Text<&S::uvals>(kInstUvals, {70, 60}, "-uvals", "uvals/pvuser", "uvals",
                    {.sharesKeyWith = kInstPGroup, .quirk = kQuirkPvuser, .quirkOption = "-pvuser"}),
    Number(kInstUnits, {80, 70}, "-units", &S::units, "device units", "units"),
    Text<&S::adc>(kInstAdc, {90, 80}, "-adc", "adc", "adc"),
    Text<&S::adccal>(kInstAdccal, {130, 110}, "-adccal", "adccal", "adccal"),
    Handled<&S::calprefs>(kInstPGroup, {320, 280}, kPGroup, "calprefs"),
    Text<&S::pcUnits>(kInstPcUnits, {190, 170}, "-units", "pcUnits", "PCUnits"),
    // Not every instrument of these families keeps a sample setting.
    Text<&S::sample>(kInstSample, {100, 90}, "-sample", "sample", "sample", {.optional = true}),
    Text<&S::usage>(kInstUsage, {110, 100}, "-usage", "usage", "usage"),
    Text<&S::adc15>(kInstAdc15, {210, 190}, "-adc15", "adc15", "adc15"),
    Text<&S::adc30>(kInstAdc30, {220, 200}, "-adc30", "adc30", "adc30"),
    Text<&S::location>(kInstLocation, {250, 230}, "-loc", "location", "location"),
    Text<&S::chai>(kInstChai, {260, 240}, "-x", "chai", "chai"),
    Text<&S::extCal>(kInstExtCal, {270, 250}, "-ext", "ext", "extCal"),
    Text<&S::tadj>(kInstTadj, {300, 260}, "-tadj", "tadj", "tadj"),
    Handled<&S::hadj>(kInstHadjTau, {310, 270}, kHadjTau, "hadj"),
    Text<&S::wtoffset>(kInstWtoffset, {140, 120}, "-wtoffset", "wtoffset", "wtoffset", {.place = FileKey::OwnRows}),
    Text<&S::wtfactory>(kInstWtfactory, {150, 130}, "-wtfactory", "wtfactory", "wtfactory", {.place = FileKey::OwnRows}),
    Text<&S::p1offset>(kInstP1offset, {160, 140}, "-p1offset", "p1offset", "p1offset", {.place = FileKey::OwnRows}),
    Text<&S::sys>(kInstSys, {170, 150}, "-sys", "sys", "sys", {.place = FileKey::OwnRows}),
    Text<&S::autoSec>(kInstAuto, {180, 160}, "-auto", "autosec", "auto", {.place = FileKey::OwnRows}),
    Handled(kInstCalRecords, {240, 220}, kCalRecords, FileKey::OwnRows),
    Handled(kInstP3Group, {230, 210}, kP3Group, FileKey::OwnRows),
    Handled(kInstUserRecords, {290, 300}, kUserRecords, FileKey::Common),
    Handled(kInstEquationRecords, {280, 290}, kEquationRecords, FileKey::Common),
    Number(kInstSensorType, {10, 310}, "-sensor", &S::sensorType, "sensor type", "sensor", FileKey::OwnRows),
    // Read with the others, but the instruments take no new value and no file keeps it.
    Number(kInstInterval, {120, 0}, "-int", &S::interval, nullptr, nullptr),
};

constexpr bool Restorable(const InstrumentSetting& row) {
    return row.rule == Rule::Handler || (row.rule != Rule::EmptyKey && row.phrase != nullptr);
}

constexpr int RankIn(const InstrumentSetting& row, bool restore) {
    return restore ? row.walks.restore : row.walks.capture;
}

// Each walk takes every setting it can exactly once: a row without its place in a walk, or with a
// place it cannot have (a restore of a setting that is never written back), does not build, and
// neither do two rows at one place.
constexpr bool WalksEveryRowOnce(bool restore) {
    for (const InstrumentSetting& row : kRows) {
        const int rank = RankIn(row, restore);
        const bool walked = row.rule != Rule::EmptyKey && (!restore || Restorable(row));
        if (walked != (rank > 0) || (walked && !row.bit.single())) return false;
        for (const InstrumentSetting& other : kRows)
            if (&other != &row && rank > 0 && RankIn(other, restore) == rank) return false;
    }
    return true;
}
static_assert(WalksEveryRowOnce(false), "every row the capture reads needs a capture rank of its own");
static_assert(WalksEveryRowOnce(true), "every row a restore writes needs a restore rank of its own");

constexpr std::size_t WalkLength(bool restore) {
    std::size_t n = 0;
    for (const InstrumentSetting& row : kRows) n += RankIn(row, restore) > 0;
    return n;
}

// The bits of a walk, from its lowest rank up.
template <bool Restore>
constexpr std::array<InstrumentMask, WalkLength(Restore)> Walk() {
    std::array<InstrumentMask, WalkLength(Restore)> order{};
    int last = 0;
    for (InstrumentMask& bit : order) {
        const InstrumentSetting* next = nullptr;
        for (const InstrumentSetting& row : kRows) {
            const int rank = RankIn(row, Restore);
            if (rank > last && (!next || rank < RankIn(*next, Restore))) next = &row;
        }
        bit = next->bit;
        last = RankIn(*next, Restore);
    }
    return order;
}

constexpr auto kCaptureOrder = Walk<false>();
constexpr auto kRestoreOrder = Walk<true>();

const char* OptionFor(const InstrumentSession* s, const InstrumentSetting& row) {
    return row.quirkOption && TypeOf(s).Has(row.quirk) ? row.quirkOption : row.option;
}

}  // namespace

std::span<const InstrumentSetting> Rows() { return kRows; }

const InstrumentSetting* RowOf(InstrumentMask bit) {
    for (const InstrumentSetting& row : kRows)
        if (row.rule != Rule::EmptyKey && row.bit == bit) return &row;
    return nullptr;
}

const char* SettingName(InstrumentMask bit) {
    const InstrumentSetting* row = RowOf(bit);
    if (!row) return "setting";
    if (row->handler) return row->handler->name;
    if (row->phrase) return row->phrase;
    return row->fileKey ? row->fileKey : "setting";
}

std::span<const InstrumentMask> CaptureOrder() { return kCaptureOrder; }

std::vector<std::pair<std::string, std::string>> TextsOf(const InstrumentSession& s, InstrumentMask bit) {
    std::vector<std::pair<std::string, std::string>> texts;
    const InstrumentSetting* row = RowOf(bit);
    if (!row) return texts;
    if (row->rule == Rule::Handler && row->handler->texts)
        row->handler->texts(s, texts);
    else if (row->rule == Rule::Text)
        texts.emplace_back(SettingName(bit), s.settings.*row->text);
    return texts;
}
std::span<const InstrumentMask> RestoreOrder() { return kRestoreOrder; }

int32_t Capture(InstrumentSession* s, InstrumentMask bit, bool* captured) {
    const InstrumentSetting* row = RowOf(bit);
    if (!row) return status::kOk;
    InstrumentSettings& st = s->settings;
    int32_t r = status::kOk;
    switch (row->rule) {
        case Rule::Handler: return row->handler->capture(s, captured);
        case Rule::Number: r = GetNumber(s, row->option, &(st.*row->number)); break;
        case Rule::Text: r = GetText(s, OptionFor(s, *row), &(st.*row->text)); break;
        case Rule::EmptyKey: return status::kOk;
    }
    *captured = r > 0;
    return row->optional ? OptionalResult(r) : r;
}

int32_t ReadBackCalRecords(InstrumentSession* s, std::vector<std::pair<std::string, std::string>>* held) {
    const InstrumentSettings& st = s->settings;
    const int slots = CalibrationSlots(s);
    held->clear();
    for (int slot = 0; slot < slots && !st.calibration[slot].empty(); ++slot) {
        if (s->calibrationNotCarriable & (1u << slot)) continue;
        const std::string option = CalOption(s, slot);
        std::string value;
        const int32_t r = GetText(s, option, &value);
        if (r < 0 && r != status::command::kRejected && r != status::command::kEmptyAnswer) return r;
        held->emplace_back(StringPrintf("calibration record %d", slot), r < 0 ? std::string() : value);
    }
    return status::kOk;
}

int32_t Restore(InstrumentSession* s, InstrumentMask bit) {
    const InstrumentSetting* row = RowOf(bit);
    if (!row || !Restorable(*row)) return status::kOk;
    InstrumentSettings& st = s->settings;
    switch (row->rule) {
        case Rule::Handler: return row->handler->restore(s);
        case Rule::Number: return SetNumber(s, row->option, st.*row->number, row->phrase);
        case Rule::Text: return SetText(s, OptionFor(s, *row), st.*row->text, row->phrase);
        case Rule::EmptyKey: break;
    }
    return status::kOk;
}

void WriteLines(const InstrumentSession& s, FileLines& lines) {
    const InstrumentSettings& st = s.settings;
    const InstrumentMask ownRows = InstrumentFileMaskForRow(s.typeIndex);
    for (const InstrumentSetting& row : kRows) {
        if (row.place == FileKey::None) continue;
        if (row.place == FileKey::OwnRows && !ownRows.hasAny(row.bit)) continue;
        // A setting that was not captured is written empty, whatever its field holds.
        const bool captured = st.settingsMask.hasAny(row.bit | row.sharesKeyWith);
        if (row.rule == Rule::Handler && row.handler->write) {
            row.handler->write(s, captured, lines);
        } else if (row.rule == Rule::Number) {
            // A number that was never read is written empty, so that it is never restored as 0.
            Line(lines, row.fileKey,
                 captured ? StringPrintf("%ld", static_cast<long>(st.*row.number)) : "");
        } else if (row.rule == Rule::EmptyKey) {
            Line(lines, row.fileKey, "");
        } else {
            Line(lines, row.fileKey, captured ? st.*row.text : std::string());
        }
    }
}

InstrumentMask ReadLines(InstrumentSession* s, const char* text, InstrumentMask fileMask) {
    InstrumentSettings& st = s->settings;
    InstrumentMask found{};
    for (const InstrumentSetting& row : kRows) {
        if (row.rule == Rule::EmptyKey || !fileMask.hasAny(row.bit)) continue;
        if (row.rule == Rule::Handler && row.handler->read) {
            row.handler->read(s, text, row.bit, &found);
        } else if (row.rule == Rule::Number) {
            long value = 0;
            if (ReadKeySigned(text, row.fileKey, &value)) {
                st.*row.number = static_cast<int32_t>(value);
                found |= row.bit;
            }
        } else if (row.fileKey && ReadText(text, row.fileKey, &(st.*row.text))) {
            found |= row.bit;
        }
    }
    return found;
}

}  // namespace settingrows
