// TestServer natively: fork and exec, SIGTERM to stop.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tests/support/child_process_posix.h"
#include "tests/support/test_server.h"
#include "tests/support/test_server_common.h"

namespace pelvar::test {

// reaped remembers that waitpid has collected the child. After that the system may reuse the pid,
// so it must not be waited for or signalled again.
struct TestServer::Process {
    pid_t pid = -1;
    bool reaped = false;

    // True once the child has exited (and is reaped).
    bool Exited() {
        if (reaped) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return reaped;
    }
};

namespace {

std::string ServerBinary() {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("PELVAR_TEST_SERVER"); env && *env) return env;
    return PELVAR_TEST_POP3D;
}

}  // namespace

std::string TestServer::ServerPath(const std::string& path) { return path; }

TestServer::TestServer(const ServerConfig& config) {
    const std::string binary = ServerBinary();
    std::vector<std::string> args = detail::ServerArgs(config, work_);
    args.insert(args.begin(), binary);
    const pid_t pid = StartTiedChild(std::move(args));
    if (pid < 0) return;
    process_ = std::make_unique<Process>();
    process_->pid = pid;
    for (int waited = 0; waited < 10000; waited += 5) {
        port_ = detail::ReadPort(work_);
        // The port is read first; a child that exits without giving one ends the wait early.
        if (port_ != 0 || process_->Exited()) break;
        detail::SleepMs(5);
    }
    if (port_ == 0) {
        std::fprintf(stderr, "TestServer: %s did not start listening\n", binary.c_str());
        Stop();
    }
}

TestServer::~TestServer() { Stop(); }

// The state is checked before the time, so a time-out of 0 still checks once. Without a process,
// as after a failed start, the answer is true.
bool TestServer::WaitForExit(int timeout_ms) {
    if (!process_) return true;
    for (int waited = 0;; waited += 5) {
        if (process_->Exited()) return true;
        if (waited >= timeout_ms) return false;
        detail::SleepMs(5);
    }
}

// SIGTERM gets 5 s to work, then SIGKILL ends a child that didn't react, and the second wait reaps
// it. process_ is kept, so a repeated call returns through Exited().
void TestServer::Stop() {
    if (!process_ || process_->Exited()) return;
    ::kill(process_->pid, SIGTERM);
    if (!WaitForExit(5000)) {
        ::kill(process_->pid, SIGKILL);
        WaitForExit(5000);
    }
}

}  // namespace pelvar::test
