#include "platform/AtomicFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text) {
    AtomicWriteResult result;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!result.error && ::fsync(fd) != 0) result.error = errno;
    if (::close(fd) != 0 && !result.error) result.error = errno;
    if (!result.error && std::rename(temp.c_str(), path.c_str()) != 0) result.error = errno;
    if (result.error) ::unlink(temp.c_str());
    return result;
}

int ProbeFolderWritable(const std::string& folder) {
    std::string probe = folder + "/.write-probe.XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return errno;
    int error = 0;
    for (;;) {
        const ssize_t n = ::write(fd, "\n", 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        error = n < 0 ? errno : EIO;
        break;
    }
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (::unlink(probe.c_str()) != 0 && !error) error = errno;
    return error;
}
