/*
 * Writes text to a temporary file beside path, syncs it to disk, then renames it over path. A
 * failure after the temporary file exists removes it, and error keeps the first errno.
 */
#include "serial/AtomicFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view text) {
    AtomicWriteResult result;
    // mkstemp replaces the six X's in place, so temp then holds the real name.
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
