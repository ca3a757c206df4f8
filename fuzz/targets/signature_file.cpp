// The files of firmware signatures as the updater reads them: ParseSignatureFile,
// ParsePublicKeyFile and ParseSecretKeyFile over any text, then CheckSignature with the text as
// the signature file beside a firmware file.
//
// What reads must be written back the same, with every field in the form the files promise; and
// nothing the fuzzer writes is ever taken for a file signed by the maker.
#include <string>

#include "bsl/FileSignature.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Signing.h"

namespace {

bool LowerHex(const std::string& text, std::size_t digits) {
    if (text.size() != digits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string problem;

    SignatureFile sig;
    if (ParseSignatureFile(text, &sig, &problem)) {
        FUZZ_CHECK(IsValidKeyName(sig.keyName), sig.keyName);
        FUZZ_CHECK(LowerHex(sig.keyId, 16), sig.keyId);
        FUZZ_CHECK(LowerHex(sig.facts.sha256, 64), sig.facts.sha256);
        FUZZ_CHECK(sig.signature.size() == kEd25519SignatureBytes, std::to_string(sig.signature.size()));
        FUZZ_CHECK(!sig.facts.family.empty() && SignedMessage(sig.facts).find('\r') == std::string::npos,
                   sig.facts.family);
        SignatureFile back;
        FUZZ_CHECK(ParseSignatureFile(SignatureFileText(sig), &back, &problem), problem);
        FUZZ_CHECK(back.keyName == sig.keyName && back.keyId == sig.keyId && back.signature == sig.signature &&
                       back.facts.sha256 == sig.facts.sha256 && back.facts.family == sig.facts.family &&
                       back.facts.version == sig.facts.version,
                   "the rewritten signature file reads differently");
    } else {
        FUZZ_CHECK(!problem.empty(), "refused without a reason");
    }

    PublicKey pub;
    problem.clear();
    if (ParsePublicKeyFile(text, &pub, &problem)) {
        FUZZ_CHECK(IsValidKeyName(pub.name) && pub.key.size() == kEd25519KeyBytes, pub.name);
        PublicKey back;
        FUZZ_CHECK(ParsePublicKeyFile(PublicKeyFileText(pub), &back, &problem), problem);
        FUZZ_CHECK(back.name == pub.name && back.key == pub.key, "the rewritten public key reads differently");
    } else {
        FUZZ_CHECK(!problem.empty(), "refused without a reason");
    }

    SecretKey secret;
    problem.clear();
    if (ParseSecretKeyFile(text, &secret, &problem)) {
        FUZZ_CHECK(IsValidKeyName(secret.name) && secret.seed.size() == kEd25519KeyBytes, secret.name);
        SecretKey back;
        FUZZ_CHECK(ParseSecretKeyFile(SecretKeyFileText(secret), &back, &problem), problem);
        FUZZ_CHECK(back.name == secret.name && back.seed == secret.seed, "the rewritten secret key reads differently");
    } else {
        FUZZ_CHECK(!problem.empty(), "refused without a reason");
    }

    // Beside a firmware file: a signature file there is never unsigned, and never good.
    static const std::string firmware =
        fuzzsupport::WriteScratchFile("HQ 1-58.txt", "@1100\n34 12\n@FFE0\n00 A0\nq\n");
    const std::string sigPath = fuzzsupport::WriteScratchFile("HQ 1-58.txt.sig", text);
    const SignatureCheck check = CheckSignature(firmware, FactsOfFile("@1100\n34 12\n@FFE0\n00 A0\nq\n", firmware),
                                                {MakerKey()});
    fuzzsupport::RemoveScratchFile(sigPath);
    FUZZ_CHECK(check.state == SignatureState::Refused ||
                   (check.state == SignatureState::Unverifiable && !SignaturesAvailable()),
               SignatureDescription(check));
    FUZZ_CHECK(!check.problem.empty(), "refused without a reason");
    return 0;
}
