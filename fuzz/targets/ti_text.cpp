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
    FUZZ_CHECK(!bsl.image.Empty(), "no image installed");
    const std::string_view t = bsl.image.Text();
    bsl.image.ForEachRecord([&](const ImageRecord& record) {
        const std::size_t header = bsl.image.OffsetOf(record);
        for (std::size_t k = 1; k < CompactImage::kHeaderLength; ++k)
            FUZZ_CHECK(!std::islower(static_cast<unsigned char>(t[header + k])), "lower-case header digit");
        FUZZ_CHECK((record.address & 1) == 0, "odd record address");
        for (const char c : record.digits)
            FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c)),
                       "data digit at " + std::to_string(&c - t.data()));
        const std::size_t digits = record.digits.size();
        FUZZ_CHECK(digits > 0 && digits % 4 == 0, "record of " + std::to_string(digits) + " digits");
        const uint64_t last = record.address + digits / 2 - 1;
        FUZZ_CHECK(last <= 0xFFFFF, "record runs past the 20-bit space");
        // Neither the loader's area nor the vectors may be in the program text.
        FUZZ_CHECK(last < 0xFA00 || record.address > 0xFDFF, "record reaches into the loader's area");
        FUZZ_CHECK(last < 0xFFE0 || record.address > 0xFFFF, "record holds vector words");
        return true;
    });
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

    const char* const textBefore = bsl.image.Text().data();
    const uint32_t lengthBefore = bsl.image.Length();
    uint32_t vectorsBefore[kVectorCount];
    std::memcpy(vectorsBefore, bsl.vectors, sizeof vectorsBefore);
    const std::string path = fuzzsupport::WriteScratchFile(name, content);
    const int32_t r = BSLLoadTIFile(&bsl, path.c_str());
    fuzzsupport::RemoveScratchFile(path);

    if (r == 1) {
        CheckCompact(bsl);
        // Back to the carried image for the next input.
        const int32_t back = BSLInstallImage(&bsl, carried::kImageName, carried::kImageType, carried::kImageText,
                                             carried::kImageLength, carried::kImageSum, carried::kVectors);
        FUZZ_CHECK(back == 0, "reinstalling the carried image");
        return 0;
    }
    FUZZ_CHECK(r < 0, "unexpected result " + std::to_string(r));
    FUZZ_CHECK(bsl.image.Text().data() == textBefore && bsl.image.Length() == lengthBefore, "image replaced by a failed load");
    FUZZ_CHECK(std::memcmp(vectorsBefore, bsl.vectors, sizeof vectorsBefore) == 0, "vectors changed by a failed load");
    return 0;
}
