// Where the updater keeps its files: the per-user data folder, or the program's own folder when
// there is none.
#pragma once

#include <string>

// The user's data folder (UserDataFolder: $XDG_DATA_HOME or $HOME/.local/share on Linux, the
// roaming application-data folder on Windows) followed by Velmora and TovoBSL, joined with the
// system's separator. Empty when no data folder is known.
std::string DefaultWorkFolder();
// The folder an update works in when the operator names none: the per-user folder when it can be
// made and written, else the program's own folder. *unusable (may be null) then says which
// per-user folder could not be used and why; it is left empty when it could.
std::string UnnamedWorkFolder(std::string* unusable);
// The folder of one port's update when several instruments are updated at once, so that no two
// of them ever share a settings file or a record: "<folder>/ports/<port>", the port's device
// name made a safe file name ("ttyUSB0" for /dev/ttyUSB0, "tmp_bench_port1" for a path
// elsewhere; "COM7_" for COM7, since Windows keeps its device names for the devices).
std::string PortWorkFolder(const std::string& folder, const std::string& port);
// Creates folder and every missing parent. True when it is a folder afterwards.
bool MakeFolder(const std::string& folder);
// Creates folder with its parents and checks that files can really be written in it. 0 when the
// folder is ready, else the errno that says why not (ENOTDIR when something else has its name).
int PrepareWorkFolder(const std::string& folder);
// The folder of the running program file, ending in the system's separator ("/", "\" on
// Windows); the current folder ("./", ".\") when it cannot be found.
std::string ProgramFolder();
