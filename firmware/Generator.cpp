#include "firmware/Generator.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/InstrumentTypes.h"
#include "firmware/IdentityBlock.h"

namespace fwgen {

namespace {

// xorshift32: small, portable and the same on every compiler, so the carried image never changes
// from one build to the next.
class Prng {
public:
    explicit Prng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    uint32_t state_;
};

// Program bytes with roughly the statistics of compiled code: many zero bytes (immediate values,
// high bytes of small constants), the rest spread over the whole range. zeroPerMille sets how many.
void FillProgram(std::vector<uint8_t>& bytes, std::size_t from, std::size_t to, Prng& rng,
                 uint32_t zeroPerMille) {
    for (std::size_t i = from; i < to; ++i) {
        uint32_t r = rng.Next();
        bytes[i] = (r % 1000) < zeroPerMille ? 0 : static_cast<uint8_t>(r >> 16);
    }
}

uint16_t EvenAddressIn(Prng& rng, uint32_t from, uint32_t to) {
    return static_cast<uint16_t>((from + rng.Next() % (to - from)) & ~1u);
}

void PlaceBlock(MemoryImage& image, std::size_t recordIndex, uint32_t address,
                const std::vector<fwid::Range>& ranges) {
    std::vector<uint8_t> block = fwid::BuildBlock(image.identity, ranges, MemoryReader(image));
    Record& record = image.records[recordIndex];
    std::copy(block.begin(), block.end(), record.bytes.begin() + (address - record.address));
}

uint64_t CharacterSum(const std::string& text) {
    uint64_t sum = 0;
    for (unsigned char c : text) sum += c;
    return sum;
}

// How much a hex digit adds to the character sum over "0".
uint8_t DigitForIncrement(uint32_t increment) {
    return static_cast<uint8_t>(increment <= 9 ? increment : increment - 7);
}

constexpr uint32_t kCarriedCodeStart = 0x2400;
constexpr uint32_t kCarriedCodeLength = 54692;
constexpr uint32_t kCarriedHighStart = 0x10000;
constexpr uint32_t kCarriedHighLength = 20250;
constexpr uint32_t kCarriedTopStart = 0xFFC0;
constexpr uint32_t kCarriedTopLength = 32;
// The tuning area closes the first record; it is outside the check so it can take any value.
constexpr uint32_t kTuningLength = 1024;
constexpr uint32_t kTuningStart = kCarriedCodeStart + kCarriedCodeLength - kTuningLength;

}  // namespace

fwid::ReadByte MemoryReader(const MemoryImage& image) {
    return [&image](uint32_t address) -> uint8_t {
        if (address >= 0xFFE0 && address <= 0xFFFF) {
            uint16_t word = image.vectors[(address - 0xFFE0) / 2];
            return static_cast<uint8_t>(address & 1 ? word >> 8 : word);
        }
        for (const Record& r : image.records)
            if (address >= r.address && address - r.address < r.bytes.size())
                return r.bytes[address - r.address];
        return 0xFF;
    };
}

MemoryImage MakeCarriedImage() {
    MemoryImage image;
    image.identity = kCarriedIdentity;
    Prng rng(0x48445131u);  // fixed: the image is data of one firmware build

    image.records.push_back({kCarriedCodeStart, std::vector<uint8_t>(kCarriedCodeLength, 0)});
    image.records.push_back({kCarriedHighStart, std::vector<uint8_t>(kCarriedHighLength, 0)});
    image.records.push_back({kCarriedTopStart, std::vector<uint8_t>(kCarriedTopLength, 0)});

    const uint32_t zeroPerMille = 352;
    FillProgram(image.records[0].bytes, fwid::kBlockSize, kTuningStart - kCarriedCodeStart, rng,
                zeroPerMille);
    FillProgram(image.records[1].bytes, 0, kCarriedHighLength, rng, zeroPerMille);
    FillProgram(image.records[2].bytes, 0, kCarriedTopLength, rng, zeroPerMille);

    for (int i = 0; i < 15; ++i)
        image.vectors[i] = EvenAddressIn(rng, kCarriedCodeStart + fwid::kBlockSize, kTuningStart);
    image.vectors[15] = kCarriedCodeStart;

    // The vector words are part of the last range: an instrument whose vectors never arrived (an
    // update cut after the program upload) must not pass its check.
    PlaceBlock(image, 0, kCarriedCodeStart,
               {{kCarriedCodeStart + fwid::kBlockSize,
                 kTuningStart - kCarriedCodeStart - fwid::kBlockSize},
                {kCarriedHighStart, kCarriedHighLength},
                {kCarriedTopStart, 0x10000 - kCarriedTopStart}});

    // Bring the character sum of the compact text to its stored value through the tuning area:
    // every byte starts as "00" and each of its digits can add 0..9 or 17..22.
    const uint64_t sum = CharacterSum(ToCompactText(image));
    if (sum > kCarriedSum) throw std::logic_error("carried image: program bytes too heavy");
    uint64_t remaining = kCarriedSum - sum;
    std::vector<uint8_t>& code = image.records[0].bytes;
    for (uint32_t i = 0; i < kTuningLength; ++i) {
        uint8_t digits[2];
        for (uint8_t& d : digits) {
            uint32_t inc = remaining >= 22   ? 22
                           : remaining >= 17 ? static_cast<uint32_t>(remaining)
                           : remaining >= 10 ? 9
                                             : static_cast<uint32_t>(remaining);
            d = DigitForIncrement(inc);
            remaining -= inc;
        }
        code[kTuningStart - kCarriedCodeStart + i] = static_cast<uint8_t>(digits[0] << 4 | digits[1]);
    }
    if (remaining != 0) throw std::logic_error("carried image: tuning area too small");
    return image;
}

MemoryImage MakeFamilyImage(int typeIndex, const std::string& versionText, uint32_t seed) {
    InstrumentTypeInfo info{};
    SetInstrumentType(typeIndex, 999, &info);
    const char* code = InstrumentTypeCode(typeIndex);

    MemoryImage image;
    image.identity = std::string(code ? code : "UNKNOWN") + " " + versionText;
    uint32_t mix = 2166136261u;  // FNV-1a of the identity: each version gets its own program
    for (unsigned char c : image.identity) mix = (mix ^ c) * 16777619u;
    Prng rng(mix ^ (seed * 2654435761u));

    // Stay inside what the host erases: the walk starts at flashStart and never reaches the
    // loader's area, so a low record ends well before 0xFA00.
    const uint32_t start = (info.flashStart + 0xFF) & ~0xFFu;
    const uint32_t lowLength = 3072 + 2 * (seed % 256);
    image.records.push_back({start, std::vector<uint8_t>(lowLength, 0)});
    FillProgram(image.records[0].bytes, fwid::kBlockSize, lowLength, rng, 350);

    std::vector<fwid::Range> ranges{{start + static_cast<uint32_t>(fwid::kBlockSize),
                                     lowLength - static_cast<uint32_t>(fwid::kBlockSize)}};
    if (info.extendedAddress && info.flashEnd > 0x10000 + 0x1000) {
        const uint32_t highLength = 1536;
        image.records.push_back({0x10000, std::vector<uint8_t>(highLength, 0)});
        FillProgram(image.records[1].bytes, 0, highLength, rng, 350);
        ranges.push_back({0x10000, highLength});
    }
    ranges.push_back({0xFFE0, 32});

    for (int i = 0; i < 15; ++i)
        image.vectors[i] = EvenAddressIn(rng, start + fwid::kBlockSize, start + lowLength);
    image.vectors[15] = static_cast<uint16_t>(start);
    PlaceBlock(image, 0, start, ranges);
    return image;
}

bool PadTiText(MemoryImage* image, std::size_t textSize, uint32_t seed) {
    constexpr uint32_t kBlock = 0x10000;
    constexpr uint32_t kSpace = 0x100000;
    // A TI-Text line holds 16 bytes in 48 characters ("XX " each, the last one "XX\n"); a record
    // header "@XXXXX\n" takes 7.
    constexpr std::size_t kLineBytes = 16, kLineChars = 48, kHeaderChars = 7;
    uint32_t top = 0;
    for (const Record& r : image->records)
        top = std::max(top, r.address + static_cast<uint32_t>(r.bytes.size()));
    std::size_t size = ToTiText(*image).size();
    std::vector<Record> added;
    Prng rng(seed);
    for (uint32_t address = (top + kBlock - 1) / kBlock * kBlock; size < textSize; address += kBlock) {
        if (address >= kSpace) return false;
        const std::size_t want = textSize - size;
        std::size_t lines = want <= kHeaderChars ? 1 : (want - kHeaderChars + kLineChars - 1) / kLineChars;
        lines = std::min<std::size_t>(lines, kBlock / kLineBytes);
        Record r{address, std::vector<uint8_t>(lines * kLineBytes)};
        FillProgram(r.bytes, 0, r.bytes.size(), rng, 150);
        size += kHeaderChars + lines * kLineChars;
        added.push_back(std::move(r));
    }
    for (Record& r : added) image->records.push_back(std::move(r));
    return true;
}

std::string ToCompactText(const MemoryImage& image) {
    std::string text;
    std::size_t size = 0;
    for (const Record& r : image.records) size += 6 + 2 * (r.bytes.size() + 1);
    text.reserve(size);
    char buf[8];
    for (const Record& r : image.records) {
        std::snprintf(buf, sizeof buf, "@%05X", r.address & 0xFFFFF);
        text += buf;
        for (std::size_t i = 0; i < r.bytes.size(); i += 2) {
            // A lone last byte has no high byte: erased flash reads 0xFF.
            unsigned high = i + 1 < r.bytes.size() ? r.bytes[i + 1] : 0xFF;
            std::snprintf(buf, sizeof buf, "%02X%02X", high, r.bytes[i]);
            text += buf;
        }
    }
    return text;
}

std::string DigestedText(const MemoryImage& image) {
    std::string text = ToCompactText(image) + "@0FFE0";
    char buf[8];
    for (uint16_t word : image.vectors) {
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(word));
        text += buf;
    }
    return text;
}

std::string ToTiText(const MemoryImage& image) {
    std::string text;
    char buf[16];
    auto put_record = [&](uint32_t address, const uint8_t* bytes, std::size_t count) {
        std::snprintf(buf, sizeof buf, address > 0xFFFF ? "@%05X\n" : "@%04X\n", address);
        text += buf;
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
            text += buf;
            text += (i % 16 == 15 || i + 1 == count) ? '\n' : ' ';
        }
    };
    for (const Record& r : image.records) put_record(r.address, r.bytes.data(), r.bytes.size());
    uint8_t vectorBytes[32];
    for (int i = 0; i < 16; ++i) {
        vectorBytes[2 * i] = static_cast<uint8_t>(image.vectors[i]);
        vectorBytes[2 * i + 1] = static_cast<uint8_t>(image.vectors[i] >> 8);
    }
    put_record(0xFFE0, vectorBytes, sizeof vectorBytes);
    text += "q\n";
    return text;
}

}  // namespace fwgen
