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

// The temporary file is readable and writable by its owner alone whatever the process's umask
// (on Windows it carries the owner-only access of platform/PrivateFile.h), and the file keeps
// that once it has taken the name.
AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text);

// Whether files can really be made in folder: a probe file is created, written and removed
// again (permissions alone say nothing about a read-only or full file system, nor about root).
// 0 when it can, else the errno of the step that failed.
int ProbeFolderWritable(const std::string& folder);

// A process killed while it wrote leaves its temporary file, or its probe, behind. Whether name
// (a file name without its folder) is a temporary file of WriteFileAtomically on this system, and
// then the name of the file it was written for (*target, may be null).
bool IsAtomicTemporaryName(const std::string& name, std::string* target);
// Whether name is a probe file of ProbeFolderWritable on this system.
bool IsWriteProbeName(const std::string& name);
