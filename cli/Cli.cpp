#include "cli/Cli.h"

#include <memory>
#include <string>
#include <vector>

#include "app/FirmwareSelection.h"
#include "bsl/FirmwareImage.h"
#include "bsl/HostBSL.h"
#include "core/LogFile.h"

namespace {

// The command line's way of telling the operator: the caption, then the text, on stderr; logged
// the way every notice to the operator is.
void TellUser(std::ostream& err, LogFile* log, const std::string& caption, const std::string& text) {
    err << caption << ":\n" << text << "\n";
    LogMessage(log, LOG_ERROR, "ErrorOK Told User:", "%s", text.c_str());
}

}  // namespace

int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err) {
    if (options.help) {
        out << CliUsage();
        return 0;
    }

    const std::string product = ProductName();
    const std::string caption = MainWindowCaption(product);
    std::unique_ptr<LogFile> log;
    if (!options.logPath.empty()) log = std::make_unique<LogFile>(options.logPath.c_str(), LOG_DETAIL, false);

    HostBSL bsl(log.get());
    if (bsl.status < 0) {
        TellUser(err, log.get(), "Application Launch Error", LaunchErrorText(bsl.status, caption));
        LogMessage(log.get(), LOG_ERROR, "TovoBSL frmMain", "HostBSL class got an constructor error (%d)",
                   bsl.status);
        return 1;
    }

    FirmwareChoice choice = CarriedFirmwareChoice(bsl);
    if (!options.firmware.empty()) {
        std::string text;
        if (OpenFirmwareFile(&bsl, options.firmware, caption, &choice, &text) < 0) {
            TellUser(err, log.get(), "File Error", text);
            return 1;
        }
    }

    if (!options.dumpImage.empty()) {
        const int32_t result = BSLWriteTIFile(&bsl, options.dumpImage.c_str());
        if (result < 0) {
            TellUser(err, log.get(), "Error", DumpErrorText(result));
            return 1;
        }
        out << "Wrote " << options.dumpImage << "\n";
    }
    out << "Image:   " << choice.imageName << "\n"
        << "Family:  " << choice.productName << "\n"
        << "Version: " << choice.targetVersion << "\n";
    return 0;
}

int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCliOptions(args, &options, &error)) {
        err << "hendle-cli: " << error << "\n\n" << CliUsage();
        return 2;
    }
    return RunCli(options, out, err);
}
