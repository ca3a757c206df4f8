#include "bsl/HostBSL.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bsl/BslStatus.h"
#include "core/Status.h"
#include "core/Text.h"
#include "firmware/CarriedImage.h"
#include "platform/Digest.h"

std::string ImageDigestedText(std::string_view text, const uint16_t* vectorWords) {
    std::string digested;
    digested.reserve(text.size() + 6 + 4 * kVectorCount);
    digested.append(text);
    digested += "@0FFE0";
    char word[8];
    for (int i = 0; i < kVectorCount; ++i) {
        std::snprintf(word, sizeof word, "%04X", vectorWords ? static_cast<unsigned>(vectorWords[i]) : 0xFFFFu);
        digested += word;
    }
    return digested;
}

namespace {

// An image's text checked against its length, sum and digest, and read: 0 with *image, or why not.
int32_t CheckedImage(const char* text, uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords,
                     const char* expectedSha256, CompactImage* image) {
    // Never read past what the image should hold: a text that runs on is as wrong as a short one.
    const std::size_t length = text ? strnlen(text, std::size_t{expectedLength} + 1) : 0;
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
    if (length != expectedLength || sum != expectedSum) return status::image::kCorrupt;
    try {
        // The length and the sum miss two digits swapped and any change to the vectors; the
        // digest does not. A digest the library could not make is no match either.
        if (expectedSha256 &&
            Sha256Hex(ImageDigestedText(std::string_view(text, length), vectorWords)) != expectedSha256)
            return status::image::kCorrupt;
        std::optional<CompactImage> read = CompactImage::FromText(std::string(text, length));
        if (!read) return status::image::kCorrupt;
        *image = std::move(*read);
    } catch (const std::bad_alloc&) {
        return status::kNoMemory;
    }
    return 0;
}

void Install(HostBSL* bsl, const char* name, uint8_t type, const CompactImage& image, const uint16_t* vectorWords) {
    bsl->image = image;
    for (int i = 0; i < kVectorCount; ++i) bsl->vectors[i] = vectorWords ? vectorWords[i] : 0xFFFF;
    CopyText(bsl->imageName, name ? name : "");
    bsl->imageType = type;
}

// The carried image is part of this program and never changes while it runs: checked and read
// once, when the first loader host is made, and copied from then on.
struct CarriedImageChecked {
    int32_t status = 0;
    CompactImage image;
};

const CarriedImageChecked& CarriedImage() {
    static const CarriedImageChecked checked = [] {
        CarriedImageChecked c;
        c.status = CheckedImage(carried::kImageText, carried::kImageLength, carried::kImageSum, carried::kVectors,
                                carried::kImageSha256, &c.image);
        return c;
    }();
    return checked;
}

}  // namespace

int32_t BSLInstallImage(HostBSL* bsl, const char* name, uint8_t type, const char* text,
                        uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords,
                        const char* expectedSha256) {
    if (!bsl) return status::kMissingArgument;
    CompactImage image;
    const int32_t r = CheckedImage(text, expectedLength, expectedSum, vectorWords, expectedSha256, &image);
    // A text that fails is not installed: no image, and erased vectors.
    Install(bsl, name, type, image, r < 0 ? nullptr : vectorWords);
    return r;
}

HostBSL::HostBSL(LogFile* logFile) {
    log = logFile;
    bslLog = logFile;
    const CarriedImageChecked& carriedImage = CarriedImage();
    status = carriedImage.status;
    Install(this, carried::kImageName, carried::kImageType, carriedImage.image,
            status < 0 ? nullptr : carried::kVectors);
}

int32_t HostBSL::ReleasePort() {
    if (!portHeld) return 0;
    const int32_t rc = DSClose(this);
    portHeld = false;
    DSDelay(100);
    return rc;
}

HostBSL::~HostBSL() { ReleasePort(); }
