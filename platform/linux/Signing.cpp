/*
 * Signs and verifies Ed25519 through OpenSSL's EVP calls, with keys, seeds and signatures held as
 * raw byte strings. Each public call turns raw bytes into a key object through SecretKeyOf or
 * PublicKeyOf, and unique_ptr deleters free that key and any digest context on every return path.
 * Key generation draws a random seed and derives its public key with the same helpers that signing
 * uses. Failure is reported as false, and output strings are written only on success.
 */
#include "platform/Signing.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Key SecretKeyOf(std::string_view seed) {
    // A seed of the wrong size gives null before the library is reached, so a caller's null check
    // covers both bad length and library failure.
    if (seed.size() != kEd25519KeyBytes) return nullptr;
    return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(seed), seed.size()));
}

Key PublicKeyOf(std::string_view key) {
    if (key.size() != kEd25519KeyBytes) return nullptr;
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(key), key.size()));
}

bool RawPublicKey(EVP_PKEY* key, std::string* out) {
    unsigned char raw[kEd25519KeyBytes];
    std::size_t length = sizeof raw;
    // The length check refuses a shorter answer from the library, and out stays untouched on any
    // failure.
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw) return false;
    out->assign(reinterpret_cast<const char*>(raw), length);
    return true;
}

}  // namespace

bool SignaturesAvailable() { return true; }

bool GenerateEd25519Key(std::string* publicKey, std::string* secretSeed) {
    if (!publicKey || !secretSeed) return false;
    // The seed comes from the library's own generator (seeded from the system); the public key is
    // derived from it by the library, so the pair is always consistent.
    unsigned char seed[kEd25519KeyBytes];
    // RAND_priv_bytes draws from the library's private generator and returns 1 only on success.
    if (RAND_priv_bytes(seed, sizeof seed) != 1) return false;
    const std::string_view seedText(reinterpret_cast<const char*>(seed), sizeof seed);
    Key key = SecretKeyOf(seedText);
    std::string pub;
    const bool ok = key && RawPublicKey(key.get(), &pub);
    if (ok) {
        *publicKey = std::move(pub);
        secretSeed->assign(seedText);
    }
    // The stack copy is wiped whether or not the pair was made; on success, secretSeed holds the
    // only remaining copy.
    OPENSSL_cleanse(seed, sizeof seed);
    return ok;
}

bool Ed25519PublicKeyOf(std::string_view secretSeed, std::string* publicKey) {
    if (!publicKey) return false;
    Key key = SecretKeyOf(secretSeed);
    return key && RawPublicKey(key.get(), publicKey);
}

bool SignEd25519(std::string_view secretSeed, std::string_view message, std::string* signature) {
    if (!signature) return false;
    Key key = SecretKeyOf(secretSeed);
    Context context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    // Ed25519 hashes the message itself: no digest is named, and it signs in one call.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    unsigned char out[kEd25519SignatureBytes];
    std::size_t length = sizeof out;
    // A signature of any other length is refused, so callers always get exactly
    // kEd25519SignatureBytes bytes.
    if (EVP_DigestSign(context.get(), out, &length, Bytes(message), message.size()) != 1 ||
        length != sizeof out)
        return false;
    signature->assign(reinterpret_cast<const char*>(out), length);
    return true;
}

bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // The size is checked before any key object is built, so a wrong-sized signature costs no
    // allocation.
    if (signature.size() != kEd25519SignatureBytes) return false;
    Key key = PublicKeyOf(publicKey);
    Context context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means valid: 0 (mismatch) and negative values (errors) both give false.
    return EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message), message.size()) == 1;
}
