// The firmware image as the loader host keeps and sends it: records, each "@" and five hex digits
// of address followed by the record's data as hex digits ("@024001234ABCD@100005678"). The text is
// checked once, when the image is made; everything that reads it afterwards (the upload, the
// check of what an image may write, the TI-Text writer) walks the same records through
// ForEachRecord and never parses the text on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Text.h"

// One record of the image: where its data goes and its digits, two for each byte.

struct ImageRecord {
    uint32_t address;
    std::string_view digits;
};

class CompactImage {
public:
    // No image at all.
    CompactImage() = default;

    // The image of this text, or nothing when the text is empty or is not records of a header
    // ("@" + five hex digits) followed by hex digits.
    static std::optional<CompactImage> FromText(std::string text);

    bool Empty() const { return text_.empty(); }
    // Characters of text, headers included: the measure the upload's progress counts in.
    uint32_t Length() const { return static_cast<uint32_t>(text_.size()); }
    std::string_view Text() const { return text_; }

    // Calls visit(const ImageRecord&) for each record in order, until it returns false. False
    // when the walk was stopped.
    template <typename Visit>
    bool ForEachRecord(Visit&& visit) const {
        std::size_t p = 0;
        while (p < text_.size()) {
            ImageRecord record{HeaderAddress(p), {}};
            const std::size_t data = p + kHeaderLength;
            std::size_t end = text_.find('@', data);
            if (end == std::string::npos) end = text_.size();
            record.digits = std::string_view(text_).substr(data, end - data);
            if (!visit(static_cast<const ImageRecord&>(record))) return false;
            p = end;
        }
        return true;
    }

    // Where a record's header sits in the text, for progress counted in characters of text.
    std::size_t OffsetOf(const ImageRecord& record) const {
        return static_cast<std::size_t>(record.digits.data() - text_.data()) - kHeaderLength;
    }

    static constexpr std::size_t kHeaderLength = 6;  // "@" and five hex digits

private:
    explicit CompactImage(std::string text) : text_(std::move(text)) {}
    uint32_t HeaderAddress(std::size_t p) const;

    std::string text_;
};

// Reads the record header "@" + five hex digits at text[p] into *address (the 20-bit value).
// False when the header is cut short or holds anything but hex digits.
bool BSLReadCompactHeader(std::string_view text, std::size_t p, uint32_t* address);
