// The loader host over any answers of the resident loader (or of whatever else is on the port).
// Input: byte 0 bits 0-2 the operation (0 BSLCheck; 1 BSLConnect; 2 single framed commands on a
// held port; 3 the erase, upload and vectors on a held port; 4-7 BSLConnect and then all of
// those), bit 3 the 20-bit address mode and the firmware rate as the loader's, bits 4-5 the tries,
// bit 6 progress reports on; the rest is the reply script.
//
// The image is a small one of three writes, so that an input can take an upload to its end.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "bsl/LoaderLink.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MemoryPort.h"

namespace {

constexpr const char* kPort = "/dev/ttyFUZZ";

HostBSL& Loader() {
    static HostBSL* bsl = [] {
        auto* b = new HostBSL(nullptr);
        static std::string text;
        text = "@02100";
        for (int i = 0; i < 300; ++i) {
            char word[8];
            std::snprintf(word, sizeof word, "%04X", (i * 0x1F3) & 0xFFFF);
            text += word;
        }
        text += "@10000ABCD1234";
        uint32_t sum = 0;
        for (unsigned char c : text) sum += c;
        uint16_t vectors[kVectorCount];
        for (int i = 0; i < kVectorCount; ++i) vectors[i] = static_cast<uint16_t>(0x2100 + 2 * i);
        if (BSLInstallImage(b, "HQ 9.99", 14, text.c_str(), static_cast<uint32_t>(text.size()), sum, vectors) != 0)
            fuzzsupport::Fail("the small image did not install");
        return b;
    }();
    return *bsl;
}

// Codes BSLConnect may give besides a loader version.
bool ConnectCode(int32_t r) {
    switch (r) {
        case -1: case -10: case -11: case -21: case -22: case -80: case -81: case -110: case -112: return true;
        default: return r <= -1000 || (r >= -8 && r <= -2);
    }
}

void FlashSequence(HostBSL& bsl, bool extended) {
    int32_t r = BSLEraseINFO(&bsl, 0x1000, 2, 0x80, extended);
    if (r <= 0) return;
    r = BSLEraseFlash(&bsl, 0x2100, 0x2500, extended);
    if (r <= 0) return;
    r = BSLSendFirmware(&bsl, extended);
    if (r <= 0) return;
    BSLSendVectors(&bsl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const int op = setup & 7;
    const bool extended = (setup & 8) != 0;
    const uint32_t loaderBaud = extended ? 9600 : 38400;
    const uint32_t tries = 1 + ((setup >> 4) & 3);
    memport::Load(data + 1, size - 1);

    HostBSL& bsl = Loader();
    bsl.portHeld = false;
    bsl.loaderVersion = 0;
    bsl.loaderSilent = false;
    bsl.tries = tries;
    bsl.reportProgress = (setup & 64) != 0;
    bsl.progressHook = [](uint32_t total, uint32_t done, ProgressPhase, LoaderStep) {
        FUZZ_CHECK(done <= total, "progress " + std::to_string(done) + " of " + std::to_string(total));
        return true;
    };

    if (op == 0) {
        const int32_t r = BSLCheck(&bsl, kPort, loaderBaud);
        FUZZ_CHECK(r == -80 || r == -81 || r == -21, "BSLCheck gave " + std::to_string(r));
    } else if (op == 1 || op >= 4) {
        const int32_t r = BSLConnect(&bsl, kPort, loaderBaud, bsl.reportProgress, tries);
        FUZZ_CHECK(r > 0 || ConnectCode(r), "BSLConnect gave " + std::to_string(r));
        FUZZ_CHECK((r > 0) == bsl.portHeld, "a port held after a failed connect, or not after a good one");
        if (r > 0 && op >= 4) FlashSequence(bsl, extended);
    } else {
        DSOpen(&bsl, kPort, loaderBaud);
        bsl.portHeld = true;
        if (op == 2) {
            std::unique_ptr<char[]> reply(new char[kBslReplyCapacity + 1]);
            for (int i = 0; i < 3; ++i) {
                const int32_t r = BSLCommand(&bsl, 'g', nullptr, 0, '\r', reply.get(), nullptr);
                if (r > 0) FUZZ_CHECK(r <= static_cast<int32_t>(kBslReplyCapacity), "reply of " + std::to_string(r));
                FUZZ_CHECK(strnlen(reply.get(), kBslReplyCapacity + 1) <= kBslReplyCapacity, "reply not terminated");
                const uint32_t address = 0x2100u + 0x200u * static_cast<uint32_t>(i);
                BSLCommandWords(&bsl, 'X', &address, 1, '\r', reply.get(), nullptr, extended);
            }
        } else {
            FlashSequence(bsl, extended);
        }
    }
    BSLClose(&bsl);
    DSClose(&bsl);
    return 0;
}
