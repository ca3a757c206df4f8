// The window's port list: where its rows come from and the one port the operator may name on the
// command line (a simulated instrument, an adapter the system does not describe).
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
