/*
 * Forks and runs a program that gets SIGTERM when its parent dies; a child that cannot run it
 * exits with 127.
 */
#include "tests/support/child_process_posix.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

namespace pelvar::test {

pid_t StartTiedChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Taken before the fork, so the child can tell whether it has been reparented since.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent went before the signal was asked for.
    if (::getppid() != parent) ::_exit(127);
    ::execv(argv[0], argv.data());
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    ::_exit(127);
}

}  // namespace pelvar::test
