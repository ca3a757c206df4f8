// hendle-cli's work, callable in-process so tests see exactly what the operator sees.
#pragma once

#include <ostream>

#include "cli/Options.h"

// Runs what options ask for; returns the process exit status.
int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err);

// Parses argv and runs; what main does.
int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err);
