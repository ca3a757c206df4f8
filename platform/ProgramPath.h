// Where the running program file is, for the files it keeps beside itself when the user has no
// data folder.
#pragma once

#include <string>

// The folder of the running program file, ending in the system's separator ("/", "\" on
// Windows); the current folder ("./", ".\") when it cannot be found.
std::string RunningProgramFolder();
