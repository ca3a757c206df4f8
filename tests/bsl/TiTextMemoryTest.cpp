// How much memory a load asks for. A program of its own, because it counts every allocation of
// the process through a replaced operator new.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/Status.h"
#include "core/Text.h"
#include "tests/support/TempDir.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> largest{0};

void* Allocate(std::size_t n) {
    if (counting.load()) {
        std::size_t seen = largest.load();
        while (n > seen && !largest.compare_exchange_weak(seen, n)) {
        }
    }
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The largest single allocation while loading path.
std::size_t LargestAllocationLoading(const std::string& path, int32_t* result) {
    HostBSL bsl(nullptr);
    largest = 0;
    counting = true;
    *result = BSLLoadTIFile(&bsl, path.c_str());
    counting = false;
    return largest.load();
}

std::string VectorRecord() {
    std::string s = "@FFE0\n";
    for (int i = 0; i < 16; ++i) s += StringPrintf("%02X A0%c", i, i % 8 == 7 ? '\n' : ' ');
    return s;
}

// Whatever a file holds, the image of a 20-bit address space is a few megabytes of text: a file
// of 50 MB is never taken into memory, nor given a compact text of its own size.
TEST(TiTextMemory, ALoadNeverAsksForMoreThanTheAddressSpaceNeeds) {
    TempDir dir;
    std::string content = "@FFF00\n";
    const std::string line = "AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA AA\n";
    while (content.size() < 50'000'000) content += line;
    content += VectorRecord() + "q\n";
    const std::string big = dir.file("big.txt");
    WriteWholeFile(big, content);
    content = std::string();

    int32_t result = 0;
    EXPECT_LT(LargestAllocationLoading(big, &result), 8u << 20);
    EXPECT_EQ(result, status::image::kNotTiText);

    // A good file of a realistic size loads with about three times its size.
    std::string good = "@2400\n";
    for (int i = 0; i < 40000; ++i) good += StringPrintf("%02X%c", i & 0xFF, i % 16 == 15 ? '\n' : ' ');
    good += "\n" + VectorRecord() + "q\n";
    const std::string file = dir.file("good.txt");
    WriteWholeFile(file, good);
    EXPECT_LE(LargestAllocationLoading(file, &result), 3 * good.size() + 16);
    EXPECT_EQ(result, 1);
}

}  // namespace
