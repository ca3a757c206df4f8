#include "app/ImageFit.h"

#include <algorithm>

#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "core/Text.h"

namespace {

constexpr uint32_t kTopOf16Bit = 0xFFFF;
constexpr uint32_t kTopOf20Bit = 0xFFFFF;

// Ranges in ascending order of their first address; touching or overlapping ones become one.
void Join(std::vector<MemoryRange>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const MemoryRange& a, const MemoryRange& b) { return a.first < b.first; });
    std::vector<MemoryRange> joined;
    for (const MemoryRange& r : ranges) {
        if (!joined.empty() && uint64_t(r.first) <= uint64_t(joined.back().last) + 1)
            joined.back().last = std::max(joined.back().last, r.last);
        else
            joined.push_back(r);
    }
    ranges = std::move(joined);
}

// Adds what one erase command clears; the walks are ascending, so a run of segments stays one
// entry however long the walk is.
void AddSegment(std::vector<MemoryRange>& ranges, const BSLEraseStep& step) {
    if (step.segmentSize == 0) return;
    const uint64_t last64 = uint64_t(step.segmentStart) + step.segmentSize - 1;
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(last64, UINT32_MAX));
    if (!ranges.empty() && step.segmentStart >= ranges.back().first &&
        uint64_t(step.segmentStart) <= uint64_t(ranges.back().last) + 1) {
        ranges.back().last = std::max(ranges.back().last, last);
        return;
    }
    ranges.push_back({step.segmentStart, last});
}

// Cuts [cutFirst, cutLast] out of every range.
void Remove(std::vector<MemoryRange>& ranges, uint32_t cutFirst, uint32_t cutLast) {
    std::vector<MemoryRange> kept;
    for (const MemoryRange& r : ranges) {
        if (r.last < cutFirst || r.first > cutLast) {
            kept.push_back(r);
            continue;
        }
        if (r.first < cutFirst) kept.push_back({r.first, cutFirst - 1});
        if (r.last > cutLast) kept.push_back({cutLast + 1, r.last});
    }
    ranges = std::move(kept);
}

// The range holding address, or null.
const MemoryRange* RangeHolding(const std::vector<MemoryRange>& ranges, uint32_t address) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                               [](uint32_t a, const MemoryRange& r) { return a < r.first; });
    return it != ranges.begin() && address <= std::prev(it)->last ? &*std::prev(it) : nullptr;
}

bool Contains(const std::vector<MemoryRange>& ranges, uint32_t address) { return RangeHolding(ranges, address) != nullptr; }

std::string Describe(const std::vector<MemoryRange>& ranges) {
    std::string text;
    for (const MemoryRange& r : ranges) {
        if (!text.empty()) text += ", ";
        text += StringPrintf("0x%05X-0x%05X", r.first, r.last);
    }
    return text.empty() ? "none" : text;
}

ImageFit Refuse(uint32_t address, std::string reason) {
    ImageFit fit;
    fit.status = status::update::kImageDoesNotFit;
    fit.badAddress = address;
    fit.reason = std::move(reason);
    return fit;
}

}  // namespace

std::vector<MemoryRange> WritableMemory(const InstrumentTypeInfo& type) {
    std::vector<MemoryRange> ranges;
    ForEachInfoErase(type.infoStart, type.infoSegments, type.infoSegmentSize, [&](const BSLEraseStep& s) {
        AddSegment(ranges, s);
        return true;
    });
    ForEachFlashErase(type.flashStart, type.flashEnd, [&](const BSLEraseStep& s) {
        AddSegment(ranges, s);
        return true;
    });
    ranges.push_back({kVectorSegmentStart, kVectorSegmentEnd});
    Join(ranges);
    // The loader's own code is never written, whatever a layout says; a 16-bit loader cannot be
    // given an address above 0xFFFF, and nothing lies above the 20-bit space.
    Remove(ranges, kBslLoaderAreaStart, kVectorSegmentStart - 1);
    if (type.extendedAddress == 0)
        Remove(ranges, kTopOf16Bit + 1, UINT32_MAX);
    else
        Remove(ranges, kTopOf20Bit + 1, UINT32_MAX);
    return ranges;
}

bool WalkErases(uint32_t flashStart, uint32_t flashEnd, uint32_t address) {
    std::vector<MemoryRange> erased;
    ForEachFlashErase(flashStart, flashEnd, [&](const BSLEraseStep& s) {
        AddSegment(erased, s);
        return true;
    });
    return Contains(erased, address);
}

ImageFit CheckImageFits(const CompactImage& image, const InstrumentTypeInfo& type) {
    if (image.Empty()) {
        ImageFit fit;
        fit.status = status::bsl::kBadRequest;
        fit.reason = "there is no image to write";
        return fit;
    }
    const std::vector<MemoryRange> writable = WritableMemory(type);
    const bool extended = type.extendedAddress != 0;

    auto check = [&](uint32_t address) -> ImageFit {
        if (address > kTopOf16Bit && !extended)
            return Refuse(address, StringPrintf("it holds data at 0x%05X, above the 64 KB that this "
                                                "instrument's firmware loader can address",
                                                address));
        if (address >= kBslLoaderAreaStart && address < kVectorSegmentStart)
            return Refuse(address, StringPrintf("it holds data at 0x%05X, inside the firmware "
                                                "loader's own memory (0xFA00-0xFDFF)",
                                                address));
        if (!Contains(writable, address))
            return Refuse(address, StringPrintf("it holds data at 0x%05X, outside the memory that the "
                                                "update erases for new firmware (%s)",
                                                address, Describe(writable).c_str()));
        return ImageFit{};
    };

    // Every byte a record's digits stand for, the half byte of an odd last digit included: the
    // loader host sends the digits as they are. A byte that passes lies in a writable range,
    // and so does the rest of that range: the next byte to look at is the first past it.
    ImageFit fit;
    image.ForEachRecord([&](const ImageRecord& record) {
        const uint64_t end = record.address + (record.digits.size() + 1) / 2;
        for (uint64_t address = record.address; address < end;) {
            fit = check(static_cast<uint32_t>(address));
            if (fit.status < 0) return false;
            address = uint64_t{RangeHolding(writable, static_cast<uint32_t>(address))->last} + 1;
        }
        return true;
    });
    return fit;
}

ImageFit CheckImageFits(const HostBSL& bsl, const InstrumentTypeInfo& type) {
    return CheckImageFits(bsl.image, type);
}
