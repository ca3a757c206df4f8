/*
 * Reads and writes the small text files around firmware signing: public and secret key files, and
 * one signature file beside each image, each a header line followed by a fixed run of key="value"
 * lines that ReadFields parses for all of them. The key and signature parsers then check the form
 * of each value, and the *FileText writers produce text those parsers read back. ReadTrustedKeys
 * builds the trusted list from the built-in maker key plus the public key files of a folder.
 * CheckSignature reads an image's signature file and compares its digest, family and version with
 * facts taken from the image's contents and name. It then picks trusted keys by key id and
 * verifies the signature over SignedMessage, and SignatureDescription turns the outcome into text
 * for the operator.
 */
#include "bsl/FileSignature.h"

#include <system_error>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <initializer_list>

#include "bsl/ImageName.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/Digest.h"
#include "platform/PathNames.h"
#include "platform/Signing.h"
#include "platform/SmallFile.h"

namespace {

// The public half of the maker's own signing key. Its secret half never leaves the maker; a file
// the maker signs verifies with this in every copy of the program.
constexpr const char* kMakerPublicKeyHex = "cbc1ecb95665ce87b3a3d5ea89065bef5a571478beb4cb256873f40876ed645c";
// Reserved for the built-in key: ReadTrustedKeys refuses a key file that gives this name to any
// other key.
constexpr const char* kMakerKeyName = "maker";

// Header lines that open each kind of file; ReadFields requires the first line to equal one of
// them exactly.
constexpr const char* kSignatureHeader = "hendle-signature 1";
constexpr const char* kPublicKeyHeader = "hendle-public-key 1";
constexpr const char* kSecretKeyHeader = "hendle-secret-key 1";
// First line of the text that is signed (SignedMessage), not the header of any file.
constexpr const char* kMessageHeader = "hendle-firmware-signature 1";

// Every file of these is a few hundred bytes; a larger one is not one of them and is not read.
constexpr std::size_t kFileLimit = 4096;
// A key id is this many leading hex digits of the SHA-256 of the public key, so it names 8 of the
// digest's 32 bytes.
constexpr std::size_t kKeyIdDigits = 16;
constexpr std::size_t kFamilyLimit = 16;

// Both cases are accepted here; ReadHex lowers them so that key ids and digests compare the same
// whatever case a file used.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string HexOf(std::string_view bytes) {
    // The inverse of ReadHexBytes: each byte becomes two lower-case digits, so a 32-byte key
    // becomes 64 characters.
    return LowerHexDigits(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Exactly digits hexadecimal digits, either case, as lower-case text.
bool ReadHex(std::string_view text, std::size_t digits, std::string* lower) {
    // The length must match exactly: with digits 4, "AB12" gives "ab12", while "AB1" or "AB12C" is
    // refused.
    if (text.size() != digits || !std::all_of(text.begin(), text.end(), IsHexDigit)) return false;
    *lower = ToLowerAscii(text);
    return true;
}

// Hexadecimal text as the bytes it stands for.
bool ReadHexBytes(std::string_view text, std::size_t bytes, std::string* raw) {
    std::string lower;
    // Reading through ReadHex guarantees lower-case digits, which the digit lambda below relies on
    // since it has no case for 'A'..'F'.
    if (!ReadHex(text, 2 * bytes, &lower)) return false;
    raw->clear();
    for (std::size_t i = 0; i < lower.size(); i += 2) {
        auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        // Each pair makes one byte, high digit first: "0aff" gives the bytes 0x0a and 0xff.
        raw->push_back(static_cast<char>(value(lower[i]) * 16 + value(lower[i + 1])));
    }
    return true;
}

bool ReadFamily(std::string_view text, std::string* family) {
    // A family is 1 to 16 upper-case letters or digits; "UNKNOWN", which FactsOfDigest can
    // produce, fits this form.
    if (text.empty() || text.size() > kFamilyLimit) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    *family = std::string(text);
    return true;
}

bool ReadVersion(std::string_view text, uint32_t* version) {
    // A leading zero is refused so each version has one spelling ("07" is not read as 7), and more
    // than 10 digits can never fit 32 bits.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    // 64 bits hold any 10-digit value, so "4294967296" accumulates without wrapping and is then
    // refused by the limit check.
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    *version = static_cast<uint32_t>(value);
    return true;
}

// The files are a header line, then one key="value" line for each of keys, in that order, and
// nothing else. A value is printable ASCII without quotes or backslashes, so no escaping is ever
// needed and none is ever guessed at.
bool ReadFields(std::string_view text, const char* header, std::initializer_list<const char*> keys,
                std::vector<std::string>* values, std::string* problem) {
    values->clear();
    std::vector<std::string_view> lines;
    // Splits on LF and drops one CR before it, so CRLF files read too; a final LF ends the loop
    // with no empty last line, but a blank line after it stays and is refused below.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // Empty text yields no lines and is reported as a missing header.
    if (lines.empty() || lines[0] != header) {
        *problem = StringPrintf("it does not begin with \"%s\"", header);
        return false;
    }
    std::size_t index = 1;
    for (const char* key : keys) {
        if (index >= lines.size()) {
            *problem = StringPrintf("it ends before its line %s=\"...\"", key);
            return false;
        }
        const std::string_view line = lines[index];
        const std::string prefix = std::string(key) + "=\"";
        // The extra character keeps the closing quote from being the opening one: name=" alone is
        // refused, while name="" reads as an empty value.
        if (line.size() < prefix.size() + 1 || line.substr(0, prefix.size()) != prefix || line.back() != '"') {
            *problem = StringPrintf("line %u is not %s=\"...\"", static_cast<unsigned>(index + 1), key);
            return false;
        }
        const std::string_view value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        for (char c : value) {
            // Only printable ASCII other than quote and backslash, matching the rule that values
            // are never escaped.
            if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
                *problem = StringPrintf("line %u holds a character a value may not hold", static_cast<unsigned>(index + 1));
                return false;
            }
        }
        values->emplace_back(value);
        ++index;
    }
    // Anything after the last expected line, even a blank line, makes the file unreadable rather
    // than being ignored.
    if (index < lines.size()) {
        *problem = StringPrintf("line %u follows the last line of the file", static_cast<unsigned>(index + 1));
        return false;
    }
    return true;
}

std::string Field(const char* key, std::string_view value) {
    // Each field ends in LF, so text built from these lines splits back into the same lines in
    // ReadFields.
    return std::string(key) + "=\"" + std::string(value) + "\"\n";
}

bool ReadKeyFile(std::string_view text, const char* header, std::string* name, std::string* key,
                 std::string* problem) {
    std::string why;
    std::vector<std::string> values;
    // The values come back in the order of the key list, so values[0] is the name and values[1]
    // the key.
    if (!ReadFields(text, header, {"name", "key"}, &values, &why)) {
        *problem = why;
        return false;
    }
    if (!IsValidKeyName(values[0])) {
        *problem = "line 2: the name is not a key's name";
        return false;
    }
    std::string raw;
    // A secret key file carries the seed in the same field and is read to the same length as a
    // public key.
    if (!ReadHexBytes(values[1], kEd25519KeyBytes, &raw)) {
        *problem = StringPrintf("line 3: the key is not %u hexadecimal digits", static_cast<unsigned>(2 * kEd25519KeyBytes));
        return false;
    }
    *name = values[0];
    *key = std::move(raw);
    return true;
}

}  // namespace

std::string SignedMessage(const SignedFacts& facts) {
    // The signature covers family and version as well as the digest, so an image renamed to
    // another family or version no longer matches its signature.
    return std::string(kMessageHeader) + "\nfamily=" + facts.family + "\nversion=" + std::to_string(facts.version) +
           "\nsha256=" + facts.sha256 + "\n";
}

SignedFacts FactsOfDigest(std::string sha256, const std::string& path) {
    const ImageName name = ImageNameOf(path);
    SignedFacts facts;
    facts.sha256 = std::move(sha256);
    const char* code = InstrumentTypeCode(name.type);
    // A type with no code, or an empty one, becomes "UNKNOWN" rather than an empty family.
    facts.family = code && *code ? code : "UNKNOWN";
    facts.version = name.version;
    return facts;
}

SignedFacts FactsOfFile(std::string_view bytes, const std::string& path) {
    return FactsOfDigest(Sha256Hex(bytes), path);
}

bool IsValidKeyName(std::string_view name) {
    // Names are 1 to 64 characters of letters, digits, '.', '_' and '-', and may not start with
    // '.' or '-'.
    if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// Only identifies candidate keys; CheckSignature still verifies with each key whose id matches.
std::string KeyId(const PublicKey& key) { return Sha256Hex(key.key).substr(0, kKeyIdDigits); }

std::string PublicKeyFileText(const PublicKey& key) {
    return std::string(kPublicKeyHeader) + "\n" + Field("name", key.name) + Field("key", HexOf(key.key));
}

std::string SecretKeyFileText(const SecretKey& key) {
    return std::string(kSecretKeyHeader) + "\n" + Field("name", key.name) + Field("key", HexOf(key.seed));
}

bool ParsePublicKeyFile(std::string_view text, PublicKey* key, std::string* problem) {
    std::string why;
    PublicKey read;
    const bool ok = ReadKeyFile(text, kPublicKeyHeader, &read.name, &read.key, &why);
    // The caller's key is replaced only when the whole file reads; on failure it is left as it
    // was.
    if (ok && key) *key = std::move(read);
    if (!ok && problem) *problem = why;
    return ok;
}

bool ParseSecretKeyFile(std::string_view text, SecretKey* key, std::string* problem) {
    std::string why;
    SecretKey read;
    const bool ok = ReadKeyFile(text, kSecretKeyHeader, &read.name, &read.seed, &why);
    if (ok && key) *key = std::move(read);
    if (!ok && problem) *problem = why;
    return ok;
}

std::string SignatureFileText(const SignatureFile& file) {
    return std::string(kSignatureHeader) + "\n" + Field("key", file.keyName) + Field("key-id", file.keyId) +
           Field("family", file.facts.family) + Field("version", std::to_string(file.facts.version)) +
           Field("sha256", file.facts.sha256) + Field("signature", HexOf(file.signature));
}

bool ParseSignatureFile(std::string_view text, SignatureFile* file, std::string* problem) {
    std::string why;
    std::vector<std::string> values;
    SignatureFile read;
    bool ok = ReadFields(text, kSignatureHeader, {"key", "key-id", "family", "version", "sha256", "signature"},
                         &values, &why);
    // The empty branch keeps ReadFields' own problem; the checks then run in line order and only
    // the first failure is reported.
    if (!ok) {
    } else if (!IsValidKeyName(values[0])) {
        why = "line 2: the key's name is not a key's name";
        ok = false;
    } else if (!ReadHex(values[1], kKeyIdDigits, &read.keyId)) {
        why = StringPrintf("line 3: the key id is not %u hexadecimal digits", static_cast<unsigned>(kKeyIdDigits));
        ok = false;
    } else if (!ReadFamily(values[2], &read.facts.family)) {
        why = "line 4: the family is not a family's code";
        ok = false;
    } else if (!ReadVersion(values[3], &read.facts.version)) {
        why = "line 5: the version is not a version number";
        ok = false;
    } else if (!ReadHex(values[4], 64, &read.facts.sha256)) {
        why = "line 6: the SHA-256 is not 64 hexadecimal digits";
        ok = false;
    } else if (!ReadHexBytes(values[5], kEd25519SignatureBytes, &read.signature)) {
        why = StringPrintf("line 7: the signature is not %u hexadecimal digits", static_cast<unsigned>(2 * kEd25519SignatureBytes));
        ok = false;
    }
    if (ok) {
        // The key name is taken as it stands because it was checked above and needs no
        // normalising.
        read.keyName = values[0];
        if (file) *file = std::move(read);
    } else if (problem) {
        *problem = why;
    }
    return ok;
}

PublicKey MakerKey() {
    // The maker key is always placed first in the list ReadTrustedKeys returns.
    PublicKey key;
    key.name = kMakerKeyName;
    ReadHexBytes(kMakerPublicKeyHex, kEd25519KeyBytes, &key.key);
    return key;
}

int32_t ReadTrustedKeys(const std::string& folder, std::vector<PublicKey>* keys, std::string* problem) {
    // An empty folder name means only the maker key is trusted; *keys is written only when the
    // whole folder reads.
    if (!keys) return status::kMissingArgument;
    std::string why;
    std::vector<PublicKey> found{MakerKey()};
    auto failed = [&](int32_t code, std::string text) {
        if (problem) *problem = std::move(text);
        return code;
    };
    if (!folder.empty()) {
        std::error_code error;
        const std::filesystem::path place = FileSystemPath(folder);
        if (!std::filesystem::is_directory(place, error)) {
            // When no error was reported, a path that exists but is not a folder is reported as
            // ENOTDIR and one that does not exist as ENOENT.
            const int e = error ? error.value() : (std::filesystem::exists(place, error) ? ENOTDIR : ENOENT);
            return failed(status::FromErrno(e),
                          StringPrintf("the trusted keys' folder %s is not a folder that can be read", folder.c_str()));
        }
        std::vector<std::string> names;
        std::filesystem::directory_iterator it(place, error), end;
        // Passing error to increment stops the listing at the first failure, which is reported
        // below instead of throwing.
        for (; !error && it != end; it.increment(error)) {
            const std::string name = Utf8Path(it->path().filename());
            // Only names longer than the suffix itself, ending in it and not starting with '.',
            // count as key files.
            if (name.size() > std::string_view(kPublicKeySuffix).size() &&
                name.ends_with(kPublicKeySuffix) && name[0] != '.')
                names.push_back(name);
        }
        if (error)
            return failed(status::FromErrno(error.value()),
                          StringPrintf("the trusted keys' folder %s could not be read", folder.c_str()));
        // Sorting fixes the order of reading, so when two files hold the same key the earlier name
        // is kept whatever order the folder lists them in.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = JoinPath(folder, name);
            std::string text;
            const SmallFileResult read = ReadSmallFile(path, kFileLimit, &text);
            switch (read.outcome) {
                case SmallFileOutcome::Read: break;
                case SmallFileOutcome::Missing: {
                    // A link to nothing is told; a file gone since the folder was listed is not
                    // there to be trusted.
                    std::error_code linkError;
                    // Any other missing file is skipped silently, since it was removed after the
                    // listing.
                    if (std::filesystem::is_symlink(FileSystemPath(path), linkError))
                        return failed(status::kUnparsable,
                                      StringPrintf("the key file %s is a link to a file that is not there",
                                                   ShownText(path).c_str()));
                    continue;
                }
                case SmallFileOutcome::NotAFile:
                    return failed(status::kUnparsable,
                                  StringPrintf("the key file %s is %s", ShownText(path).c_str(), read.what));
                case SmallFileOutcome::TooLarge:
                    return failed(status::kUnparsable,
                                  StringPrintf("the key file %s is too large to be a key", ShownText(path).c_str()));
                case SmallFileOutcome::Failed:
                    return failed(status::FromErrno(read.error),
                                  StringPrintf("the key file %s could not be read: %s", ShownText(path).c_str(),
                                               std::generic_category().message(read.error).c_str()));
            }
            PublicKey key;
            // A file that is not a public key is checked as a secret key only to give a clearer
            // refusal.
            if (!ParsePublicKeyFile(text, &key, &why)) {
                // A secret key has no place among the keys every updater reads.
                SecretKey secret;
                if (ParseSecretKeyFile(text, &secret, nullptr))
                    return failed(status::kUnparsable,
                                  StringPrintf("the key file %s holds a secret key, which must never be in the trusted "
                                               "keys' folder: move it to a place only its owner can read, and put its "
                                               "public key (.pub) here",
                                               ShownText(path).c_str()));
                return failed(status::kUnparsable, StringPrintf("the key file %s is not a public key: %s",
                                                                ShownText(path).c_str(), why.c_str()));
            }
            // The maker's name belongs to the maker's key alone: a file is not shown as the maker.
            if (key.name == kMakerKeyName && key.key != found.front().key)
                return failed(status::kUnparsable,
                              StringPrintf("the key file %s calls its key \"%s\", the name of the maker's own key; "
                                           "give it a name of its own",
                                           ShownText(path).c_str(), kMakerKeyName));
            // A key already present, including the maker key, is not added twice.
            const bool known = std::any_of(found.begin(), found.end(), [&](const PublicKey& k) { return k.key == key.key; });
            if (!known) found.push_back(std::move(key));
        }
    }
    *keys = std::move(found);
    return status::kOk;
}

SignatureCheck CheckSignature(const std::string& path, const SignedFacts& facts, const std::vector<PublicKey>& trusted) {
    SignatureCheck check;
    check.sha256 = facts.sha256;
    auto refuse = [&](std::string problem) {
        check.state = SignatureState::Refused;
        check.problem = std::move(problem);
        return check;
    };

    // The signature file sits beside the image, named by the image path plus the signature suffix.
    const std::string sigPath = path + kSignatureSuffix;
    std::string text;
    const SmallFileResult read = ReadSmallFile(sigPath, kFileLimit, &text);
    switch (read.outcome) {
        case SmallFileOutcome::Read: break;
        case SmallFileOutcome::Missing:
            // With no signature file the image counts as unsigned, not refused; the caller decides
            // what that permits.
            check.state = SignatureState::Unsigned;
            return check;
        case SmallFileOutcome::NotAFile:
            return refuse(StringPrintf("its signature file %s is %s", ShownText(sigPath).c_str(), read.what));
        case SmallFileOutcome::TooLarge:
            return refuse(StringPrintf("its signature file %s is too large to be a signature", ShownText(sigPath).c_str()));
        case SmallFileOutcome::Failed:
            return refuse(StringPrintf("its signature file %s could not be read: %s", ShownText(sigPath).c_str(),
                                       std::generic_category().message(read.error).c_str()));
    }

    SignatureFile signature;
    std::string why;
    if (!ParseSignatureFile(text, &signature, &why))
        return refuse(StringPrintf("its signature file is damaged (%s)", why.c_str()));
    // Without its own digest nothing can be compared; never let that pass for a match.
    if (facts.sha256.size() != 64) return refuse("its contents could not be digested to compare with the signature");
    // Digest first, then name facts, so a changed file is reported as changed even if it was also
    // renamed.
    if (signature.facts.sha256 != facts.sha256) return refuse("the file was changed after it was signed");
    if (signature.facts.family != facts.family || signature.facts.version != facts.version)
        return refuse(StringPrintf("the file was renamed after it was signed: it was signed as family %s version %u, "
                                   "its name now gives family %s version %u",
                                   signature.facts.family.c_str(), signature.facts.version, facts.family.c_str(),
                                   facts.version));

    // A 16-digit id can be shared by more than one key, so every trusted key with that id is
    // collected and tried.
    std::vector<const PublicKey*> candidates;
    for (const PublicKey& key : trusted)
        if (KeyId(key) == signature.keyId) candidates.push_back(&key);
    if (candidates.empty())
        return refuse(StringPrintf("it is signed by a key this updater does not trust (key %s)", signature.keyId.c_str()));

    // Unverifiable is reached only after every check that needs no verification has passed.
    if (!SignaturesAvailable()) {
        check.state = SignatureState::Unverifiable;
        return check;
    }
    // Built from the image's own facts; by this point they equal those in the signature file.
    const std::string message = SignedMessage(facts);
    for (const PublicKey* key : candidates) {
        if (VerifyEd25519(key->key, message, signature.signature)) {
            check.state = SignatureState::Signed;
            check.signer = key->name;
            check.keyId = signature.keyId;
            return check;
        }
    }
    return refuse(StringPrintf("its signature does not verify: it was not made for this file by key %s",
                               signature.keyId.c_str()));
}

std::string SignatureDescription(const SignatureCheck& check) {
    switch (check.state) {
        case SignatureState::Signed: return "signed by " + check.signer + " (key " + check.keyId + ")";
        case SignatureState::Unsigned: return "unsigned";
        case SignatureState::Refused: return "refused: " + check.problem;
        case SignatureState::Unverifiable: return "not checked: this build cannot verify signatures";
    }
    // Reached only for a state outside the enumerators handled above.
    return "unsigned";
}
