/*
 * Runs the hendle-sign command line inside the test process through HendleSignMain, giving it an
 * argv and catching stdout and stderr in string streams, so each test can check the exit status
 * and the exact wording. Each test gets a fresh temporary folder with a firmware text file and a
 * keys path, and is skipped when the build cannot sign. The end-to-end test runs keygen, then
 * sign, then verify, and then checks that an untrusted key, a changed file and a missing signature
 * are each refused. The other tests cover the default key name and a table of bad command lines.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "bsl/FileSignature.h"
#include "platform/Environment.h"
#include "platform/Signing.h"
#include "sign/SignTool.h"
#include "tests/support/TempDir.h"

namespace {

// The firmware text that gets signed and verified. The tamper check later appends one newline to
// it, so even a whitespace change to these bytes must fail verification.
const std::string kImage = "@1100\n34 12\n@FFE0\n00 A0 01 A0\nq\n";

// One run's exit status and its captured output. The tests use status 0 for success, 1 for a
// verify that refuses or finds no signature, and 2 for bad input or usage.
struct Outcome {
    int status;
    std::string out, err;
};

// Puts the program name in front of the arguments and ends argv with a null pointer. The char
// pointers point into words, so words must not grow or change while HendleSignMain runs.
Outcome HendleSign(std::initializer_list<std::string> args) {
    std::vector<std::string> words{"hendle-sign"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const int status = HendleSignMain(static_cast<int>(words.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The firmware file name carries the family and version that sign reports. "HQ 1-58.txt" comes out
// as family HQ, version 158.
class SignTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here, before the paths are set, means a build without signing support reports a
        // skipped test rather than a failure.
        if (!SignaturesAvailable()) GTEST_SKIP() << "this build cannot sign";
        keys = dir.file("keys");
        firmware = dir.file("HQ 1-58.txt");
        WriteWholeFile(firmware, kImage);
    }
    TempDir dir;
    std::string keys, firmware;
};

TEST_F(SignTool, KeygenSignVerifyEndToEnd) {
    Outcome r = HendleSign({"keygen", keys, "--name", "line1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string secret = keys + "/line1.key", pub = keys + "/line1.pub";
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    // Only the owner may read or write the secret key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    PublicKey key;
    std::string problem;
    ASSERT_TRUE(ParsePublicKeyFile(ReadWholeFile(pub), &key, &problem)) << problem;
    EXPECT_EQ(key.name, "line1");
    EXPECT_TRUE(Contains(r.out, "made the key line1 (key " + KeyId(key) + ")"));

    // A key is never overwritten.
    const std::string secretText = ReadWholeFile(secret);
    // The --name=value form is accepted too. The run fails only because the key exists, and the
    // secret file keeps its old bytes.
    r = HendleSign({"keygen", keys, "--name=line1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "exists already")) << r.err;
    EXPECT_EQ(ReadWholeFile(secret), secretText);

    r = HendleSign({"sign", "--key", secret, firmware});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "as family HQ version 158 with the key line1")) << r.out;
    SignatureFile sig;
    ASSERT_TRUE(ParseSignatureFile(ReadWholeFile(firmware + ".sig"), &sig, &problem)) << problem;
    EXPECT_EQ(sig.keyId, KeyId(key));
    ASSERT_EQ(::stat((firmware + ".sig").c_str(), &st), 0);
    // The signature file is not secret, so others may read it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    r = HendleSign({"verify", "--trusted-keys", keys, firmware});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, firmware + ": signed by line1 (key " + KeyId(key) + ")\n");

    // Only the maker's key without the folder.
    r = HendleSign({"verify", firmware});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "refused: it is signed by a key this updater does not trust")) << r.out;

    WriteWholeFile(firmware, kImage + "\n");
    // Options may follow the file argument.
    r = HendleSign({"verify", firmware, "--trusted-keys", keys});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "refused: the file was changed after it was signed")) << r.out;

    const std::string other = dir.file("HQ 1-60.txt");
    WriteWholeFile(other, kImage);
    // A file with no .sig beside it is reported as unsigned and exits with status 1.
    r = HendleSign({"verify", "--trusted-keys", keys, other});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, other + ": unsigned\n");
}

TEST_F(SignTool, KeygenNamesTheKeyAfterTheComputer) {
    Outcome r = HendleSign({"keygen", keys});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string name = HostName();
    // Keeps the host name up to the first dot, so "bench3.local" gives "bench3". A name that
    // IsValidKeyName rejects falls back to "signer".
    name = name.substr(0, name.find('.'));
    if (!IsValidKeyName(name)) name = "signer";
    EXPECT_TRUE(std::filesystem::exists(keys + "/" + name + ".key"));
    EXPECT_TRUE(std::filesystem::exists(keys + "/" + name + ".pub"));
}

TEST_F(SignTool, BadInputGetsAPlainErrorAndStatus2) {
    // Makes k.key and k.pub, which several rows below refer to.
    ASSERT_EQ(HendleSign({"keygen", keys, "--name", "k"}).status, 0);
    WriteWholeFile(dir.file("garbage.key"), "hello\n");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;  // part of what stderr says
    };
    const std::vector<Row> rows = {
        {{}, 2, "usage: hendle-sign"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"keygen"}, 2, "keygen takes a folder"},
        {{"keygen", keys, "--name", "../evil"}, 2, "cannot name a key"},
        {{"keygen", keys, "--name"}, 2, "--name needs a value"},
        {{"keygen", firmware, "--name", "x"}, 2, "is not a folder"},
        {{"sign", firmware}, 2, "sign takes --key KEYFILE"},
        {{"sign", "--key", keys + "/k.pub", firmware}, 2, "is a public key; signing takes the secret key"},
        {{"sign", "--key", dir.file("garbage.key"), firmware}, 2, "is not a secret key: it does not begin with"},
        {{"sign", "--key", dir.file("none.key"), firmware}, 2, "there is no key file"},
        {{"sign", "--key", keys, firmware}, 2, "is a folder, not a key file"},
        {{"sign", "--key", keys + "/k.key", dir.file("missing.txt")}, 2, "there is no firmware file"},
        {{"verify", "--trusted-keys", dir.file("nokeys"), firmware}, 2, "the trusted keys' folder"},
        {{"verify", dir.file("missing.txt")}, 2, "there is no firmware file"},
        {{"verify", "--bogus", firmware}, 2, "unknown option --bogus"},
    };
    // Each row builds its own argv so it can call HendleSignMain directly; shown lists the
    // arguments for failure messages.
    for (const Row& row : rows) {
        std::vector<std::string> args(row.args);
        std::ostringstream shown;
        for (const std::string& a : args) shown << a << ' ';
        std::vector<std::string> words{"hendle-sign"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        std::ostringstream out, err;
        EXPECT_EQ(HendleSignMain(static_cast<int>(words.size()), argv.data(), out, err), row.status) << shown.str();
        EXPECT_TRUE(Contains(err.str(), row.err)) << shown.str() << ": " << err.str();
    }
    // None of the failing sign rows may leave a signature behind.
    EXPECT_FALSE(std::filesystem::exists(firmware + ".sig"));

#ifndef _WIN32
    // A secret key that others may read is refused; one among public keys is signed with, and said.
    std::filesystem::permissions(keys + "/k.key", std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // Once others can read the secret key, signing must refuse it with status 2 and write nothing.
    Outcome open = HendleSign({"sign", "--key", keys + "/k.key", firmware});
    EXPECT_EQ(open.status, 2);
    EXPECT_TRUE(Contains(open.err, "can be read or changed by other users than its owner")) << open.err;
    EXPECT_FALSE(std::filesystem::exists(firmware + ".sig"));
    // Putting the owner-only mode back makes the key usable again for the next run.
    std::filesystem::permissions(keys + "/k.key", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::remove);
    // The key still sits in the keys folder next to the .pub files. Signing succeeds but adds a
    // warning on stderr.
    Outcome beside = HendleSign({"sign", "--key", keys + "/k.key", firmware});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(Contains(beside.err, "lies in a folder of public keys")) << beside.err;
    std::filesystem::remove(firmware + ".sig");
#endif

    // Help exits with 0 and goes to stdout, unlike usage errors.
    Outcome help = HendleSign({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Contains(help.out, "hendle-sign verify [--trusted-keys DIR] FILE"));
    EXPECT_EQ(HendleSign({"sign", "--help"}).status, 0);
}

}  // namespace
