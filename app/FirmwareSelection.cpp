#include "app/FirmwareSelection.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "bsl/BslStatus.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/InstrumentTypes.h"
#include "core/Status.h"
#include "platform/PathNames.h"

namespace {

std::string ShortName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetProduct(FirmwareChoice* choice, int type) {
    const char* name = InstrumentTypeDisplayName(type);
    choice->imageType = type;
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
    if (imageLength == 0) return 0.0f;
    return static_cast<float>(35328.0 / static_cast<double>(imageLength));
}

FirmwareChoice CarriedFirmwareChoice(const HostBSL& bsl) {
    FirmwareChoice choice;
    choice.imageName = bsl.imageName;
    SetProduct(&choice, kProductType);
    choice.targetVersion = kCarriedTargetVersion;
    choice.progressIncrement = ProgressIncrement(bsl.image.Length());
    return choice;
}

int32_t OpenFirmwareFile(HostBSL* bsl, const std::string& path, const std::string& caption,
                         FirmwareChoice* choice, std::string* errorText) {
    const int32_t result = BSLLoadTIFile(bsl, path.c_str());
    if (result < 0) {
        if (errorText) {
            *errorText = FileErrorText(result, caption, ShortName(path));
            // The number alone says nothing to the operator: the system's words for it do.
            const std::string problem = FileOpenProblem(path, result);
            if (!problem.empty()) *errorText += "\n\n" + problem + ".";
        }
        return result;
    }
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
    if (status == status::image::kNotTiText)
        return "The file \"" + shortName + "\" is not a valid firmware file.\n" +
               "Please choose a new firmware file to open.";
    if (status == status::kNoMemory)
        return "The " + caption + " ran out of memory opening \"" + shortName + "\".\n" +
               "Please restart this application and try again.";
    return "The " + caption + " could not opening \"" + shortName + "\".\n" +
           "Please try again.\nError " + std::to_string(status::ShownNumber(status));
}

std::string NotRegularFileProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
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
        return problem.empty() ? path + ": the file could not be read to its end" : problem;
    }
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
    return "The " + caption + " got an unexpected error starting up.\n" + "[Error: " +
           std::to_string(status) + "]\n\n" + "Please restart this application and try again.";
}
