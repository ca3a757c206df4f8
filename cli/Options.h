// The command line of hendle-cli, parsed apart from running it.
#pragma once

#include <string>
#include <vector>

#include "web/WebHost.h"

// What --events writes on standard output besides the human text (which then goes to standard
// error).
enum class EventFormat { None, JsonLines };

struct CliOptions {
    // The command as it was given (program first), for the next run's command a script is given.
    std::vector<std::string> command;
    bool help = false;
    bool factory = false;        // factory use: open files, override questions, serial and erase options
    bool rep = false;            // repair use: open files
    // Device paths of the instruments' ports, in the order given; none: no update. Several are
    // updated at once, each in a folder of its own under the working folder.
    std::vector<std::string> ports;
    bool listPorts = false;      // print the ports found
    bool findAllPorts = false;   // the list also probes /dev/ttyS0../dev/ttyS15
    std::string firmware;        // TI-Text file to load instead of the carried image
    std::string dumpImage;       // where to write the loaded image as TI-Text
    std::string workFolder;      // empty: the per-user data folder
    std::string logPath;         // empty: the diagnostic log in the working folder
    bool replaceSerial = false;  // write newSerial in place of the captured serial number
    std::string newSerial;
    bool dontEraseData = false;  // keep the instrument's stored measurements
    std::string finishSerial;    // which unfinished update to finish when several could be meant
    std::string finishRecord;    // the same, by its record's file name
    // Finish an interrupted update from the history's copy of its settings when its settings file
    // was changed or damaged.
    bool settingsFromHistory = false;
    // --give-up-setting NAME (any number): settings the command line cannot carry that a script
    // agrees to lose.
    std::vector<std::string> giveUpSettings;
    bool yes = false;            // answer every question OK
    bool no = false;             // answer every question Cancel
    bool checkVersion = false;   // ask the web host whether newer firmware has been published
    std::string webHost = web::kDefaultWebHost;  // the maker's software web host
    EventFormat events = EventFormat::None;
    // --history [SERIAL]: print the update history (of SERIAL's instrument only, when given).
    bool history = false;
    std::string historySerial;
    // --restore-settings [WHEN]: write archived settings back to the instrument on the port;
    // WHEN is "last" (the newest) or an update's start time as --history prints it.
    bool restoreSettings = false;
    std::string restoreWhen = "last";
    // The update history: a SQLite file or a "postgresql://" address; empty: in the working folder.
    std::string historyDb;
    // Public keys (NAME.pub) whose signatures a firmware file may carry besides the maker's.
    std::string trustedKeys;
    bool requireSigned = false;  // only signed firmware files are loaded
    bool OpenFileAllowed() const { return factory || rep; }
    bool Updates() const { return !ports.empty() && !restoreSettings; }
    bool SeveralPorts() const { return ports.size() > 1; }
};

// Parses the arguments after the program name. Returns false with a message in error when they
// cannot be used as given.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

std::string CliUsage();
