#include "bsl/FirmwareImage.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"

namespace {

constexpr const char* kTag = "TovoBSL";

// The resident loader's own flash, which no image may overwrite, and the interrupt vectors, which
// travel separately from the program text.
constexpr uint32_t kLoaderAreaStart = 0xFA00;
constexpr uint32_t kLoaderAreaEnd = 0xFDFF;
constexpr uint32_t kVectorStart = 0xFFE0;
constexpr uint32_t kVectorEnd = 0xFFFF;
constexpr uint32_t kAddressLimit = 0xFFFFF;

class Stopwatch {
public:
    int Ms() const {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start_)
                                    .count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

uint32_t HexValue(const char* digits, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        char c = Upper(digits[i]);
        v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return v;
}

// Builds the compact text of one load. The buffer is sized by CompactCapacity so that no input
// can run past it; the bound is checked on every write all the same.
class CompactBuilder {
public:
    CompactBuilder(char* buffer, std::size_t capacity, char*& cursor)
        : begin_(buffer), end_(buffer + capacity), cursor_(cursor) {
        cursor_ = begin_;
        *cursor_ = '\0';
    }

    bool Put(const char* s, std::size_t n) {
        if (static_cast<std::size_t>(end_ - cursor_) < n + 1) return false;
        std::memcpy(cursor_, s, n);
        cursor_ += n;
        *cursor_ = '\0';
        return true;
    }

    std::size_t Length() const { return static_cast<std::size_t>(cursor_ - begin_); }

private:
    char* begin_;
    char* end_;
    char*& cursor_;
};

// A record of n input characters has at least "@", one address digit and a line feed, and adds at
// most three headers of six characters (program data before the loader area, between it and the
// vectors, and above 0xFFFF) plus up to three padding digits; three times the input plus a little
// always suffices.
std::size_t CompactCapacity(std::size_t fileLength) { return 3 * fileLength + 16; }

class TiTextReader {
public:
    TiTextReader(CompactBuilder& out, uint32_t (&vectors)[kVectorCount])
        : out_(out), vectors_(vectors) {}

    // One record "@ADDR\n data" between text[begin] ('@') and text[end]. Returns 1 or a status.
    int32_t Record(std::string_view text, std::size_t begin, std::size_t end) {
        std::size_t i = begin + 1;
        while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i + 2 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            IsHex(text[i + 2]))
            i += 2;
        uint64_t address = 0;
        std::size_t digits = 0;
        for (; i < end && IsHex(text[i]); ++i, ++digits)
            if (address <= kAddressLimit) address = address * 16 + HexValue(&text[i], 1);
        if (digits == 0) return status::kNotTiText;
        std::size_t lf = text.find('\n', begin);
        if (lf == std::string_view::npos || lf >= end) return status::kNotTiText;
        // A word cannot start at an odd address, and nothing lies above the 20-bit space.
        if (address > kAddressLimit || (address & 1)) return status::kNotTiText;

        std::string_view data = text.substr(lf + 1, end - lf - 1);
        const uint32_t start = static_cast<uint32_t>(address);
        if (start >= kVectorStart && start <= kVectorEnd) return VectorRecord(start, data);
        return DataRecord(start, data);
    }

    bool vectorsSeen() const { return vectorsSeen_; }

private:
    int32_t VectorRecord(uint32_t start, std::string_view data) {
        vectorsSeen_ = true;
        uint32_t index = (start - kVectorStart) / 2;
        char group[4];
        int k = 0;
        for (char c : data) {
            if (!IsHex(c)) continue;
            group[k++] = c;
            if (k < 4) continue;
            k = 0;
            const char word[4] = {group[2], group[3], group[0], group[1]};
            // Words past 0xFFFE would land beyond the table; they have nowhere to go.
            if (index < kVectorCount) vectors_[index] = HexValue(word, 4);
            ++index;
        }
        return k == 0 ? status::kOk : status::kNotTiText;
    }

    int32_t DataRecord(uint32_t start, std::string_view data) {
        open_ = false;
        uint32_t address = start;
        char group[4];
        int k = 0;
        for (char c : data) {
            if (!IsHex(c)) continue;
            group[k++] = c;
            if (k < 4) continue;
            k = 0;
            int32_t r = Word(address, group);
            if (r != status::kOk) return r;
            address += 2;
        }
        if (k > 0) {
            // A missing high byte reads 0xFF, the value of erased flash.
            for (int j = k; j < 4; ++j) group[j] = 'F';
            return Word(address, group);
        }
        return status::kOk;
    }

    // One word of a data record, digits as the file lists them (low byte first).
    int32_t Word(uint32_t address, const char (&group)[4]) {
        if (address > kAddressLimit) return status::kNotTiText;
        const char word[4] = {Upper(group[2]), Upper(group[3]), Upper(group[0]), Upper(group[1])};
        if (address >= kLoaderAreaStart && address <= kLoaderAreaEnd) {
            open_ = false;  // the loader's own code stays as it is
            return status::kOk;
        }
        if (address >= kVectorStart && address <= kVectorEnd) {
            vectors_[(address - kVectorStart) / 2] = HexValue(word, 4);
            vectorsSeen_ = true;
            open_ = false;
            return status::kOk;
        }
        if (!open_ || address != next_) {
            char header[8];
            std::snprintf(header, sizeof header, "@%05X", address);
            if (!out_.Put(header, 6)) return status::kNoMemory;
            open_ = true;
        }
        if (!out_.Put(word, 4)) return status::kNoMemory;
        next_ = address + 2;
        return status::kOk;
    }

    CompactBuilder& out_;
    uint32_t (&vectors_)[kVectorCount];
    bool vectorsSeen_ = false;
    bool open_ = false;  // a compact record is open and next_ continues it
    uint32_t next_ = 0;
};

}  // namespace

int32_t BSLLoadTIFile(HostBSL* bsl, const char* path) {
    if (!bsl || !path) return status::kMissingArgument;
    Stopwatch clock;
    LogFile* log = bsl->bslLog;

    File file(std::fopen(path, "rb"));
    if (!file) {
        int e = errno;
        LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile got error %d trying to open datafile %s", e,
                   path);
        return -e;
    }

    auto fail = [&](int32_t code) {
        bsl->loadCursor = nullptr;
        if (code == status::kNotTiText)
            LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
                       path, clock.Ms());
        else
            LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile failed with error %d (%d ms)", code,
                       clock.Ms());
        return code;
    };

    std::size_t length = 0;
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // Something that opens but has no size (a folder) cannot be read to its end.
    if (sizeError) return fail(status::kReadError);
    length = static_cast<std::size_t>(size);

    const std::size_t capacity = CompactCapacity(length);
    std::unique_ptr<char[]> compact(new (std::nothrow) char[capacity]);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    if (!compact || !buffer) return fail(status::kNoMemory);

    std::size_t got = 0;
    while (got < length) {
        std::size_t n = std::fread(buffer.get() + got, 1, length - got, file.get());
        if (n == 0) {
            if (std::ferror(file.get())) return fail(status::kReadError);
            break;
        }
        got += n;
    }
    buffer[got] = '\0';
    file.reset();

    // The text ends at a NUL as at its end; the image ends at the first "q".
    std::string_view text(buffer.get(), strnlen(buffer.get(), got));
    const std::size_t q = text.find('q');
    if (text.empty() || text[0] != '@' || q == std::string_view::npos) {
        bsl->loadCursor = nullptr;
        return status::kNotTiText;
    }
    text = text.substr(0, q);

    // Vectors are collected aside and installed only with the new text, so a failed load leaves
    // the previous image whole.
    uint32_t vectors[kVectorCount];
    for (uint32_t& v : vectors) v = 0xFFFF;
    CompactBuilder out(compact.get(), capacity, bsl->loadCursor);
    TiTextReader reader(out, vectors);
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('@', begin + 1);
        if (end == std::string_view::npos) end = text.size();
        int32_t r = reader.Record(text, begin, end);
        if (r != status::kOk) return fail(r);
        begin = end;
    }
    if (!reader.vectorsSeen()) return fail(status::kNotTiText);

    bsl->imageLength = static_cast<uint32_t>(out.Length());
    bsl->imageStorage = std::move(compact);
    bsl->imageText = bsl->imageStorage.get();
    bsl->ownsImageText = 1;
    bsl->loadCursor = nullptr;
    std::memcpy(bsl->vectors, vectors, sizeof vectors);
    BSLParseImageName(bsl, path);
    LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile loaded file %s (%d ms)", path, clock.Ms());
    return status::kOk;
}

int32_t BSLWriteTIFile(HostBSL* bsl, const char* path) {
    if (!bsl || !path) return status::kMissingArgument;
    Stopwatch clock;
    LogFile* log = bsl->bslLog;

    File file(std::fopen(path, "wb"));
    if (!file) {
        int e = errno;
        LogMessage(log, LOG_ERROR, kTag, "BSLWriteTIFile got error %d trying to open datafile %s", e,
                   path);
        return -e;
    }

    std::string out;
    out.reserve(bsl->imageLength + bsl->imageLength / 32 + 256);
    const char* t = bsl->imageText ? bsl->imageText : "";
    const std::size_t n = bsl->imageText ? bsl->imageLength : 0;
    int column = 0;
    for (std::size_t i = 0; i < n && t[i];) {
        if (t[i] == '@') {
            // Every header starts a line of its own, also after a partly filled data line.
            if (column > 0) out += '\n';
            std::size_t headerEnd = i + 1;
            while (headerEnd < i + 6 && headerEnd < n && t[headerEnd] && t[headerEnd] != '@')
                ++headerEnd;
            out.append(t + i, headerEnd - i);
            out += '\n';
            column = 0;
            i = headerEnd;
            continue;
        }
        out += t[i++];
        if (++column == 32) {
            out += '\n';
            column = 0;
        }
    }
    out += StringPrintf("\n@%X\n", 0xFFE0u);
    const uint32_t* v = bsl->vectors;
    out += StringPrintf("%04X%04X%04X%04X%04X%04X%04X%04X\n%04X%04X%04X%04X%04X%04X%04X%04X\n", v[0],
                        v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                        v[13], v[14], v[15]);

    // A full disk must not pass for a written file.
    errno = 0;
    bool ok = std::fwrite(out.data(), 1, out.size(), file.get()) == out.size();
    ok = std::fflush(file.get()) == 0 && ok;
    int e = errno;
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) {
        if (e == 0) e = errno ? errno : EIO;
        LogMessage(log, LOG_ERROR, kTag, "BSLWriteTIFile got error %d writing datafile %s", e, path);
        return -e;
    }
    LogMessage(log, LOG_INFO, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path, clock.Ms());
    return status::kOk;
}

int32_t BSLParseImageName(HostBSL* bsl, const char* path) {
    if (!bsl) return status::kMissingArgument;
    std::string_view p = path ? path : "";
    std::size_t slash = p.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);

    CopyText(bsl->imageName, base);
    if (char* ext = std::strstr(bsl->imageName, ".txt")) *ext = '\0';
    std::string name = bsl->imageName;

    const std::string code = ToUpperAscii(name.substr(0, name.find_first_of(" -_")));
    bsl->imageType = static_cast<uint8_t>(FindInstrumentTypeByCode(code.c_str()));

    uint64_t version = 0;
    std::size_t after = name.find_first_of(" -");
    if (after != std::string::npos) {
        int digits = 0;
        for (std::size_t i = after + 1; i < name.size() && digits < 11; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) continue;
            version = version * 10 + static_cast<uint64_t>(name[i] - '0');
            ++digits;
        }
    }
    bsl->imageVersion = version > UINT32_MAX ? 0 : static_cast<uint32_t>(version);

    std::size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < name.size() &&
        std::isdigit(static_cast<unsigned char>(name[dash - 1])) &&
        std::isdigit(static_cast<unsigned char>(name[dash + 1])))
        bsl->imageName[dash] = '.';
    return status::kOk;
}
