#include "bsl/HostBSL.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bsl/BslStatus.h"
#include "bsl/LoaderLink.h"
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

int32_t BSLInstallImage(HostBSL* bsl, const char* name, uint8_t type, const char* text,
                        uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords,
                        const char* expectedSha256) {
    if (!bsl) return status::kMissingArgument;
    CopyText(bsl->imageName, name ? name : "");
    bsl->imageType = type;
    for (uint32_t& v : bsl->vectors) v = 0xFFFF;

    // Never read past what the image should hold: a text that runs on is as wrong as a short one.
    const std::size_t length = text ? strnlen(text, std::size_t{expectedLength} + 1) : 0;
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(text[i]);
    std::optional<CompactImage> image;
    if (length == expectedLength && sum == expectedSum) {
        try {
            // The length and the sum miss two digits swapped and any change to the vectors; the
            // digest does not. A digest the library could not make is no match either.
            if (expectedSha256 &&
                Sha256Hex(ImageDigestedText(std::string_view(text, length), vectorWords)) != expectedSha256) {
                bsl->image = CompactImage();
                return status::image::kCorrupt;
            }
            image = CompactImage::FromText(std::string(text, length));
        } catch (const std::bad_alloc&) {
            return status::kNoMemory;
        }
    }
    if (!image) {
        bsl->image = CompactImage();
        return status::image::kCorrupt;
    }
    bsl->image = std::move(*image);
    for (int i = 0; i < kVectorCount; ++i) bsl->vectors[i] = vectorWords ? vectorWords[i] : 0xFFFF;
    return 0;
}

HostBSL::HostBSL(LogFile* logFile) {
    log = logFile;
    bslLog = logFile;
    status = BSLInstallImage(this, carried::kImageName, carried::kImageType, carried::kImageText,
                             carried::kImageLength, carried::kImageSum, carried::kVectors, carried::kImageSha256);
}

HostBSL::~HostBSL() {
    BSLClose(this);
}
