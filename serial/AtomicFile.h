// Replacing a file so that a crash or a full disk never leaves it half written: the text goes to
// a temporary file beside it (created for the owner only), is flushed to disk, and only then
// takes the file's name. The operating-system calls this needs live here with the others.
#pragma once

#include <string>
#include <string_view>

struct AtomicWriteResult {
    int error = 0;         // errno of the first failure; 0 when the file was replaced
    bool opened = false;   // the temporary file could be created (tells the two failures apart)
};

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text);
