// The instrument's flash: a 20-bit address space that reads 0xFF where erased, is erased a segment
// at a time and can only clear bits when programmed (new = old & data), so writing twice without
// an erase in between leaves a mixture of both, as on the real part.
//
// Map, for every family:
//   below 0x1000            peripherals and RAM: the loader refuses to erase or write there
//   info segments           infoStart, infoSegments x infoSegmentSize of the family's row
//   0xFA00-0xFDFF           the resident loader itself: never erased or written from outside
//   0xFE00-0xFFFF           the vector segment, owned by the loader (see below)
//   everything else         main flash in 512-byte segments
//
// The vector segment cannot be erased by the host. What the host writes into it is kept in a
// pending copy; the vector commit erases the segment and programs the pending copy together with
// the 16 vector words. Erasing any main segment also erases the committed vector segment, as a
// mass erase would, so an update cut before the commit leaves no reset vector behind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace sim {

struct FlashLayout {
    uint32_t infoStart = 0x1000;
    uint32_t infoSegments = 2;
    uint32_t infoSegmentSize = 128;
};

class FlashModel {
public:
    static constexpr uint32_t kSpace = 0x100000;
    static constexpr uint32_t kSegmentSize = 512;
    static constexpr uint32_t kLowestFlash = 0x1000;
    static constexpr uint32_t kLoaderStart = 0xFA00;
    static constexpr uint32_t kVectorSegment = 0xFE00;
    static constexpr uint32_t kVectorSegmentEnd = 0x10000;
    static constexpr uint32_t kVectorsAddress = 0xFFE0;

    enum class Area { Refused, Info, Main, VectorSegment };

    explicit FlashModel(const FlashLayout& layout = {});

    const FlashLayout& layout() const { return layout_; }

    // What the program sees (committed contents).
    uint8_t Read(uint32_t address) const { return memory_[address & (kSpace - 1)]; }
    // The loader's pending copy of the vector segment (index 0 is 0xFE00).
    const std::array<uint8_t, kSegmentSize>& PendingVectorSegment() const { return pending_; }

    // Where an address lies, as the loader sees it.
    Area AreaOf(uint32_t address) const;

    // Erases the whole segment holding address. Returns the area erased, Refused for the loader's
    // own segments and anything outside flash; *changed (when given): whether anything was not
    // erased before (an information segment always counts: the settings kept there go).
    Area EraseSegment(uint32_t address, bool* changed = nullptr);
    // Programs length bytes from address (bits can only be cleared). Writes into the vector
    // segment go to the pending copy. Nothing is written when any byte would land where the host
    // may not write; then false.
    bool Program(uint32_t address, const uint8_t* data, std::size_t length);
    // Erases the committed vector segment, programs the pending copy and the 16 words (vectors[i]
    // at 0xFFE0 + 2i, low byte first), then forgets the pending copy.
    void CommitVectors(const std::array<uint16_t, 16>& vectors);

    // Factory programming, outside the loader's rules: stores bytes as they are.
    void Store(uint32_t address, const uint8_t* data, std::size_t length);
    // Everything (except the loader's own code) back to the erased state.
    void EraseAll();

    bool ResetVectorErased() const { return Read(0xFFFE) == 0xFF && Read(0xFFFF) == 0xFF; }

    // Persistence: every 512-byte block outside the loader's own area that is not fully erased.
    std::map<uint32_t, std::vector<uint8_t>> UsedBlocks() const;
    void RestoreBlock(uint32_t address, const std::vector<uint8_t>& bytes);
    void SetPendingVectorSegment(const std::array<uint8_t, kSegmentSize>& bytes) { pending_ = bytes; }

private:
    bool InInfo(uint32_t address) const;
    // Whether any byte changed.
    bool EraseRange(uint32_t start, uint32_t end);  // skips info memory and the loader's area; true when a byte changed

    FlashLayout layout_;
    std::vector<uint8_t> memory_;
    std::array<uint8_t, kSegmentSize> pending_;
};

}  // namespace sim
