#include "cli/Options.h"

#include <map>

#include "app/Updater.h"
#include "app/WorkFolder.h"
#include "app/WorkflowTexts.h"
#include "platform/PortOpen.h"
#include "platform/Signing.h"
#include "web/WebHost.h"

std::string CliUsage() {
    return "usage: hendle-cli [options]\n"
           "\n"
           "Hendle Firmware Updater, command-line front end. With --port it updates the instrument\n"
           "on that port; without, it reports the firmware image it would load.\n"
           "\n"
           "  --port PATH          update the instrument on the serial port PATH (e.g. /dev/ttyUSB0);\n"
           "                       given several times, updates every instrument named at once,\n"
           "                       each with its log, settings file and record in the folder\n"
           "                       ports/NAME of the working folder, and ends with a summary table\n"
           "  --list-ports         print the serial ports found on this computer\n"
           "  --find-all-ports     with --list-ports, also probe /dev/ttyS0 to /dev/ttyS15\n"
           "  --yes                answer every question with OK\n"
           "  --no                 answer every question with Cancel\n"
           "                       (with neither, questions are asked on the terminal; without a\n"
           "                       terminal the answer is Cancel)\n"
           "  --factory            factory use: open firmware files, override questions, and the\n"
           "                       options below (also -factory)\n"
           "  --rep                repair use: open firmware files (also -rep)\n"
           "  --firmware FILE      load the TI-Text firmware file FILE instead of the carried image;\n"
           "                       needs --rep or --factory\n"
           "  --trusted-keys DIR   trust the signatures of the public keys DIR/NAME.pub besides the\n"
           "                       maker's own; nothing starts when DIR cannot be read. A firmware\n"
           "                       file FILE with a signature FILE.sig is loaded only when that\n"
           "                       holds for the file's bytes, family and version under a trusted\n"
           "                       key (hendle-sign makes keys and signatures)\n"
           "  --require-signed     load only signed firmware files: an unsigned one is refused\n"
           "  --replace-serial SN  write the serial number SN (1 to 15 letters, digits, - _ . / or spaces)\n"
           "                       instead of the one read from the instrument; needs --factory\n"
           "  --dont-erase-data    keep the measurements stored in the instrument; needs --factory\n"
           "  --dump-image OUT     write the loaded firmware image to OUT as a TI-Text listing\n"
           "  --work-folder DIR    keep the log and the settings file in DIR, made when missing;\n"
           "                       nothing starts when DIR cannot be made or written (default\n"
           "                       $XDG_DATA_HOME/Velmora/TovoBSL or ~/.local/share/Velmora/TovoBSL)\n"
           "  --finish SERIAL      when unfinished updates could be the connected instrument's and\n"
           "                       it cannot tell which (it waits in its loader, or has no serial\n"
           "                       number to read), finish the one of serial number SERIAL\n"
           "  --finish-record FILE the same, by the update record's file name in the working folder\n"
           "                       (\"Hendle.update.txt\"), for an instrument without a serial number.\n"
           "                       --yes never answers that question: without these it stops\n"
           "  --give-up-setting NAME\n"
           "                       agree to lose the setting NAME (\"location\", \"calibration record 1\")\n"
           "                       when the instrument holds it in a form the update cannot write\n"
           "                       back; given once per setting. The update goes on without asking\n"
           "                       only when every such setting is named; --yes never agrees\n"
           "  --settings-from-history\n"
           "                       when the settings file of the interrupted update was changed or\n"
           "                       damaged, finish it from the update history's copy of the very\n"
           "                       settings it saved (only that copy, proven the same, is taken)\n"
           "  --log FILE           write the diagnostic log to FILE instead of the working folder\n"
           "  --check-version      ask the maker's web host whether a firmware newer than the loaded\n"
           "                       one (the carried image, or --firmware's) has been published, and\n"
           "                       print the answer; the question whether to get it is answered No,\n"
           "                       with --yes Yes, and then its link is printed (never opened)\n"
           "  --web-host URL       the maker's software web host, http:// or https:// (default\n"
           "                       " + std::string(web::kDefaultWebHost) + ")\n"
           "  --history [SERIAL]   print the update history kept in the working folder (or\n"
           "                       --history-db), newest first: every update's instrument, times,\n"
           "                       firmware before and after, station, port and outcome; only the\n"
           "                       instrument of serial number SERIAL when given. With --events\n"
           "                       json, one object per update, with its settings (passwords and\n"
           "                       keys shown as ***)\n"
           "  --restore-settings [WHEN]\n"
           "                       with --port: write the archived settings of the instrument on\n"
           "                       the port back to it, after asking, and read them back; WHEN is\n"
           "                       last (the default: the newest) or an update's start time as\n"
           "                       --history prints it (\"2026-12-14 06:30:12\", UTC). Only the\n"
           "                       instrument's own settings (its family and serial number) are\n"
           "                       ever written\n"
           "  --history-db DB      keep the update history in DB: a SQLite file, or a PostgreSQL\n"
           "                       server's postgresql://user:password@host/database address that\n"
           "                       every station of a line writes to (default: history.sqlite in\n"
           "                       the working folder). An update never fails for its history\n"
           "  --events json        write one JSON object per line on standard output for every\n"
           "                       step, progress change, message, question and result (the text\n"
           "                       for people goes to standard error then)\n"
           "  --help               show this text\n"
           "\n"
           "While an update runs, Ctrl+C (or SIGTERM, SIGHUP) only warns: the update goes on. A\n"
           "second one within five seconds stops it: before the firmware loader starts, nothing on\n"
           "the instrument is changed; while the loader runs, it stops at its next step and the\n"
           "instrument waits in its loader (run the same command again to finish the update); once\n"
           "the new firmware is in, the last steps finish regardless.\n"
           "\n"
           "Every run first looks in the working folder for an update that did not finish, and\n"
           "finishes it when the connected instrument is the one it was updating.\n"
           "\n"
           "Exit status: 0 done (with several ports: every instrument updated), 1 the update (any of\n"
           "them) or the image failed, 2 bad arguments, 5 not finished: the update stopped part way\n"
           "(the power or the line went, or not every setting is back) and running the same command\n"
           "again finishes it, 6 not finished, and the same command finishes it when it is run\n"
           "again with the arguments the result line names (--finish SERIAL or --finish-record FILE:\n"
           "an instrument waiting in its loader cannot show whose it is, and only a person at the\n"
           "terminal may answer that). With --events json the result event carries them as\n"
           "\"next_arguments\".\n"
           "With --check-version: 0 the loaded firmware is up to date, 3 a newer version is\n"
           "available, 4 the check failed (the web host could not be reached or its version document\n"
           "could not be read), 1 the image failed.\n";
}

namespace {

bool IsWebHostAddress(const std::string& url) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s(scheme);
        if (url.size() > s.size() && url.compare(0, s.size(), s) == 0) return true;
    }
    return false;
}

// Options that speak of one instrument, or one file, cannot go with several ports; and no port may
// be named twice (by any of its names: "ttyUSB0" is /dev/ttyUSB0), nor two ports share a folder.
bool CheckSeveralPorts(const CliOptions& o, std::string* error) {
    if (o.replaceSerial) {
        *error = "--replace-serial writes one serial number: give it with one --port only";
        return false;
    }
    if (!o.finishSerial.empty() || !o.finishRecord.empty()) {
        *error = "--finish names one instrument: give it with one --port only";
        return false;
    }
    if (!o.logPath.empty()) {
        *error = "--log names one file: with several ports each keeps its log in its own folder";
        return false;
    }
    std::map<std::string, std::string> devices, folders;
    for (const std::string& port : o.ports) {
        const std::string device = PortDevicePath(port);
        if (!devices.emplace(device, port).second) {
            *error = "--port " + port + " is named twice (as " + devices[device] + ")";
            return false;
        }
        const std::string folder = PortWorkFolder("", port);
        if (!folders.emplace(folder, port).second) {
            *error = "--port " + port + " and --port " + folders[folder] + " would share the folder " + folder +
                     ": update them in separate runs";
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error) {
    CliOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* dst, const char* what) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = a + " needs " + what;
                return false;
            }
            *dst = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--rep" || a == "-rep") o.rep = true;
        else if (a == "--factory" || a == "-factory") o.factory = true;
        else if (a == "--list-ports") o.listPorts = true;
        else if (a == "--find-all-ports") o.findAllPorts = true;
        else if (a == "--yes") o.yes = true;
        else if (a == "--no") o.no = true;
        else if (a == "--dont-erase-data") o.dontEraseData = true;
        else if (a == kSettingsFromHistoryOption) o.settingsFromHistory = true;
        else if (a == "--check-version") o.checkVersion = true;
        else if (a == "--require-signed") o.requireSigned = true;
        else if (a == "--trusted-keys") {
            if (!value(&o.trustedKeys, "a folder of public keys")) return false;
        }
        else if (a == "--history") {
            o.history = true;
            // An optional value: the next argument unless it is an option.
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') o.historySerial = args[++i];
        } else if (a == "--restore-settings") {
            o.restoreSettings = true;
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') o.restoreWhen = args[++i];
        } else if (a == "--history-db") {
            if (!value(&o.historyDb, "a SQLite file or a postgresql:// address")) return false;
        }
        else if (a == "--port") {
            std::string port;
            if (!value(&port, "a port path")) return false;
            o.ports.push_back(port);
        } else if (a == "--events") {
            std::string format;
            if (!value(&format, "a format (json)")) return false;
            if (format != "json") {
                *error = "--events takes json";
                return false;
            }
            o.events = EventFormat::JsonLines;
        } else if (a == "--firmware") {
            if (!value(&o.firmware, "a file name")) return false;
        } else if (a == "--dump-image") {
            if (!value(&o.dumpImage, "a file name")) return false;
        } else if (a == "--log") {
            if (!value(&o.logPath, "a file name")) return false;
        } else if (a == "--work-folder") {
            if (!value(&o.workFolder, "a folder")) return false;
        } else if (a == "--web-host") {
            if (!value(&o.webHost, "an http:// or https:// address")) return false;
        } else if (a == "--finish") {
            if (!value(&o.finishSerial, "a serial number")) return false;
        } else if (a == "--give-up-setting") {
            std::string name;
            if (!value(&name, "a setting's name")) return false;
            o.giveUpSettings.push_back(name);
        } else if (a == "--finish-record") {
            if (!value(&o.finishRecord, "an update record's file name")) return false;
        } else if (a == "--replace-serial") {
            if (!value(&o.newSerial, "a serial number")) return false;
            o.replaceSerial = true;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    if (o.help) {
        *options = o;
        return true;
    }
    if (!o.firmware.empty() && !o.OpenFileAllowed()) {
        *error = "--firmware is refused: opening firmware files is for factory and repair use "
                 "only (add --rep or --factory)";
        return false;
    }
    if (o.dontEraseData && !o.factory) {
        *error = "--dont-erase-data is refused: keeping the stored data is for factory use only "
                 "(add --factory)";
        return false;
    }
    if (o.replaceSerial && !o.factory) {
        *error = "--replace-serial is refused: replacing the serial number is for factory use only "
                 "(add --factory)";
        return false;
    }
    if (o.requireSigned && !SignaturesAvailable()) {
        *error = "--require-signed is refused: this build cannot verify signatures";
        return false;
    }
    if (o.replaceSerial && !ValidReplacementSerial(o.newSerial)) {
        *error = "--replace-serial takes 1 to 15 letters, digits, - _ . / and spaces between them";
        return false;
    }
    if (o.yes && o.no) {
        *error = "--yes and --no cannot both be given";
        return false;
    }
    if (o.checkVersion && o.Updates()) {
        *error = "--check-version and --port cannot both be given";
        return false;
    }
    if (!IsWebHostAddress(o.webHost)) {
        *error = "--web-host takes an http:// or https:// address";
        return false;
    }
    if (o.history && !o.ports.empty()) {
        *error = "--history and --port cannot both be given";
        return false;
    }
    if (o.restoreSettings && o.ports.size() != 1) {
        *error = "--restore-settings writes the settings of one instrument: give one --port";
        return false;
    }
    if (o.restoreSettings && (o.history || o.checkVersion)) {
        *error = "--restore-settings goes with neither --history nor --check-version";
        return false;
    }
    if (o.SeveralPorts() && !CheckSeveralPorts(o, error)) return false;
    if (o.findAllPorts && !o.listPorts) {
        *error = "--find-all-ports goes with --list-ports";
        return false;
    }
    *options = o;
    return true;
}
