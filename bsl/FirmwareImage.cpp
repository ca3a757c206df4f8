#include "bsl/FirmwareImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bsl/BslStatus.h"
#include "bsl/FileSignature.h"
#include "bsl/HostBSL.h"
#include "firmware/IdentityBlock.h"
#include "core/InstrumentTypes.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/Digest.h"
#include "platform/PathNames.h"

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

// Builds the compact text of one load. Its room is set by CompactCapacity so that no input can
// run past it; the bound is checked on every write all the same.
class CompactBuilder {
public:
    explicit CompactBuilder(std::size_t capacity) : capacity_(capacity) { text_.reserve(capacity); }

    bool Put(const char* s, std::size_t n) {
        if (capacity_ - text_.size() < n) return false;
        text_.append(s, n);
        return true;
    }

    std::string Take() { return std::move(text_); }

private:
    std::size_t capacity_;
    std::string text_;
};

// Words of the 20-bit space; each may be given once, so no image needs more compact text than a
// header and four digits for every one of them.
constexpr std::size_t kWordCount = (kAddressLimit + 1) / 2;
constexpr std::size_t kLargestCompactText = 10 * kWordCount + 16;

// A record of n input characters has at least "@", one address digit and a line feed, and adds at
// most three headers of six characters (program data before the loader area, between it and the
// vectors, and above 0xFFFF) plus the padding of a last odd byte; three times the input plus a
// little always suffices, and no file, however long, needs more than the whole address space.
std::size_t CompactCapacity(std::size_t fileLength) {
    if (fileLength >= kLargestCompactText / 3) return kLargestCompactText;
    return std::min(3 * fileLength + 16, kLargestCompactText);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads TI-Text as it streams in. A file is records: a line "@address", then lines of bytes, each
// byte two hex digits, bytes separated by white space; the token "q" ends the image. Everything
// else is refused with the line it is on: skipping a stray character would shift every later
// digit of the record by half a byte and program garbage.
class TiTextReader {
public:
    TiTextReader(CompactBuilder& out, uint32_t (&vectors)[kVectorCount], LogFile* log, const char* path)
        : out_(out), vectors_(vectors), log_(log), path_(path), given_(kWordCount / 64, 0) {}

    // Takes the next piece of the file. kOk to go on; a failure ends the load.
    int32_t Feed(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (!started_) {
                started_ = true;
                // Not TI-Text at all (a blank line, another format): refused at first sight.
                if (c != '@') return Silent();
            }
            if (c == '\n' || IsBlank(c)) {
                if (tokenLength_ > 0) {
                    int32_t r = Token();
                    if (r != status::kOk) return r;
                }
                if (c == '\n') {
                    int32_t r = LineEnd();
                    if (r != status::kOk) return r;
                    ++line_;
                }
                continue;
            }
            if (tokenLength_ < sizeof token_) token_[tokenLength_] = c;
            // Nothing valid is this long; there is no need to read the rest of it.
            if (++tokenLength_ > sizeof token_) return Token();
        }
        if (n > 0) endsWithLineFeed_ = data[n - 1] == '\n';
        return status::kOk;
    }

    // At the end of the file.
    int32_t Finish() {
        if (!started_) return Silent();
        if (tokenLength_ > 0) {
            int32_t r = Token();
            if (r != status::kOk) return r;
        }
        const unsigned lastLine = endsWithLineFeed_ ? line_ - 1 : line_;
        switch (state_) {
            case State::kAddress:
            case State::kAddressLine:
                return Invalid(StringPrintf("line %u: the file ends in a record's address line, which needs "
                                            "a line break after it", lastLine),
                               false);
            case State::kData:
                return Invalid(StringPrintf("ends after line %u without the end mark \"q\"; it may have been "
                                            "cut short", lastLine),
                               false);
            case State::kEnded:
                break;
        }
        if (!vectorsSeen_)
            return Invalid("holds no interrupt vectors (nothing for 0xFFE0-0xFFFF)", false);
        return status::kOk;
    }

    bool silent() const { return silent_; }
    const std::string& problem() const { return problem_; }

private:
    enum class State {
        kAddress,      // after a lone "@": the address comes next on the same line
        kAddressLine,  // the address was read; only the end of its line may follow
        kData,         // lines of bytes
        kEnded,        // after "q": only white space may follow
    };

    int32_t Silent() {
        silent_ = true;
        return status::image::kNotTiText;
    }

    int32_t Invalid(const std::string& what, bool atLine = true, unsigned line = 0) {
        problem_ = atLine ? StringPrintf("line %u: %s", line ? line : line_, what.c_str()) : what;
        return status::image::kNotTiText;
    }

    // The token as the log shows it: quoted, control bytes escaped, cut after 16 characters.
    std::string Shown() const {
        std::string s = "\"";
        const std::size_t kept = std::min(tokenLength_, sizeof token_);
        for (std::size_t i = 0; i < kept; ++i) {
            const unsigned char c = static_cast<unsigned char>(token_[i]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\')
                s += StringPrintf("\\x%02X", c);
            else
                s += static_cast<char>(c);
        }
        if (tokenLength_ > kept) s += "...";
        return s + "\"";
    }

    int32_t Token() {
        const std::string_view t(token_, std::min(tokenLength_, sizeof token_));
        int32_t r = status::kOk;
        if (tokenLength_ > sizeof token_) {
            // Cut short for the log, so it must not be read as what its first characters say.
            r = Invalid(Shown() + (state_ == State::kData ? " is not a pair of hex digits" : " is not TI-Text"));
            tokenLength_ = 0;
            return r;
        }
        switch (state_) {
            case State::kAddress:
                r = Address(t);
                break;
            case State::kAddressLine:
                r = Invalid(Shown() + " follows the record's address; its data belongs on the next line");
                break;
            case State::kData:
                if (t == "q") {
                    r = EndRecord();
                    state_ = State::kEnded;
                } else if (t[0] == '@') {
                    r = EndRecord();
                    if (r == status::kOk) {
                        state_ = State::kAddress;
                        if (t.size() > 1) r = Address(t.substr(1));
                    }
                } else if (t.size() == 2 && IsHex(t[0]) && IsHex(t[1])) {
                    r = Byte(static_cast<uint8_t>(HexValue(t.data(), 2)));
                } else {
                    r = Invalid(Shown() + " is not a pair of hex digits; data must be pairs of hex "
                                          "digits separated by spaces");
                }
                break;
            case State::kEnded:
                r = Invalid(Shown() + " follows the end mark \"q\"");
                break;
        }
        tokenLength_ = 0;
        return r;
    }

    // The address of a record, with or without a "0x" in front of it.
    int32_t Address(std::string_view t) {
        std::string_view digits = t;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
        uint64_t value = 0;
        for (char c : digits) {
            if (!IsHex(c)) return Invalid(Shown() + " is not a record address");
            value = value * 16 + HexValue(&c, 1);
        }
        if (digits.empty()) return Invalid(Shown() + " is not a record address");
        if (value > kAddressLimit)
            return Invalid(StringPrintf("the record address 0x%llX lies beyond the 20-bit address space",
                                        static_cast<unsigned long long>(value)));
        // A word cannot start at an odd address.
        if (value & 1)
            return Invalid(StringPrintf("the record address 0x%05X is odd", static_cast<uint32_t>(value)));
        address_ = static_cast<uint32_t>(value);
        state_ = State::kAddressLine;
        return status::kOk;
    }

    int32_t LineEnd() {
        if (state_ == State::kAddress) return Invalid("a record without an address");
        if (state_ == State::kAddressLine) {
            state_ = State::kData;
            pending_ = false;
            open_ = false;
        }
        return status::kOk;
    }

    int32_t Byte(uint8_t b) {
        if (!pending_) {
            low_ = b;
            lowLine_ = line_;
            pending_ = true;
            return status::kOk;
        }
        pending_ = false;
        int32_t r = Word(address_, static_cast<uint16_t>(low_ | b << 8));
        address_ += 2;
        return r;
    }

    int32_t EndRecord() {
        int32_t r = status::kOk;
        if (pending_) {
            pending_ = false;
            // Half a vector would send the instrument somewhere no one meant it to go.
            if (address_ >= kVectorStart && address_ <= kVectorEnd)
                return Invalid(StringPrintf("the vector word at 0x%04X has only one of its two bytes", address_),
                               true, lowLine_);
            // A missing high byte reads 0xFF, the value of erased flash.
            r = Word(address_, static_cast<uint16_t>(0xFF00 | low_));
            address_ += 2;
        }
        ReportDropped();
        return r;
    }

    // One word of a record, placed by its address.
    int32_t Word(uint32_t address, uint16_t value) {
        if (address > kAddressLimit)
            return Invalid(StringPrintf("the data runs past 0x%05X, the end of the 20-bit address space",
                                        kAddressLimit));
        if (address >= kLoaderAreaStart && address <= kLoaderAreaEnd) {
            // The loader's own code stays as it is; what a record had for it is left out, and said so.
            if (!dropping_) {
                dropping_ = true;
                dropFirst_ = address;
                dropLine_ = line_;
            }
            dropLast_ = address + 1;
            open_ = false;
            return status::kOk;
        }
        ReportDropped();
        // Flash is programmed by clearing bits: two values for one word would leave a mixture.
        const std::size_t index = address / 2;
        uint64_t& bits = given_[index / 64];
        const uint64_t bit = uint64_t{1} << (index % 64);
        if (bits & bit) return Invalid(StringPrintf("the word at 0x%05X is given a second time", address));
        bits |= bit;

        if (address >= kVectorStart && address <= kVectorEnd) {
            vectors_[(address - kVectorStart) / 2] = value;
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
        char word[8];
        std::snprintf(word, sizeof word, "%04X", value);
        if (!out_.Put(word, 4)) return status::kNoMemory;
        next_ = address + 2;
        return status::kOk;
    }

    void ReportDropped() {
        if (!dropping_) return;
        dropping_ = false;
        LogMessage(log_, LOG_INFO, kTag,
                   "BSLLoadTIFile: file %s line %u: left out %u bytes at 0x%05X-0x%05X, the loader's own "
                   "memory, which is never written",
                   path_, dropLine_, dropLast_ - dropFirst_ + 1, dropFirst_, dropLast_);
    }

    CompactBuilder& out_;
    uint32_t (&vectors_)[kVectorCount];
    LogFile* log_;
    const char* path_;
    std::vector<uint64_t> given_;  // one bit for every word already given

    bool started_ = false;
    bool silent_ = false;
    std::string problem_;
    unsigned line_ = 1;
    char token_[16];
    std::size_t tokenLength_ = 0;

    State state_ = State::kData;  // the file's first token is its first record's "@"
    uint32_t address_ = 0;  // where the record's next word goes
    bool pending_ = false;  // low_ waits for its high byte
    uint8_t low_ = 0;
    unsigned lowLine_ = 0;
    bool endsWithLineFeed_ = false;
    bool vectorsSeen_ = false;
    bool open_ = false;  // a compact record is open and next_ continues it
    uint32_t next_ = 0;

    bool dropping_ = false;  // words for the loader's area are being left out
    uint32_t dropFirst_ = 0, dropLast_ = 0;
    unsigned dropLine_ = 0;
};

// What a path names when it is not a file that can be read from start to end.
const char* NotAFile(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::directory: return "a folder";
        case std::filesystem::file_type::fifo: return "a named pipe";
        case std::filesystem::file_type::socket: return "a socket";
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character: return "a device";
        case std::filesystem::file_type::regular:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none: return nullptr;
        default: return "not a regular file";
    }
}

}  // namespace

std::string ProgramIdentity(const CompactImage& image, const uint32_t (&vectors)[kVectorCount]) {
    // The image's bytes by address; the vector words are kept apart from its records. A record's
    // text is its words, four digits each, high byte first.
    // The part of the 20-bit address space the records cover, as a flat erased memory (no larger
    // than the image needs); the few bytes a record may put past the space are kept aside.
    constexpr uint64_t kSpace = 0x100000;
    uint64_t low = kSpace, high = 0;
    image.ForEachRecord([&](const ImageRecord& record) {
        low = std::min<uint64_t>(low, record.address);
        const uint64_t end = uint64_t{record.address} + record.digits.size() / 2 + 1;
        high = std::max<uint64_t>(high, std::min<uint64_t>(kSpace, end));
        return true;
    });
    if (low > high) low = high;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(high - low), 0xFF);
    std::unordered_map<uint32_t, uint8_t> beyond;
    const auto inSpan = [&](uint32_t address) { return address >= low && address < high; };
    const auto put = [&](uint32_t address, uint8_t value) {
        if (inSpan(address))
            bytes[address - low] = value;
        else
            beyond[address] = value;
    };
    image.ForEachRecord([&](const ImageRecord& record) {
        uint32_t address = record.address;
        for (std::size_t i = 0; i + 3 < record.digits.size(); i += 4, address += 2) {
            int value = 0;
            for (std::size_t d = 0; d < 4; ++d) {
                const int digit = HexDigitValue(record.digits[i + d]);
                if (digit < 0) return true;
                value = value * 16 + digit;
            }
            put(address, static_cast<uint8_t>(value & 0xFF));
            put(address + 1, static_cast<uint8_t>(value >> 8));
        }
        return true;
    });
    const fwid::Inspection seen = fwid::Inspect([&](uint32_t address) -> uint8_t {
        constexpr uint32_t kVectorBase = 0xFFE0;
        if (address >= kVectorBase && address < kVectorBase + 2 * kVectorCount) {
            const uint32_t word = vectors[(address - kVectorBase) / 2];
            return static_cast<uint8_t>((address & 1) ? word >> 8 : word);
        }
        if (inSpan(address)) return bytes[address - low];
        const auto at = beyond.find(address);
        return at == beyond.end() ? 0xFF : at->second;
    });
    return seen.state == fwid::CodeState::NoProgram ? std::string() : seen.identity;
}

int32_t BSLLoadTIFile(HostBSL* bsl, const char* path, const std::function<int32_t(const SignedFacts&)>& approve) {
    if (!bsl || !path) return status::kMissingArgument;
    Stopwatch clock;
    LogFile* log = bsl->bslLog;

    auto fail = [&](int32_t code) {
        if (code == status::image::kNotTiText)
            LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
                       path, clock.Ms());
        else
            LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile failed with error %d (%d ms)", code,
                       clock.Ms());
        return code;
    };

    // Only a regular file has an end: reading a named pipe would wait for a writer that never
    // comes, a device may never stop giving bytes, and merely opening some of them does something.
    std::error_code typeError;
    const std::filesystem::file_status type = std::filesystem::status(FileSystemPath(path), typeError);
    if (const char* what = NotAFile(type.type())) {
        LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile: %s is %s, not a file that can be read", path, what);
        return fail(status::image::kReadError);
    }

    File file(std::fopen(path, "rb"));
    if (!file) {
        int e = errno;
        LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile got error %d trying to open datafile %s", e,
                   path);
        return status::FromErrno(e);
    }

    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(FileSystemPath(path), sizeError);
    if (sizeError) return fail(status::image::kReadError);
    // A file that grows while it is read is taken as long as it was when opened.
    const std::uintmax_t length = size;

    // The compact text's room; the string adds its own terminator.
    const std::size_t capacity =
        CompactCapacity(static_cast<std::size_t>(std::min<std::uintmax_t>(length, SIZE_MAX / 4))) - 1;
    constexpr std::size_t kBlock = 64 * 1024;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block) return fail(status::kNoMemory);
    std::optional<CompactBuilder> out;
    try {
        out.emplace(capacity);
    } catch (const std::bad_alloc&) {
        return fail(status::kNoMemory);
    }

    // Vectors are collected aside and installed only with the new text, so a failed load leaves
    // the previous image whole.
    uint32_t vectors[kVectorCount];
    for (uint32_t& v : vectors) v = 0xFFFF;
    TiTextReader reader(*out, vectors, log, path);
    // The digest is taken of the very bytes the reader parses, so what is approved is what loads.
    Sha256Stream digest;

    // Read a block at a time: a file is refused at its first fault, without being read further.
    int32_t r = status::kOk;
    for (std::uintmax_t got = 0; got < length && r == status::kOk;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(kBlock, length - got));
        const std::size_t n = std::fread(block.get(), 1, want, file.get());
        if (n == 0) {
            if (std::ferror(file.get())) return fail(status::image::kReadError);
            break;
        }
        got += n;
        digest.Add(std::string_view(block.get(), n));
        r = reader.Feed(block.get(), n);
    }
    file.reset();
    if (r == status::kOk) r = reader.Finish();
    if (r != status::kOk) {
        if (reader.silent()) return r;
        if (!reader.problem().empty())
            LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile: file %s %s", path, reader.problem().c_str());
        return fail(r);
    }

    std::optional<CompactImage> image = CompactImage::FromText(out->Take());
    // The reader writes nothing but records; a file of nothing but vectors has no program.
    if (!image) {
        LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile: file %s holds no program code", path);
        return fail(status::image::kNotTiText);
    }
    if (approve) {
        const int32_t answer = approve(FactsOfDigest(digest.HexDigest(), path));
        if (answer < 0) {
            LogMessage(log, LOG_INFO, kTag, "BSLLoadTIFile: file %s was not approved; the image stays as it was",
                       path);
            return fail(answer);
        }
    }
    // A program that names itself must be what the file's name says: another family's firmware
    // (or another version) under this name is never loaded as this one.
    const std::string identity = ProgramIdentity(*image, vectors);
    if (!identity.empty()) {
        const ImageName named = ImageNameOf(path);
        const ImageName itself = ImageNameOf(identity);
        if (itself.type != named.type || (named.version != 0 && itself.version != named.version)) {
            LogMessage(log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s holds the program \"%s\", not what its name says",
                       path, identity.c_str());
            return fail(status::image::kNotWhatItsNameSays);
        }
    }
    bsl->image = std::move(*image);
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
        return status::FromErrno(e);
    }

    std::string out;
    out.reserve(bsl->image.Length() + bsl->image.Length() / 32 + 256);
    // Every record's header starts a line of its own, also after a partly filled data line; data
    // goes 32 digits to a line.
    int column = 0;
    bsl->image.ForEachRecord([&](const ImageRecord& record) {
        if (column > 0) out += '\n';
        out += bsl->image.Text().substr(bsl->image.OffsetOf(record), CompactImage::kHeaderLength);
        out += '\n';
        column = 0;
        for (const char digit : record.digits) {
            out += digit;
            if (++column == 32) {
                out += '\n';
                column = 0;
            }
        }
        return true;
    });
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
        return status::FromErrno(e);
    }
    LogMessage(log, LOG_INFO, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path, clock.Ms());
    return status::kOk;
}

int32_t BSLParseImageName(HostBSL* bsl, const char* path) {
    if (!bsl) return status::kMissingArgument;
    const ImageName parsed = ImageNameOf(path ? path : "");
    CopyText(bsl->imageName, parsed.name);
    bsl->imageType = parsed.type;
    bsl->imageVersion = parsed.version;
    return status::kOk;
}
