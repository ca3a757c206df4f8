#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int CreatePrivateFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // Nothing was written: a failing close loses nothing.
    ::close(fd);
    return 0;
}
