// Tells when the computer's serial ports may have come or gone, so that a port list can follow
// them without being opened. On Linux udev reports every tty device added or removed on a
// descriptor to wait on; on Windows nothing is waited on: the window asks every
// kPortWatchPollMs, and the watch compares the present devices of the "Ports" class with what it
// saw last. Nothing here opens a port, so a watch never gets in the way of another program that
// is about to.
#pragma once

#include <memory>

// How often a watch without a descriptor is asked.
constexpr int kPortWatchPollMs = 2000;

class PortWatch {
public:
    PortWatch();
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // A descriptor that turns readable when the system reports a change (udev's monitor of tty
    // devices); -1 when there is none to wait on, and Changed() is to be asked every
    // kPortWatchPollMs instead.
    int Descriptor() const;
    // Whether ports came or went since the watch was made or last asked. Takes in everything the
    // descriptor holds, so that it is quiet again afterwards; never waits.
    bool Changed();

private:
    struct State;
    std::unique_ptr<State> state_;
};
