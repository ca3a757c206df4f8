// Keys and signatures made by the tests themselves, as hendle-sign makes them: a key pair drawn
// fresh from the system's random source for each test (no secret is ever kept in the
// repository), its public key file in a trusted keys folder, and a firmware file's FILE.sig.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bsl/FileSignature.h"
#include "platform/Signing.h"
#include "tests/support/TempDir.h"

namespace signedfiles {

struct TestKey {
    PublicKey pub;
    SecretKey secret;
};

inline TestKey MakeKey(const std::string& name) {
    TestKey key;
    key.pub.name = key.secret.name = name;
    EXPECT_TRUE(GenerateEd25519Key(&key.pub.key, &key.secret.seed)) << name;
    return key;
}

// folder/NAME.pub, as a trusted keys folder holds it.
inline void Trust(const std::string& folder, const TestKey& key) {
    WriteWholeFile(folder + "/" + key.pub.name + kPublicKeySuffix, PublicKeyFileText(key.pub));
}

// path.sig, over the file's bytes as they are now and the facts its name gives.
inline void Sign(const std::string& path, const TestKey& key) {
    SignatureFile file;
    file.keyName = key.pub.name;
    file.keyId = KeyId(key.pub);
    file.facts = FactsOfFile(ReadWholeFile(path), path);
    EXPECT_TRUE(SignEd25519(key.secret.seed, SignedMessage(file.facts), &file.signature)) << path;
    WriteWholeFile(path + kSignatureSuffix, SignatureFileText(file));
}

// "line (key 1a2b3c4d5e6f7a8b)": the signer as the history and the result event name it.
inline std::string SignerText(const TestKey& key) { return key.pub.name + " (key " + KeyId(key.pub) + ")"; }

}  // namespace signedfiles
