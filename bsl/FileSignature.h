// Signatures of firmware files. A TI-Text file has no integrity of its own; its maker signs it
// with hendle-sign, which writes a detached FILE.sig beside FILE. A signature is Ed25519 over a
// short message that holds the file's SHA-256 and what the updater derives from the file's name
// (its family's code and its version), so a file changed by one byte, or renamed to another
// family or version, no longer verifies.
//
// The files are plain text, one key="value" line each, CR LF or LF:
//   FILE.sig   "hendle-signature 1" then key, key-id, family, version, sha256, signature
//   NAME.pub   "hendle-public-key 1" then name, key (64 hex digits)
//   NAME.key   "hendle-secret-key 1" then name, key (64 hex digits of the seed); mode 0600
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* kSignatureSuffix = ".sig";
constexpr const char* kPublicKeySuffix = ".pub";
constexpr const char* kSecretKeySuffix = ".key";

// What a signature covers.
struct SignedFacts {
    std::string sha256;     // the file's bytes: 64 lower-case hexadecimal digits
    std::string family;     // the code of the type row the file's name gives ("HQ"); "UNKNOWN"
    uint32_t version = 0;   // major*100 + minor*10 + patch from the name; 0 when it gives none
};
// The exact bytes a signature is made over.
std::string SignedMessage(const SignedFacts& facts);
// The facts of a file's bytes and its path's name, derived as the updater derives them.
SignedFacts FactsOfFile(std::string_view bytes, const std::string& path);
// The same for bytes whose digest is known already (a load hashes what it reads).
SignedFacts FactsOfDigest(std::string sha256, const std::string& path);

// A key's name: 1 to 64 of A-Z a-z 0-9 . _ -, not starting with "." or "-". It names the key's
// files, so it is kept to what every file system takes and every screen shows as it is.
bool IsValidKeyName(std::string_view name);

struct PublicKey {
    std::string name;   // the name its file gives (hendle-sign names the files after it), or
                        // "maker" for the built-in key
    std::string key;    // 32 raw bytes
};
struct SecretKey {
    std::string name;
    std::string seed;   // 32 raw bytes
};
// A key's short fingerprint, as the window and the history show it: the first 16 hexadecimal
// digits of the SHA-256 of its 32 bytes.
std::string KeyId(const PublicKey& key);

std::string PublicKeyFileText(const PublicKey& key);
std::string SecretKeyFileText(const SecretKey& key);
// False with the reason in *problem for text that is not such a file.
bool ParsePublicKeyFile(std::string_view text, PublicKey* key, std::string* problem);
bool ParseSecretKeyFile(std::string_view text, SecretKey* key, std::string* problem);

struct SignatureFile {
    std::string keyName;     // the signer's key name, as hendle-sign wrote it (informative)
    std::string keyId;       // KeyId of the key that signed
    SignedFacts facts;       // what the signer saw
    std::string signature;   // 64 raw bytes
};
std::string SignatureFileText(const SignatureFile& file);
// Reads a signature file; anything but a whole file of this format is refused with the reason.
bool ParseSignatureFile(std::string_view text, SignatureFile* file, std::string* problem);

// The maker's public key, built into the program.
PublicKey MakerKey();
// The maker's key, then every NAME.pub of folder in the order of their names (an empty folder
// name adds none; a key given twice is kept once, under its first name). 1; or a negative status
// with *problem naming the folder or the file that could not be read: the folder's system error
// (status::FromErrno), status::kUnparsable for a key file that is not one.
int32_t ReadTrustedKeys(const std::string& folder, std::vector<PublicKey>* keys, std::string* problem);

enum class SignatureState : uint8_t {
    Unsigned,      // no FILE.sig beside the file
    Signed,        // FILE.sig verifies under a trusted key, for these facts
    Refused,       // FILE.sig is damaged, names other facts, or verifies under no trusted key
    Unverifiable,  // this build cannot check signatures (see SignaturesAvailable)
};
struct SignatureCheck {
    SignatureState state = SignatureState::Unsigned;
    std::string signer;    // Signed: the trusted key's name
    std::string keyId;     // Signed: its KeyId
    std::string sha256;    // the file's digest, in every state
    std::string problem;   // Refused: what failed, in the operator's words ("the file was changed
                           // after it was signed", "it is signed by a key this updater does not
                           // trust (key 1a2b...)", ...)
};
// Checks the signature file beside path (path + ".sig") against facts and the trusted keys. A
// build that cannot verify still refuses what it can tell without the signature's arithmetic (a
// damaged .sig, other facts, a key it does not trust); Unverifiable means only that.
SignatureCheck CheckSignature(const std::string& path, const SignedFacts& facts, const std::vector<PublicKey>& trusted);

// The words the log, the result event and the window use for a check: "signed by maker
// (key 1a2b3c4d5e6f7a8b)", "unsigned", "refused: ...", "not checked: this build cannot verify
// signatures".
std::string SignatureDescription(const SignatureCheck& check);
