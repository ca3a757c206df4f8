// The operating system as the serial driver's system (over the calls of
// platform/SerialPortSystem.h, which platform/<os>/SerialPortSystem.cpp makes), and the choice of system
// per thread.
#include "platform/PortSystem.h"

#include <ctime>

#include "platform/SerialPortSystem.h"
#include "platform/UpdateLock.h"

namespace {

// Forwards each call straight to the portsys functions of platform/SerialPortSystem.h, except
// UtcSeconds, which reads std::time and so gives -1 when the wall clock cannot be read.
class OperatingSystemPorts final : public PortSystem {
public:
    uint64_t MonotonicMs() override { return portsys::MonotonicMs(); }
    bool HasMillisecondClock() override { return portsys::HasMillisecondClock(); }
    void SleepMs(uint64_t ms) override { portsys::SleepMs(ms); }
    int64_t UtcSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
    int32_t TimeZoneOffset() override { return portsys::LocalZoneOffset(); }
    long ReadOnce(PortHandle port, char* dst, std::size_t room, int* err) override {
        return portsys::ReadOnce(port, dst, room, err);
    }
    bool WaitForInput(PortHandle port, uint32_t ms) override { return portsys::WaitForInput(port, ms); }
    void PurgeInput(PortHandle port) override { portsys::PurgeInput(port); }
    int32_t OpenDevice(SerialPort* sp, const std::string& path, uint32_t baud, PortHandle* port) override {
        return portsys::OpenDevice(sp, path, baud, port);
    }
    int CloseDevice(SerialPort* sp, PortHandle port) override { return portsys::CloseDevice(sp, port); }
    int WriteDevice(PortHandle port, const void* data, uint32_t length, uint32_t* written, bool* timedOut) override {
        return portsys::WriteDevice(port, data, length, written, timedOut);
    }
    int SetDeviceRate(PortHandle port, uint32_t baud) override { return portsys::SetDeviceRate(port, baud); }
};

// The single instance used by every thread that has installed no system of its own.
OperatingSystemPorts gOperatingSystem;
// Per thread, so one thread installing a line in memory leaves every other thread on the operating
// system; null means nothing installed.
thread_local PortSystem* tInstalled = nullptr;

}  // namespace

// The :: reaches the free function of platform/UpdateLock.h; without it the call would name this
// member and recurse.
std::string PortSystem::PortLockPath(const std::string& portPath) { return ::PortLockPath(portPath); }

// A caller that keeps the returned reference goes on using that system even after an install on
// its thread.
PortSystem& ActivePortSystem() { return tInstalled ? *tInstalled : gOperatingSystem; }

// Takes no ownership; storing null makes ActivePortSystem fall back to gOperatingSystem.
void InstallPortSystem(PortSystem* system) { tInstalled = system; }
