// BSLLoadTIFile over any file under any name. Input: the file's name up to the first line feed,
// then its content (without a line feed the whole input is the content of "image.txt").
//
// Beyond the sanitizers it checks what the rest of the updater relies on: a refused file leaves
// the image that was installed, and an accepted one is installed in the compact form the upload
// streams (records "@" + five upper-case hex digits and whole words, nothing for the vectors or
// the loader's own area).
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "bsl/LoaderFlash.h"
#include "firmware/CarriedImage.h"
#include "fuzz/FuzzSupport.h"

namespace {

using fuzzsupport::Fail;

void CheckCompact(const HostBSL& bsl) {
    FUZZ_CHECK(bsl.imageText != nullptr, "no text installed");
    const char* t = bsl.imageText;
    const uint32_t n = bsl.imageLength;
    FUZZ_CHECK(std::strlen(t) == n, "imageLength differs from the text");
    uint32_t p = 0;
    while (p < n) {
        uint32_t address = 0;
        FUZZ_CHECK(t[p] == '@' && BSLReadCompactHeader(t, n, p, &address), "record header at " + std::to_string(p));
        for (uint32_t k = 1; k <= 5; ++k)
            FUZZ_CHECK(!std::islower(static_cast<unsigned char>(t[p + k])), "lower-case header digit");
        FUZZ_CHECK((address & 1) == 0, "odd record address");
        p += 6;
        uint32_t digits = 0;
        while (p < n && t[p] != '@') {
            FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(t[p])) && !std::islower(static_cast<unsigned char>(t[p])),
                       "data digit at " + std::to_string(p));
            ++digits;
            ++p;
        }
        FUZZ_CHECK(digits > 0 && digits % 4 == 0, "record of " + std::to_string(digits) + " digits");
        const uint64_t last = address + digits / 2 - 1;
        FUZZ_CHECK(last <= 0xFFFFF, "record runs past the 20-bit space");
        // Neither the loader's area nor the vectors may be in the program text.
        FUZZ_CHECK(last < 0xFA00 || address > 0xFDFF, "record reaches into the loader's area");
        FUZZ_CHECK(last < 0xFFE0 || address > 0xFFFF, "record holds vector words");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HostBSL bsl(nullptr);
    if (bsl.status != 0) Fail("the carried image did not install");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string name = "image.txt";
    std::string_view content = input;
    if (const std::size_t lf = input.find('\n'); lf != std::string_view::npos) {
        name = fuzzsupport::SafeFileName(input.substr(0, lf), "image.txt");
        content = input.substr(lf + 1);
    }

    const char* const textBefore = bsl.imageText;
    const uint32_t lengthBefore = bsl.imageLength;
    uint32_t vectorsBefore[kVectorCount];
    std::memcpy(vectorsBefore, bsl.vectors, sizeof vectorsBefore);
    const std::string path = fuzzsupport::WriteScratchFile(name, content);
    const int32_t r = BSLLoadTIFile(&bsl, path.c_str());
    fuzzsupport::RemoveScratchFile(path);

    if (r == 1) {
        CheckCompact(bsl);
        FUZZ_CHECK(bsl.loadCursor == nullptr, "loadCursor left set");
        // Back to the carried image for the next input.
        const int32_t back = BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, carried::kImageText,
                                             carried::kImageLength, carried::kImageSum, carried::kVectors);
        FUZZ_CHECK(back == 0, "reinstalling the carried image");
        return 0;
    }
    FUZZ_CHECK(r < 0, "unexpected result " + std::to_string(r));
    FUZZ_CHECK(bsl.loadCursor == nullptr, "loadCursor left set after a failure");
    FUZZ_CHECK(bsl.imageText == textBefore && bsl.imageLength == lengthBefore, "image replaced by a failed load");
    FUZZ_CHECK(std::memcmp(vectorsBefore, bsl.vectors, sizeof vectorsBefore) == 0, "vectors changed by a failed load");
    return 0;
}
