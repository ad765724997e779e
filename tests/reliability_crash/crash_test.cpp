// pelvar-check against a mailbox of a few hundred messages, killed with
// SIGKILL at random points (fixed seeds) and started again until a run
// completes. What must hold:
// - every message is reported (printed) at least once;
// - none more than once plus the kills that fell inside its own window, that
//   is after its report and before it was recorded as seen;
// - every seen file met along the way is valid, and holds only messages that
//   were reported (none is recorded without having been shown);
// - in the end the seen file holds every message once, and no mail item file
//   or half-written seen file is left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability_support/seen_file.h"
#include "tests/support/test_files.h"
#include "tests/support/test_server.h"

extern char** environ;

namespace pelvar::test {
namespace {

constexpr int kMessages = 300;

std::string Uid(int m) {
    char name[32];
    std::snprintf(name, sizeof name, "m%03d.eml", m);
    return name;
}
std::string Subject(int m) { return "message " + std::to_string(m); }

// One run of pelvar-check with its standard output read line by line.
class CheckProcess {
public:
    CheckProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~CheckProcess() {
        Kill();
        if (out_ >= 0) ::close(out_);
    }

    bool Started() const { return pid_ > 0; }

    // Waits up to timeout for the next line; false at the end of the output
    // or on time-out.
    bool ReadLine(std::string& line, int timeoutMs) {
        while (true) {
            const auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return true;
            }
            if (ended_) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                ended_ = true;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void Kill() {
        if (pid_ <= 0 || reaped_) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }

    // The exit status, or -signal.
    int Wait() {
        if (!reaped_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
};

struct Tally {
    int kills = 0;
    int killsAtTime = 0;     // at a random moment from the start
    int killsAfterLine = 0;  // a random number of reports in, and a little later
    int windowsHit = 0;      // kills that fell inside a message's window
    int interruptedAppends = 0;
    int runs = 0;
};

class CrashConsistency : public ::testing::Test {
protected:
    // Runs and kills until a run completes.
    void Round(unsigned seed, Tally& tally);

    TempDir box_;
    std::unique_ptr<TestServer> server_;
};

// Reads the seen file after a run and checks it against what was reported.
std::set<std::string> CheckSeenFile(const std::string& path, const std::map<std::string, int>& reports, Tally& tally,
                                    const std::string& when) {
    const SeenFile seen = ReadSeenFile(path, true);
    std::set<std::string> ids;
    if (!seen.exists) return ids;
    EXPECT_TRUE(seen.valid) << when << ": " << seen.problem;
    if (seen.trailingBytes > 0) ++tally.interruptedAppends;
    for (const std::string& id : seen.ids) {
        EXPECT_TRUE(ids.insert(id).second) << when << ": " << id << " recorded twice";
        const auto it = reports.find(id);
        EXPECT_TRUE(it != reports.end() && it->second > 0) << when << ": " << id << " recorded, never reported";
    }
    return ids;
}

void CrashConsistency::Round(unsigned seed, Tally& tally) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TempDir items, state;
    const std::string seenPath = state.File("alice.uidl");
    const std::vector<std::string> args = {PELVAR_CHECK_BINARY,
                                           "--server",
                                           "127.0.0.1",
                                           "--port",
                                           std::to_string(server_->Port()),
                                           "--user",
                                           "alice",
                                           "--seen",
                                           seenPath,
                                           "--dir",
                                           items.Path()};
    std::map<std::string, std::string> uidOfSubject;
    for (int m = 1; m <= kMessages; ++m) uidOfSubject["Ann <ann@example.com>\t" + Subject(m)] = Uid(m);

    std::map<std::string, int> reports;  // by unique-id
    std::map<std::string, int> windows;  // kills inside the message's window
    for (int run = 1;; ++run) {
        ASSERT_LT(run, 2000) << "no run ever completed";
        const std::string when = "run " + std::to_string(run);
        ++tally.runs;
        // Half the kills at a moment from the start (start-up, login, the
        // listing, the selection and its save, the first heads), half a few
        // reports in. A run that ends before its kill ends the round.
        const bool atTime = random() % 2 == 0;
        const int linesBeforeKill = 1 + static_cast<int>(random() % 6);
        const auto delay = std::chrono::microseconds(atTime ? random() % 40000 : random() % 400);

        CheckProcess process(args);
        ASSERT_TRUE(process.Started());
        std::vector<std::string> printed;
        std::string line;
        if (atTime) {
            std::this_thread::sleep_for(delay);
            process.Kill();
        } else {
            while (static_cast<int>(printed.size()) < linesBeforeKill && process.ReadLine(line, 30000))
                printed.push_back(line);
            std::this_thread::sleep_for(delay);
            process.Kill();
        }
        // What it printed before it died, or all of it.
        while (process.ReadLine(line, 30000)) printed.push_back(line);
        const int status = process.Wait();
        const bool killed = status == -SIGKILL;

        for (const std::string& p : printed) {
            const auto it = uidOfSubject.find(p);
            ASSERT_NE(it, uidOfSubject.end()) << when << ": printed " << p;
            ++reports[it->second];
        }
        const std::set<std::string> seen = CheckSeenFile(seenPath, reports, tally, when);
        // Each report but the last was recorded before the next head was asked
        // for; the last one may have been killed inside its window.
        for (std::size_t i = 0; i + 1 < printed.size(); ++i)
            EXPECT_TRUE(seen.count(uidOfSubject[printed[i]])) << when << ": " << printed[i] << " not recorded";
        if (killed) {
            ++tally.kills;
            ++(atTime ? tally.killsAtTime : tally.killsAfterLine);
            if (!printed.empty() && !seen.count(uidOfSubject[printed.back()])) {
                ++windows[uidOfSubject[printed.back()]];
                ++tally.windowsHit;
            }
            continue;
        }
        ASSERT_EQ(status, 0) << when << " failed";
        break;
    }

    for (int m = 1; m <= kMessages; ++m) {
        const std::string uid = Uid(m);
        EXPECT_GE(reports[uid], 1) << uid << " never reported";
        EXPECT_LE(reports[uid], 1 + windows[uid]) << uid;
    }
    const SeenFile seen = ReadSeenFile(seenPath);
    EXPECT_TRUE(seen.valid) << seen.problem;
    std::vector<std::string> sorted = seen.ids;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> all;
    for (int m = 1; m <= kMessages; ++m) all.push_back(Uid(m));
    EXPECT_EQ(sorted, all);
    EXPECT_EQ(ItemFiles(items.Path()), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(seenPath + ".new"));
}

TEST_F(CrashConsistency, KilledAtRandomPoints) {
    for (int m = 1; m <= kMessages; ++m) WriteMessageFile(box_.Path(), Uid(m), "Ann <ann@example.com>", Subject(m));
    server_ = std::make_unique<TestServer>(ServerConfig{.mailbox = box_.Path(), .lifetime_seconds = 600});
    ASSERT_TRUE(server_->Started());
    ASSERT_EQ(setenv("PELVAR_PASSWORD", "secret", 1), 0);
    // Killed programs report nothing; one that ends normally must not leak.
    Tally tally;
    for (unsigned seed = 1; tally.kills < 200 && seed <= 20; ++seed) {
        Round(seed, tally);
        if (HasFatalFailure()) return;
    }
    std::printf(
        "%d runs, %d kills (%d at a moment, %d after reports), %d inside a message's window, "
        "%d seen files with an interrupted append\n",
        tally.runs, tally.kills, tally.killsAtTime, tally.killsAfterLine, tally.windowsHit, tally.interruptedAppends);
    EXPECT_GE(tally.kills, 200);
}

}  // namespace
}  // namespace pelvar::test
