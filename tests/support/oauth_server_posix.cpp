/*
 * Runs the mock authorization server as a child process and learns about it through files in the
 * temporary folder. The constructor builds the command line, starts the child and polls the port
 * file until a port appears, the child exits or the time runs out. Log reads the request log from
 * the same folder, and Stop ends and reaps the child.
 */
#include "tests/support/oauth_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "tests/support/child_process_posix.h"

namespace pelvar::test {

OAuthServer::OAuthServer(const OAuthServerConfig& config) {
    std::vector<std::string> args = {PELVAR_TEST_OAUTHD,
                                     "--port-file",
                                     work_.File("port"),
                                     "--cert",
                                     config.certs + "/" + config.cert,
                                     "--key",
                                     config.certs + "/leaf.key",
                                     "--client-id",
                                     config.clientId,
                                     "--access-life",
                                     std::to_string(config.accessLife),
                                     "--log",
                                     work_.File("log"),
                                     "--lifetime",
                                     "300"};
    if (config.accessSize != 0) args.insert(args.end(), {"--access-size", std::to_string(config.accessSize)});
    for (const auto& f : config.faults) args.insert(args.end(), {"--fault", f});
    if (!config.tokensFile.empty()) args.insert(args.end(), {"--tokens-file", config.tokensFile});
    if (!config.stateFile.empty()) args.insert(args.end(), {"--state-file", config.stateFile});
    const pid_t pid = StartTiedChild(std::move(args));
    if (pid < 0) return;
    pid_ = pid;
    // 2000 rounds of 5 ms, about 10 s. When they run out, pid_ stays set with port_ 0, so Stop
    // still ends the child.
    for (int waited = 0; waited < 10000; waited += 5) {
        const std::string text = ReadFile(work_.File("port"));
        // The line end shows that the number is complete: "80" read from a half-written "8080\n"
        // is not taken as the port.
        if (!text.empty() && text.back() == '\n') {
            port_ = static_cast<std::uint16_t>(std::atoi(text.c_str()));
            break;
        }
        int status = 0;
        // A child that exits early ends the wait at once. This call has reaped it, so pid_ is
        // cleared to keep Stop from signalling a number the system may reuse.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        ::usleep(5000);
    }
    if (port_ == 0) std::fprintf(stderr, "OAuthServer: the mock did not start listening\n");
}

// The body runs before work_ is destroyed, so the child is gone before its folder is removed.
OAuthServer::~OAuthServer() { Stop(); }

std::string OAuthServer::Base() const { return "https://localhost:" + std::to_string(port_); }

std::vector<std::string> OAuthServer::Log() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(work_.File("log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void OAuthServer::Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace pelvar::test
