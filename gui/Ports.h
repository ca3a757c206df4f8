// The window's port list: where its rows come from, the one port the operator may name on the
// command line (a simulated instrument, an adapter the system does not describe), the port a first
// start chooses, and what tells the window that the list is worth making again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/PortDiscovery.h"

class LogFile;

// Lists the computer's ports, at most kCommPortListCapacity of them; findAll also probes the
// board's serial ports one by one. The window takes one of these so that tests decide what the
// computer has.
using PortLister = std::function<std::vector<CommPortInfo>(bool findAll)>;

// The system's ports through CommPortEnum, logged to log (which may be null). A failed
// enumeration lists nothing.
std::vector<CommPortInfo> SystemPorts(LogFile* log, bool findAll);

// Adds the port named on the command line when the list does not hold it already (under any of
// its names: "ttyUSB0" is /dev/ttyUSB0). A full list gives up its last row for it: the operator
// asked for this one by name.
void AddNamedPort(std::vector<CommPortInfo>* ports, const std::string& name);

// The row of the port named on the command line, under any of its names; -1 when it is not listed.
int RowOfNamedPort(const std::vector<CommPortInfo>& ports, const std::string& name);

// The maker's cable, as port discovery recognises it by its description (ClassifyPort): the list
// shows it as "Velmora WQA". A simulated instrument is never one.
bool IsMakersCable(const CommPortInfo& port);
// A simulated instrument that announced itself ("Simulated Hendle HQ 1.50 (...)").
bool IsAnnouncedSimulator(const CommPortInfo& port);
// The row a start without a port of its own (none saved, none named, or the saved one gone)
// chooses: the maker's cable, else a simulated instrument, else the first row; in each kind one
// that is free before one that is busy. -1 for an empty list.
int PreferredPortRow(const std::vector<CommPortInfo>& ports);

// What the folder of simulator announcements holds, as a text that differs whenever an
// announcement came, went or was written again (its names, sizes and times), and whenever the
// simulator behind one ended or lost its port without taking it back (killed): the announcements
// port discovery would list now (ListAnnouncedSimulators, which reads them as untrusted files and
// removes those of simulators that have ended). Empty for an empty or missing folder, or an empty
// path.
std::string AnnouncementFolderState(const std::string& folder);
// How often the window compares that text, so that a simulator leaves the list within about a
// second of its end, however it ended.
constexpr int kAnnouncementLookMs = 1000;
