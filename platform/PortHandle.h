// How the serial driver holds an open port: a file descriptor on Linux, a HANDLE on Windows. Both
// fit an intptr_t, so no header of the operating system reaches the layers above.
#pragma once

#include <cstdint>

using PortHandle = std::intptr_t;

// No port: what a closed record holds (Windows' INVALID_HANDLE_VALUE is this value too).
constexpr PortHandle kNoPort = -1;
