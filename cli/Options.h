// The command line of hendle-cli, parsed apart from running it so that the updater's later
// options (port, update, settings) join the same table.
#pragma once

#include <string>
#include <vector>

struct CliOptions {
    bool help = false;
    bool factory = false;     // factory use: may open firmware files (more follows later)
    bool rep = false;         // repair use: may open firmware files
    std::string firmware;     // TI-Text file to load instead of the carried image
    std::string dumpImage;    // where to write the loaded image as TI-Text
    std::string logPath;      // diagnostic log; none when empty
    bool OpenFileAllowed() const { return factory || rep; }
};

// Parses the arguments after the program name. Returns false with a message in error when they
// cannot be used as given.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

std::string CliUsage();
