// What the user's environment says about where things go.
#pragma once

#include <string>

// The folder where programs keep a user's data: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; on Windows the roaming application-data folder (made when the profile has
// none yet). Without trailing separators; empty when none is known.
std::string UserDataFolder();
// The computer's host name, as a station of a factory line is known by; empty when the system
// cannot tell.
std::string HostName();
