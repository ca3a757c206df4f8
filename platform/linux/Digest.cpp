#include "platform/Digest.h"

#include <openssl/evp.h>

#include "core/Text.h"

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return LowerHexDigits(digest, length);
}
