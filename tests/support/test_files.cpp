/*
 * Supplies the file helpers and test data that the other test support code builds on. TempDir owns
 * a folder from constructor to destructor, and WriteFile and ReadFile move whole files as
 * unaltered bytes. The remaining functions build exact bytes or text: mail messages, seen-message
 * files and quoted command-line arguments.
 */
#include "tests/support/test_files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace pelvar::test {
namespace fs = std::filesystem;

// The clock stamp tells processes apart and the counter tells objects of one process apart.
// create_directory gives false for a folder that already exists, so a name clash leads to another
// attempt with the next count. After 1000 failures path_ stays empty.
TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate =
            base / ("pelvar-test-" + std::to_string(stamp % 1000000007) + "-" + std::to_string(counter.fetch_add(1)));
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // An empty path means that no folder was created, so there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails that late still shows in the result.
    out.close();
    return bool(out);
}

// A missing file and an empty one both give an empty string; FileExists() tells them apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string MakeMessage(const std::string& from, const std::string& subject, const std::string& body) {
    return "From: " + from + "\r\n" +
           "To: alice@example.com\r\n"
           "Subject: " +
           subject + "\r\n" +
           "Date: Mon, 1 Jun 2026 10:00:00 +0000\r\n"
           "Message-ID: <test@example.com>\r\n"
           "\r\n" +
           body;
}

std::string WriteMessageFile(const std::string& dir, const std::string& name, const std::string& from,
                             const std::string& subject) {
    const std::string path = (fs::path(dir) / name).string();
    WriteFile(path, MakeMessage(from, subject));
    return path;
}

// The single id "ab" gives 01 00 00 00, 02 00 00 00, 61 62.
std::string SeenBytes(const std::vector<std::string>& uids) {
    std::string out;
    auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(static_cast<std::uint32_t>(uids.size()));
    for (const std::string& uid : uids) {
        put(static_cast<std::uint32_t>(uid.size()));
        out += uid;
    }
    return out;
}

std::string QuoteArgument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

}  // namespace pelvar::test
