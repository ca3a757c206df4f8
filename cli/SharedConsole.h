// One terminal shared by the updates of several instruments. Every line an update writes carries
// its port ("[ttyUSB0] Erasing firmware memory..."), lines are written whole so two updates never
// mix within one, and while one update asks the operator something the others' lines wait until
// it has been answered (their updates go on), so the question stays on screen. No control
// character but line feeds and tabs reaches the terminal: others are written as visible escapes.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

class SharedConsole {
public:
    explicit SharedConsole(std::ostream& out);
    ~SharedConsole();
    SharedConsole(const SharedConsole&) = delete;
    SharedConsole& operator=(const SharedConsole&) = delete;

    // A stream for one update: each line it is given goes out with prefix in front. A flush sends
    // an unfinished line (a prompt) as far as it goes. The stream must not outlive the console.
    std::unique_ptr<std::ostream> Stream(const std::string& prefix);

    // One question at a time: Ask waits while another is open, then holds every other stream's
    // lines until Answered. Called by the asking stream's update, on its own thread.
    void Ask(const std::ostream& asker);
    void Answered();

private:
    class LineBuffer;
    // Writes text now, or keeps it until the open question is answered when it is not the asker's.
    void Write(const LineBuffer* from, const std::string& given);

    std::ostream& out_;
    std::mutex outputMutex_;   // guards the output and what waits for it
    std::mutex questionMutex_; // held by the update asking, for as long as it asks
    const std::streambuf* asker_ = nullptr;
    std::deque<std::string> held_;
};
