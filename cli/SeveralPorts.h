// Updating several instruments at once, as a repair bench or a factory line does: every port
// named gets an update of its own, on a thread of its own, with its own working folder
// ("ports/NAME" under the working folder: its log, settings file and record), its own questions
// and its own stop handling. One update's failure or stop never touches another's. The run ends
// with a summary table.
#pragma once

#include <ostream>
#include <string>

#include "cli/EventStream.h"
#include "cli/Options.h"
#include "cli/TerminalOperator.h"

// Runs the updates options.ports names, all at once. human: where people read every update's
// lines (each with its port in front) and the summary. Returns 0 when every instrument was
// updated, else 1.
int RunSeveralPorts(const CliOptions& options, std::ostream& human, const TerminalSetup& setup, EventStream* events);

// The working folder of an update of one port: the one options name (or the usual one), unless
// an update of several ports left an unfinished update of this port in the port's own folder:
// then that folder, so that running the one port again finishes it (told on err).
std::string WorkFolderOfOnePort(const CliOptions& options, const std::string& port, std::ostream& err);
