// Which file a path names at a moment, as the system knows it: a file moved or deleted and another
// put in its place has another identity, whatever it holds. The update history compares its
// file's identity at each write, so that it never writes to a file that replaced its own.
#pragma once

#include <cstdint>
#include <string>

struct FileIdentity {
    uint64_t volume = 0;  // the device (Linux), the volume's serial number (Windows)
    uint64_t file = 0;    // the inode (Linux), the file index (Windows)
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at path (a link is followed). 0 with *identity set; ENOENT when nothing
// is there; else the errno of the failure.
int FileIdentityOf(const std::string& path, FileIdentity* identity);
