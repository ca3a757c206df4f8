#include "platform/UpdateLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/Status.h"

namespace {

// A holder removes its lock file as it lets go; a lock taken on a file that was removed (or put
// in its place) meanwhile holds nothing, and is taken again on the file now at the path.
constexpr int kLockTries = 8;

bool StillAtPath(int fd, const std::string& path) {
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

int32_t UpdateLock::Acquire(const std::string& lockPath) {
    Release();
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        // Private to its user: another user's updater cannot take it, and is told so.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return -(status::kSystemErrorBase + errno);
        // flock locks belong to the open file description: a second Acquire in this process, on
        // its own descriptor, is refused like another process's.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) return 0;
            return -(status::kSystemErrorBase + error);
        }
        if (!StillAtPath(fd, lockPath)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = lockPath;
        return 1;
    }
    return -(status::kSystemErrorBase + EAGAIN);
}

void UpdateLock::Release() {
    if (fd_ < 0) return;
    // Removed while still held: whoever opened it meanwhile finds, once it has the lock, that it
    // is no longer the file at the path, and takes the one there.
    ::unlink(path_.c_str());
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::string PortLockPath(const std::string& portPath) {
    std::error_code ec;
    std::string device = std::filesystem::weakly_canonical(portPath, ec).string();
    if (ec || device.empty()) device = portPath;
    // A pseudo-terminal's number is handed out again as soon as it is closed: a simulated
    // instrument that goes away and another that comes up would share a lock that an updater
    // still finishing with the first one holds. They are only reached through the link a
    // simulator makes, so that name stands for them.
    if (device.rfind("/dev/pts/", 0) == 0) device = std::filesystem::absolute(portPath, ec).string();
    std::string name = "hendle-port";
    for (unsigned char c : device) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '-';
        name += plain ? static_cast<char>(c) : '_';
    }
    name += ".lock";
    struct stat st {};
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        if (::stat(folder, &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder, W_OK) == 0)
            return std::string(folder) + "/" + name;
    }
    return (std::filesystem::temp_directory_path(ec) / name).string();
}
