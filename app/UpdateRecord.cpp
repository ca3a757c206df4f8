#include "app/UpdateRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "core/CalendarTime.h"
#include "core/InstrumentTypes.h"
#include "core/Checksum.h"
#include "core/FaultHooks.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/PathNames.h"
#include "platform/SmallFile.h"
#include "session/FileDigest.h"
#include "session/SettingsCapture.h"
#include "session/SettingsFile.h"
#include "session/SettingsLines.h"
#include "session/SessionStatus.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordHeader = "***** Firmware update in progress -- DO NOT EDIT OR DELETE *****";
// The formats a record may be in: each later one is written, the earlier ones are still read, so
// an update interrupted under an earlier version of this program is finished by this one.
struct RecordFormat {
    int number;
    bool sealed;           // a digest line follows the header
    uint64_t maxMask;      // the widest settings mask the format keeps
};
constexpr RecordFormat kRecordFormats[] = {
    {1, false, 0xFFFFFFFFu},  // the first records: no digest, a 32-bit settings mask
    {2, true, 0xFFFFFFFFu},   // with a digest
    {3, true, UINT64_MAX},    // the settings mask in 64 bits (16 hexadecimal digits)
};
constexpr RecordFormat kRecordFormat = kRecordFormats[std::size(kRecordFormats) - 1];
constexpr int kRecordHeaderLines = 1;
// A record is a few hundred bytes; anything much larger is not one of ours.
constexpr std::uintmax_t kMaxRecordBytes = 16 * 1024;
// A settings file holds at most a few hundred records of a hundred characters.
constexpr std::uintmax_t kMaxSettingsFileBytes = kSettingsFileMaxBytes;
constexpr const char* kRecordSuffix = ".update.txt";

struct StageName {
    UpdateStage stage;
    const char* name;   // as the record file writes it
    const char* words;  // where an update at this stage stopped, as the operator knows it
};
constexpr StageName kStageNames[] = {
    {UpdateStage::SettingsSaved, "settings-saved", "before anything on the instrument was changed"},
    {UpdateStage::LoaderStarting, "loader", "while its firmware loader was starting"},
    {UpdateStage::Erased, "erased", "after its firmware was erased, during the upload"},
    {UpdateStage::Programmed, "programmed", "after the upload, while it restarted"},
    {UpdateStage::Verified, "verified", "while its settings were written back"},
    {UpdateStage::Restored, "restored", "while its clock was set and its old data erased"},
    {UpdateStage::Finished, "finished", "once it was done"},
};

// Values may hold any byte an instrument sends (a serial number with a quote in it); the quote,
// the percent sign and control characters are written as %XX so that a value stays on its line.
std::string Escape(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '%')
            out += StringPrintf("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool Unescape(const std::string& value, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            *out += value[i];
            continue;
        }
        if (i + 2 >= value.size()) return false;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool ParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t* out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (value > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    *out = value;
    return true;
}

// A file name in the record's own folder: no folder part, nothing that leads elsewhere.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string SafeForFileName(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_';
        out += plain ? static_cast<char>(c) : '_';
    }
    return out;
}

}  // namespace

const char* UpdateStageName(UpdateStage stage) {
    for (const StageName& s : kStageNames)
        if (s.stage == stage) return s.name;
    return "unknown";
}

const char* UpdateStageWords(UpdateStage stage) {
    for (const StageName& s : kStageNames)
        if (s.stage == stage) return s.words;
    return "at an unknown point";
}

std::string UpdateRecordPath(const std::string& folder, const std::string& product) {
    return JoinPath(folder, product + kRecordSuffix);
}

std::string SettingsFilePath(const std::string& folder, const std::string& product) {
    return JoinPath(folder, product + ".settings.txt");
}

std::string UpdateRecordText(const UpdateRecord& r) {
    std::string text = std::string(kRecordHeader) + "\r\n";
    auto line = [&](const char* key, const std::string& value) {
        text += key;
        text += "=\"";
        text += Escape(value);
        text += "\"\r\n";
    };
    line("record", std::to_string(kRecordFormat.number));
    line("stage", UpdateStageName(r.stage));
    line("type", std::to_string(r.typeIndex));
    line("family", r.family);
    line("sn", r.serialNumber);
    line("name", r.name);
    line("versionBefore", std::to_string(r.versionBefore));
    line("image", r.imageName);
    line("imageType", std::to_string(r.imageType));
    line("imageVersion", std::to_string(r.imageVersion));
    line("settings", r.settingsFile);
    line("settingsSaved", r.settingsSaved ? "1" : "0");
    line("settingsMask", StringPrintf("%016llX", static_cast<unsigned long long>(r.settingsMask)));
    line("settingsChecksum", StringPrintf("%08X", r.settingsChecksum));
    line("settingsSize", std::to_string(r.settingsSize));
    line("newSerial", r.newSerial);
    line("keepData", r.keepData ? "1" : "0");
    line("started", std::to_string(static_cast<long long>(r.started)));
    // Written only when known: a reader of an earlier version skips the key.
    if (!r.port.empty()) line("port", r.port);
    if (!r.station.empty()) line("station", r.station);
    return SealText(text, kRecordHeaderLines);
}

int32_t ParseUpdateRecord(const std::string& text, UpdateRecord* record, std::string* reason) {
    auto fail = [&](const std::string& why) {
        if (reason) *reason = why;
        return status::kUnparsable;
    };
    std::map<std::string, std::string> values;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) return fail("the last line is cut off");
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            if (line != kRecordHeader) return fail("it does not start with the update record's header");
            first = false;
            continue;
        }
        if (line.empty()) continue;
        const std::size_t eq = line.find("=\"");
        if (eq == std::string::npos || eq == 0 || line.back() != '"' || line.size() < eq + 3)
            return fail("a line is not key=\"value\"");
        const std::string key = line.substr(0, eq);
        const std::string raw = line.substr(eq + 2, line.size() - eq - 3);
        std::string value;
        if (raw.find('"') != std::string::npos || !Unescape(raw, &value))
            return fail("the value of " + key + " is damaged");
        if (!values.emplace(key, value).second) return fail(key + " appears twice");
    }
    if (first) return fail("it is empty");
    const Seal seal = CheckSeal(text);
    if (seal == Seal::Broken) return fail("its digest does not match its text: it was changed or damaged after it was written");

    auto need = [&](const char* key, std::string* out) {
        auto it = values.find(key);
        if (it == values.end()) return false;
        *out = it->second;
        return true;
    };
    std::string v;
    uint64_t n = 0;
    UpdateRecord r;
    if (!need("record", &v)) return fail("it is not a record of this format");
    const RecordFormat* format = nullptr;
    for (const RecordFormat& f : kRecordFormats)
        if (v == std::to_string(f.number)) format = &f;
    if (!format) return fail("it is not a record of this format");
    if (format->sealed && seal != Seal::Good) return fail("its digest is missing");
    if (!need("stage", &v)) return fail("the stage is missing");
    bool known = false;
    for (const StageName& s : kStageNames)
        if (v == s.name) {
            r.stage = s.stage;
            known = true;
        }
    if (!known) return fail("the stage \"" + v + "\" is unknown");
    if (!need("type", &v) || !ParseUnsigned(v, 10, 255, &n) || n == 0) return fail("the instrument type is missing");
    r.typeIndex = static_cast<int>(n);
    if (!need("family", &r.family)) return fail("the family is missing");
    if (!need("sn", &r.serialNumber)) return fail("the serial number is missing");
    if (!need("name", &r.name)) return fail("the name is missing");
    if (!need("versionBefore", &v) || !ParseUnsigned(v, 10, 0xFFFFFFFFu, &n)) return fail("the version is missing");
    r.versionBefore = static_cast<uint32_t>(n);
    if (!need("image", &r.imageName)) return fail("the image is missing");
    if (!need("imageType", &v) || !ParseUnsigned(v, 10, 255, &n) || n == 0) return fail("the image type is missing");
    r.imageType = static_cast<int>(n);
    if (!need("imageVersion", &v) || !ParseUnsigned(v, 10, 0xFFFFFFFFu, &n)) return fail("the image version is missing");
    r.imageVersion = static_cast<uint32_t>(n);
    if (!need("settings", &r.settingsFile) || !PlainFileName(r.settingsFile))
        return fail("the settings file name is missing or not a plain file name");
    if (!need("settingsSaved", &v) || (v != "0" && v != "1")) return fail("settingsSaved is missing");
    r.settingsSaved = v == "1";
    if (!need("settingsMask", &v) || !ParseUnsigned(v, 16, format->maxMask, &n)) return fail("the settings mask is missing");
    r.settingsMask = n;
    if (!need("settingsChecksum", &v) || !ParseUnsigned(v, 16, 0xFFFFFFFFu, &n))
        return fail("the settings checksum is missing");
    r.settingsChecksum = static_cast<uint32_t>(n);
    if (!need("settingsSize", &v) || !ParseUnsigned(v, 10, UINT64_MAX, &n)) return fail("the settings size is missing");
    r.settingsSize = n;
    if (!need("newSerial", &r.newSerial)) return fail("newSerial is missing");
    if (!need("keepData", &v) || (v != "0" && v != "1")) return fail("keepData is missing");
    r.keepData = v == "1";
    if (!need("started", &v) || !ParseUnsigned(v, 10, INT64_MAX, &n)) return fail("the start time is missing");
    r.started = static_cast<std::time_t>(n);
    need("port", &r.port);        // optional: earlier records have none
    need("station", &r.station);  // the same
    *record = r;
    return status::kOk;
}

int32_t WriteUpdateRecord(const std::string& path, const UpdateRecord& record) {
    if (faulthook::FileOperationFails(faulthook::FileFault::WriteRecord)) return status::FromErrno(EIO);
    const AtomicWriteResult written = WriteFileAtomically(path, UpdateRecordText(record));
    return written.error ? status::FromErrno(written.error) : status::kOk;
}

namespace {

// The status of a read of a regular file of at most limit bytes: 1, or a status. Every system
// failure (EIO on a failing disk or share included) is a status with the system's words.
int32_t StatusOfRead(const SmallFileResult& read, std::uintmax_t limit, std::string* reason) {
    switch (read.outcome) {
        case SmallFileOutcome::Read: return status::kOk;
        case SmallFileOutcome::Missing: return status::session::kSettingsFileMissing;
        case SmallFileOutcome::NotAFile:
            // Something else under the name is no file of ours, whatever reading it again would give.
            if (reason) *reason = std::string("it is ") + read.what;
            return status::kUnparsable;
        case SmallFileOutcome::TooLarge:
            if (reason) *reason = "it is far too large";
            return limit == kMaxSettingsFileBytes ? status::session::kSettingsFileTooLarge : status::kUnparsable;
        case SmallFileOutcome::Failed: break;
    }
    if (reason) *reason = std::strerror(read.error ? read.error : EIO);
    return read.error == EACCES ? status::session::kSettingsFileDenied : status::session::kSettingsFileUnreadable;
}

int32_t ReadFileText(const std::string& path, std::uintmax_t limit, std::string* text, std::string* reason) {
    return StatusOfRead(ReadSmallFile(path, static_cast<std::size_t>(limit), text), limit, reason);
}

// A settings file, read again while the system fails the read (session/SettingsFile.h).
int32_t ReadSettingsText(const std::string& path, std::string* text, std::string* reason) {
    return StatusOfRead(ReadSettingsFileBytes(path.c_str(), text), kMaxSettingsFileBytes, reason);
}

}  // namespace

int32_t ReadUpdateRecord(const std::string& path, UpdateRecord* record, std::string* reason) {
    if (faulthook::FileOperationFails(faulthook::FileFault::ReadRecord)) {
        if (reason) *reason = std::strerror(EIO);
        return status::session::kSettingsFileUnreadable;
    }
    std::string text;
    const int32_t r = ReadFileText(path, kMaxRecordBytes, &text, reason);
    if (r < 0) return r;
    return ParseUpdateRecord(text, record, reason);
}

bool RecordUnreadable(int32_t status) {
    return status == status::session::kSettingsFileUnreadable || status == status::session::kSettingsFileDenied;
}

int32_t ReadUpdateRecordPatiently(const std::string& path, UpdateRecord* record, std::string* reason,
                                  const RecordReadPause& pause, int* attempts) {
    int32_t r = status::session::kSettingsFileUnreadable;
    int made = 0;
    while (made < kRecordReadAttempts) {
        if (made > 0 && pause) pause(kRecordReadPauseMs);
        ++made;
        r = ReadUpdateRecord(path, record, reason);
        if (!RecordUnreadable(r) || !pause) break;
    }
    if (attempts) *attempts = made;
    return r;
}

int32_t RecordFromSettingsFile(const std::string& path, int row, UpdateRecord* record) {
    UpdateRecord r;
    int32_t rc = SettingsFileFingerprint(path, &r.settingsSize, &r.settingsChecksum);
    // Only a whole file of this family, its digest good (or one from before digests).
    if (rc > 0) rc = SettingsFileMask(row, path.c_str(), &r.settingsMask);
    std::string text;
    if (rc > 0) rc = ReadSettingsText(path, &text, nullptr);
    if (rc < 0) return rc;
    std::string value;
    if (ReadKeyText(text.c_str(), "sn", &value)) r.serialNumber = value;
    if (ReadKeyText(text.c_str(), "name", &value)) r.name = value;
    r.stage = UpdateStage::LoaderStarting;
    r.typeIndex = row;
    const char* code = InstrumentTypeCode(row);
    r.family = code ? code : "";
    r.settingsFile = FileNameOf(path);
    r.settingsSaved = true;
    *record = r;
    return status::kOk;
}

int32_t ReadSettingsFileText(const std::string& path, std::string* text) {
    return ReadSettingsText(path, text, nullptr);
}

namespace {

uint32_t TextChecksum(const std::string& text) {
    return Crc32(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

int32_t SettingsFileFingerprint(const std::string& path, uint64_t* size, uint32_t* checksum) {
    std::string text;
    const int32_t r = ReadSettingsText(path, &text, nullptr);
    if (r < 0) return r == status::kUnparsable ? status::session::kSettingsFileUnreadable : r;
    *size = text.size();
    *checksum = TextChecksum(text);
    return status::kOk;
}

bool IsSavedSettingsText(const UpdateRecord& record, const std::string& text) {
    return text.size() == record.settingsSize && TextChecksum(text) == record.settingsChecksum;
}

namespace {

// The records' paths in folder; false with the system's words when it could not be listed whole.
bool ListRecordFiles(const std::string& folder, std::vector<std::string>* paths, std::string* reason) {
    paths->clear();
    std::error_code ec;
    fs::directory_iterator it(FileSystemPath(folder), ec);
    // A folder not made yet holds no records.
    if (ec == std::errc::no_such_file_or_directory) return true;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = Utf8Path(it->path().filename());
        // "<product>.update.txt" or "<product>.update.<tag>.txt"
        const std::size_t at = name.find(".update.");
        if (at == std::string::npos || at == 0 || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        if (name.size() < at + std::strlen(kRecordSuffix)) continue;
        paths->push_back(Utf8Path(it->path()));
    }
    if (ec && reason) *reason = ec.message();
    return !ec;
}

}  // namespace

std::vector<FoundRecord> FindUpdateRecords(const std::string& folder, const RecordReadPause& pause) {
    std::vector<FoundRecord> found;
    std::vector<std::string> paths;
    std::string reason;
    bool listed = ListRecordFiles(folder, &paths, &reason);
    for (int attempt = 1; !listed && pause && attempt < kRecordReadAttempts; ++attempt) {
        pause(kRecordReadPauseMs);
        listed = ListRecordFiles(folder, &paths, &reason);
    }
    if (!listed && pause) {
        // Which records it holds is unknown: that is said, rather than that it holds none.
        FoundRecord f;
        f.path = folder;
        f.status = status::session::kSettingsFileUnreadable;
        f.reason = reason;
        found.push_back(std::move(f));
    }
    for (const std::string& path : paths) {
        FoundRecord f;
        f.path = path;
        f.status = ReadUpdateRecordPatiently(f.path, &f.record, &f.reason, pause);
        found.push_back(std::move(f));
    }
    std::sort(found.begin(), found.end(), [](const FoundRecord& a, const FoundRecord& b) { return a.path < b.path; });
    return found;
}

std::string KeptRecordTag(const UpdateRecord& record, int attempt) {
    std::string tag;
    if (!record.serialNumber.empty()) {
        tag = SafeForFileName(record.serialNumber);
    } else {
        const std::tm local = LocalCalendarTime(record.started);
        tag = StringPrintf("no-serial-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                           local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    }
    if (attempt > 1) tag += StringPrintf("-%d", attempt);
    return tag;
}

std::string RecordDescription(const UpdateRecord& record) {
    // What the record holds came from the instrument and from a file: shown, never obeyed.
    // The family by its name ("Hendle HQ2407135"), not its code, which a serial number often
    // begins with already.
    const char* familyName = record.typeIndex > 0 ? InstrumentTypeDisplayName(record.typeIndex) : nullptr;
    std::string text = familyName && *familyName ? std::string(familyName)
                       : record.family.empty()   ? std::string("instrument")
                                                 : ShownText(record.family);
    if (!record.serialNumber.empty())
        text += " " + ShownText(record.serialNumber);
    else
        text += " without a serial number";
    if (!record.name.empty()) text += " (\"" + ShownText(record.name) + "\")";
    return text;
}

std::string RecordStartedText(const UpdateRecord& record) {
    const std::tm local = LocalCalendarTime(record.started);
    return StringPrintf("started %04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

namespace {

// The firmware an instrument whose update stopped at the record's stage runs, when it runs any:
// its old program until the main flash was erased (an erase of the information memory alone
// leaves it running, blank); once erased, only the new one can run (the upload was whole and the
// power went as the loader restarted it).
bool ExpectsVersion(const UpdateRecord& record, uint32_t version) {
    return version == (record.stage >= UpdateStage::Erased ? record.imageVersion : record.versionBefore);
}

}  // namespace

ResumeMatch MatchUnfinishedUpdates(const std::vector<FoundRecord>& records, const InstrumentSeen& seen) {
    ResumeMatch match;
    // A settings file without its record may be the only copy of settings that an update erased;
    // an instrument whose serial number still reads is not that instrument (it kept its settings),
    // unless it runs the new firmware: then the restore may have been cut after the serial number.
    // A finished update waits for nothing: its record is only left to be removed.
    auto open = [&](std::size_t i) { return records[i].status > 0 && !StageIsFinished(records[i].record.stage); };
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (open(i) && StageMayHaveChangedInstrument(records[i].record.stage)) changed.push_back(i);
    auto ask = [&](std::vector<std::size_t> candidates) {
        match.candidates = std::move(candidates);
        match.decision = match.candidates.empty() ? ResumeDecision::None : ResumeDecision::Choose;
        return match;
    };
    if (seen.inLoader) return ask(changed);

    if (!seen.serialNumber.empty()) {
        bool orphan = false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const UpdateRecord& r = records[i].record;
            if (!open(i) || r.typeIndex != seen.typeIndex) continue;
            if (records[i].withoutRecord) {
                // The restore writes the serial number back first: an instrument that runs the
                // new firmware and reads the file's serial number may have lost everything else.
                // How far that update got only the operator can say.
                if (r.serialNumber == seen.serialNumber && seen.version == r.imageVersion) {
                    match.candidates.push_back(i);
                    orphan = true;
                }
            } else if (r.serialNumber == seen.serialNumber || (!r.newSerial.empty() && r.newSerial == seen.serialNumber)) {
                match.candidates.push_back(i);
            }
        }
        if (match.candidates.size() > 1 || orphan) match.decision = ResumeDecision::Choose;
        else if (match.candidates.empty()) match.decision = ResumeDecision::None;
        else if (!StageMayHaveChangedInstrument(records[match.candidates[0]].record.stage))
            match.decision = ResumeDecision::Discard;
        else
            match.decision = ResumeDecision::Finish;
        return match;
    }
    std::vector<std::size_t> likely;
    for (std::size_t i : changed) {
        const UpdateRecord& r = records[i].record;
        if (r.typeIndex == seen.typeIndex && (records[i].withoutRecord || ExpectsVersion(r, seen.version)))
            likely.push_back(i);
    }
    return ask(likely);
}

bool RanAt(const FoundRecord& f, const ReaderPlace& place) {
    if (f.withoutRecord || place.station.empty() || place.port.empty()) return false;
    return f.record.station == place.station && f.record.port == place.port;
}

const FoundRecord* UpdateWaitingOnPort(const std::vector<FoundRecord>& records, const std::string& port) {
    const FoundRecord* waiting = nullptr;
    if (port.empty()) return waiting;
    for (const FoundRecord& f : records) {
        if (f.status <= 0 || f.withoutRecord || f.record.port != port) continue;
        if (!StageMayHaveChangedInstrument(f.record.stage) || StageIsFinished(f.record.stage)) continue;
        if (!waiting || f.record.started > waiting->record.started) waiting = &f;
    }
    return waiting;
}
