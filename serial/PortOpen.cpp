#include "serial/PortOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

std::string PortDevicePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

int OpenPortExclusive(const std::string& path, int* err, int* exclErr) {
    int ignored = 0;
    if (!err) err = &ignored;
    if (!exclErr) exclErr = &ignored;
    *err = 0;
    *exclErr = 0;
    // Without O_NONBLOCK the open would wait for a carrier that an instrument never raises.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    // TIOCEXCL alone does not stop root or a program that opened before us; flock does, and it
    // is what other serial programs honour.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno;
        ::close(fd);
        return -1;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) *exclErr = errno;
    return fd;
}

int ClosePortExclusive(int fd) {
    if (fd < 0) return 0;
    ::ioctl(fd, TIOCNXCL);
    // On Linux the descriptor is gone even when close reports EINTR; it must not be closed again.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}
