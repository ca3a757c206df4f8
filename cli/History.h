// --history and --restore-settings: the update history and its settings archive on the command
// line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "archive/SettingsArchive.h"

class EventStream;
class Updater;
struct CliOptions;

// The history as a table, newest first, one line per update; settings are never printed here.
std::string FormatHistory(const std::vector<ArchiveEntry>& entries);

// Prints the history (of options.historySerial's instrument when given): a table for people, or
// one "history" event per update with --events json. 0, or 1 when the history cannot be read.
int RunHistory(Updater& updater, const CliOptions& options, std::ostream& human, EventStream* events);

// Writes the archived settings options.restoreWhen names back to the instrument on port. 0 when
// they were written and read back, 1 otherwise.
int RunRestoreSettings(Updater& updater, const CliOptions& options, const std::string& port, std::ostream& human,
                       EventStream* events);
