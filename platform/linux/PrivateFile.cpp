#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The umask can only take bits away from these, never add any.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

}  // namespace

int CreatePrivateFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // Nothing was written: a failing close loses nothing.
    ::close(fd);
    return 0;
}

std::FILE* OpenPrivateForAppend(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_CREAT | O_APPEND | O_WRONLY | O_CLOEXEC, kPrivateFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

int CreatePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0) return errno;
    return 0;
}

int MakePrivate(const std::string& path) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0) return errno;
    // A link is not followed, and a device or a pipe is never opened.
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) return 0;
    if (seen.st_uid != ::geteuid()) return EPERM;
    if ((seen.st_mode & kOthersBits) == 0) return 0;
    // Changed through a descriptor of the very file looked at, so that nothing put in its place
    // meanwhile is changed instead.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat opened {};
    int error = 0;
    if (::fstat(fd, &opened) != 0) {
        error = errno;
    } else if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        error = EAGAIN;
    } else if (::fchmod(fd, opened.st_mode & 07777 & ~kOthersBits) != 0) {
        error = errno;
    }
    ::close(fd);
    return error;
}
