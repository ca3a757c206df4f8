#include "bsl/CompactImage.h"

bool BSLReadCompactHeader(std::string_view text, std::size_t p, uint32_t* address) {
    if (p >= text.size() || text[p] != '@' || text.size() - p < CompactImage::kHeaderLength) return false;
    uint32_t value = 0;
    for (std::size_t i = 1; i < CompactImage::kHeaderLength; ++i) {
        const int digit = HexDigitValue(text[p + i]);
        if (digit < 0) return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    if (address) *address = value;
    return true;
}

std::optional<CompactImage> CompactImage::FromText(std::string text) {
    if (text.empty() || text[0] != '@') return std::nullopt;
    for (std::size_t p = 0; p < text.size();) {
        if (text[p] == '@') {
            // A header cut short or with other than hex digits would send a made-up address.
            if (!BSLReadCompactHeader(text, p, nullptr)) return std::nullopt;
            p += kHeaderLength;
            continue;
        }
        // The upload sends data digits as they stand: anything else would reach the flash.
        if (HexDigitValue(text[p]) < 0) return std::nullopt;
        ++p;
    }
    return CompactImage(std::move(text));
}

uint32_t CompactImage::HeaderAddress(std::size_t p) const {
    uint32_t address = 0;
    BSLReadCompactHeader(text_, p, &address);  // checked when the image was made
    return address;
}
