// Starts the project's POP3 test server (tools/pop3-test-server, a native program)
// from a test, natively or from a Windows test under Wine, and stops it again.
//
//   pelvar::test::TempDir dir;
//   pelvar::test::WriteMessageFile(dir.Path(), "1.eml", "Ann <ann@example.com>", "Hi");
//   pelvar::test::TestServer server({.mailbox = dir.Path(), .faults = {"err:TOP.2"}});
//   ASSERT_TRUE(server.Started());
//   ... connect to 127.0.0.1 : server.Port() ...
//   EXPECT_EQ(server.Transcript(), (std::vector<std::string>{"USER alice", ...}));
//
// Paths in ServerConfig are paths of the test process (Windows paths under Wine); the
// class hands the server their unix form. The server binary: the environment variable
// PELVAR_TEST_SERVER (a unix path) when set; else the native build's binary (natively
// the one of this build, in the Windows build build/native/tools/pop3-test-server/
// pelvar-test-pop3d under the source tree).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace pelvar::test {

struct ServerConfig {
    std::string mailbox;  // folder of message files; empty: an empty mailbox
    std::string user = "alice";
    std::string password = "secret";
    std::string greeting;                 // whole greeting line; empty: the default one
    bool no_timestamp = false;            // greet without an APOP timestamp
    std::vector<std::string> faults;      // one --fault FAULT each; the FILE of raw: is converted
    int sessions = 0;                     // --sessions N when above 0
    int lifetime_seconds = 120;           // --lifetime; the server never outlives it
    std::vector<std::string> extra_args;  // passed unchanged, last
};

class TestServer {
public:
    // Starts the server and waits (up to 10 s) until it listens.
    explicit TestServer(const ServerConfig& config);
    ~TestServer();  // Stop()
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool Started() const { return port_ != 0; }  // false: it did not come up
    std::uint16_t Port() const { return port_; }

    // The lines the clients have sent so far, in order, without CR LF.
    std::vector<std::string> Transcript() const;
    std::string TranscriptPath() const;  // a path of this process

    // Waits up to timeout_ms for the server to exit by itself (after --sessions N);
    // true when it has.
    bool WaitForExit(int timeout_ms);
    // Ends the server and waits for it; safe to call twice.
    void Stop();

    // The unix path under which the server sees a path of this process (the same path
    // natively).
    static std::string ServerPath(const std::string& path);

    struct Process;  // the platform's handle of the running server

private:
    TempDir work_;  // port file, transcript, stop file
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

}  // namespace pelvar::test
