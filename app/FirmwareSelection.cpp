/*
 * Decides which firmware image the updater will load and builds the operator texts around that
 * choice. OpenFirmwareFile hands BSLLoadTIFile an approval callback, and the loader calls it with
 * the facts it read from the file. The callback checks the signature against the trust keys,
 * applies JudgeSignature and requires a known family. After the load, a signature refusal replaces
 * whatever status the load returned, and other failures get text from FileErrorText and
 * FileOpenProblem. FirmwareChoice is filled by SetProduct only on success, so a failed load leaves
 * the caller's choice as it was.
 */
#include "app/FirmwareSelection.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/UpdateStatus.h"
#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "firmware/CarriedImage.h"
#include "platform/PathNames.h"

namespace {

std::string ShortName(const std::string& path) {
    // Either slash counts as a separator: "C:\fw\HQ.txt" gives "HQ.txt", and a path with no
    // separator is returned whole.
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetProduct(FirmwareChoice* choice, int type) {
    const char* name = InstrumentTypeDisplayName(type);
    choice->imageType = type;
    // A type with no display name leaves the product name empty, and the three texts below are
    // built around the empty name.
    choice->productName = name ? name : "";
    choice->userText1 = "This utility updates " + choice->productName + " firmware to";
    choice->commLabel = "Connect to " + choice->productName + " with Comm Port";
    choice->lblConnect = "Connect " + choice->productName + " to computer comm port.";
}

}  // namespace

std::string ProductName() { return InstrumentTypeDisplayName(kProductType); }

std::string MainWindowCaption(const std::string& productName) {
    return productName + " Firmware Updater";
}

float ProgressIncrement(uint32_t imageLength) {
    // An empty image would divide by zero, so it adds nothing to the bar.
    if (imageLength == 0) return 0.0f;
    // For example, a 70656-character image gives 0.5 per report, and 35328 characters give exactly
    // 1.
    return static_cast<float>(35328.0 / static_cast<double>(imageLength));
}

FirmwareChoice CarriedFirmwareChoice(const HostBSL& bsl) {
    FirmwareChoice choice;
    choice.imageName = bsl.imageName;
    SetProduct(&choice, kProductType);
    choice.targetVersion = kCarriedTargetVersion;
    // The carried image's version is the fixed constant, since its record holds none.
    choice.progressIncrement = ProgressIncrement(bsl.image.Length());
    return choice;
}

FileTrust MakerTrust() {
    FileTrust trust;
    trust.keys.push_back(MakerKey());
    return trust;
}

FileVerdict JudgeSignature(const SignatureCheck& check, bool requireSigned) {
    switch (check.state) {
        case SignatureState::Signed: return FileVerdict::Load;
        case SignatureState::Refused: return FileVerdict::Refuse;
        case SignatureState::Unsigned: return requireSigned ? FileVerdict::RefuseUnsigned : FileVerdict::Load;
        case SignatureState::Unverifiable:
            // A signature this build cannot check proves nothing: the file counts as unsigned.
            return requireSigned ? FileVerdict::Refuse : FileVerdict::Load;
    }
    // Reached only for a state value outside the enum, which is refused.
    return FileVerdict::Refuse;
}

int32_t OpenFirmwareFile(HostBSL* bsl, const std::string& path, const std::string& caption,
                         FirmwareChoice* choice, std::string* errorText) {
    // Default trust: only the maker's key, unsigned files allowed, and the check is not passed
    // back.
    return OpenFirmwareFile(bsl, path, caption, choice, errorText, MakerTrust(), nullptr);
}

int32_t OpenFirmwareFile(HostBSL* bsl, const std::string& path, const std::string& caption,
                         FirmwareChoice* choice, std::string* errorText, const FileTrust& trust,
                         SignatureCheck* check) {
    // The signature is judged on the facts the load itself derived from the very bytes it read
    // (not on a second reading of the file, which could be another file by then), and before the
    // image replaces the one installed.
    bool judged = false;
    SignatureCheck seen;
    FileVerdict verdict = FileVerdict::Load;
    // The loader calls this with the facts it derived; judged stays false if it never gets that
    // far, for example when the file cannot be opened.
    const auto approve = [&](const SignedFacts& facts) -> int32_t {
        judged = true;
        seen = CheckSignature(path, facts, trust.keys);
        verdict = JudgeSignature(seen, trust.requireSigned);
        switch (verdict) {
            // A file must also say which family it is for, signed or not: the image is checked
            // against that family's instrument, whose new firmware must report it after the restart.
            case FileVerdict::Load:
                // A loadable file must also name a known family, so a properly signed file for an
                // unknown family is still refused with kFamilyUnknown.
                return FindInstrumentTypeByCode(facts.family.c_str()) > 0 ? status::kOk : status::image::kFamilyUnknown;
            case FileVerdict::Refuse: return status::update::kSignatureRefused;
            case FileVerdict::RefuseUnsigned: return status::update::kUnsignedRefused;
        }
        // Reached only for a verdict value outside the enum.
        return status::update::kSignatureRefused;
    };
    int32_t result = BSLLoadTIFile(bsl, path.c_str(), approve);
    // *check is written only when the callback ran, so a file that was never read leaves it
    // untouched.
    if (judged && check) *check = seen;
    if (judged && verdict != FileVerdict::Load) {
        // Whatever code the load passes up for a refusal, the refusal is the signature's.
        result = verdict == FileVerdict::Refuse ? status::update::kSignatureRefused : status::update::kUnsignedRefused;
        if (errorText) {
            std::string problem = seen.problem;
            // An unverifiable signature usually has no problem text of its own, so a fixed reason
            // is supplied.
            if (problem.empty() && seen.state == SignatureState::Unverifiable)
                problem = "this build cannot verify signatures";
            *errorText = verdict == FileVerdict::Refuse ? SignatureRefusedText(ShortName(path), problem)
                                                        : UnsignedRefusedText(ShortName(path));
        }
        return result;
    }
    // Any other failed load gets its text from the status, and the system's own words are added
    // after a blank line when there are any.
    if (result < 0) {
        if (errorText) {
            *errorText = FileErrorText(result, caption, ShortName(path));
            // The number alone says nothing to the operator: the system's words for it do.
            const std::string problem = FileOpenProblem(path, result);
            if (!problem.empty()) *errorText += "\n\n" + problem + ".";
        }
        return result;
    }
    // An image whose type was never set is taken as the product's own.
    if (bsl->imageType == 0) bsl->imageType = kProductType;
    if (choice) {
        choice->imageName = bsl->imageName;
        SetProduct(choice, bsl->imageType);
        choice->targetVersion = bsl->imageVersion;
        choice->progressIncrement = ProgressIncrement(bsl->image.Length());
    }
    return result;
}

std::string FileErrorText(int32_t status, const std::string& caption, const std::string& shortName) {
    // Each known image status has its own text; any other status falls through to the generic one
    // with its shown number.
    if (status == status::image::kNotWhatItsNameSays)
        return "The file \"" + shortName + "\" was refused: the firmware in it is for another instrument family or " +
               "version than its name says.\nPlease choose the firmware file made for the instrument, under the name " +
               "its maker gave it.";
    if (status == status::image::kFamilyUnknown)
        return "The file \"" + shortName + "\" was refused: its name does not say which instrument family it is " +
               "for.\nFirmware files are named by family and version, as \"HQ 1.58.txt\". Please choose the file " +
               "under the name its maker gave it.";
    if (status == status::image::kNotTiText)
        return "The file \"" + shortName + "\" is not a valid firmware file.\n" +
               "Please choose a new firmware file to open.";
    if (status == status::kNoMemory)
        return "The " + caption + " ran out of memory opening \"" + shortName + "\".\n" +
               "Please restart this application and try again.";
    return "The " + caption + " could not opening \"" + shortName + "\".\n" +
           "Please try again.\nError " + std::to_string(status::ShownNumber(status));
}

std::string SignatureRefusedText(const std::string& shortName, const std::string& problem) {
    std::string why = problem;
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    if (why.empty()) why = "its signature does not hold";
    return "The file \"" + shortName + "\" was refused: " + why + ".\n" +
           "Please choose a firmware file as its maker signed it, with a key this updater trusts.";
}

std::string UnsignedRefusedText(const std::string& shortName) {
    return "The file \"" + shortName + "\" is not signed, and this updater only loads signed files.\n" +
           "Please choose a signed firmware file (its signature \"" + shortName + kSignatureSuffix +
           "\" beside it).";
}

SignatureCheck CarriedImageCheck() {
    SignatureCheck check;
    check.state = SignatureState::Signed;
    check.signer = kCarriedSigner;
    check.sha256 = carried::kImageSha256;
    return check;
}

bool IsCarriedImageCheck(const SignatureCheck& check) {
    // An empty keyId is what separates the carried image's check from a file signed by a key.
    return check.state == SignatureState::Signed && check.signer == kCarriedSigner && check.keyId.empty();
}

std::string FirmwareSignerText(const SignatureCheck& check) {
    // Tested before the switch, because the carried check is Signed and would otherwise print with
    // an empty key.
    if (IsCarriedImageCheck(check)) return "carried image";
    switch (check.state) {
        case SignatureState::Signed: return check.signer + " (key " + check.keyId + ")";
        case SignatureState::Unsigned: return "unsigned";
        case SignatureState::Unverifiable: return "not checked";
        case SignatureState::Refused: return "refused";
    }
    return "unsigned";
}

std::string NotRegularFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // On an error, the error_code form of status returns a status whose type is none or not_found
    // instead of throwing, and both give an empty answer.
    const fs::file_status st = fs::status(FileSystemPath(path), ec);
    const char* kind = nullptr;
    switch (st.type()) {
        case fs::file_type::directory: kind = "a folder"; break;
        case fs::file_type::fifo: kind = "a named pipe"; break;
        case fs::file_type::character:
        case fs::file_type::block: kind = "a device"; break;
        case fs::file_type::socket: kind = "a socket"; break;
        case fs::file_type::regular:
        case fs::file_type::not_found:
        case fs::file_type::none: return {};
        default: kind = "something else"; break;
    }
    return path + " is " + kind + ", not a regular file";
}

std::string FileOpenProblem(const std::string& path, int32_t status) {
    // The file is not opened again to find out: a second look could see another file, or the
    // same one changed, and the load's status already says what happened.
    if (status::IsSystemError(status)) return path + ": " + std::strerror(status::SystemErrorOf(status));
    if (status == status::image::kReadError) {
        // The load refuses anything but a regular file without opening it, and says so with the
        // code of a file it could not read; which of the two it was is the file's kind.
        std::string problem = NotRegularFileProblem(path);
        // When the path is a regular file, or cannot be found, the read itself stopped short.
        return problem.empty() ? path + ": the file could not be read to its end" : problem;
    }
    // These statuses can also come from a path that is not a regular file, so its kind is reported
    // when it has one.
    if (status == status::image::kNotTiText || status == status::kNoMemory) return NotRegularFileProblem(path);
    return {};
}

std::string DumpErrorText(int32_t status) {
    return "Error saving firmware image: " + std::to_string(status::ShownNumber(status));
}

std::string LaunchErrorText(int32_t status, const std::string& caption) {
    if (status == status::kNoMemory)
        return "The " + caption + " ran out of memory while allocating internal buffers.\n\n" +
               "Please restart this application and try again.";
    if (status == status::image::kCorrupt)
        return "The internal firware file for this " + caption + " is corrupt.\n\n" +
               "Please restart this application and try again.";
    // This text shows the raw status, not status::ShownNumber.
    return "The " + caption + " got an unexpected error starting up.\n" + "[Error: " +
           std::to_string(status) + "]\n\n" + "Please restart this application and try again.";
}
