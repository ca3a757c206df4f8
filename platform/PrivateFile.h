// Files and folders that only their owner may read and write, made so before anything else opens
// them, so that they are never readable by others for a moment (the settings archive and the
// settings files hold the instruments' passwords and keys, and the log goes out with feedback).
// On Linux the mode is set whatever the process's umask; on Windows they carry an access list
// that names only the user the program runs as and the system, and inherit nothing.
#pragma once

#include <cstdio>
#include <string>

// Creates the empty file path, readable and writable by its owner only. 0 when it was created,
// EEXIST when something of that name exists already (it is left as it is), else the errno of the
// failure.
int CreatePrivateFile(const std::string& path);

// Opens path for appending ("ab"), made as CreatePrivateFile makes it when it is missing: on Linux
// in one step (a log written a line at a time opens its file for every line). Null, with errno
// set, when it cannot be opened.
std::FILE* OpenPrivateForAppend(const std::string& path);

// Creates the folder path (its parent must exist) for its owner only; on Windows what is made in
// it inherits the same access. 0 when it was created, EEXIST when something of that name exists
// already (it is left as it is), else the errno of the failure.
int CreatePrivateFolder(const std::string& path);

// Takes from an existing file or folder of the user's own whatever it allows others: on Linux
// every permission bit of group and others goes, on Windows it gets the owner-only access of the
// files above (a folder passes it on). A link, or anything that is neither a regular file nor a
// folder, is left as it is (0). 0 when it is private now, EPERM when it belongs to another user,
// else the errno of the failure (ENOENT when there is nothing of that name).
int MakePrivate(const std::string& path);
