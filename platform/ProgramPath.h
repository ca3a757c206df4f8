// Where the running program file is, for the files it keeps beside itself when the user has no
// data folder.
#pragma once

#include <string>

// The folder of the running program file, ending in "/"; "./" when it cannot be found.
std::string RunningProgramFolder();
