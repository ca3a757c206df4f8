// One update per port and per working folder, for the whole update. The port itself is closed
// while the instrument restarts into its new firmware; without a lock of its own a second updater
// could open the port in that gap and capture the instrument's blank settings as if they were its
// own. The lock is an advisory lock on a small file, private to its user: the operating system
// releases it when the holder ends, however it ends, so a crashed updater never leaves a port
// locked. On Linux the holder removes the file as it lets go.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class UpdateLock {
public:
    UpdateLock() = default;
    ~UpdateLock() { Release(); }
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;
    UpdateLock(UpdateLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    UpdateLock& operator=(UpdateLock&& other) noexcept {
        if (this != &other) {
            Release();
            fd_ = std::exchange(other.fd_, -1);
            path_ = std::move(other.path_);
        }
        return *this;
    }

    // Takes the lock held in the file at lockPath (created when missing). 1 taken; 0 another
    // process (or another lock in this one) holds it; negative -(kSystemErrorBase + errno) when
    // it cannot be taken (the file cannot be opened, or the system cannot lock it).
    int32_t Acquire(const std::string& lockPath);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The lock file that stands for a serial port: every name of a device (a link such as
// /dev/serial/by-id/..., or the device itself) leads to the same file; a pseudo-terminal is known
// by the name it was given. It lives in a folder every user can
// write (/run/lock, else the temporary folder), so two users cannot update one instrument at once.
std::string PortLockPath(const std::string& portPath);
