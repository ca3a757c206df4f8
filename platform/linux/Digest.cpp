/*
 * Computes SHA-256 digests as lowercase hex through OpenSSL's EVP interface, either in one call or
 * piece by piece through Sha256Stream, whose State holds the EVP context and a failed flag.
 */
#include "platform/Digest.h"

#include <openssl/evp.h>

#include <memory>

#include "core/Text.h"

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failing digest yields an empty string, never a partial hex text.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return LowerHexDigits(digest, length);
}

struct Sha256Stream::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    // A context that cannot be made or set up marks the stream failed, so Add ignores data and
    // HexDigest returns empty.
    state_->failed = !state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Add(std::string_view data) {
    if (state_->failed || data.empty()) return;
    if (EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1) state_->failed = true;
}

std::string Sha256Stream::HexDigest() {
    if (state_->failed) return {};
    state_->failed = true;  // finished: nothing more is added
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return {};
    return LowerHexDigits(digest, length);
}
