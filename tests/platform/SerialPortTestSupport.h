// What the serial driver's tests share on every system: a port record that logs everything into
// a log of its own, the real clock, and the pump left empty after a test.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/LogFile.h"
#include "platform/SerialPort.h"
#include "tests/support/TempDir.h"

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How a line of the log reads after its time stamp.
inline std::string Line(const std::string& tag, const std::string& text) {
    return " - " + tag + ": " + text + "\r\n";
}

// A port record, closed until a test opens it, that logs everything; closed again after the test.
class LoggedPortTest : public ::testing::Test {
protected:
    void SetUp() override { sp.log = &log; }
    void TearDown() override { DSClose(&sp); }

    std::string LogText() const { return ReadWholeFile(log.Path()); }

    TempDir dir;
    LogFile log{dir.file("log.txt").c_str(), LOG_TRACE, true};
    SerialPort sp;
};

// Removes whatever pump a test installed on its thread.
struct PumpGuard {
    ~PumpGuard() { SetEventPump({}); }
};
