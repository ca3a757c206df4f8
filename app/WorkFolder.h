// Where the updater keeps its files: the per-user data folder, or the program's own folder when
// there is none.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// The user's data folder (UserDataFolder: $XDG_DATA_HOME or $HOME/.local/share on Linux, the
// roaming application-data folder on Windows) followed by Velmora and TovoBSL, joined with the
// system's separator. Empty when no data folder is known.
std::string DefaultWorkFolder();
// The folder an update works in when the operator names none: the per-user folder when it can be
// made and written, else the program's own folder. *unusable (may be null) then says which
// per-user folder could not be used and why; it is left empty when it could. The per-user folder
// is this program's own: one that others may read (made by an earlier version) is made private.
std::string UnnamedWorkFolder(std::string* unusable);
// The folder of one port's update when several instruments are updated at once, so that no two
// of them ever share a settings file or a record: "<folder>/ports/<port>", the port's device
// name made a safe file name ("ttyUSB0" for /dev/ttyUSB0, "tmp_bench_port1" for a path
// elsewhere; "COM7_" for COM7, since Windows keeps its device names for the devices).
std::string PortWorkFolder(const std::string& folder, const std::string& port);
// Whether folder is named as PortWorkFolder names one port's folder (its parent is "ports").
bool IsPortWorkFolder(const std::string& folder);
// Creates folder and every missing parent, each for its owner only (platform/PrivateFile.h).
// True when it is a folder afterwards.
bool MakeFolder(const std::string& folder);
// Creates folder with its missing parents, each for its owner only, and checks that files can
// really be written in it. 0 when the folder is ready, else the errno that says why not (ENOTDIR
// when something else has its name). A folder that exists keeps its permissions.
int PrepareWorkFolder(const std::string& folder);

// What an updater killed while it wrote leaves in its working folder: the temporary files that
// the update's own files (settings files, records) are written through, and the probes of a
// writable-folder check (platform/AtomicFile.h).
struct LeftoverFile {
    std::string path;
    bool probe = false;  // a probe; else a temporary copy of one of the update's files
    std::string error;   // empty: removed; else the system's words for why it was not
};
// A probe lives for the moment of its check: one this old belongs to no live updater.
constexpr std::chrono::minutes kLeftoverProbeAge{10};
// Removes the leftovers directly in folder (links and anything that is no regular file are left
// alone) and says what it removed or could not remove. Only for an updater that holds the folder's
// update lock: every writer of those temporary files holds it while it writes, so none of them is
// live. Probes are made by any updater as it starts, lock or not, and are only taken once older
// than kLeftoverProbeAge.
std::vector<LeftoverFile> RemoveLeftoverFiles(const std::string& folder);
// The folder of the running program file, ending in the system's separator ("/", "\" on
// Windows); the current folder ("./", ".\") when it cannot be found.
std::string ProgramFolder();
