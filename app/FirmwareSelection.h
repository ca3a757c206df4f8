// Which firmware the updater will load, and the operator texts around choosing it. Shared by every
// front end: the command line now, a window later. Nothing here shows anything; callers decide
// how a text reaches the operator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bsl/FileSignature.h"

struct HostBSL;

// The product this updater is built for: the reader row of the type tables.
constexpr int kProductType = 14;
// Version of the carried image, which its own record does not hold.
constexpr uint32_t kCarriedTargetVersion = 158;

// What the window (or the command line) shows and uses for the image that will be loaded.
struct FirmwareChoice {
    std::string imageName;   // "HDC 1.58 C" for the carried image
    int imageType = kProductType;
    std::string productName;  // display name of imageType's row
    uint32_t targetVersion = kCarriedTargetVersion;
    float progressIncrement = 0.0f;  // progress per upload report
    std::string userText1;           // "This utility updates <product> firmware to"
    std::string commLabel;           // "Connect to <product> with Comm Port"
    std::string lblConnect;          // "Connect <product> to computer comm port."
};

// "Hendle": the product named in every caption.
std::string ProductName();
// "<product> Firmware Updater": the main window's caption, fixed for the whole run.
std::string MainWindowCaption(const std::string& productName);

// Progress added per upload report: the loader reports once per 512 characters and the bar runs
// from 21 % to about 90 %, so 35328 / imageLength. 0 for an empty image.
float ProgressIncrement(uint32_t imageLength);

// The choice for the image bsl holds at start-up (the carried one).
FirmwareChoice CarriedFirmwareChoice(const HostBSL& bsl);

// Whose signatures a firmware file may carry, and whether it must carry one.
struct FileTrust {
    std::vector<PublicKey> keys;  // the maker's key and those of the trusted keys folder
    bool requireSigned = false;   // an unsigned file is refused
};
// The maker's key alone, unsigned files allowed.
FileTrust MakerTrust();

// What becomes of a file whose signature was checked.
enum class FileVerdict {
    Load,            // signed by a trusted key; or unsigned (or not checkable) while that is allowed
    Refuse,          // its signature does not hold
    RefuseUnsigned,  // it carries none, and only signed files are loaded
};
FileVerdict JudgeSignature(const SignatureCheck& check, bool requireSigned);

// Loads a TI-Text file into bsl. The file's signature (path + ".sig") is checked against trust
// once the file has been read and before its image is installed: a file it refuses is never
// installed, and the image loaded before stays. On success fills choice from the name the file
// gives (an unknown family becomes the product's) and returns 1; on failure leaves choice alone,
// puts the operator text for caption "File Error" into errorText and returns the load's status,
// or status::update::kSignatureRefused or kUnsignedRefused. *check gets the signature's check
// whenever the file could be read (its digest in every state), else stays as it was.
int32_t OpenFirmwareFile(HostBSL* bsl, const std::string& path, const std::string& caption,
                         FirmwareChoice* choice, std::string* errorText);
int32_t OpenFirmwareFile(HostBSL* bsl, const std::string& path, const std::string& caption,
                         FirmwareChoice* choice, std::string* errorText, const FileTrust& trust,
                         SignatureCheck* check);

// The check the carried image stands for: it is part of the program, checked at start-up by its
// length, sum and SHA-256, and "signed" by the program itself (signer kCarriedSigner, no key).
constexpr const char* kCarriedSigner = "carried";
SignatureCheck CarriedImageCheck();
bool IsCarriedImageCheck(const SignatureCheck& check);
// Whose signature the loaded firmware carried, as the history, the result event and the window
// name it: "maker (key 1a2b3c4d5e6f7a8b)", "unsigned", "not checked" (a build that cannot check
// signatures), "carried image".
std::string FirmwareSignerText(const SignatureCheck& check);

// Operator texts. A system error is shown as minus the system's error number ("Error -13"), as
// the operator has always seen it.
std::string FileErrorText(int32_t status, const std::string& caption, const std::string& shortName);
// A file refused for its signature: problem is what failed, in the operator's words.
std::string SignatureRefusedText(const std::string& shortName, const std::string& problem);
std::string UnsignedRefusedText(const std::string& shortName);
// What the failed load's or write's status says is wrong with path, in the system's words:
// "<path>: No such file or directory", "<path>: Permission denied" for a system error (the file
// is never opened again to find out), "<path> is a folder, not a regular file" (also a pipe, a
// device, a socket) for a file the load would not read, "<path>: the file could not be read to
// its end" for a read that stopped short. Empty when there is nothing to add.
std::string FileOpenProblem(const std::string& path, int32_t status);
// Only the first kind of problem: path exists and is not a regular file. Empty otherwise.
std::string NotRegularFileProblem(const std::string& path);
std::string DumpErrorText(int32_t status);  // caption "Error"
std::string LaunchErrorText(int32_t status, const std::string& caption);  // "Application Launch Error"
