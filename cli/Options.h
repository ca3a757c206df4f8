// The command line of hendle-cli, parsed apart from running it.
#pragma once

#include <string>
#include <vector>

#include "web/WebHost.h"

struct CliOptions {
    bool help = false;
    bool factory = false;        // factory use: open files, override questions, serial and erase options
    bool rep = false;            // repair use: open files
    std::string port;            // device path of the instrument's port; empty: no update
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
    bool yes = false;            // answer every question OK
    bool no = false;             // answer every question Cancel
    bool checkVersion = false;   // ask the web host whether newer firmware has been published
    std::string webHost = web::kDefaultWebHost;  // the maker's software web host
    bool OpenFileAllowed() const { return factory || rep; }
};

// Parses the arguments after the program name. Returns false with a message in error when they
// cannot be used as given.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

std::string CliUsage();
