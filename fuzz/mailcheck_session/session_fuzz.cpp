// Input: a byte for the chunk size (a long input comes in 16,384 chunks at
// most), a byte of flags (1: APOP, 2: the server falls silent at the end
// instead of closing, 4: a seen file from before), then everything the
// server sends. A whole check runs through the real
// CheckController, login and scan procedures in the POSIX loop's virtual
// time, over a fake network (fake_network.cpp). What must hold: the check
// ends; its notifications are CheckStarted, any CheckNewItem, one outcome,
// CheckFinished; each item file exists when reported; the seen file is valid;
// the client sends only the commands it may.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/mailcheck_session/fake_network.h"
#include "mailcheck/check_controller.h"
#include "mailcheck/uid_list.h"
#include "mailitem/header_reader.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/posix/event_loop_posix.h"

namespace {

using pelvar::CheckController;
using pelvar::CheckRequest;

void EmptyFolder(const std::string& folder);

// A folder of the run's own for the seen file and the mail item files,
// removed when the fuzzer exits (the name is never destroyed, so it outlives
// the exit handler).
const std::string& WorkFolder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/fuzz-session-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        auto* name = new std::string(made);
        std::atexit([] {
            EmptyFolder(WorkFolder());
            rmdir(WorkFolder().c_str());
        });
        return name;
    }();
    return *folder;
}

void EmptyFolder(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) continue;
        unlink((folder + "/" + e->d_name).c_str());
    }
    closedir(dir);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

// The seen file's format, strictly: the count, that many whole records, ids
// without a zero byte, nothing behind; and UidList reads the same.
bool SeenFileValid(const std::string& path) {
    const std::string bytes = ReadAll(path);
    auto take = [&bytes](std::size_t& at, std::uint32_t& v) {
        if (bytes.size() - at < 4) return false;
        v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        at += 4;
        return true;
    };
    std::size_t at = 0;
    std::uint32_t count = 0;
    if (!take(at, count) || count > 0x7FFFFFFFu) return false;
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!take(at, length) || length > bytes.size() - at) return false;
        ids.push_back(bytes.substr(at, length));
        if (ids.back().find('\0') != std::string::npos) return false;
        at += length;
    }
    if (at != bytes.size()) return false;
    pelvar::UidList list;
    list.Load(path.c_str());
    std::size_t i = 0;
    for (const pelvar::UidEntry* e = list.First(); e; e = e->next(), ++i)
        if (i >= ids.size() || e->uid() != ids[i]) return false;
    return i == ids.size();
}

// Every command the client sends: CAPA, USER, PASS, APOP, UIDL, TOP n 0, QUIT.
bool AllowedCommands(const std::string& sent) {
    std::size_t from = 0;
    while (from < sent.size()) {
        const std::size_t end = sent.find("\r\n", from);
        // Whole lines only, unless the record was cut at its limit.
        if (end == std::string::npos) return sent.size() >= pelvar::fuzz::FakeServer::kSentLimit;
        const std::string line = sent.substr(from, end - from);
        if (line.find_first_of("\r\n") != std::string::npos) return false;
        const bool ok = line == "CAPA" || line == "UIDL" || line == "QUIT" || line == "USER alice" ||
                        line == "PASS secret" || line.rfind("APOP alice ", 0) == 0 ||
                        (line.rfind("TOP ", 0) == 0 && line.size() > 6 && line.compare(line.size() - 2, 2, " 0") == 0);
        if (!ok) return false;
        from = end + 2;
    }
    return true;
}

class Core : public pelvar::EventReceiver {
public:
    Core() { target = pelvar::CreateTarget("FUZZCORE", "core", nullptr, this, pelvar::Unhandled::AnswerZero); }
    ~Core() override {
        controller.reset();
        pelvar::DestroyTarget(target);
    }

    bool OnEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result) override {
        if (message != pelvar::WM_CHECK_NOTIFY) return false;
        result = 0;
        const int code = static_cast<int>(wParam);
        if (finished) std::abort();  // nothing after CheckFinished
        codes.push_back(code);
        if (code == pelvar::CheckNewItem) {
            const char* path = reinterpret_cast<const char*>(lParam);
            if (path == nullptr || !Exists(path)) std::abort();
            {
                pelvar::HeaderReader reader(path);
                (void)reader.FindFirstHeader(pelvar::HeaderFrom);
                (void)reader.FindFirstHeader(pelvar::HeaderSubject);
            }
            pelvar::DeleteFileAt(path);
        }
        if (code == pelvar::CheckFinished) {
            finished = true;
            controller.reset();
        }
        return true;
    }

    pelvar::Target target = nullptr;
    std::unique_ptr<CheckController> controller;
    std::vector<int> codes;
    bool finished = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string& folder = WorkFolder();
    EmptyFolder(folder);
    const std::string seenPath = folder + "/seen.uidl";
    const std::uint8_t flags = data[1];
    if (flags & 4) {
        // "1" and "a": the ids of the seeds' first message, and one gone.
        static const char kSeen[] =
            "\x02\x00\x00\x00\x01\x00\x00\x00"
            "1"
            "\x01\x00\x00\x00"
            "a";
        if (std::FILE* f = std::fopen(seenPath.c_str(), "wb")) {
            std::fwrite(kSeen, 1, sizeof kSeen - 1, f);
            std::fclose(f);
        }
    }

    pelvar::fuzz::FakeServer server;
    // A long input comes in at most 16,384 arrivals: each costs a turn of the
    // loop, so a mebibyte of single bytes would take seconds for nothing but
    // the turns, and hide a reading that is not linear behind the time limit.
    server.chunk = std::max<std::size_t>(1 + data[0] % 64 * 17, size / 16384);
    server.silentEnd = (flags & 2) != 0;
    server.stream.assign(reinterpret_cast<const char*>(data) + 2, size - 2);

    pelvar::posix::ResetEventLoop();
    pelvar::posix::UseVirtualTime(true);
    pelvar::posix::SetVirtualTimeGrace(0);
    pelvar::fuzz::SetFakeServer(&server);
    {
        CheckRequest request;
        request.server = "127.0.0.1";
        request.userName = "alice";
        request.password = "secret";
        request.seenFile = seenPath;
        request.login = (flags & 1) ? pelvar::LoginMethod::Apop : pelvar::LoginMethod::Password;
        Core core;
        core.controller = std::make_unique<CheckController>(core.target, pelvar::kCheckNotifyTable);
        core.controller->Start(request, folder.c_str());
        // Every wait is bounded by a 60 s time-out, in virtual time here.
        if (!pelvar::RunEventsUntil([&core] { return core.finished; }, 60ull * 60 * 1000)) std::abort();

        const std::vector<int>& c = core.codes;
        if (c.size() < 3 || c.front() != pelvar::CheckStarted || c.back() != pelvar::CheckFinished) std::abort();
        const int outcome = c[c.size() - 2];
        if (outcome != pelvar::CheckScanDone && outcome != pelvar::CheckScanFailed && outcome != pelvar::CheckFailed)
            std::abort();
        for (std::size_t i = 1; i + 2 < c.size(); ++i)
            if (c[i] != pelvar::CheckNewItem) std::abort();
        if (outcome == pelvar::CheckFailed && c.size() != 3) std::abort();
    }
    pelvar::fuzz::SetFakeServer(nullptr);
    if (Exists(seenPath) && !SeenFileValid(seenPath)) std::abort();
    if (Exists(seenPath + ".new")) std::abort();
    if (!AllowedCommands(server.sent)) std::abort();
    pelvar::posix::ResetEventLoop();
    return 0;
}
