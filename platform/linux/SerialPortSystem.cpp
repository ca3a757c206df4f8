// The Linux serial driver: a tty device opened exclusively and set raw with termios, read and
// written through poll() against deadlines. Its portable half is platform/SerialPortCommon.cpp and
// platform/SerialPortDevice.cpp.
#include "platform/SerialPortSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/LogFile.h"
#include "core/Status.h"
#include "platform/PortErrors.h"
#include "platform/PortOpen.h"
#include "platform/PortStatus.h"
#include "platform/SerialPort.h"

using namespace portsys;

namespace {

// A port descriptor DSOpen is still setting up; a failed set-up must not leave the port claimed.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { ClosePortExclusive(fd_); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool SpeedFor(uint32_t baud, speed_t* speed) {
    static const struct {
        uint32_t rate;
        speed_t constant;
    } kSpeeds[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},
        {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},
        {460800, B460800}, {921600, B921600},
    };
    for (const auto& s : kSpeeds) {
        if (s.rate == baud) {
            *speed = s.constant;
            return true;
        }
    }
    return false;
}

// Applies baud to the settings and checks that the driver really took it: tcsetattr reports
// success when any part of a change was applied.
int ApplySpeed(int fd, termios* tio, uint32_t baud) {
    speed_t speed;
    if (!SpeedFor(baud, &speed)) return EINVAL;
    if (cfsetispeed(tio, speed) != 0 || cfsetospeed(tio, speed) != 0) return EINVAL;
    if (tcsetattr(fd, TCSANOW, tio) != 0) return errno;
    termios now{};
    if (tcgetattr(fd, &now) != 0) return errno;
    if (cfgetospeed(&now) != speed) return EINVAL;
    return 0;
}

}  // namespace

uint64_t portsys::MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool portsys::HasMillisecondClock() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return false;
    return res.tv_sec == 0 && res.tv_nsec <= 1000000;
}

void portsys::SleepMs(uint64_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Reads never block in the descriptor (VMIN and VTIME are 0): the wait for the first byte is
// poll()'s, against a deadline that an interrupted call does not extend.
long portsys::ReadOnce(PortHandle port, char* dst, std::size_t room, int* err) {
    if (room == 0) return 0;
    const int fd = static_cast<int>(port);
    const uint64_t deadline = MonotonicMs() + kReadTimeoutMs;
    for (;;) {
        uint64_t now = MonotonicMs();
        int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return -1;
        }
        if (r == 0) return 0;
        if (p.revents & POLLNVAL) {
            *err = EBADF;
            return -1;
        }
        ssize_t n = ::read(fd, dst, room);
        if (n > 0) return n;
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            *err = errno;
            return -1;
        }
        // A hang-up that yields no data is a port that went away (an unplugged adapter);
        // reading on would spin until the caller's time-out.
        if (n == 0 && (p.revents & (POLLHUP | POLLERR))) {
            *err = EIO;
            return -1;
        }
        if (wait == 0) return 0;
    }
}

bool portsys::WaitForInput(PortHandle port, uint32_t ms) {
    pollfd p{static_cast<int>(port), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(ms));
    return r > 0 || (r < 0 && errno != EINTR);
}

void portsys::PurgeInput(PortHandle port) { tcflush(static_cast<int>(port), TCIFLUSH); }

const int portsys::kInvalidArgumentError = EINVAL;
const int portsys::kClosedPortError = EBADF;

int32_t portsys::OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port) {
    int err = 0;
    int exclErr = 0;
    UniqueFd fd(static_cast<int>(OpenPortExclusive(path, &err, &exclErr)));
    if (fd.get() < 0) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to open comm port (error %d)", err);
        return PortErrorStatus(err);
    }
    if (exclErr != 0) {
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSOpen could not claim the port exclusively (error %d)",
                   exclErr);
    }

    termios tio{};
    if (tcgetattr(fd.get(), &tio) != 0) {
        int err = errno;
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to retreive DCB on comm port (error %d)",
                   err);
        // A device without line settings (/dev/null, a printer) is no serial port either.
        return err == ENOTTY ? status::port::kNotSerial : PortErrorStatus(err);
    }
    sp->baud = baud ? baud : 9600;
    // Raw 8N1 without any flow control; CLOCAL so that neither reads nor the close wait for
    // modem lines an instrument does not drive.
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never block in the driver: every read waits in poll() with its own time-out.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (int err = ApplySpeed(fd.get(), &tio, sp->baud)) {
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to apply DCB on comm port (error %d)", err);
        return PortErrorStatus(err);
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int err = errno;
        LogMessage(sp->log, LOG_ERROR, Tag(sp), "DSOpen failed to apply DCB on comm port (error %d)", err);
        return PortErrorStatus(err);
    }

    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd.get(), TIOCMBIS, &lines) != 0) {
        // A pseudo-terminal has no modem lines; nothing is lost without them.
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSOpen could not raise DTR and RTS (error %d)", errno);
    }
    // A freshly opened port starts with empty queues: whatever the far end sent before we held
    // the port belongs to nobody's question.
    tcflush(fd.get(), TCIFLUSH);

    *port = fd.release();
    return status::kOk;
}

int portsys::CloseDevice(SerialPort* sp, PortHandle port) {
    const int fd = static_cast<int>(port);
    int lines = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIC, &lines) != 0) {
        LogMessage(sp->log, LOG_TRACE, Tag(sp), "DSClose could not drop DTR (error %d)", errno);
    }
    // Left set, the exclusive flag outlives us whenever the far end keeps the device open, and
    // nobody but root could open the port again.
    ::ioctl(fd, TIOCNXCL);
    // On Linux the descriptor is gone even when close reports EINTR; it must not be closed again.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

int portsys::WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written, bool* timedOut) {
    // termios has no write time-out: the descriptor is made non-blocking for the duration of the
    // write so that a stalled line ends at the deadline instead of hanging the program.
    const int fd = static_cast<int>(port);
    const uint64_t deadline = MonotonicMs() + uint64_t{kWriteMsPerByte} * length + kWriteConstantMs;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    const char* bytes = static_cast<const char*>(data);
    *written = 0;
    *timedOut = false;
    int err = 0;
    while (*written < length) {
        uint64_t now = MonotonicMs();
        if (now >= deadline) {
            *timedOut = true;
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (r == 0) {
            *timedOut = true;
            break;
        }
        if (p.revents & POLLNVAL) {
            err = EBADF;
            break;
        }
        if (!(p.revents & POLLOUT)) {
            err = EIO;
            break;
        }
        ssize_t n = ::write(fd, bytes + *written, length - *written);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            err = errno;
            break;
        }
        *written += static_cast<uint32_t>(n);
    }
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags);
    return err;
}

int portsys::SetDeviceRate(PortHandle port, uint32_t baud) {
    termios tio{};
    if (tcgetattr(static_cast<int>(port), &tio) != 0) return errno;
    return ApplySpeed(static_cast<int>(port), &tio, baud);
}

int32_t portsys::LocalZoneOffset() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    // tm_gmtoff is local time minus UTC with daylight saving already included.
    return static_cast<int32_t>(local.tm_gmtoff);
}
