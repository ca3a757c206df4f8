#include "bsl/HostBSL.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bsl/BslStatus.h"
#include "bsl/LoaderLink.h"
#include "core/Status.h"
#include "core/Text.h"
#include "firmware/CarriedImage.h"

int32_t BSLInstallImage(HostBSL* bsl, const char* name, uint8_t type, const char* text,
                        uint32_t expectedLength, uint32_t expectedSum, const uint16_t* vectorWords) {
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
                             carried::kImageLength, carried::kImageSum, carried::kVectors);
}

HostBSL::~HostBSL() {
    BSLClose(this);
}
