// The one way this program claims a port device for itself. The driver's open and the port
// finder's busy test go through here so that "busy" during discovery means exactly what a later
// open of that port will run into.
#pragma once

#include <string>

// Names without a folder are device names ("ttyUSB0"), the way a port is called "COM3".
std::string PortDevicePath(const std::string& name);

// What path is when it exists and is no character device ("a regular file", "a folder", ...), so
// that it is never opened as a port; null when it is a character device or cannot be examined
// (the open then reports why).
const char* NonDeviceKind(const std::string& path);

// Opens path for reading and writing without waiting for a carrier (the descriptor is left
// O_NONBLOCK), takes an flock(LOCK_EX|LOCK_NB) and sets TIOCEXCL. Returns the descriptor, or -1
// with the errno of the step that failed in *err (the descriptor is closed again then). When the
// exclusive flag could not be set the port is still usable and *exclErr holds that errno, else 0.
int OpenPortExclusive(const std::string& path, int* err, int* exclErr);

// Clears the exclusive flag (left set it outlives us whenever the far end keeps the device
// open, and nobody but root could open the port again) and closes. Returns close's errno or 0.
int ClosePortExclusive(int fd);
