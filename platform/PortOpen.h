// The one way this program claims a port device for itself. The driver's open and the port
// finder's busy test go through here so that "busy" during discovery means exactly what a later
// open of that port will run into.
#pragma once

#include <string>

#include "platform/PortHandle.h"

// Names without a folder are device names: "ttyUSB0" is /dev/ttyUSB0 on Linux, "COM3" is
// \\.\COM3 on Windows (the only form that reaches COM10 and above).
std::string PortDevicePath(const std::string& name);

// What path is when it exists and is no character device ("a regular file", "a folder", ...), so
// that it is never opened as a port; null when it is a character device or cannot be examined
// (the open then reports why).
const char* NonDeviceKind(const std::string& path);

// Opens path for reading and writing, shared with nobody, without waiting for a carrier. Returns
// the port, or kNoPort with the system's error code of the step that failed in *err (errno on
// Linux, GetLastError on Windows; the port is closed again then). When the claim on the port is
// weaker than asked the port is still usable and *exclErr holds why, else 0.
// Linux: the descriptor is left O_NONBLOCK, with an flock(LOCK_EX|LOCK_NB) and TIOCEXCL.
// Windows: CreateFile without sharing; *exclErr is always 0.
PortHandle OpenPortExclusive(const std::string& path, int* err, int* exclErr);

// Gives the claim up and closes. On Linux it clears the exclusive flag first (left set it
// outlives us whenever the far end keeps the device open, and nobody but root could open the
// port again). Returns the system's error code of the close, or 0.
int ClosePortExclusive(PortHandle port);
