#include "app/ImageFit.h"

#include <algorithm>
#include <vector>

#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "core/Text.h"

namespace {

constexpr uint32_t kSegmentMask = ~(kBslSegmentSize - 1);

// The bases of the segments BSLEraseFlash erases, in walk order (which is ascending). The walk is
// replayed step for step rather than derived from the range: an end that is not a whole number of
// segments past the start leaves the segment holding the last addresses below the end untouched.
std::vector<uint32_t> ErasedSegments(uint32_t start, uint32_t end) {
    std::vector<uint32_t> bases;
    if (start >= kBslLoaderAreaStart && start <= kBslLoaderAreaEnd) return bases;  // refused
    for (uint64_t a = start; a < end;) {
        const uint32_t base = static_cast<uint32_t>(a) & kSegmentMask;
        if (bases.empty() || bases.back() != base) bases.push_back(base);
        a += kBslSegmentSize;
        if (a >= kBslLoaderAreaStart && a <= kBslLoaderAreaEnd) a = kBslResumeAbove64K;
    }
    return bases;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

ImageFit Refuse(uint32_t address, std::string reason) {
    ImageFit fit;
    fit.status = status::kImageDoesNotFit;
    fit.badAddress = address;
    fit.reason = std::move(reason);
    return fit;
}

}  // namespace

bool WalkErases(uint32_t flashStart, uint32_t flashEnd, uint32_t address) {
    const std::vector<uint32_t> bases = ErasedSegments(flashStart, flashEnd);
    return std::binary_search(bases.begin(), bases.end(), address & kSegmentMask);
}

ImageFit CheckImageFits(const char* text, uint32_t length, const InstrumentTypeInfo& type) {
    if (!text || length == 0 || text[0] != '@') {
        ImageFit fit;
        fit.status = status::kBslBadRequest;
        fit.reason = "the image text is not in compact form";
        return fit;
    }
    const std::vector<uint32_t> erased = ErasedSegments(type.flashStart, type.flashEnd);
    const bool extended = type.extendedAddress != 0;

    // Only the last byte of a word can cross into the next region, so both bytes are checked.
    auto check = [&](uint32_t address) -> ImageFit {
        if (address >= 0x10000 && !extended)
            return Refuse(address, StringPrintf("it holds data at 0x%05X, above the 64 KB that this "
                                                "instrument's firmware loader can address",
                                                address));
        if (address >= kBslLoaderAreaStart && address < kVectorSegmentStart)
            return Refuse(address, StringPrintf("it holds data at 0x%05X, inside the firmware "
                                                "loader's own memory (0xFA00-0xFDFF)",
                                                address));
        if (address >= kVectorSegmentStart && address <= kVectorSegmentEnd) return ImageFit{};
        const bool inRange = address >= type.flashStart && address <= type.flashEnd;
        if (!inRange || !std::binary_search(erased.begin(), erased.end(), address & kSegmentMask))
            return Refuse(address, StringPrintf("it holds data at 0x%05X, outside the flash memory "
                                                "that is erased for the update (0x%05X-0x%05X)",
                                                address, type.flashStart, type.flashEnd));
        return ImageFit{};
    };

    uint32_t address = 0;
    uint32_t p = 0;
    while (p < length) {
        if (text[p] == '@') {
            if (length - p < 6) return Refuse(address, "its text ends inside an address");
            uint32_t value = 0;
            for (uint32_t i = 1; i <= 5; ++i) {
                const int digit = HexValue(text[p + i]);
                if (digit < 0) return Refuse(address, "its text holds an address that is no number");
                value = value * 16 + static_cast<uint32_t>(digit);
            }
            address = value;
            p += 6;
            continue;
        }
        // Four hex digits make one word; the loader host sends them as they are.
        uint32_t digits = 0;
        while (p < length && text[p] != '@' && digits < 4) {
            if (HexValue(text[p]) < 0) return Refuse(address, "its text holds a character that is no hex digit");
            ++p;
            ++digits;
        }
        const uint32_t bytes = (digits + 1) / 2;
        for (uint32_t i = 0; i < bytes; ++i) {
            ImageFit fit = check(address + i);
            if (fit.status < 0) return fit;
        }
        address += bytes;
    }
    return ImageFit{};
}

ImageFit CheckImageFits(const HostBSL& bsl, const InstrumentTypeInfo& type) {
    return CheckImageFits(bsl.imageText, bsl.imageLength, type);
}
