#include "session/FileDigest.h"

#include <cctype>
#include <string_view>

#include "platform/Digest.h"

namespace {

constexpr const char* kDigestPrefix = "digest=\"sha256:";

// Where the line that starts with the digest key begins, from pos on; npos when none does.
std::size_t FindDigestLine(const std::string& text, std::size_t pos) {
    for (std::size_t at = text.find(kDigestPrefix, pos); at != std::string::npos;
         at = text.find(kDigestPrefix, at + 1))
        if (at == 0 || text[at - 1] == '\n') return at;
    return std::string::npos;
}

// Whether text holds a digest in any form: "sha256:" after a quote, then 64 hexadecimal digits.
// A file from before digests holds none; one whose digest line was damaged (its key changed, its
// line ends changed) still does.
bool HoldsADigest(const std::string& text) {
    constexpr std::string_view kMark = "\"sha256:";
    for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at + 1)) {
        std::size_t hex = 0;
        for (std::size_t i = at + kMark.size(); i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
            ++hex;
        if (hex >= 64) return true;
    }
    return false;
}

}  // namespace

std::string SealText(const std::string& text, int afterLines) {
    std::size_t at = 0;
    for (int line = 0; line < afterLines && at != std::string::npos; ++line) {
        at = text.find("\r\n", at);
        if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) at = text.size();
    std::string sealed = text;
    sealed.insert(at, kDigestPrefix + Sha256Hex(text) + "\"\r\n");
    return sealed;
}

Seal CheckSeal(const std::string& text) {
    const std::size_t at = FindDigestLine(text, 0);
    // No digest line, but a digest: the line was damaged, and the file is not one from before
    // digests.
    if (at == std::string::npos) return HoldsADigest(text) ? Seal::Broken : Seal::Missing;
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return Seal::Broken;
    if (FindDigestLine(text, end) != std::string::npos) return Seal::Broken;
    const std::size_t hexAt = at + std::string(kDigestPrefix).size();
    if (end < hexAt + 1 || text[end - 1] != '"') return Seal::Broken;
    const std::string written = text.substr(hexAt, end - 1 - hexAt);
    std::string rest = text;
    rest.erase(at, end + 2 - at);
    const std::string computed = Sha256Hex(rest);
    return !computed.empty() && written == computed ? Seal::Good : Seal::Broken;
}

const char* SealName(Seal seal) {
    switch (seal) {
        case Seal::Good: return "good";
        case Seal::Missing: return "missing";
        case Seal::Broken: return "broken";
    }
    return "broken";
}
