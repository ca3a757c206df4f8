// What the window's command line asks for. The two switches of the instrument maker's own tools
// keep their single-dash spelling and are matched exactly, so "-FACTORY" or "--factory" changes
// nothing; our own options use the double-dash form of hendle-cli.
#pragma once

#include <QStringList>
#include <string>

struct StartOptions {
    bool factory = false;     // "-factory"
    bool rep = false;         // "-rep"
    std::string port;         // --port PATH: the port to preselect
    std::string workFolder;   // --work-folder DIR
    std::string webHost;      // --web-host URL: the maker's web service, or a stand-in for it
    std::string historyDb;    // --history-db LOCATION: the update history's file or server address
    // --trusted-keys DIR: public keys trusted for firmware files besides the maker's; it wins over
    // the stored folder for this run.
    std::string trustedKeys;
    // --require-signed: a firmware file without a trusted signature is refused, whatever the
    // stored preference says.
    bool requireSigned = false;
};

// arguments: everything after the program's name. Unknown arguments are ignored, as is an option
// that lacks its value.
StartOptions ParseStartArguments(const QStringList& arguments);

// What hendle-updater --help (or -h) prints, on standard output, instead of opening the window.
extern const char* const kUpdaterUsage;
// The arguments ask for the usage alone.
bool AsksForUsage(int argc, char** argv);
