#include "platform/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

SmallFileResult Failure(int error) {
    SmallFileResult r;
    r.outcome = error == ENOENT || error == ENOTDIR ? SmallFileOutcome::Missing : SmallFileOutcome::Failed;
    r.error = error;
    return r;
}

}  // namespace

SmallFileResult ReadSmallFile(const std::string& path, std::size_t limit, std::string* text) {
    SmallFileResult result;
    if (!text) return Failure(EINVAL);
    text->clear();
    // Looked at first, so that a device is never opened at all (opening some does something).
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) return Failure(errno);
    if (!S_ISREG(seen.st_mode)) {
        result.outcome = SmallFileOutcome::NotAFile;
        result.what = KindOf(seen.st_mode);
        return result;
    }
    // Without blocking, and looked at again through the descriptor: whatever was put in its place
    // meanwhile is refused the same way.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Failure(errno);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure(error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        result.outcome = SmallFileOutcome::NotAFile;
        result.what = KindOf(opened.st_mode);
        return result;
    }
    // One byte past the limit tells a file at the limit from a longer one.
    std::string data;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return Failure(error);
        }
        if (n == 0) break;
        data.append(block, static_cast<std::size_t>(n));
        if (data.size() > limit) {
            ::close(fd);
            result.outcome = SmallFileOutcome::TooLarge;
            return result;
        }
    }
    ::close(fd);
    *text = std::move(data);
    result.outcome = SmallFileOutcome::Read;
    return result;
}
