/*
 * Starts the build's hendle-sim with posix_spawn, giving it its own XDG_RUNTIME_DIR and sending
 * its output to out or /dev/null and its errors to /dev/null. pid_ is -1 when spawning failed.
 * WaitExit reaps the process and clears pid_, after which Signal and the destructor do nothing.
 * WaitEndedUncollected only looks, so the ended process stays to be reaped.
 */
#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/SimAnnouncement.h"

extern char** environ;

SimProcess::SimProcess(std::vector<std::string> args, const std::string& out, const std::string& runtime) {
    if (runtime.empty()) {
        ownRuntime_.emplace();
        runtime_ = ownRuntime_->path();
    } else {
        runtime_ = runtime;
    }
    args.insert(args.begin(), std::string(HENDLE_BINARY_DIR) + "/sim/hendle-sim");
    std::vector<char*> argv;
    // argv points into the strings of args, which outlive the spawn call below.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // 16 is the length of "XDG_RUNTIME_DIR=", so any inherited entry is dropped and the one
        // appended next is the only one.
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // argv[0] is used as a full path; posix_spawn does not search PATH.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::vector<std::string> SimProcess::Announcements() const {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code form means a missing folder gives an empty list rather than an exception.
    for (const auto& item : std::filesystem::directory_iterator(runtime_ + "/hendle-sim", ec)) {
        if (IsSimAnnouncementFileName(item.path().filename().string())) files.push_back(item.path().string());
    }
    return files;
}

void SimProcess::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

int SimProcess::WaitExit(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A process ended by SIGKILL (9), for example, gives 128 + 9 = 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool SimProcess::WaitEndedUncollected(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable, so pid_ is kept and a later WaitExit still collects
        // it.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
