// Helpers shared by the loader-host tests: load a TI-Text string through a real file, and turn a
// compact image text back into the bytes it programs.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "tests/support/TempDir.h"

inline int32_t LoadText(HostBSL& bsl, const TempDir& dir, const std::string& content,
                        const std::string& name = "image.txt") {
    const std::string path = dir.file(name);
    WriteWholeFile(path, content);
    return BSLLoadTIFile(&bsl, path.c_str());
}

// Bytes a compact text programs: "@AAAAA" then words of four digits, high byte first.
inline std::map<uint32_t, uint8_t> CompactToMemory(const std::string& text) {
    std::map<uint32_t, uint8_t> mem;
    uint32_t address = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '@') {
            address = static_cast<uint32_t>(std::stoul(text.substr(i + 1, 5), nullptr, 16));
            i += 6;
            continue;
        }
        const uint32_t word = static_cast<uint32_t>(std::stoul(text.substr(i, 4), nullptr, 16));
        mem[address] = static_cast<uint8_t>(word);
        mem[address + 1] = static_cast<uint8_t>(word >> 8);
        address += 2;
        i += 4;
    }
    return mem;
}
