// hendle-sim of this build as a process of its own, as a person runs it: for the tests that signal
// it, kill it or let a cut end it, and for those that follow its announcement into a port list.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class SimProcess {
public:
    // Starts hendle-sim with args. What it prints goes to out (nowhere when empty). It announces
    // itself in runtime (its XDG_RUNTIME_DIR), a folder of its own when empty, so that no test's
    // simulator shows up in the port list of whoever runs the tests, nor is left there when a test
    // kills it.
    explicit SimProcess(std::vector<std::string> args, const std::string& out = "", const std::string& runtime = "");
    // Kills it if it still runs, and collects it.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The XDG_RUNTIME_DIR it runs with.
    const std::string& runtime() const { return runtime_; }
    // The announcement files in its runtime folder (other simulators' too, when it shares one).
    std::vector<std::string> Announcements() const;

    void Signal(int sig);
    // The exit status (128 + the signal that ended it), or -1 when still running after ms.
    int WaitExit(int ms);
    // Whether it has ended within ms, leaving it uncollected, as a parent that does not wait for
    // its children leaves one: the process number stays taken until WaitExit.
    bool WaitEndedUncollected(int ms);

private:
    std::optional<TempDir> ownRuntime_;  // goes after the process: the destructor's kill comes first
    std::string runtime_;
    pid_t pid_ = -1;
};
