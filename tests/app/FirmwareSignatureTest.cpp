// What becomes of a firmware file for its signature, and of the updater whose trusted keys cannot
// be read: the verdict for every kind of check, the words the history and the events use, and a
// refused file that leaves the image loaded before exactly as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/FirmwareSelection.h"
#include "app/UpdateStatus.h"
#include "app/Updater.h"
#include "app/WorkflowTexts.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "firmware/CarriedImage.h"
#include "firmware/Generator.h"
#include "platform/Digest.h"
#include "tests/app/FakeOperator.h"
#include "tests/support/SignedFiles.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// CheckIn builds a check in the given state with a 64-character digest; only Signed gets a signer
// and key id, and only Refused gets a problem, so the other states' signer texts come from the
// state alone.
SignatureCheck CheckIn(SignatureState state) {
    SignatureCheck c;
    c.state = state;
    c.sha256 = std::string(64, 'a');
    if (state == SignatureState::Signed) {
        c.signer = "line";
        c.keyId = "1a2b3c4d5e6f7a8b";
    }
    if (state == SignatureState::Refused) c.problem = "the file was changed after it was signed";
    return c;
}

// Each state is judged twice, with signed files optional and then required; Unsigned goes from
// Load to RefuseUnsigned, while Unverifiable falls to a plain Refuse when signatures are required.
TEST(FirmwareSignature, EveryCheckHasItsVerdictWithAndWithoutRequiringSignedFiles) {
    struct Case {
        SignatureState state;
        FileVerdict allowed;   // unsigned files allowed
        FileVerdict required;  // --require-signed
        const char* signer;
    } cases[] = {
        {SignatureState::Signed, FileVerdict::Load, FileVerdict::Load, "line (key 1a2b3c4d5e6f7a8b)"},
        {SignatureState::Refused, FileVerdict::Refuse, FileVerdict::Refuse, "refused"},
        {SignatureState::Unsigned, FileVerdict::Load, FileVerdict::RefuseUnsigned, "unsigned"},
        // A build that cannot check a signature loads the file as an unsigned one, saying so, and
        // never counts it as signed.
        {SignatureState::Unverifiable, FileVerdict::Load, FileVerdict::Refuse, "not checked"},
    };
    for (const Case& c : cases) {
        const SignatureCheck check = CheckIn(c.state);
        EXPECT_EQ(JudgeSignature(check, false), c.allowed) << c.signer;
        EXPECT_EQ(JudgeSignature(check, true), c.required) << c.signer;
        // A Signed check's text joins signer and key id, as "line (key 1a2b3c4d5e6f7a8b)"; every
        // other state gives a fixed word.
        EXPECT_EQ(FirmwareSignerText(check), c.signer);
        // No check made by CheckIn counts as the carried image's, whatever its state.
        EXPECT_FALSE(IsCarriedImageCheck(check)) << c.signer;
    }
}

// The carried image's check holds that image's own digest and loads even when signed files are
// required.
TEST(FirmwareSignature, TheCarriedImageIsNamedAsSuchWithItsDigest) {
    const SignatureCheck carried = CarriedImageCheck();
    EXPECT_TRUE(IsCarriedImageCheck(carried));
    EXPECT_EQ(carried.sha256, carried::kImageSha256);
    EXPECT_EQ(FirmwareSignerText(carried), "carried image");
    EXPECT_EQ(JudgeSignature(carried, true), FileVerdict::Load);
    // A trusted key that happens to be called "carried" is a key like any other.
    SignatureCheck named = CheckIn(SignatureState::Signed);
    named.signer = kCarriedSigner;
    // The signer's name alone does not make a check the carried image's, so the signer text keeps
    // the key-id form.
    EXPECT_FALSE(IsCarriedImageCheck(named));
    EXPECT_EQ(FirmwareSignerText(named), "carried (key 1a2b3c4d5e6f7a8b)");

    // A fresh updater that requires signed files, given no trusted keys folder, reports no trust
    // error, starts on the carried image and trusts one key, named maker.
    TempDir dir;
    FakeOperator op;
    UpdaterOptions o;
    o.workFolder = dir.file("work");
    o.requireSigned = true;
    Updater u(&op, o);
    EXPECT_TRUE(u.trustError.empty()) << u.trustError;
    // ReportTrustError returns false when there is nothing to report, and shows no box.
    EXPECT_FALSE(u.ReportTrustError());
    EXPECT_TRUE(IsCarriedImageCheck(u.FirmwareSignature()));
    EXPECT_EQ(u.FirmwareSignerText(), "carried image");
    EXPECT_EQ(u.TrustedKeys().size(), 1u);
    EXPECT_EQ(u.TrustedKeys()[0].name, "maker");
}

TEST(FirmwareSignature, TheRefusalsNameTheFileAndWhatFailed) {
    // The refusal texts name the file in quotes and end with what the operator should choose
    // instead.
    EXPECT_EQ(SignatureRefusedText("HQ 1.60.txt", "the file was changed after it was signed."),
              "The file \"HQ 1.60.txt\" was refused: the file was changed after it was signed.\n"
              "Please choose a firmware file as its maker signed it, with a key this updater trusts.");
    EXPECT_EQ(UnsignedRefusedText("HQ 1.60.txt"),
              "The file \"HQ 1.60.txt\" is not signed, and this updater only loads signed files.\n"
              "Please choose a signed firmware file (its signature \"HQ 1.60.txt.sig\" beside it).");
    // The system's cause is put on its own line, with a full stop added after it.
    EXPECT_THAT(TrustedKeysErrorText("Hendle Firmware Updater", "/etc/keys: No such file or directory"),
                HasSubstr("cannot read its trusted keys:\n/etc/keys: No such file or directory.\n\n"));
    EXPECT_THAT(SignaturesUnavailableText("Hendle Firmware Updater"), HasSubstr("this build cannot verify signatures"));
}

// A trusted keys folder that cannot be read: told once, and nothing is opened or started.
TEST(FirmwareSignature, KeysThatCannotBeReadStartNothing) {
    TempDir dir;
    FakeOperator op;
    UpdaterOptions o;
    o.workFolder = dir.file("work");
    o.rep = true;
    // The keys folder does not exist, so the constructor keeps the error in trustError instead of
    // failing.
    o.trustedKeys = dir.file("no-such-keys");
    Updater u(&op, o);
    EXPECT_THAT(u.trustError, HasSubstr(dir.file("no-such-keys")));
    // ReportTrustError returns true on each call while the error stands, yet the two calls leave a
    // single box.
    EXPECT_TRUE(u.ReportTrustError());
    EXPECT_TRUE(u.ReportTrustError());
    EXPECT_THAT(op.Captions(), ElementsAre(kTrustedKeysErrorCaption));
    EXPECT_STREQ(u.TrustErrorCaption(), kTrustedKeysErrorCaption);
    EXPECT_THAT(op.Of('T')[0].text, HasSubstr(dir.file("no-such-keys")));

    WriteWholeFile(dir.file("HQ 1.60.txt"), fwgen::ToTiText(fwgen::MakeFamilyImage(kTypeHendle, "1.60")));
    // With unusable trust, opening a file gives kTrustUnusable and the image stays the carried
    // one.
    EXPECT_EQ(u.OpenFirmwareFile(dir.file("HQ 1.60.txt")), status::update::kTrustUnusable);
    EXPECT_EQ(u.bsl->image.Text(), carried::kImageText);
    UpdateRequest request;
    request.port = dir.file("no-such-port");
    // Starting an update gives the same status, and no second box is shown.
    EXPECT_EQ(u.timerStartTimer(request), status::update::kTrustUnusable);
    EXPECT_EQ(op.Captions().size(), 1u);
}

// A file refused for its signature is never installed: the image opened before, its texts and
// its signature stay as they were.
TEST(FirmwareSignature, ARefusedFileLeavesTheImageLoadedBefore) {
    TempDir dir;
    const std::string keys = dir.file("keys");
    std::filesystem::create_directories(keys);
    // One key, line, is trusted by writing it into the keys folder; both files are signed with it.
    const signedfiles::TestKey line = signedfiles::MakeKey("line");
    signedfiles::Trust(keys, line);
    const std::string good = dir.file("PMF 2.10.txt");
    WriteWholeFile(good, fwgen::ToTiText(fwgen::MakeFamilyImage(kTypePmf, "2.10")));
    signedfiles::Sign(good, line);
    const std::string bad = dir.file("HQ 1.60.txt");
    WriteWholeFile(bad, fwgen::ToTiText(fwgen::MakeFamilyImage(kTypeHendle, "1.60")));
    // The bad file is signed and then changed, so its signature no longer matches and its check is
    // Refused rather than Unsigned.
    signedfiles::Sign(bad, line);
    WriteWholeFile(bad, ReadWholeFile(bad) + "\n");  // a line added after signing

    FakeOperator op;
    UpdaterOptions o;
    o.workFolder = dir.file("work");
    o.rep = true;
    o.trustedKeys = keys;
    Updater u(&op, o);
    // OpenFirmwareFile returns 1 on a load; the recorded digest is that of the whole file as it
    // lies on disk.
    ASSERT_EQ(u.OpenFirmwareFile(good), 1);
    EXPECT_EQ(u.FirmwareSignature().state, SignatureState::Signed);
    EXPECT_EQ(u.FirmwareSignerText(), signedfiles::SignerText(line));
    EXPECT_EQ(u.FirmwareSignature().sha256, Sha256Hex(ReadWholeFile(good)));
    // The loaded image text is kept to show that the refused open changes nothing.
    const std::string loaded(u.bsl->image.Text());

    // The refused file gives kSignatureRefused and one File Error box naming it.
    EXPECT_EQ(u.OpenFirmwareFile(bad), status::update::kSignatureRefused);
    EXPECT_THAT(op.Captions(), ElementsAre(kFileErrorCaption));
    EXPECT_THAT(op.Of('T')[0].text, HasSubstr("\"HQ 1.60.txt\" was refused: "));
    EXPECT_EQ(u.bsl->image.Text(), loaded);
    EXPECT_STREQ(u.bsl->imageName, "PMF 2.10");
    EXPECT_EQ(u.productName, "Pelmar Nova");
    EXPECT_EQ(u.targetVersion, 210u);
    // FirmwareSignature stays with the image in use, while OpenedFileSignature follows the last
    // file tried, here the refused one with its own digest.
    EXPECT_EQ(u.FirmwareSignerText(), signedfiles::SignerText(line));
    EXPECT_EQ(u.OpenedFileSignature().state, SignatureState::Refused);
    EXPECT_EQ(u.OpenedFileSignature().sha256, Sha256Hex(ReadWholeFile(bad)));
    // The errors log records both opens, each with its path and digest: the good one with its
    // signer, the bad one as refused.
    const std::string log = ReadWholeFile(u.errorsPath);
    EXPECT_THAT(log, HasSubstr("Firmware file " + good + " (sha256 " + Sha256Hex(ReadWholeFile(good)) +
                               "): signed by " + signedfiles::SignerText(line)));
    EXPECT_THAT(log, HasSubstr("Firmware file " + bad + " (sha256 " + Sha256Hex(ReadWholeFile(bad)) + "): refused: "));
}

}  // namespace
