/*
 * Gives the simulator the master side of a pseudo-terminal pair whose slave the updater opens as
 * its serial port. Open creates the pair, puts the slave in raw mode, makes the master
 * non-blocking and can point a symbolic link at the slave. Read and Write work on the master only
 * and return -EBADF or 0 until Open has succeeded. Close, also run by Open and by the destructor,
 * closes both descriptors and removes the link only while it still names this slave.
 */
#include "sim/Pty.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace sim {

namespace {

int32_t Fail(std::string& error, const char* what) {
    // Falls back to EIO when errno is 0, so the result is always negative; callers run this before
    // close() so that the failing call's errno is the one reported.
    int e = errno ? errno : EIO;
    error = std::string(what) + ": " + std::strerror(e);
    return -e;
}

}  // namespace

uint32_t RateOfSpeed(unsigned speed) {
    switch (speed) {
        case B50: return 50;
        case B75: return 75;
        case B110: return 110;
        case B134: return 134;
        case B150: return 150;
        case B200: return 200;
        case B300: return 300;
        case B600: return 600;
        case B1200: return 1200;
        case B1800: return 1800;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        case B460800: return 460800;
        // Speeds not listed, such as B0, give 0, which HostRate passes on as unknown.
        default: return 0;
    }
}

int32_t Pty::Open(const std::string& linkPath) {
    Close();
    error_.clear();
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return Fail(error_, "posix_openpt");
    char name[256];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        int32_t rc = Fail(error_, "pseudo-terminal setup");
        ::close(master);
        return rc;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        int32_t rc = Fail(error_, "open slave");
        ::close(master);
        return rc;
    }
    // Raw at once: cooked mode would echo our own replies back to us and mangle CR.
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        // 9600 is only the starting rate; HostRate reports whatever the updater sets later.
        cfsetspeed(&tio, B9600);
        tcsetattr(slave, TCSANOW, &tio);
    }
    int flags = fcntl(master, F_GETFL);
    // Non-blocking, so a read after poll and a write into a full queue return at once instead of
    // stalling the simulator.
    fcntl(master, F_SETFL, flags | O_NONBLOCK);

    master_ = master;
    slave_ = slave;
    slaveName_ = name;
    if (!linkPath.empty()) {
        struct stat st {};
        // lstat examines the link itself, so a dangling link is still recognised and replaced.
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                int32_t rc = Fail(error_, ("refusing to replace " + linkPath).c_str());
                // linkPath_ is still empty here, so Close releases the pair without touching the
                // file at linkPath.
                Close();
                return rc;
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(name, linkPath.c_str()) != 0) {
            int32_t rc = Fail(error_, ("symlink " + linkPath).c_str());
            Close();
            return rc;
        }
        // Recorded only after symlink succeeds, so Close never unlinks a path this object did not
        // create.
        linkPath_ = linkPath;
    }
    return 1;
}

void Pty::Close() {
    if (!linkPath_.empty()) {
        char target[512];
        // readlink does not terminate the text, hence the spare byte; a link repointed elsewhere
        // meanwhile is left in place.
        ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (slaveName_ == target) ::unlink(linkPath_.c_str());
        }
        linkPath_.clear();
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
}

uint32_t Pty::HostRate() const {
    termios tio{};
    if (master_ < 0 || tcgetattr(master_, &tio) != 0) return 0;
    return RateOfSpeed(cfgetospeed(&tio));
}

int Pty::Read(uint8_t* buffer, std::size_t capacity, int timeoutMs, int wakeFd) {
    if (master_ < 0) return -EBADF;
    pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0) return errno == EINTR ? 0 : -errno;
    // Hang-up and error also lead to read so that a real failure surfaces; a wake on wakeFd alone
    // returns 0.
    if (n == 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    ssize_t got = ::read(master_, buffer, capacity);
    if (got < 0) {
        // With our own slave descriptor held, EIO should not happen; treat it and EAGAIN as quiet.
        if (errno == EAGAIN || errno == EINTR || errno == EIO) return 0;
        return -errno;
    }
    return static_cast<int>(got);
}

std::size_t Pty::Write(const uint8_t* data, std::size_t length) {
    if (master_ < 0) return 0;
    std::size_t done = 0;
    // One 200 ms budget covers the whole call, however many partial writes it takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (done < length) {
        ssize_t n = ::write(master_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A full queue (EAGAIN) or a zero-byte write waits for POLLOUT within the budget; any
        // other error stops and reports what was queued so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{master_, POLLOUT, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
    return done;
}

}  // namespace sim
