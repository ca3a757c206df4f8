// Runs hendle-cli's main in this process with the arguments given (the program's name is put
// first), and keeps what it printed and its exit status.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun RunArgs(std::vector<std::string> args) {
    args.insert(args.begin(), "hendle-cli");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::ostringstream out, err;
    const int status = CliMain(static_cast<int>(args.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}
