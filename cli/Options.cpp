#include "cli/Options.h"

std::string CliUsage() {
    return "usage: hendle-cli [options]\n"
           "\n"
           "Hendle Firmware Updater, command-line front end. Without options it reports the\n"
           "firmware image it carries.\n"
           "\n"
           "  --dump-image OUT   write the loaded firmware image to OUT as a TI-Text listing and\n"
           "                     report its name, family and version\n"
           "  --firmware FILE    load the TI-Text firmware file FILE instead of the carried image;\n"
           "                     needs --rep or --factory\n"
           "  --rep              repair use: allows opening firmware files (also -rep)\n"
           "  --factory          factory use: allows opening firmware files (also -factory)\n"
           "  --log FILE         append the diagnostic log to FILE\n"
           "  --help             show this text\n"
           "\n"
           "Exit status: 0 done, 1 the image could not be loaded or written, 2 bad arguments.\n";
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error) {
    CliOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* dst) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = a + " needs a file name";
                return false;
            }
            *dst = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--rep" || a == "-rep") o.rep = true;
        else if (a == "--factory" || a == "-factory") o.factory = true;
        else if (a == "--firmware") {
            if (!value(&o.firmware)) return false;
        } else if (a == "--dump-image") {
            if (!value(&o.dumpImage)) return false;
        } else if (a == "--log") {
            if (!value(&o.logPath)) return false;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    if (!o.help && !o.firmware.empty() && !o.OpenFileAllowed()) {
        *error = "--firmware is refused: opening firmware files is for factory and repair use "
                 "only (add --rep or --factory)";
        return false;
    }
    *options = o;
    return true;
}
