/*
 * Models the instrument's flash as a byte vector covering the whole address space plus a separate
 * pending copy of the vector segment. The loader-facing calls (AreaOf, EraseSegment, Program,
 * CommitVectors) enforce the area rules: programming only clears bits, host writes into the vector
 * segment stay in the pending copy, and only CommitVectors moves that copy into memory together
 * with the vector words. Store, EraseAll and RestoreBlock bypass those rules, though none of them
 * writes the loader's code bytes. UsedBlocks and RestoreBlock let the contents be saved and loaded
 * block by block.
 */
#include "sim/Flash.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// The loader's code spans 0xFA00 up to but excluding 0xFE00; the vector segment above it is
// handled separately.
bool IsLoaderCode(uint32_t a) { return a >= FlashModel::kLoaderStart && a < FlashModel::kVectorSegment; }

// A recognisable, non-erased pattern standing for the loader's own code.
uint8_t LoaderByte(uint32_t a) { return static_cast<uint8_t>(0x3C ^ (a * 7) ^ (a >> 8)); }

}  // namespace

// Everything starts erased except the loader area, which gets a non-0xFF pattern so it never reads
// as erased.
FlashModel::FlashModel(const FlashLayout& layout) : layout_(layout), memory_(kSpace, 0xFF) {
    pending_.fill(0xFF);
    for (uint32_t a = kLoaderStart; a < kVectorSegment; ++a) memory_[a] = LoaderByte(a);
}

bool FlashModel::InInfo(uint32_t a) const {
    // Computed in 64 bits so a large start plus segment count cannot wrap; with the default
    // layout, 0x1000 + 2 * 128 gives 0x1100.
    uint64_t end = uint64_t(layout_.infoStart) + uint64_t(layout_.infoSegments) * layout_.infoSegmentSize;
    return a >= layout_.infoStart && a < end;
}

// The order of the tests matters: addresses below 0x1000 are refused even if the layout's info
// range starts lower, and an info range overlapping the loader area counts as Info.
FlashModel::Area FlashModel::AreaOf(uint32_t a) const {
    if (a < kLowestFlash || a >= kSpace) return Area::Refused;
    if (InInfo(a)) return Area::Info;
    if (IsLoaderCode(a)) return Area::Refused;
    if (a >= kVectorSegment && a < kVectorSegmentEnd) return Area::VectorSegment;
    return Area::Main;
}

// Clamped to kSpace; leaves info memory and loader code untouched and reports true only when some
// byte actually went from non-0xFF to 0xFF.
bool FlashModel::EraseRange(uint32_t start, uint32_t end) {
    bool changed = false;
    for (uint32_t a = start; a < end && a < kSpace; ++a)
        if (memory_[a] != 0xFF && !InInfo(a) && !IsLoaderCode(a)) {
            memory_[a] = 0xFF;
            changed = true;
        }
    return changed;
}

FlashModel::Area FlashModel::EraseSegment(uint32_t address, bool* changed) {
    bool erased = false;
    Area area = AreaOf(address);
    switch (area) {
        case Area::Info: {
            // A zero segment size falls back to 512 to avoid dividing by zero; with size 128,
            // address 0x1085 gives start 0x1080.
            uint32_t size = layout_.infoSegmentSize ? layout_.infoSegmentSize : kSegmentSize;
            uint32_t start = layout_.infoStart + (address - layout_.infoStart) / size * size;
            std::fill(memory_.begin() + start, memory_.begin() + start + size, 0xFF);
            erased = true;  // the settings kept there go with it, whatever the bytes held
            break;
        }
        case Area::Main: {
            // Rounds down to the 512-byte boundary, e.g. 0x2345 becomes 0x2200.
            uint32_t start = address & ~(kSegmentSize - 1);
            erased = EraseRange(start, start + kSegmentSize);
            // As with a mass erase, the vectors go too: an unfinished update must not look bootable.
            erased = EraseRange(kVectorSegment, kVectorSegmentEnd) || erased;
            // Discarding a non-erased pending copy also counts as a change.
            erased = erased || std::any_of(pending_.begin(), pending_.end(), [](uint8_t b) { return b != 0xFF; });
            pending_.fill(0xFF);
            break;
        }
        case Area::VectorSegment:  // the loader's: only the vector commit erases it
        case Area::Refused:
            return Area::Refused;
    }
    if (changed) *changed = erased;
    return area;
}

bool FlashModel::Program(uint32_t address, const uint8_t* data, std::size_t length) {
    if (length == 0) return true;
    // 64-bit sum so address plus length cannot wrap past the top.
    if (uint64_t(address) + length > kSpace) return false;
    // A first pass checks every byte before any is written, so a refused byte leaves flash
    // untouched.
    for (std::size_t i = 0; i < length; ++i)
        if (AreaOf(address + static_cast<uint32_t>(i)) == Area::Refused) return false;
    for (std::size_t i = 0; i < length; ++i) {
        uint32_t a = address + static_cast<uint32_t>(i);
        if (AreaOf(a) == Area::VectorSegment)
            pending_[a - kVectorSegment] &= data[i];
        else
            memory_[a] &= data[i];
    }
    return true;
}

void FlashModel::CommitVectors(const std::array<uint16_t, 16>& vectors) {
    // The commit starts from the pending copy rather than the old contents, so the result is
    // pending & vectors, as if the segment had been erased and both then programmed.
    std::array<uint8_t, kSegmentSize> segment = pending_;
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        // Offset 0x1E0 into the segment; vector 15 lands at offsets 0x1FE and 0x1FF, which is
        // 0xFFFE, the reset vector.
        uint32_t at = kVectorsAddress - kVectorSegment + 2 * static_cast<uint32_t>(i);
        segment[at] &= static_cast<uint8_t>(vectors[i] & 0xFF);
        segment[at + 1] &= static_cast<uint8_t>(vectors[i] >> 8);
    }
    std::copy(segment.begin(), segment.end(), memory_.begin() + kVectorSegment);
    pending_.fill(0xFF);
}

void FlashModel::Store(uint32_t address, const uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Addresses wrap modulo the space; unlike Program, bytes in the vector segment go straight
        // into memory.
        uint32_t a = (address + static_cast<uint32_t>(i)) & (kSpace - 1);
        if (!IsLoaderCode(a)) memory_[a] = data[i];
    }
}

// Unlike EraseSegment, this also clears info memory and the area below 0x1000.
void FlashModel::EraseAll() {
    for (uint32_t a = 0; a < kSpace; ++a)
        if (!IsLoaderCode(a)) memory_[a] = 0xFF;
    pending_.fill(0xFF);
}

std::map<uint32_t, std::vector<uint8_t>> FlashModel::UsedBlocks() const {
    static const std::vector<uint8_t> erased(kSegmentSize, 0xFF);
    std::map<uint32_t, std::vector<uint8_t>> blocks;
    // 0xFA00 is a multiple of 512, so testing each block's start is enough to skip both of the
    // loader's blocks.
    for (uint32_t start = 0; start < kSpace; start += kSegmentSize) {
        if (IsLoaderCode(start)) continue;
        auto first = memory_.begin() + start;
        if (std::memcmp(&*first, erased.data(), kSegmentSize) == 0) continue;
        blocks.emplace(start, std::vector<uint8_t>(first, first + kSegmentSize));
    }
    return blocks;
}

void FlashModel::RestoreBlock(uint32_t address, const std::vector<uint8_t>& bytes) {
    // The length is clamped at the top of the space; for example, 512 bytes at 0xFFF00 store only
    // 256.
    Store(address, bytes.data(), std::min<std::size_t>(bytes.size(), kSpace - (address & (kSpace - 1))));
}

}  // namespace sim
