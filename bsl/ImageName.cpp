/*
 * Turns a firmware file's path into its display name, type row and version, working only on the
 * part after the last slash or backslash, cut to the image's name capacity and ended at its first
 * ".txt".
 */
#include "bsl/ImageName.h"

#include <cctype>
#include <cstring>

#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Text.h"

ImageName ImageNameOf(std::string_view p) {
    ImageName result;
    std::size_t slash = p.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);

    // The name is cut to what the image keeps before anything is read from it.
    char kept[kImageNameCapacity];
    CopyText(kept, base);
    if (char* ext = std::strstr(kept, ".txt")) *ext = '\0';
    std::string name = kept;

    const std::string code = ToUpperAscii(name.substr(0, name.find_first_of(" -_")));
    result.type = static_cast<uint8_t>(FindInstrumentTypeByCode(code.c_str()));

    uint64_t version = 0;
    std::size_t after = name.find_first_of(" -");
    if (after != std::string::npos) {
        int digits = 0;
        // Every digit after the first space or dash counts and anything else is skipped, up to 11
        // digits: "HQ 1-58" gives 158, and a value past 32 bits gives version 0.
        for (std::size_t i = after + 1; i < name.size() && digits < 11; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) continue;
            version = version * 10 + static_cast<uint64_t>(name[i] - '0');
            ++digits;
        }
    }
    result.version = version > UINT32_MAX ? 0 : static_cast<uint32_t>(version);

    // Only the last dash, and only one between two digits, becomes a point, so "HQ 1-58" is shown
    // as "HQ 1.58".
    std::size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < name.size() &&
        std::isdigit(static_cast<unsigned char>(name[dash - 1])) &&
        std::isdigit(static_cast<unsigned char>(name[dash + 1])))
        name[dash] = '.';
    result.name = std::move(name);
    return result;
}
