/*
 * A command-line tool for firmware signing. HendleSignMain checks the command word, gathers the
 * remaining arguments into one Arguments, and hands them to Keygen, Sign or Verify. Each of these
 * first rejects options that do not belong to it, then returns kDone, kNotSigned or kTrouble as
 * the exit status. Keygen writes a new Ed25519 pair, the secret file first, and never overwrites
 * either file. Sign reads a secret key and the firmware, signs the file's facts, and writes
 * FILE.sig atomically. Verify checks FILE.sig against the trusted keys. Results go to out and
 * every complaint goes to err.
 */
#include "sign/SignTool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "bsl/FileSignature.h"
#include "core/Text.h"
#include "platform/AtomicFile.h"
#include "platform/Environment.h"
#include "platform/PathNames.h"
#include "platform/PrivateFile.h"
#include "platform/Signing.h"
#include "platform/SmallFile.h"

namespace {

// The three exit statuses promised in kUsage: 0 done, 1 verify refused or unsigned, 2 usage or
// file error.
constexpr int kDone = 0;
constexpr int kNotSigned = 1;
constexpr int kTrouble = 2;

// A key or a signature is a few hundred bytes; a firmware file of the whole 20-bit space as
// TI-Text is a few megabytes.
constexpr std::size_t kKeyFileLimit = 4096;
// 256u << 20 is 268,435,456 bytes, far above a few megabytes, so only a file that cannot be
// firmware is turned away.
constexpr std::size_t kFirmwareFileLimit = 256u << 20;

constexpr const char* kUsage =
    "usage: hendle-sign keygen DIR [--name NAME]\n"
    "       hendle-sign sign --key KEYFILE FILE\n"
    "       hendle-sign verify [--trusted-keys DIR] FILE\n"
    "\n"
    "keygen  makes a signing key pair: DIR/NAME.key (secret, for the signer alone) and\n"
    "        DIR/NAME.pub (public, for the updaters' trusted keys' folder). NAME is the\n"
    "        computer's name unless given. An existing key is never overwritten.\n"
    "sign    writes FILE.sig beside the firmware file FILE, signed with the secret key\n"
    "        KEYFILE. The signature covers the file's bytes and the family and version its\n"
    "        name gives, so the file must keep its name.\n"
    "verify  says whether FILE.sig holds for FILE under the maker's key or a NAME.pub of\n"
    "        DIR, as the updater checks it.\n"
    "\n"
    "Exit status: 0 done (verify: signed by a trusted key), 1 verify: refused or unsigned,\n"
    "2 usage or file error.\n";

// Every path, name or argument echoed in a message goes through here, so all of them are shown the
// same way.
std::string Shown(const std::string& text) { return ShownText(text); }

// An empty key means --key was not given, since parsing refuses an empty value. Name and
// trusted-keys need their own flags because the commands test whether they were given at all.
struct Arguments {
    std::vector<std::string> positional;
    std::string key, name, trusted;
    bool nameGiven = false, trustedGiven = false, help = false;
};

// Options may come before, between or after the positional arguments; "--" ends them.
bool ParseArguments(int argc, char** argv, int first, Arguments* a, std::string* problem) {
    // Once "--" is seen, every later argument is positional, even one such as "-file".
    bool options = true;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && (arg == "--help" || arg == "-h")) {
            a->help = true;
            continue;
        }
        // A lone "-" is too short to be an option and is kept as a positional argument.
        if (options && arg.size() > 1 && arg[0] == '-') {
            std::string option = arg, value;
            bool hasValue = false;
            // Only a long option can carry its value after "=", split at the first "=":
            // "--key=a=b" gives the value "a=b". "-k=1" stays whole and is reported as an unknown
            // option.
            if (const std::size_t eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
                option = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                hasValue = true;
            }
            std::string* target = nullptr;
            bool* given = nullptr;
            if (option == "--key") {
                target = &a->key;
            } else if (option == "--name") {
                target = &a->name;
                given = &a->nameGiven;
            } else if (option == "--trusted-keys") {
                target = &a->trusted;
                given = &a->trustedGiven;
            } else {
                *problem = "unknown option " + Shown(arg);
                return false;
            }
            if (!hasValue) {
                if (i + 1 >= argc) {
                    *problem = option + " needs a value";
                    return false;
                }
                // The next argument is taken as the value even if it starts with "-": "--name
                // --key" sets the name to "--key".
                value = argv[++i];
            }
            // Both forms refuse an empty value, which is what lets an empty key stand for "not
            // given".
            if (value.empty()) {
                *problem = option + " needs a value";
                return false;
            }
            *target = value;
            // A repeated option simply replaces the earlier value, so the last one wins.
            if (given) *given = true;
            continue;
        }
        a->positional.push_back(arg);
    }
    return true;
}

// The whole of a file, or a message saying why not.
bool ReadWhole(const std::string& path, std::size_t limit, const char* what, std::string* text, std::ostream& err) {
    // Each outcome of the bounded read gets its own message naming what the file was meant to be.
    // Only Read returns true.
    const SmallFileResult read = ReadSmallFile(path, limit, text);
    switch (read.outcome) {
        case SmallFileOutcome::Read: return true;
        case SmallFileOutcome::Missing:
            err << "hendle-sign: there is no " << what << " " << Shown(path) << "\n";
            return false;
        case SmallFileOutcome::NotAFile:
            err << "hendle-sign: " << Shown(path) << " is " << read.what << ", not a " << what << "\n";
            return false;
        case SmallFileOutcome::TooLarge:
            err << "hendle-sign: " << Shown(path) << " is too large to be a " << what << "\n";
            return false;
        case SmallFileOutcome::Failed:
            err << "hendle-sign: cannot read the " << what << " " << Shown(path) << ": " << std::strerror(read.error)
                << "\n";
            return false;
    }
    // Reached only for an outcome value outside the listed ones.
    return false;
}

bool RequireSignatures(std::ostream& err) {
    if (SignaturesAvailable()) return true;
    err << "hendle-sign: this build cannot make or check signatures (the system's cryptography has no "
           "Ed25519)\n";
    return false;
}

int Keygen(const Arguments& a, std::ostream& out, std::ostream& err) {
    // Keygen takes exactly one folder. A --key or --trusted-keys, even one given as an option,
    // makes the call a usage error.
    if (a.positional.size() != 1 || !a.key.empty() || a.trustedGiven) {
        err << "hendle-sign: keygen takes a folder and --name only\n" << kUsage;
        return kTrouble;
    }
    if (!RequireSignatures(err)) return kTrouble;
    std::string name = a.name;
    if (!a.nameGiven) {
        const std::string host = HostName();
        // The host name up to its first dot: "bench.lab" becomes "bench". If that is not a valid
        // key name, for example an empty host, the name falls back to "signer".
        name = host.substr(0, host.find('.'));
        if (!IsValidKeyName(name)) name = "signer";
    }
    // This check also applies to the fallback name; for a --name value it is the only check.
    if (!IsValidKeyName(name)) {
        err << "hendle-sign: " << Shown(name)
            << " cannot name a key: use 1 to 64 letters, digits, \".\", \"_\" and \"-\", not starting with \".\" "
               "or \"-\"\n";
        return kTrouble;
    }
    const std::string folder = a.positional[0];
    std::error_code error;
    // If existence cannot be determined, the folder is treated as missing and CreatePrivateFolder
    // reports the real error.
    if (!std::filesystem::exists(FileSystemPath(folder), error)) {
        if (const int e = CreatePrivateFolder(folder); e != 0) {
            err << "hendle-sign: cannot make the folder " << Shown(folder) << ": " << std::strerror(e) << "\n";
            return kTrouble;
        }
    } else if (!std::filesystem::is_directory(FileSystemPath(folder), error)) {
        err << "hendle-sign: " << Shown(folder) << " is not a folder\n";
        return kTrouble;
    }
    const std::string secretPath = JoinPath(folder, name + kSecretKeySuffix);
    const std::string publicPath = JoinPath(folder, name + kPublicKeySuffix);
    for (const std::string& path : {secretPath, publicPath}) {
        // symlink_status counts a dangling link as present. A status that cannot be read yields a
        // type other than not_found, so it also refuses.
        if (std::filesystem::symlink_status(FileSystemPath(path), error).type() != std::filesystem::file_type::not_found) {
            err << "hendle-sign: " << Shown(path) << " exists already; a key is never overwritten\n";
            return kTrouble;
        }
    }

    PublicKey publicKey{name, {}};
    SecretKey secretKey{name, {}};
    // The pair is made before any file is touched, so a library failure leaves nothing on disk.
    if (!GenerateEd25519Key(&publicKey.key, &secretKey.seed)) {
        err << "hendle-sign: the cryptography library could not make a key\n";
        return kTrouble;
    }
    // The secret key is created for its owner alone and only if nothing has that name.
    if (const int e = CreatePrivateFile(secretPath); e != 0) {
        err << "hendle-sign: cannot create " << Shown(secretPath) << ": " << std::strerror(e) << "\n";
        return kTrouble;
    }
    const std::string secretText = SecretKeyFileText(secretKey);
    {
        // This truncates the empty file CreatePrivateFile just made, which keeps the owner-only
        // file it created. If the write fails, that file is removed.
        std::ofstream file(FileSystemPath(secretPath), std::ios::binary | std::ios::trunc);
        file << secretText;
        file.flush();
        if (!file) {
            file.close();
            std::filesystem::remove(FileSystemPath(secretPath), error);
            err << "hendle-sign: cannot write " << Shown(secretPath) << "\n";
            return kTrouble;
        }
    }
    // "x": never replaces a file that appeared meanwhile.
    const std::string publicText = PublicKeyFileText(publicKey);
    // The "x" mode opens exclusively: fopen fails if publicPath already exists.
    FILE* file = std::fopen(publicPath.c_str(), "wx");
    bool written = file && std::fwrite(publicText.data(), 1, publicText.size(), file) == publicText.size();
    // Buffered data may fail only when flushed at close, so fclose's result counts toward written.
    if (file) written = std::fclose(file) == 0 && written;
    if (!written) {
        // errno is saved before the remove calls can change it. The secret file is also removed,
        // so a failure never leaves half a pair behind.
        const int e = errno;
        if (file) std::filesystem::remove(FileSystemPath(publicPath), error);
        std::filesystem::remove(FileSystemPath(secretPath), error);
        err << "hendle-sign: cannot write " << Shown(publicPath) << ": " << std::strerror(e) << "\n";
        return kTrouble;
    }
    out << "made the key " << name << " (key " << KeyId(publicKey) << ")\n"
        << "  secret: " << Shown(secretPath) << " (keep it to yourself)\n"
        << "  public: " << Shown(publicPath) << " (put it in the updaters' trusted keys' folder)\n";
    return kDone;
}

// A secret key others can read is no longer secret: refused, as ssh refuses such a key. (Windows
// keeps access in lists of its own, which this does not read.)
bool KeptPrivate(const std::string& keyPath, std::ostream& err) {
#ifndef _WIN32
    namespace fs = std::filesystem;
    std::error_code ec;
    // Any of the six group or other bits refuses the key: mode 0640 fails, 0600 passes.
    const fs::perms mode = fs::status(FileSystemPath(keyPath), ec).permissions();
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    if (!ec && (mode & others) != fs::perms::none) {
        err << "hendle-sign: " << Shown(keyPath) << " can be read or changed by other users than its owner; a secret "
            << "key must be theirs alone (chmod 600 " << Shown(keyPath) << ")\n";
        return false;
    }
#else
    (void)keyPath;
    (void)err;
#endif
    return true;
}

// A secret key among public keys is where every updater of a station reads: said, not refused.
void WarnOfPublicKeysBeside(const std::string& keyPath, std::ostream& err) {
    std::error_code ec;
    const std::filesystem::path folder = FileSystemPath(keyPath).parent_path();
    // A bare file name has an empty parent folder, which means the current folder. A directory
    // error ends the scan without a warning.
    std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // The first file ending in the public key suffix triggers the single warning.
        if (Utf8Path(it->path().filename()).ends_with(kPublicKeySuffix)) {
            err << "hendle-sign: warning: " << Shown(keyPath) << " lies in a folder of public keys; if updaters "
                << "read it as their trusted keys' folder, move the secret key out of it\n";
            return;
        }
    }
}

int Sign(const Arguments& a, std::ostream& out, std::ostream& err) {
    // Sign needs --key and one file, and takes neither --name nor --trusted-keys.
    if (a.positional.size() != 1 || a.key.empty() || a.nameGiven || a.trustedGiven) {
        err << "hendle-sign: sign takes --key KEYFILE and one firmware file\n" << kUsage;
        return kTrouble;
    }
    if (!RequireSignatures(err)) return kTrouble;
    std::string keyText;
    if (!ReadWhole(a.key, kKeyFileLimit, "key file", &keyText, err)) return kTrouble;
    SecretKey secretKey;
    std::string problem;
    if (!ParseSecretKeyFile(keyText, &secretKey, &problem)) {
        PublicKey notSecret;
        // If the file parses as a public key, the message tells the user they gave the wrong half
        // of the pair. Otherwise it repeats the secret key parser's problem.
        if (ParsePublicKeyFile(keyText, &notSecret, nullptr))
            err << "hendle-sign: " << Shown(a.key) << " is a public key; signing takes the secret key (.key)\n";
        else
            err << "hendle-sign: " << Shown(a.key) << " is not a secret key: " << problem << "\n";
        return kTrouble;
    }
    // The key is parsed before its permissions are checked, so a file that is no key at all is
    // reported as such first.
    if (!KeptPrivate(a.key, err)) return kTrouble;
    WarnOfPublicKeysBeside(a.key, err);
    PublicKey publicKey{secretKey.name, {}};
    // The public half, derived from the seed, gives the KeyId and a key to check the new signature
    // against.
    if (!Ed25519PublicKeyOf(secretKey.seed, &publicKey.key)) {
        err << "hendle-sign: the cryptography library cannot use the key in " << Shown(a.key) << "\n";
        return kTrouble;
    }

    const std::string path = a.positional[0];
    std::string bytes;
    if (!ReadWhole(path, kFirmwareFileLimit, "firmware file", &bytes, err)) return kTrouble;
    SignatureFile signature;
    signature.keyName = secretKey.name;
    signature.keyId = KeyId(publicKey);
    signature.facts = FactsOfFile(bytes, path);
    // A SHA-256 digest in hex has 64 characters; any other length means the digest could not be
    // made.
    if (signature.facts.sha256.size() != 64) {
        err << "hendle-sign: the cryptography library could not digest " << Shown(path) << "\n";
        return kTrouble;
    }
    const std::string message = SignedMessage(signature.facts);
    // Verifying straight after signing means a signature the library got wrong is never written.
    if (!SignEd25519(secretKey.seed, message, &signature.signature) ||
        !VerifyEd25519(publicKey.key, message, signature.signature)) {
        err << "hendle-sign: the cryptography library could not sign " << Shown(path) << "\n";
        return kTrouble;
    }
    const std::string sigPath = path + kSignatureSuffix;
    // The signature file is written atomically, so a failed write never replaces an existing .sig.
    const AtomicWriteResult written = WriteFileAtomically(sigPath, SignatureFileText(signature));
    if (written.error != 0) {
        err << "hendle-sign: cannot write " << Shown(sigPath) << ": " << std::strerror(written.error) << "\n";
        return kTrouble;
    }
    // A signature is for everyone who loads the file to read.
    std::error_code error;
    // Sets mode 0644. A failure here leaves the file as written and does not change the exit
    // status.
    std::filesystem::permissions(FileSystemPath(sigPath),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 error);
    // An unknown family is still signed; the user only gets a note.
    if (signature.facts.family == "UNKNOWN")
        err << "hendle-sign: note: the name of " << Shown(path)
            << " gives no family the updater knows; it is signed as family UNKNOWN\n";
    out << "signed " << Shown(path) << " as family " << signature.facts.family << " version "
        << signature.facts.version << " with the key " << secretKey.name << " (key " << signature.keyId << ")\n"
        << "  signature: " << Shown(sigPath) << "\n";
    return kDone;
}

int Verify(const Arguments& a, std::ostream& out, std::ostream& err) {
    // Verify refuses --key and --name. It needs no RequireSignatures, since a check it cannot
    // perform comes back as Unverifiable.
    if (a.positional.size() != 1 || !a.key.empty() || a.nameGiven) {
        err << "hendle-sign: verify takes [--trusted-keys DIR] and one firmware file\n" << kUsage;
        return kTrouble;
    }
    std::vector<PublicKey> trusted;
    std::string problem;
    if (ReadTrustedKeys(a.trusted, &trusted, &problem) < 0) {
        err << "hendle-sign: " << problem << "\n";
        return kTrouble;
    }
    const std::string path = a.positional[0];
    std::string bytes;
    if (!ReadWhole(path, kFirmwareFileLimit, "firmware file", &bytes, err)) return kTrouble;
    const SignatureCheck check = CheckSignature(path, FactsOfFile(bytes, path), trusted);
    out << Shown(path) << ": " << SignatureDescription(check) << "\n";
    // Only Signed exits 0. Unsigned and Refused exit 1, and Unverifiable exits 2 like a file
    // error.
    switch (check.state) {
        case SignatureState::Signed: return kDone;
        case SignatureState::Unsigned:
        case SignatureState::Refused: return kNotSigned;
        case SignatureState::Unverifiable: return kTrouble;
    }
    // Reached only for a state outside the listed ones.
    return kTrouble;
}

}  // namespace

int HendleSignMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    // With no command at all, usage goes to err and the exit status is 2. An explicit help request
    // below prints to out and exits 0.
    if (argc < 2) {
        err << kUsage;
        return kTrouble;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return kDone;
    }
    Arguments a;
    std::string problem;
    // The command is checked before the options, so an unknown command is reported ahead of any
    // bad option.
    if (command != "keygen" && command != "sign" && command != "verify") {
        err << "hendle-sign: unknown command " << Shown(command) << "\n" << kUsage;
        return kTrouble;
    }
    if (!ParseArguments(argc, argv, 2, &a, &problem)) {
        err << "hendle-sign: " << problem << "\n" << kUsage;
        return kTrouble;
    }
    // A --help anywhere after the command wins over the other arguments, but only if parsing
    // succeeded.
    if (a.help) {
        out << kUsage;
        return kDone;
    }
    if (command == "keygen") return Keygen(a, out, err);
    if (command == "sign") return Sign(a, out, err);
    // Only verify is left at this point, because the command was checked above.
    return Verify(a, out, err);
}
