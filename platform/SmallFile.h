// Reading a small file whole (a signature, a key) that may lie in a folder anyone can write to:
// only a regular file is read, a folder, pipe or device is refused without blocking, and nothing
// larger than the caller's limit is taken in.
#pragma once

#include <cstddef>
#include <string>

enum class SmallFileOutcome {
    Read,       // *text holds the whole file
    Missing,    // nothing of that name
    NotAFile,   // a folder, a named pipe, a device or a socket: never read
    TooLarge,   // longer than the limit
    Failed,     // the system refused (error holds errno)
};
struct SmallFileResult {
    SmallFileOutcome outcome = SmallFileOutcome::Failed;
    int error = 0;                 // Failed: the errno
    const char* what = "";         // NotAFile: "a folder", "a named pipe", "a device", "a socket"
};

SmallFileResult ReadSmallFile(const std::string& path, std::size_t limit, std::string* text);
