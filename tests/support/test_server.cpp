/*
 * Holds the parts of TestServer that don't depend on the platform: building the server's arguments
 * and reading back the files it writes. Both sides agree on names inside the work folder: the
 * server gets them through ServerArgs() in its own path form, while ReadPort() and Transcript()
 * open them under this process's paths. The platform code polls ReadPort() until it gives a port.
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/test_server.h"
#include "tests/support/test_server_common.h"

namespace pelvar::test {
namespace detail {

std::string PortFile(const TempDir& work) { return work.File("port"); }
std::string StopFile(const TempDir& work) { return work.File("stop"); }

std::vector<std::string> ServerArgs(const ServerConfig& config, const TempDir& work) {
    std::vector<std::string> args = {
        "--port",       "0",
        "--port-file",  TestServer::ServerPath(PortFile(work)),
        "--transcript", TestServer::ServerPath(work.File("transcript")),
        "--stop-file",  TestServer::ServerPath(StopFile(work)),
        "--lifetime",   std::to_string(config.lifetime_seconds),
        "--user",       config.user,
        "--password",   config.password,
    };
    if (!config.mailbox.empty()) {
        args.insert(args.end(), {"--mailbox", TestServer::ServerPath(config.mailbox)});
    }
    if (!config.greeting.empty()) args.insert(args.end(), {"--greeting", config.greeting});
    if (config.no_timestamp) args.push_back("--no-timestamp");
    if (config.sessions > 0) args.insert(args.end(), {"--sessions", std::to_string(config.sessions)});
    for (std::string fault : config.faults) {
        // raw:REPLY=FILE names a file of this process.
        const auto slash = fault.find('/');
        // The action may follow a prefix that ends in a slash, but a slash after the colon belongs
        // to the file path. "2/raw:TOP=a.txt" has its slash before the colon, so the action starts
        // at 2; in "raw:TOP=/tmp/a" it starts at 0. Just the part after the first '=' is
        // converted.
        const auto action = slash != std::string::npos && slash < fault.find(':') ? slash + 1 : 0;
        const auto eq = fault.find('=');
        if (fault.compare(action, 4, "raw:") == 0 && eq != std::string::npos) {
            fault = fault.substr(0, eq + 1) + TestServer::ServerPath(fault.substr(eq + 1));
        }
        args.insert(args.end(), {"--fault", fault});
    }
    args.insert(args.end(), config.extra_args.begin(), config.extra_args.end());
    return args;
}

std::uint16_t ReadPort(const TempDir& work) {
    const std::string text = ReadFile(PortFile(work));
    // Text without its final newline may be half a number, so it counts as no port yet.
    if (text.empty() || text.back() != '\n') return 0;
    const long port = std::strtol(text.c_str(), nullptr, 10);
    // Out-of-range numbers must not be cut to 16 bits: 70000 would turn into 4464.
    return port > 0 && port < 65536 ? std::uint16_t(port) : 0;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace detail

std::string TestServer::TranscriptPath() const { return work_.File("transcript"); }

std::vector<std::string> TestServer::Transcript() const {
    const std::string text = ReadFile(TranscriptPath());
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line counts once its LF is there: "USER alice\nPASS" gives "USER alice" alone, and the
    // rest appears in a later call when it is complete.
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        lines.push_back(text.substr(start, lf - start));
    }
    return lines;
}

}  // namespace pelvar::test
