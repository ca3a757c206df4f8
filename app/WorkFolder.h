// Where the updater keeps its files: the per-user data folder, or the program's own folder when
// there is none.
#pragma once

#include <string>

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, followed by
// "/Velmora/TovoBSL". Empty when neither is known.
std::string DefaultWorkFolder();
// Creates folder and every missing parent. True when it is a folder afterwards.
bool MakeFolder(const std::string& folder);
// Creates folder with its parents and checks that files can really be written in it. 0 when the
// folder is ready, else the errno that says why not (ENOTDIR when something else has its name).
int PrepareWorkFolder(const std::string& folder);
// The folder of the running program file, ending in "/"; "./" when it cannot be found.
std::string ProgramFolder();
