// A program of this build run as a process of its own, as an operator runs it: no input, its
// standard output and standard error each kept in a file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] with argv. The test fails when it cannot.
pid_t SpawnProgram(std::vector<std::string> argv, const std::string& outFile, const std::string& errFile);
// Waits for the program to end: its exit status (128 + the signal when one ended it), -1 when
// it could not be waited for.
int WaitProgram(pid_t pid);
