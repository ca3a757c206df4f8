/*
 * Runs a program as its own process and waits for it to end. SpawnProgram starts it with
 * posix_spawn, with standard input read from /dev/null and standard output and standard error each
 * written to a file that is created or emptied first. WaitProgram then reaps it with waitpid.
 */
#include "tests/support/Spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

pid_t SpawnProgram(std::vector<std::string> argv, const std::string& outFile, const std::string& errFile) {
    std::vector<char*> args;
    // The pointers point into argv's own strings, which argv, taken by value, keeps alive until
    // posix_spawn has used them.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn, unlike posix_spawnp, takes args[0] as a path and does not search PATH for it.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << argv[0];
    return pid;
}

int WaitProgram(pid_t pid) {
    int st = 0;
    if (pid <= 0 || waitpid(pid, &st, 0) != pid) return -1;
    // A program killed by SIGKILL (signal 9) gives 128 + 9 = 137, so a signal death can be told
    // apart from an ordinary exit code.
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
