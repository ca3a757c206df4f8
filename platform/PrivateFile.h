// A new file that only its owner may read and write, made before anything else opens it, so that
// it is never readable by others for a moment (the settings archive holds the instruments'
// passwords and keys).
#pragma once

#include <string>

// Creates the empty file path, readable and writable by its owner only. 0 when it was created,
// EEXIST when something of that name exists already (it is left as it is), else the errno of the
// failure.
int CreatePrivateFile(const std::string& path);
