// Ed25519 signatures from the system's own cryptography library: OpenSSL's libcrypto on Linux.
// A build whose system offers none (Windows: CNG has no Ed25519) says so with
// SignaturesAvailable() false, and every other call fails there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t kEd25519KeyBytes = 32;        // a public key, and a secret key's seed
constexpr std::size_t kEd25519SignatureBytes = 64;

bool SignaturesAvailable();
// A new key pair from the system's random source: raw bytes.
bool GenerateEd25519Key(std::string* publicKey, std::string* secretSeed);
// The public key that belongs to a secret key's seed.
bool Ed25519PublicKeyOf(std::string_view secretSeed, std::string* publicKey);
bool SignEd25519(std::string_view secretSeed, std::string_view message, std::string* signature);
bool VerifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);
