#include "platform/PortOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

std::string PortDevicePath(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

const char* NonDeviceKind(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
    if (S_ISCHR(st.st_mode)) return nullptr;
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a named pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISBLK(st.st_mode)) return "a block device";
    return "an unknown kind of file";
}

PortHandle OpenPortExclusive(const std::string& path, int* err, int* exclErr) {
    int ignored = 0;
    if (!err) err = &ignored;
    if (!exclErr) exclErr = &ignored;
    *err = 0;
    *exclErr = 0;
    // Without O_NONBLOCK the open would wait for a carrier that an instrument never raises.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return kNoPort;
    }
    // TIOCEXCL alone does not stop root or a program that opened before us; flock does, and it
    // is what other serial programs honour.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno;
        ::close(fd);
        return kNoPort;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) *exclErr = errno;
    return fd;
}

int ClosePortExclusive(PortHandle port) {
    if (port < 0) return 0;
    const int fd = static_cast<int>(port);
    ::ioctl(fd, TIOCNXCL);
    // On Linux the descriptor is gone even when close reports EINTR; it must not be closed again.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}
