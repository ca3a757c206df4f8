/*
 * Keeps a simulated instrument's stored state as one JSON document and reads it back. SmallFields
 * holds everything but the flash, which goes out as hex blocks keyed by address, plus the loader's
 * pending vector segment when that holds anything. StateText writes the same document as
 * StateToJson but adds the flash by hand, and SaveStateFile puts that text in place by renaming a
 * temporary file over the old one. LoadStateFile and StateFromJson build a new state from a file
 * and give it to the caller only once all of it has been read. The instrument's clock is kept as
 * an offset from the host clock, which is per thread so tests can set it.
 */
#include "sim/State.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "core/InstrumentTypes.h"
#include "core/Text.h"

namespace sim {

namespace {

using nlohmann::json;

// Two upper-case digits for each byte, high nibble first: 0x1F becomes "1F".
std::string ToHex(const uint8_t* data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

// Accepts either case, so a hand-edited file with lower-case digits still loads; -1 marks anything
// that is not a hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An odd count of digits, or any non-hex character, makes the whole text fail.
bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
    if (text.size() % 2) return false;
    out->resize(text.size() / 2);
    for (std::size_t i = 0; i < out->size(); ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*out)[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

}  // namespace

// Every mode other than Loader is named "application", the default StateFromJson also takes.
const char* ModeName(Mode mode) { return mode == Mode::Loader ? "loader" : "application"; }

namespace {
// Empty until SetHostClock is called on this thread; then the system clock is used.
thread_local std::function<int64_t()> tHostClock;
constexpr int64_t kUnixTo2000 = 946684800;
}  // namespace

// Whole seconds since the Unix epoch, from the thread's own clock when one is set.
int64_t HostSeconds() { return tHostClock ? tHostClock() : static_cast<int64_t>(std::time(nullptr)); }

std::string SerialNumberOf(const json& settings) {
    const auto it = settings.find("serial_number");
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// tm_gmtoff is the local zone's offset east of UTC in seconds, daylight saving included; 0 when
// the time cannot be converted.
int64_t ZoneOffsetAt(int64_t utcSeconds) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

// Local wall time counted from 2000 instead of 1970.
int64_t HostLocalSeconds() {
    const int64_t now = HostSeconds();
    return now + ZoneOffsetAt(now) - kUnixTo2000;
}

void SetHostClock(std::function<int64_t()> clock) { tHostClock = std::move(clock); }

int64_t InstrumentState::ClockNow() const { return HostSeconds() + clockOffset; }

// Only the difference is stored, so the clock goes on counting with the host's: after
// SetClock(1000), ClockNow() gives 1060 a minute later.
void InstrumentState::SetClock(int64_t instrumentSeconds) { clockOffset = instrumentSeconds - HostSeconds(); }

// The version is whatever follows the first blank of the identity: "HQ 1.50" gives 150, and an
// identity with no blank gives 0.
int RunningVersion(const InstrumentState& state) {
    const std::size_t blank = state.identity.find(' ');
    return blank == std::string::npos ? 0 : VersionNumber(state.identity.substr(blank + 1));
}

int VersionNumber(const std::string& text) {
    int major = 0, minor = 0, patch = 0;
    // Major, then one digit each for minor and patch: "1.50" gives 150, "2.3" gives 230 since
    // patch stays 0; text without at least a major and a minor gives 0.
    if (std::sscanf(text.c_str(), "%d.%1d%1d", &major, &minor, &patch) < 2) return 0;
    return major * 100 + minor * 10 + patch;
}

// Only the information-memory fields of the family's type description are copied into the layout.
FlashLayout LayoutForFamily(int typeIndex) {
    InstrumentTypeInfo info{};
    SetInstrumentType(typeIndex, 999, &info);
    FlashLayout layout;
    layout.infoStart = info.infoStart;
    layout.infoSegments = info.infoSegments;
    layout.infoSegmentSize = info.infoSegmentSize;
    return layout;
}

namespace {

// Everything but the flash, which is large and written separately.
json SmallFields(const InstrumentState& s) {
    json doc;
    doc["mode"] = ModeName(s.mode);
    doc["identity"] = s.identity;
    doc["code_good"] = s.codeGood;
    doc["settings"] = s.settings;
    doc["data_records"] = s.dataRecords;
    // The clock keeps running while the instrument is off: the next start adds the time passed.
    doc["clock"] = s.ClockNow();
    doc["clock_saved_at"] = HostSeconds();
    doc["battery"] = s.battery;
    doc["family"] = s.family;
    doc["hardware"] = std::string(1, s.hardware);
    return doc;
}

// The flash as (key, hex digits) pairs: every block that is not erased, and the loader's pending
// copy of the vector segment when it holds anything.
std::vector<std::pair<std::string, std::string>> FlashBlocks(const InstrumentState& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [address, bytes] : s.flash.UsedBlocks())
        out.emplace_back(StringPrintf("%05X", address), ToHex(bytes.data(), bytes.size()));
    return out;
}

std::string PendingHex(const InstrumentState& s) {
    const auto& pending = s.flash.PendingVectorSegment();
    // A segment that is still all 0xFF counts as erased and leaves the key out.
    for (uint8_t b : pending)
        if (b != 0xFF) return ToHex(pending.data(), pending.size());
    return {};
}

}  // namespace

json StateToJson(const InstrumentState& s) {
    json doc = SmallFields(s);
    json flash = json::object();
    for (auto& [key, hex] : FlashBlocks(s)) flash[key] = std::move(hex);
    doc["flash"] = std::move(flash);
    std::string pending = PendingHex(s);
    if (!pending.empty()) doc["vector_segment_pending"] = pending;
    return doc;
}

std::string StateText(const InstrumentState& s) {
    // The same document as StateToJson, but the flash (hex digits only, nothing to escape) is
    // written directly: the file is rewritten after every command of an update.
    std::string text = SmallFields(s).dump(1);
    // dump(1) ends the object with a newline and a closing brace; dropping those two characters
    // lets further members follow a comma.
    text.resize(text.size() - 2);  // reopen the object: drop "\n}"
    std::string pending = PendingHex(s);
    if (!pending.empty()) text += ",\n \"vector_segment_pending\": \"" + pending + "\"";
    text += ",\n \"flash\": {";
    bool first = true;
    for (const auto& [key, hex] : FlashBlocks(s)) {
        text += first ? "\n  \"" : ",\n  \"";
        text += key;
        text += "\": \"";
        text += hex;
        text += '"';
        first = false;
    }
    // With no flash blocks the empty object closes at once; otherwise the last block needs its own
    // line before both braces close.
    text += first ? "}\n}\n" : "\n }\n}\n";
    return text;
}

int32_t StateFromJson(const json& doc, InstrumentState* s, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    try {
        if (!doc.is_object()) return fail("not a JSON object");
        std::string family = doc.at("family").get<std::string>();
        int type = FindInstrumentTypeByCode(ToUpperAscii(family).c_str());
        if (type <= 0) return fail("unknown family \"" + family + "\"");
        // Everything is read into a new state and moved into *s only at the end, so on any failure
        // the caller's state is untouched.
        InstrumentState fresh;
        fresh.typeIndex = type;
        fresh.family = ToUpperAscii(family);
        fresh.flash = FlashModel(LayoutForFamily(type));
        std::string mode = doc.value("mode", "application");
        if (mode != "application" && mode != "loader") return fail("unknown mode \"" + mode + "\"");
        fresh.mode = mode == "loader" ? Mode::Loader : Mode::Application;
        fresh.identity = doc.value("identity", "");
        fresh.codeGood = doc.value("code_good", false);
        fresh.settings = doc.value("settings", json::object());
        if (!fresh.settings.is_object()) return fail("\"settings\" is not an object");
        fresh.dataRecords = doc.value("data_records", std::vector<std::string>{});
        int64_t clock = doc.value("clock", int64_t{0});
        // A file without a save time counts as saved now, which makes "clock" the instrument time
        // at load.
        int64_t savedAt = doc.value("clock_saved_at", HostSeconds());
        fresh.clockOffset = clock - savedAt;
        fresh.battery = doc.value("battery", 80);
        std::string hardware = doc.value("hardware", "C");
        fresh.hardware = hardware.empty() ? 'C' : hardware[0];
        json flash = doc.value("flash", json::object());
        if (!flash.is_object()) return fail("\"flash\" is not an object");
        for (const auto& [key, value] : flash.items()) {
            char* end = nullptr;
            unsigned long address = std::strtoul(key.c_str(), &end, 16);
            std::vector<uint8_t> bytes;
            // strtoul stops at the first non-hex character, so *end catches keys with trailing
            // text; a value that is not a string throws and ends up in the catch below.
            if (key.empty() || *end || address >= FlashModel::kSpace ||
                !FromHex(value.get<std::string>(), &bytes))
                return fail("bad flash block \"" + key + "\"");
            fresh.flash.RestoreBlock(static_cast<uint32_t>(address), bytes);
        }
        if (doc.contains("vector_segment_pending")) {
            std::vector<uint8_t> bytes;
            // The pending copy must be exactly one segment long, since it is copied into a
            // fixed-size array.
            if (!FromHex(doc["vector_segment_pending"].get<std::string>(), &bytes) ||
                bytes.size() != FlashModel::kSegmentSize)
                return fail("bad \"vector_segment_pending\"");
            std::array<uint8_t, FlashModel::kSegmentSize> pending{};
            std::copy(bytes.begin(), bytes.end(), pending.begin());
            fresh.flash.SetPendingVectorSegment(pending);
        }
        *s = std::move(fresh);
        return 1;
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

int32_t SaveStateFile(const InstrumentState& state, const std::string& path, std::string* error) {
    std::string text = StateText(state);
    std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (error) *error = temp + ": " + std::strerror(errno);
        return -1;
    }
    // Each later step runs even after an earlier one failed, so the file is always closed; fsync
    // gets the bytes to disk before the rename makes them the state.
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // The rename replaces the old file in one step, so a reader finds either the old state or the
    // new one, never a partial file; on failure the temporary file is removed.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return -1;
    }
    return 1;
}

int32_t LoadStateFile(const std::string& path, InstrumentState* state, std::string* error) {
    struct stat st {};
    // 0 tells the caller there is no state yet, and Simulator then makes a new instrument; any
    // other stat error falls through to the open below.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return -1;
    }
    // Parsing without exceptions returns a discarded value on malformed text instead of throwing.
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        if (error) *error = path + ": not valid JSON";
        return -1;
    }
    std::string why;
    if (StateFromJson(doc, state, &why) < 0) {
        if (error) *error = path + ": " + why;
        return -1;
    }
    return 1;
}

}  // namespace sim
