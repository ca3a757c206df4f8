#include "platform/Digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "core/Text.h"

namespace {

// BCrypt's status codes are NTSTATUS values: success is zero or above.
bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

std::string Sha256Hex(std::string_view data) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    std::string text;
    BCRYPT_HASH_HANDLE hash = nullptr;
    DWORD objectLength = 0, got = 0;
    if (Succeeded(BCryptGetProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                    sizeof objectLength, &got, 0))) {
        std::vector<UCHAR> object(objectLength);
        unsigned char digest[32];
        if (Succeeded(BCryptCreateHash(algorithm, &hash, object.data(), objectLength, nullptr, 0, 0)) &&
            Succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                     static_cast<ULONG>(data.size()), 0)) &&
            Succeeded(BCryptFinishHash(hash, digest, sizeof digest, 0)))
            text = LowerHexDigits(digest, sizeof digest);
        if (hash) BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return text;
}
