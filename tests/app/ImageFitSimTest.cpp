// The fit check against the simulated instrument's flash: for every family, what an image may
// hold is exactly what the erase commands, as the loader carries them out, leave erased.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "app/ImageFit.h"
#include "bsl/LoaderFlash.h"
#include "core/InstrumentTypes.h"
#include "sim/Flash.h"
#include "sim/State.h"

void PrintTo(const MemoryRange& r, std::ostream* os) {
    *os << std::hex << "0x" << r.first << "-0x" << r.last << std::dec;
}

namespace {

// Erased stretches of a flash that was all zeros before the erase. The loader's own code, which
// nothing outside can change, is never counted, whatever its bytes happen to be.
std::vector<MemoryRange> ErasedStretches(const sim::FlashModel& flash) {
    std::vector<MemoryRange> ranges;
    bool open = false;
    for (uint32_t a = 0; a < sim::FlashModel::kSpace; ++a) {
        const bool loaderCode = a >= sim::FlashModel::kLoaderStart && a < sim::FlashModel::kVectorSegment;
        const bool erased = !loaderCode && flash.Read(a) == 0xFF;
        if (erased && !open) ranges.push_back({a, a});
        if (erased) ranges.back().last = a;
        open = erased;
    }
    return ranges;
}

TEST(ImageFitAgainstTheFlash, EachFamilyMayWriteExactlyWhatItsEraseClears) {
    for (int row = kTypeFirst; row <= kTypeLast; ++row) {
        SCOPED_TRACE(row);
        InstrumentTypeInfo type{};
        SetInstrumentType(row, 999, &type);
        sim::FlashModel flash(sim::LayoutForFamily(row));
        const std::vector<uint8_t> zeros(sim::FlashModel::kSpace, 0);
        flash.Store(0, zeros.data(), zeros.size());

        // The commands of the update's two erase steps, carried out as the loader does.
        auto erase = [&](const BSLEraseStep& s) {
            EXPECT_NE(flash.EraseSegment(s.address), sim::FlashModel::Area::Refused) << std::hex << s.address;
            return true;
        };
        ForEachInfoErase(type.infoStart, type.infoSegments, type.infoSegmentSize, erase);
        ForEachFlashErase(type.flashStart, type.flashEnd, erase);

        // Erasing main flash clears the vector segment too, which the loader rewrites on restart.
        EXPECT_EQ(WritableMemory(type), ErasedStretches(flash));
    }
}

}  // namespace
