// The one diagnostic log of the program. Every layer writes what it does through LogMessage; the
// file is opened, appended and closed for every line so that each line is on disk when the call
// returns and the feedback form can read the file at any time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

enum : uint32_t {
    LOG_OFF = 0,
    LOG_ERROR = 1,
    LOG_INFO = 10,
    LOG_DETAIL = 30,
    LOG_TRACE = 40,
};

class LogFile {
public:
    // A null path logs to "error.txt" in the current folder. A level other than 0, 1, 10, 30 or
    // 40 becomes 1. truncate deletes an existing file. Nothing is opened here.
    LogFile(const char* path, uint32_t level, bool truncate);
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool SetLevel(uint32_t level);
    uint32_t Level() const { return level_; }
    const std::string& Path() const { return path_; }

    // Current size in bytes, or the system error (status::FromErrno) when it cannot be read.
    long FileSize() const;
    // Cuts the file to (about) its last maxBytes bytes, starting on a whole line.
    bool KeepTail(uint32_t maxBytes);

    // Automatic size limit in bytes; 0 (the default) means none.
    uint32_t sizeLimit = 0;

    // How the file (and the copy KeepTail makes) is created when it does not exist yet: 0 made,
    // EEXIST there already, else the errno of a failure, after which nothing is written. Set by a
    // program whose log must be its user's alone (platform/PrivateFile.h, CreatePrivateFile);
    // unset, the C library creates it as the process's umask allows.
    std::function<int(const std::string& path)> createFile;
    // How the file is opened for each message, made as createFile would make it when missing
    // (platform/PrivateFile.h, OpenPrivateForAppend, does both in one step); unset: createFile,
    // then the C library's fopen. Null: nothing is written.
    std::function<std::FILE*(const std::string& path)> openForAppend;

    // Where the stamp's time comes from; tests pin it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // Formats the "7 Dec 2026 9:05:03" stamp for a calendar time, in local time, without the
    // system locale.
    static std::string Stamp(std::time_t t);

    friend int LogMessage(LogFile* log, uint32_t level, const char* tag, const char* format, ...);

private:
    // Makes path with createFile when one is set; false when it could not be made.
    bool CreateIfMissing(const std::string& path) const;

    std::string path_;
    uint32_t level_;
};

// Appends "<stamp> - <tag>: <message>\r\n" when level <= the log's level; a message at LOG_OFF is
// never written. Control characters other than tabs in the tag and the message (a reply's "\r",
// an instrument's name) are written as visible escapes (ShownText), so every message is one line. Returns the number of characters written, or 0 when filtered out, when log is
// null or when the file cannot be opened.
int LogMessage(LogFile* log, uint32_t level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
