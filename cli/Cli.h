// hendle-cli's work, callable in-process so tests see exactly what the operator sees.
#pragma once

#include <ostream>

#include "cli/Options.h"
#include "cli/TerminalOperator.h"

// Runs what options ask for; returns the process exit status. Without a setup nobody can answer
// questions and progress is shown as plain lines.
int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err, const TerminalSetup& setup);
int RunCli(const CliOptions& options, std::ostream& out, std::ostream& err);

// Parses argv and runs without a terminal.
int CliMain(int argc, char** argv, std::ostream& out, std::ostream& err);
// What main does: as CliMain, asking on the terminal when standard input is one and drawing a
// progress bar when standard output is one.
int CliProcessMain(int argc, char** argv, std::ostream& out, std::ostream& err);
