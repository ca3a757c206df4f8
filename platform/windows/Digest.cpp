/*
 * Computes SHA-256 with Windows CNG (BCrypt) and returns it as lowercase hex, either in one call
 * or streamed. Both paths open the provider, size a caller-owned hash object from
 * BCRYPT_OBJECT_LENGTH, create the hash in that buffer, feed the data and finish into a 32-byte
 * digest. Any failure gives an empty string rather than an error code. Sha256Stream keeps its
 * handles in State, whose destructor releases them, and its failed flag stops all further work
 * once a step fails or the digest has been taken.
 */
#include "platform/Digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <memory>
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
        // The hash handle lives in this buffer, and it is destroyed at the end of this block
        // before the vector goes away.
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

struct Sha256Stream::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Members are destroyed after the destructor body runs, so this buffer outlives the
    // BCryptDestroyHash call.
    std::vector<UCHAR> object;
    bool failed = false;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    State& s = *state_;
    DWORD objectLength = 0, got = 0;
    // The stream stays marked failed until every step succeeds, so after an early return Add does
    // nothing and HexDigest returns empty.
    s.failed = true;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        // Reset to null so that State's destructor releases only handles that were actually made.
        s.algorithm = nullptr;
        return;
    }
    if (!Succeeded(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                     sizeof objectLength, &got, 0)))
        return;
    s.object.resize(objectLength);
    if (!Succeeded(BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), objectLength, nullptr, 0, 0))) {
        s.hash = nullptr;
        return;
    }
    s.failed = false;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(std::string_view data) {
    // BCryptHashData takes a 32-bit length: a larger piece goes in several.
    while (!state_->failed && !data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        if (!Succeeded(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                      static_cast<ULONG>(n), 0)))
            state_->failed = true;
        data.remove_prefix(n);
    }
}

std::string Sha256Stream::HexDigest() {
    // A second call returns empty, because failed is set before the hash is finished.
    if (state_->failed) return {};
    state_->failed = true;  // finished: nothing more is added
    unsigned char digest[32];
    if (!Succeeded(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) return {};
    return LowerHexDigits(digest, sizeof digest);
}
