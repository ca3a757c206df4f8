/*
 * Tests the firmware-signature code: the facts that are signed (SHA-256 digest, family and
 * version, the last two taken from the file name), Ed25519 signing and verifying, the text of
 * signature, public-key and secret-key files, the reading of the trusted keys' folder, and the
 * approval step of BSLLoadTIFile. Most file tests write an image, sign it through SignBeside, then
 * alter the file, its name or its .sig. They run CheckSignature through Check against a list of
 * trusted keys and compare the state and problem text. Tests that need real Ed25519 are built only
 * under HENDLE_SIGNATURES; without it, one test checks that what needs no arithmetic is still
 * refused. Each case works in a TempDir of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "bsl/FileSignature.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"
#include "core/Status.h"
#include "core/Text.h"
#include "platform/Digest.h"
#include "platform/Signing.h"
#include "tests/support/TempDir.h"

namespace {

// A small TI-Text image: four bytes at 0x1100 and sixteen words at 0xFFE0, ended by q. Index 7 is
// the '4' of "34", which one row changes so the file still parses but no longer matches its
// digest.
const std::string kImage =
    "@1100\n34 12 78 56\n@FFE0\n00 A0 01 A0 02 A0 03 A0 04 A0 05 A0 06 A0 07 A0\n"
    "08 A0 09 A0 0A A0 0B A0 0C A0 0D A0 0E A0 0F A0\nq\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both halves of one key, so signer and stranger can each sign and be trusted.
struct Pair {
    PublicKey pub;
    SecretKey secret;
};

// Both halves carry the same name, so the check can report the signer's name from the public key.
// A failed generation is recorded, and the test goes on.
Pair MakeKey(const std::string& name) {
    Pair p{{name, {}}, {name, {}}};
    EXPECT_TRUE(GenerateEd25519Key(&p.pub.key, &p.secret.seed));
    return p;
}

// What hendle-sign writes beside a file.
void SignBeside(const std::string& path, const Pair& key) {
    // The key name comes from the secret half and the id from the public half. The facts come from
    // the file's bytes and its path at signing time, so a later rename changes what the check
    // compares them with. An ASSERT failure here returns from this function only.
    SignatureFile sig;
    sig.keyName = key.secret.name;
    sig.keyId = KeyId(key.pub);
    sig.facts = FactsOfFile(ReadWholeFile(path), path);
    ASSERT_TRUE(SignEd25519(key.secret.seed, SignedMessage(sig.facts), &sig.signature));
    WriteWholeFile(path + kSignatureSuffix, SignatureFileText(sig));
}

// Computes the facts the same way SignBeside does, from the file's current bytes and path, so any
// change since signing appears as a mismatch.
SignatureCheck Check(const std::string& path, const std::vector<PublicKey>& trusted) {
    return CheckSignature(path, FactsOfFile(ReadWholeFile(path), path), trusted);
}

// The signing itself runs only where the build has Ed25519; the Windows build checks that it
// says it cannot (SignaturesUnavailable below).
#if HENDLE_SIGNATURES
class Signatures : public ::testing::Test {
protected:
    // Fresh keys for each test. The stranger is never put in a trusted list.
    void SetUp() override {
        signer = MakeKey("factory");
        stranger = MakeKey("stranger");
    }
    TempDir dir;
    Pair signer, stranger;
};

#endif

// The message is a fixed text built from the three facts, and its version is the decimal number.
TEST(SignedFacts, MessageAndFactsComeFromTheBytesAndTheName) {
    SignedFacts facts{std::string(64, 'a'), "HQ", 158};
    EXPECT_EQ(SignedMessage(facts),
              "hendle-firmware-signature 1\nfamily=HQ\nversion=158\nsha256=" + std::string(64, 'a') + "\n");

    struct Row {
        const char* path;
        const char* family;
        uint32_t version;
    };
    // The family and version come from the name alone. "HQ 1-58" and "ORLN-2-05" give 158 and 205.
    // "hq_1.58" keeps family HQ but gives version 0. A name with no family, including the empty
    // path, gives UNKNOWN.
    const Row rows[] = {
        {"/x/HQ 1-58.txt", "HQ", 158},  {"ORLN-2-05.txt", "ORLN", 205}, {"C:\\fw\\hq_1.58.txt", "HQ", 0},
        {"firmware.txt", "UNKNOWN", 0}, {"", "UNKNOWN", 0},             {"zq 3.10.txt", "ZQ", 310},
    };
    for (const Row& row : rows) {
        const SignedFacts f = FactsOfFile("bytes", row.path);
        EXPECT_EQ(f.family, row.family) << row.path;
        EXPECT_EQ(f.version, row.version) << row.path;
        EXPECT_EQ(f.sha256, Sha256Hex("bytes"));
        // The image takes the same from the name.
        const ImageName name = ImageNameOf(row.path);
        // ImageNameOf must read the same version from the name, or the loaded image and its
        // signature could name different versions.
        EXPECT_EQ(name.version, row.version) << row.path;
    }
}

TEST(Sha256Stream, PiecesGiveTheDigestOfTheWhole) {
    Sha256Stream empty;
    // The digest of nothing is the standard fixed value.
    EXPECT_EQ(empty.HexDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const std::string data = "abc" + std::string(100000, 'x');
    Sha256Stream s;
    // 100003 bytes in pieces of 777: 128 whole pieces and a last one of 547, so a short tail is
    // covered.
    for (std::size_t i = 0; i < data.size(); i += 777) s.Add(std::string_view(data).substr(i, 777));
    EXPECT_EQ(s.HexDigest(), Sha256Hex(data));
    EXPECT_EQ(s.HexDigest(), "");  // finished
    // Two uneven pieces must match the known digest of "abc".
    Sha256Stream abc;
    abc.Add("a");
    abc.Add("bc");
    EXPECT_EQ(abc.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

#if HENDLE_SIGNATURES
// Verifying fails for a changed message, another key, or a key or signature one byte short.
// Signing refuses a seed of the wrong length. The public key derived from the seed must equal the
// generated one.
TEST_F(Signatures, Ed25519SignsAndVerifiesOnlyWhatWasSigned) {
    std::string signature;
    ASSERT_TRUE(SignEd25519(signer.secret.seed, "message", &signature));
    EXPECT_EQ(signature.size(), kEd25519SignatureBytes);
    EXPECT_TRUE(VerifyEd25519(signer.pub.key, "message", signature));
    EXPECT_FALSE(VerifyEd25519(signer.pub.key, "messagf", signature));
    EXPECT_FALSE(VerifyEd25519(stranger.pub.key, "message", signature));
    EXPECT_FALSE(VerifyEd25519(signer.pub.key.substr(1), "message", signature));
    EXPECT_FALSE(VerifyEd25519(signer.pub.key, "message", signature.substr(1)));
    EXPECT_FALSE(SignEd25519("short", "message", &signature));
    std::string derived;
    ASSERT_TRUE(Ed25519PublicKeyOf(signer.secret.seed, &derived));
    EXPECT_EQ(derived, signer.pub.key);
}

// Each row makes its file in a folder of its own and gives its path.
struct FileCase {
    const char* what;
    // Gets the row's own folder and both keys, and returns the path of the file to check.
    std::function<std::string(const TempDir&, const Pair& signer, const Pair& stranger)> make;
    SignatureState state;
    std::string problem;  // a part of the problem text
};

// Writes kImage under the given name and signs it beside itself with key.
std::string SignedFile(const TempDir& dir, const std::string& name, const Pair& key) {
    const std::string path = dir.file(name);
    WriteWholeFile(path, kImage);
    SignBeside(path, key);
    return path;
}

// Signed as "HQ 1-58.txt", then the file and its .sig are both moved, so the .sig still records HQ
// 158 while the new name may give other facts.
std::string Renamed(const TempDir& dir, const Pair& key, const std::string& to) {
    const std::string from = SignedFile(dir, "HQ 1-58.txt", key);
    const std::string path = dir.file(to);
    std::filesystem::rename(from, path);
    std::filesystem::rename(from + ".sig", path + ".sig");
    return path;
}

// Signs first, then edits the .sig text, so each row changes exactly one thing after a good
// signature.
std::string WithSig(const TempDir& dir, const Pair& key, const std::function<void(std::string&)>& edit) {
    const std::string path = SignedFile(dir, "HQ 1-58.txt", key);
    std::string text = ReadWholeFile(path + ".sig");
    edit(text);
    WriteWholeFile(path + ".sig", text);
    return path;
}

// An unsigned image. place decides what, if anything, stands at the .sig path; doing nothing
// leaves the file unsigned.
std::string SigReplacedBy(const TempDir& dir, const std::function<void(const std::string&)>& place) {
    const std::string path = dir.file("HQ 1-58.txt");
    WriteWholeFile(path, kImage);
    place(path + ".sig");
    return path;
}

#endif
#if HENDLE_SIGNATURES
TEST_F(Signatures, EachFileGetsTheStateAndProblemItDeserves) {
    const std::vector<FileCase> rows = {
        {"signed", [](auto& d, auto& s, auto&) { return SignedFile(d, "HQ 1-58.txt", s); }, SignatureState::Signed,
         ""},
        {"unsigned", [](auto& d, auto&, auto&) { return SigReplacedBy(d, [](const std::string&) {}); },
         SignatureState::Unsigned, ""},
        {"one byte changed",
         [](auto& d, auto& s, auto&) {
             const std::string path = SignedFile(d, "HQ 1-58.txt", s);
             std::string bytes = kImage;
             // "34" becomes "35": same length and still a valid image, but a different digest.
             bytes[7] = '5';
             WriteWholeFile(path, bytes);
             return path;
         },
         SignatureState::Refused, "the file was changed after it was signed"},
        {"renamed to another family", [](auto& d, auto& s, auto&) { return Renamed(d, s, "ORLN 1-58.txt"); },
         SignatureState::Refused,
         "the file was renamed after it was signed: it was signed as family HQ version 158, its name now gives "
         "family ORLN version 158"},
        {"renamed to another version", [](auto& d, auto& s, auto&) { return Renamed(d, s, "HQ 1-60.txt"); },
         SignatureState::Refused, "its name now gives family HQ version 160"},
        {"renamed, same family and version", [](auto& d, auto& s, auto&) { return Renamed(d, s, "hq-1.58.txt"); },
         SignatureState::Signed, ""},
        {"a foreign key", [](auto& d, auto&, auto& f) { return SignedFile(d, "HQ 1-58.txt", f); },
         SignatureState::Refused, "it is signed by a key this updater does not trust (key "},
        {"a foreign key under a trusted key's id",
         [](auto& d, auto& s, auto& f) {
             // The stranger signs, but its id in the .sig is replaced by the signer's. The check
             // then finds a trusted key, and the signature fails against it rather than being
             // reported as from an unknown key.
             return WithSig(d, f, [&](std::string& t) {
                 const std::string id = KeyId(f.pub);
                 t.replace(t.find(id), id.size(), KeyId(s.pub));
             });
         },
         SignatureState::Refused, "its signature does not verify"},
        {"a flipped signature digit",
         [](auto& d, auto& s, auto&) {
             return WithSig(d, s, [](std::string& t) {
                 // 11 is the length of signature=" so at is the first digit of the value. Swapping
                 // 0 and 1 always changes it.
                 const std::size_t at = t.find("signature=\"") + 11;
                 t[at] = t[at] == '0' ? '1' : '0';
             });
         },
         SignatureState::Refused, "its signature does not verify"},
        {"a facts line edited to match",
         [](auto& d, auto& s, auto&) {
             // The version in the .sig is changed to 160 and the file renamed to match, so name
             // and facts agree, but the signature was made over 158.
             const std::string path =
                 WithSig(d, s, [](std::string& t) { t.replace(t.find("\"158\""), 5, "\"160\""); });
             std::filesystem::rename(path, d.file("HQ 1-60.txt"));
             std::filesystem::rename(path + ".sig", d.file("HQ 1-60.txt.sig"));
             return d.file("HQ 1-60.txt");
         },
         SignatureState::Refused, "its signature does not verify"},
        {"a cut .sig",
         [](auto& d, auto& s, auto&) { return WithSig(d, s, [](std::string& t) { t.resize(t.size() / 2); }); },
         SignatureState::Refused, "its signature file is damaged ("},
        {"an empty .sig",
         [](auto& d, auto&, auto&) {
             // A .sig that exists but is empty, which differs from no .sig at all (the unsigned
             // row).
             return SigReplacedBy(d, [](const std::string& sig) { WriteWholeFile(sig, ""); });
         },
         SignatureState::Refused, "its signature file is damaged (it does not begin with \"hendle-signature 1\")"},
        {"a huge .sig",
         [](auto& d, auto& s, auto&) { return WithSig(d, s, [](std::string& t) { t += std::string(10000, ' '); }); },
         SignatureState::Refused, "is too large to be a signature"},
        {"a .sig that is a folder",
         [](auto& d, auto&, auto&) {
             // A directory at the .sig path must be refused by its kind.
             return SigReplacedBy(d, [](const std::string& sig) { std::filesystem::create_directory(sig); });
         },
         SignatureState::Refused, "is a folder"},
#ifndef _WIN32
        {"a .sig that is a named pipe (never waited on)",
         [](auto& d, auto&, auto&) {
             // The FIFO must be recognised by its kind; the row only passes if the check returns
             // at all.
             return SigReplacedBy(d, [](const std::string& sig) { ASSERT_EQ(::mkfifo(sig.c_str(), 0600), 0); });
         },
         SignatureState::Refused, "is a named pipe"},
#endif
    };
    for (const FileCase& row : rows) {
        TempDir own;
        const std::string path = row.make(own, signer, stranger);
        // The maker's key and the signer are trusted; the stranger never is.
        const SignatureCheck check = Check(path, {MakerKey(), signer.pub});
        EXPECT_EQ(check.state, row.state) << row.what << ": " << check.problem;
        // The digest reported is always that of the file's current bytes, whatever the state.
        EXPECT_EQ(check.sha256, Sha256Hex(ReadWholeFile(path))) << row.what;
        if (!row.problem.empty()) {
            EXPECT_TRUE(Contains(check.problem, row.problem)) << row.what << ": " << check.problem;
        }
        if (row.state == SignatureState::Signed) {
            EXPECT_EQ(check.signer, "factory") << row.what;
            EXPECT_EQ(check.keyId, KeyId(signer.pub)) << row.what;
            EXPECT_EQ(SignatureDescription(check), "signed by factory (key " + KeyId(signer.pub) + ")");
        }
        if (row.state == SignatureState::Refused) {
            EXPECT_EQ(SignatureDescription(check), "refused: " + check.problem) << row.what;
        }
    }
    // A default SignatureCheck is described as unsigned.
    EXPECT_EQ(SignatureDescription(SignatureCheck{}), "unsigned");
}

#endif
#if HENDLE_SIGNATURES
// The file and its signature are good, but the digest handed in is empty. An empty digest must
// never count as matching.
TEST_F(Signatures, AFileWhoseDigestIsMissingNeverPasses) {
    const std::string path = SignedFile(dir, "HQ 1-58.txt", signer);
    SignedFacts facts = FactsOfFile(ReadWholeFile(path), path);
    facts.sha256.clear();
    const SignatureCheck check = CheckSignature(path, facts, {signer.pub});
    EXPECT_EQ(check.state, SignatureState::Refused);
}

#endif
// Edge values: a family name longer than the others, the largest 32-bit version, and signature
// bytes that are not text.
TEST(SignatureFiles, WhatIsWrittenReadsBack) {
    SignatureFile file;
    file.keyName = "line-3.station_2";
    file.keyId = "0123456789abcdef";
    file.facts = {std::string(64, 'b'), "PLIMMOXR", 4294967295u};
    file.signature = std::string(64, '\xA5');
    SignatureFile read;
    std::string problem;
    ASSERT_TRUE(ParseSignatureFile(SignatureFileText(file), &read, &problem)) << problem;
    EXPECT_EQ(read.keyName, file.keyName);
    EXPECT_EQ(read.keyId, file.keyId);
    EXPECT_EQ(read.facts.sha256, file.facts.sha256);
    EXPECT_EQ(read.facts.family, file.facts.family);
    EXPECT_EQ(read.facts.version, file.facts.version);
    EXPECT_EQ(read.signature, file.signature);

    // CR LF, upper-case digits and no last line break read the same.
    std::string text = SignatureFileText(file);
    // Every \n is turned into \r\n.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Drops the last \r\n, so the text has no final line break.
    crlf.resize(crlf.size() - 2);
    ASSERT_TRUE(ParseSignatureFile(crlf, &read, &problem)) << problem;
    // An upper-case key id is accepted and read back in lower case.
    text.replace(text.find("0123456789abcdef"), 16, "0123456789ABCDEF");
    ASSERT_TRUE(ParseSignatureFile(text, &read, &problem)) << problem;
    EXPECT_EQ(read.keyId, "0123456789abcdef");

    PublicKey pub{"maker", std::string(32, '\x01')};
    PublicKey pubRead;
    ASSERT_TRUE(ParsePublicKeyFile(PublicKeyFileText(pub), &pubRead, &problem)) << problem;
    EXPECT_EQ(pubRead.name, "maker");
    EXPECT_EQ(pubRead.key, pub.key);
    SecretKey secret{"maker", std::string(32, '\x02')};
    SecretKey secretRead;
    ASSERT_TRUE(ParseSecretKeyFile(SecretKeyFileText(secret), &secretRead, &problem)) << problem;
    EXPECT_EQ(secretRead.seed, secret.seed);
    // A public key is not a secret one, nor the other way round.
    EXPECT_FALSE(ParseSecretKeyFile(PublicKeyFileText(pub), &secretRead, &problem));
    EXPECT_FALSE(ParsePublicKeyFile(SecretKeyFileText(secret), &pubRead, &problem));
}

TEST(SignatureFiles, GarbageIsRefusedWithAReason) {
    SignatureFile good;
    good.keyName = "k";
    good.keyId = "0123456789abcdef";
    good.facts = {std::string(64, 'c'), "HQ", 158};
    good.signature = std::string(64, 'x');
    const std::string text = SignatureFileText(good);
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Each text differs from a good one by one flaw: empty or bare headers, the wrong version
    // line, a missing signature, an extra field or blank line, bad or empty key names, bad
    // quoting, a short or non-hex id, a lower-case or empty or tabbed family, a version with a
    // leading zero, out of 32-bit range, negative or spaced, a digest of 63 digits or with non-hex
    // letters, a shortened last value, a NUL in the header, and a space before =.
    const std::vector<std::string> bad = {
        "",
        "\n",
        "hendle-signature 2\n",
        text.substr(0, text.find("signature=\"")),
        text + "extra=\"1\"\n",
        text + "\n",
        edit("key=\"k\"", "key=\"\""),
        edit("key=\"k\"", "key=\"../k\""),
        edit("key=\"k\"", "key=\"k\"\"\""),
        edit("key=\"k\"", "key=k"),
        edit("key=\"k\"", "kee=\"k\""),
        edit("key=\"k\"", "key=\"k\\\""),
        edit("0123456789abcdef", "0123456789abcde"),
        edit("0123456789abcdef", "0123456789abcdeg"),
        edit("HQ", "hq"),
        edit("HQ", ""),
        edit("HQ", "HQ\tX"),
        edit("\"158\"", "\"0158\""),
        edit("\"158\"", "\"4294967296\""),
        edit("\"158\"", "\"-1\""),
        edit("\"158\"", "\"1 58\""),
        edit(std::string(64, 'c'), std::string(63, 'c')),
        edit(std::string(64, 'c'), std::string(64, 'z')),
        text.substr(0, text.size() - 4) + "\"\n",
        std::string("hendle-signature 1\0\n", 20) + text.substr(19),
        edit("family=", "family ="),
    };
    // Every bad text must be refused with a reason. ShownText prints the case in the failure
    // message.
    for (const std::string& t : bad) {
        SignatureFile read;
        std::string problem;
        EXPECT_FALSE(ParseSignatureFile(t, &read, &problem)) << ShownText(t);
        EXPECT_FALSE(problem.empty()) << ShownText(t);
    }

    // Public-key texts with one flaw each: missing lines, a repeated field, the secret-key header,
    // a name starting with a dot, with a space or of 65 characters, a key one digit short or with
    // a non-hex digit, and a space after =.
    const std::string key = PublicKeyFileText({"k", std::string(32, '\x03')});
    auto editKey = [&](const std::string& from, const std::string& to) {
        std::string t = key;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::vector<std::string> badKeys = {
        "",
        "hendle-public-key 1\n",
        "hendle-public-key 1\nname=\"k\"\n",
        key + "key=\"00\"\n",
        editKey("hendle-public-key 1", "hendle-secret-key 1"),
        editKey("name=\"k\"", "name=\".k\""),
        editKey("name=\"k\"", "name=\"a b\""),
        editKey("name=\"k\"", "name=\"" + std::string(65, 'n') + "\""),
        editKey("03030303", "0303030"),
        editKey("03030303", "0303030x"),
        editKey("key=\"", "key= \""),
    };
    for (const std::string& t : badKeys) {
        PublicKey read;
        std::string problem;
        EXPECT_FALSE(ParsePublicKeyFile(t, &read, &problem)) << ShownText(t);
        EXPECT_FALSE(problem.empty()) << ShownText(t);
    }
    SecretKey secret;
    std::string problem;
    // A secret key of one byte, and text with no header.
    EXPECT_FALSE(ParseSecretKeyFile("hendle-secret-key 1\nname=\"k\"\nkey=\"00\"\n", &secret, &problem));
    EXPECT_FALSE(ParseSecretKeyFile("garbage", &secret, &problem));
}

TEST(TrustedKeys, TheMakerThenTheFolderInOrder) {
    const PublicKey maker = MakerKey();
    EXPECT_EQ(maker.name, "maker");
    ASSERT_EQ(maker.key.size(), kEd25519KeyBytes);
    // The maker's key is built in, and its id is fixed.
    EXPECT_EQ(KeyId(maker), "f28444e087d659fa");

    std::vector<PublicKey> keys;
    std::string problem;
    // An empty folder path gives the maker's key alone.
    ASSERT_EQ(ReadTrustedKeys("", &keys, &problem), status::kOk);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, maker.key);

    TempDir dir;
    WriteWholeFile(dir.file("b.pub"), PublicKeyFileText({"bee", std::string(32, '\x0B')}));
    WriteWholeFile(dir.file("a.pub"), PublicKeyFileText({"ant", std::string(32, '\x0A')}));
    WriteWholeFile(dir.file("again.pub"), PublicKeyFileText({"copy", maker.key}));  // kept once, as the maker
    WriteWholeFile(dir.file("notes.txt"), "not a key");
    WriteWholeFile(dir.file("a.key"), "not read");
    // The maker comes first, then the .pub files in file-name order (a.pub before b.pub though
    // written after). A copy of the maker's key is dropped, and files not ending in .pub are not
    // read.
    ASSERT_EQ(ReadTrustedKeys(dir.path(), &keys, &problem), status::kOk) << problem;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "maker");
    EXPECT_EQ(keys[1].name, "ant");
    EXPECT_EQ(keys[2].name, "bee");

    // One bad .pub makes the whole read fail and leaves no key at all, not even the good ones.
    WriteWholeFile(dir.file("c.pub"), "hendle-public-key 1\nname=\"c\"\n");
    keys.clear();
    EXPECT_EQ(ReadTrustedKeys(dir.path(), &keys, &problem), status::kUnparsable);
    EXPECT_TRUE(Contains(problem, "c.pub is not a public key")) << problem;
    EXPECT_TRUE(keys.empty());
    std::filesystem::remove(dir.file("c.pub"));
    std::filesystem::create_directory(dir.file("d.pub"));
    EXPECT_EQ(ReadTrustedKeys(dir.path(), &keys, &problem), status::kUnparsable);
    EXPECT_TRUE(Contains(problem, "d.pub is a folder")) << problem;

    // A missing path and a plain file are reported by their errno.
    EXPECT_EQ(ReadTrustedKeys(dir.file("missing"), &keys, &problem), status::FromErrno(ENOENT));
    EXPECT_TRUE(Contains(problem, "missing")) << problem;
    EXPECT_EQ(ReadTrustedKeys(dir.file("notes.txt"), &keys, &problem), status::FromErrno(ENOTDIR));
}

// What the trusted keys' folder must not hold is told in words, and none of its keys is taken:
// a key that calls itself the maker, a secret key, a link to a file that is not there.
TEST(TrustedKeys, AFolderThatCouldMisleadIsRefusedInWords) {
    // Each case adds one misleading file beside a good key.
    const struct {
        const char* what;
        std::function<void(const TempDir&)> put;
        const char* told;
    } cases[] = {
        {"another key named maker",
         [](const TempDir& d) { WriteWholeFile(d.file("shop.pub"), PublicKeyFileText({"maker", std::string(32, '\x0C')})); },
         "shop.pub calls its key \"maker\", the name of the maker's own key"},
        {"a secret key",
         [](const TempDir& d) { WriteWholeFile(d.file("line.pub"), SecretKeyFileText({"line", std::string(32, '\x0D')})); },
         "line.pub holds a secret key, which must never be in the trusted keys' folder"},
#ifndef _WIN32
        {"a link to nothing",
         [](const TempDir& d) { std::filesystem::create_symlink(d.file("gone.pub"), d.file("dangling.pub")); },
         "dangling.pub is a link to a file that is not there"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A good key is present each time, so keys.empty() shows that the good key is dropped too.
        WriteWholeFile(dir.file("a.pub"), PublicKeyFileText({"ant", std::string(32, '\x0A')}));
        c.put(dir);
        std::vector<PublicKey> keys;
        std::string problem;
        EXPECT_EQ(ReadTrustedKeys(dir.path(), &keys, &problem), status::kUnparsable);
        EXPECT_TRUE(Contains(problem, c.told)) << problem;
        EXPECT_TRUE(keys.empty());
    }
}

// A build that cannot verify still refuses what it can tell without the arithmetic.
#if !HENDLE_SIGNATURES
TEST(SignaturesUnavailable, OnlyTheArithmeticIsLeftUnchecked) {
    TempDir dir;
    const std::string path = dir.file("HQ 1-58.txt");
    WriteWholeFile(path, kImage);
    PublicKey key{"k", std::string(32, '\x07')};
    // A well-formed .sig whose signature bytes are not real.
    SignatureFile sig{"k", KeyId(key), FactsOfFile(kImage, path), std::string(64, '\x01')};
    WriteWholeFile(path + ".sig", SignatureFileText(sig));
    // Under the key the .sig names, the build can only say it did not check.
    EXPECT_EQ(Check(path, {key}).state, SignatureState::Unverifiable);
    EXPECT_EQ(SignatureDescription(Check(path, {key})), "not checked: this build cannot verify signatures");
    // Under the maker's key the id does not match, which needs no arithmetic to refuse.
    EXPECT_EQ(Check(path, {MakerKey()}).state, SignatureState::Refused);
    // One added byte changes the digest, which is also refused without verifying.
    WriteWholeFile(path, kImage + " ");
    EXPECT_EQ(Check(path, {key}).state, SignatureState::Refused);
    std::string seed, pub;
    // Key generation reports failure in this build.
    EXPECT_FALSE(GenerateEd25519Key(&pub, &seed));
}

// The load asks before it installs, about exactly the bytes it read.
#endif
// The approver gets the facts of the bytes just read. Its result is the load's result, and only a
// positive one lets the image change.
TEST(LoadApproval, TheApproverSeesTheLoadedBytesAndCanRefuse) {
    TempDir dir;
    LogFile log(dir.file("log.txt").c_str(), LOG_TRACE, true);
    HostBSL bsl(&log);
    // The image already carried, so a refused load can be shown to leave it unchanged.
    const std::string carried(bsl.image.Text());
    const std::string path = dir.file("ORLN-2-05.txt");
    WriteWholeFile(path, kImage);

    SignedFacts seen;
    int calls = 0;
    auto refuse = [&](const SignedFacts& facts) {
        seen = facts;
        ++calls;
        return int32_t{-777};
    };
    // -777 comes back as the load's own error, and the approver is called once.
    EXPECT_EQ(BSLLoadTIFile(&bsl, path.c_str(), refuse), -777);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.sha256, FactsOfFile(kImage, path).sha256);
    EXPECT_EQ(seen.family, "ORLN");
    EXPECT_EQ(seen.version, 205u);
    EXPECT_STREQ(bsl.imageName, "HDC 1.58 C");
    EXPECT_EQ(std::string(bsl.image.Text()), carried);
    const std::string logText = ReadWholeFile(dir.file("log.txt"));
    EXPECT_TRUE(Contains(logText, "BSLLoadTIFile: file " + path + " was not approved; the image stays as it was"));
    EXPECT_TRUE(Contains(logText, "BSLLoadTIFile failed with error -777 ("));

    // A file that does not parse is never offered.
    const std::string bad = dir.file("HQ 1-58.txt");
    // This file does not parse, so it fails with -100 and the approver count stays at 1.
    WriteWholeFile(bad, "@1100\n34 12\nq\n");
    EXPECT_EQ(BSLLoadTIFile(&bsl, bad.c_str(), refuse), -100);
    EXPECT_EQ(calls, 1);

    // Approved with 1, the load returns 1 and takes the name and bytes of the file.
    EXPECT_EQ(BSLLoadTIFile(&bsl, path.c_str(), [&](const SignedFacts&) { return int32_t{1}; }), 1);
    EXPECT_STREQ(bsl.imageName, "ORLN-2.05");
    // The compact text puts address 01100 first, then each word high byte first: the bytes 34 12
    // 78 56 become 1234 5678.
    EXPECT_EQ(std::string(bsl.image.Text()), "@0110012345678");
}

}  // namespace
