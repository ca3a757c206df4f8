// An independent reader of the format: srec_cat writes TI-Text files from random memory, reads
// them back, and what it reads must be what BSLLoadTIFile makes of them, but for the loader's
// area, which the host never programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/Text.h"
#include "tests/bsl/BslTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using Memory = std::map<uint32_t, uint8_t>;

// Reads Motorola S-records (S1/S2/S3 data) into a memory map.
Memory ReadSrec(const std::string& text) {
    Memory mem;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 4 || line[0] != 'S') continue;
        const int kind = line[1] - '0';
        if (kind < 1 || kind > 3) continue;
        const int addressBytes = kind + 1;
        const int count = std::stoi(line.substr(2, 2), nullptr, 16);
        const uint32_t address =
            static_cast<uint32_t>(std::stoul(line.substr(4, 2 * addressBytes), nullptr, 16));
        const int dataBytes = count - addressBytes - 1;
        for (int i = 0; i < dataBytes; ++i)
            mem[address + i] = static_cast<uint8_t>(
                std::stoul(line.substr(4 + 2 * addressBytes + 2 * i, 2), nullptr, 16));
    }
    return mem;
}

bool InLoaderArea(uint32_t a) { return a >= 0xFA00 && a <= 0xFDFF; }

TEST(SrecCrossCheck, LoadedMemoryEqualsWhatSrecCatReads) {
    const std::string srecCat = HENDLE_SREC_CAT;
    ASSERT_FALSE(srecCat.empty()) << "srec_cat not found (install the Debian package srecord)";

    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        TempDir dir;
        std::mt19937 rng(seed);
        auto random = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };

        // Segments at even addresses with odd and even lengths: low program, one overlapping the
        // loader's area, one inside it, the top segment with the vectors, and some above 0xFFFF.
        struct Segment {
            uint32_t address;
            uint32_t length;
        };
        std::vector<Segment> segments = {
            {0x1100 + 2 * random(0x100), 101 + random(700)},
            {0x4000 + 2 * random(0x400), 1 + random(2000)},
            {0xF9C0, 0x60 + 2 * random(8) + 1},       // runs into 0xFA00
            {0xFC00 + 2 * random(0x80), 1 + random(200)},  // wholly inside the loader's area
            {0xFFC0 + 2 * random(8), 0},               // up to 0xFFFF: data then vectors
            {0x10000 + 2 * random(0x800), 257 + random(3000)},
        };
        segments[4].length = 0x10000 - segments[4].address;
        if (seed == 2 || seed == 4) segments[4] = {0xFFE0, 32};  // vectors alone
        // Program code right after the vectors: srec_cat writes one record across 0x10000.
        if (seed >= 4) segments[5].address = 0x10000;

        std::string command = "'" + srecCat + "'";
        for (std::size_t s = 0; s < segments.size(); ++s) {
            std::string bytes(segments[s].length, '\0');
            for (char& b : bytes) b = static_cast<char>(random(256));
            const std::string file = dir.file(StringPrintf("seg%zu.bin", s));
            WriteWholeFile(file, bytes);
            command += StringPrintf(" '%s' -binary -offset 0x%X", file.c_str(), segments[s].address);
        }
        const std::string ti = dir.file("image.txt");
        const std::string back = dir.file("back.srec");
        command += " -o '" + ti + "' -TI_Txt";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string readBack =
            "'" + srecCat + "' '" + ti + "' -TI_Txt -o '" + back + "' -Motorola";
        ASSERT_EQ(std::system(readBack.c_str()), 0) << readBack;
        const Memory reference = ReadSrec(ReadWholeFile(back));
        ASSERT_GT(reference.size(), 100u);
        if (seed >= 4) {
            EXPECT_EQ(ReadWholeFile(ti).find("@10000"), std::string::npos) << "seed " << seed;
        }

        HostBSL bsl(nullptr);
        ASSERT_EQ(BSLLoadTIFile(&bsl, ti.c_str()), 1) << ReadWholeFile(ti);
        Memory loaded = CompactToMemory(std::string(bsl.image.Text()));
        for (int i = 0; i < 16; ++i) {
            loaded[0xFFE0 + 2 * i] = static_cast<uint8_t>(bsl.vectors[i]);
            loaded[0xFFE1 + 2 * i] = static_cast<uint8_t>(bsl.vectors[i] >> 8);
        }

        // Every byte srec_cat read is loaded, except the loader's area, which nothing touches.
        for (const auto& [address, value] : reference) {
            if (InLoaderArea(address)) {
                EXPECT_EQ(loaded.count(address), 0u) << std::hex << address;
                continue;
            }
            auto it = loaded.find(address);
            ASSERT_NE(it, loaded.end()) << "seed " << seed << " address " << std::hex << address;
            EXPECT_EQ(it->second, value) << "seed " << seed << " address " << std::hex << address;
        }
        // Anything loaded beyond it is erased flash: the high byte of an odd-length record.
        for (const auto& [address, value] : loaded)
            if (!reference.count(address)) {
                EXPECT_EQ(value, 0xFF) << std::hex << address;
            }
    }
}

}  // namespace
