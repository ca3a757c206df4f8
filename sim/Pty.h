// The instrument's end of the cable: a pseudo-terminal whose slave side the updater opens like any
// serial port. The simulator works on the master side only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class Pty {
public:
    Pty() = default;
    ~Pty() { Close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Opens a master/slave pair and, when linkPath is not empty, links linkPath to the slave. An
    // existing symbolic link at linkPath is replaced; any other file there is left alone and the
    // open fails. 1 on success; a negative errno-based code otherwise (error() says why).
    int32_t Open(const std::string& linkPath);
    // Closes both sides and removes the link when it still points at our slave.
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    // What the updater opens: the link when there is one, else the slave device itself.
    const std::string& Path() const { return linkPath_.empty() ? slaveName_ : linkPath_; }
    const std::string& SlaveName() const { return slaveName_; }
    int MasterFd() const { return master_; }
    const std::string& error() const { return error_; }

    // The line rate the updater last set on its side (the master sees the slave's termios).
    // 0 when it cannot be read.
    uint32_t HostRate() const;

    // Reads what the updater sent, waiting up to timeoutMs for the first byte; also returns when
    // wakeFd (if >= 0) becomes readable. Returns the count (0 on time-out), negative on failure.
    int Read(uint8_t* buffer, std::size_t capacity, int timeoutMs, int wakeFd);
    // Sends bytes to the updater. A line nobody reads never blocks a real instrument: bytes that
    // cannot be queued within a short while are dropped. Returns the count queued.
    std::size_t Write(const uint8_t* data, std::size_t length);

private:
    int master_ = -1;
    int slave_ = -1;  // held open so the updater closing its port never makes master reads fail
    std::string slaveName_;
    std::string linkPath_;
    std::string error_;
};

// Line rate of a termios speed constant, 0 when unknown.
uint32_t RateOfSpeed(unsigned speed);

}  // namespace sim
