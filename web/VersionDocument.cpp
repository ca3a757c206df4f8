#include "web/VersionDocument.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "web/WebStatus.h"

namespace web {
namespace {

// A version below this, read as a whole number, is a decimal version ("1.58", "2").
constexpr int64_t kSmallestWholeVersion = 10;
// A decimal version below this is in units (1.58) and is scaled by kVersionScale.
constexpr double kSmallestScaledVersion = 100.0;
constexpr double kVersionScale = 100.0;

// White space is what a hand-edited document ends its lines with: blanks, tabs, CR/LF, and any
// other control character (a stray NUL included).
bool IsWhiteSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimTrailingWhiteSpace(std::string_view s) {
    while (!s.empty() && IsWhiteSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeadingWhiteSpace(std::string_view s) {
    while (!s.empty() && IsWhiteSpace(s.front())) s.remove_prefix(1);
    return s;
}

// The whole text as an optionally signed run of digits, or nothing (a fraction, an exponent,
// any other character, a number too large for 64 bits).
std::optional<int64_t> ReadWholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
    return value;
}

// The whole text as a decimal number with a dot, whatever the locale; nothing when it is not
// one or not finite.
std::optional<double> ReadDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || text.empty() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The version x 100 from the version text. The text is a version already x 100 when it reads
// as a whole number of at least 10 ("158"); anything else (a fraction such as "1.58" or "12.5",
// or a small whole number such as "2") is read as a decimal version, scaled by 100 while it is
// below 100, and rounded. A version must come out above 0 and fit a status-sized integer: a
// negative one would read as a failure code and a zero one as "no check made".
std::optional<int32_t> VersionFromText(std::string_view text, std::string* reason) {
    constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();
    if (const std::optional<int64_t> whole = ReadWholeNumber(text); whole && *whole >= kSmallestWholeVersion) {
        if (*whole > kLargest) {
            *reason = "the version number is too large";
            return std::nullopt;
        }
        return static_cast<int32_t>(*whole);
    }
    const std::optional<double> decimal = ReadDecimal(text);
    if (!decimal) {
        *reason = "the version is not a number";
        return std::nullopt;
    }
    double scaled = *decimal;
    if (scaled < kSmallestScaledVersion) scaled *= kVersionScale;
    const double rounded = std::round(scaled);
    if (rounded < 1.0) {
        *reason = "the version is not above 0";
        return std::nullopt;
    }
    if (rounded > static_cast<double>(kLargest)) {
        *reason = "the version number is too large";
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

}  // namespace

int32_t ParseVersionDocument(std::string_view reply, VersionDocument* doc, std::string* reason) {
    std::string unused;
    std::string& why = reason ? *reason : unused;
    const std::size_t linkAt = reply.find(kVersionLinkStart);
    if (linkAt == std::string_view::npos) {
        why = "the document holds no link";
        return status::web::kBadDocument;
    }
    const std::string_view link = TrimTrailingWhiteSpace(reply.substr(linkAt, kMaxVersionLinkLength));

    // The one character before the link separates it from the version and is not part of it.
    const std::string_view beforeLink = reply.substr(0, linkAt == 0 ? 0 : linkAt - 1);
    // Leading white space (a blank line at the top of the file) is passed over as well.
    const std::string_view versionText = TrimLeadingWhiteSpace(TrimTrailingWhiteSpace(beforeLink));
    const std::optional<int32_t> version = VersionFromText(versionText, &why);
    if (!version) return status::web::kBadDocument;

    if (doc) {
        doc->version = *version;
        doc->link = std::string(link);
        doc->download = link.find(kDownloadMarker) != std::string_view::npos;
    }
    return status::kOk;
}

}  // namespace web
