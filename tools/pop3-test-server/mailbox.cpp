/*
 * Reads a folder of message files into a sorted list, and single files into head and body lines.
 * ReadMailbox takes the uids from the file names and replaces those that the folder's "uidl" file
 * overrides. SplitLines serves both that file and the messages.
 */
#include "tools/pop3-test-server/mailbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace pop3d {
namespace {

std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const bool complete = end != std::string::npos;
        if (!complete) end = bytes.size();
        std::size_t stop = end;
        // A last line without LF keeps its CR. A final LF adds no empty line: "a\r\nb\n" gives "a"
        // and "b".
        if (complete && stop > start && bytes[stop - 1] == '\r') --stop;
        lines.push_back(bytes.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    // Copying an empty file sets the fail bit on all, not on in, so the result is an empty text,
    // not nullopt.
    if (in.bad()) return std::nullopt;
    return all.str();
}

std::vector<MailboxEntry> ReadMailbox(const std::string& dir) {
    std::vector<MailboxEntry> box;
    if (dir.empty()) return box;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == "uidl" || name.starts_with(".") || !entry.is_regular_file(ec)) continue;
        box.push_back({entry.path().string(), name});
    }
    // Sorting must precede the overrides: with "a 9" and "b 1" file a still comes first.
    std::sort(box.begin(), box.end(), [](const MailboxEntry& a, const MailboxEntry& b) { return a.uid < b.uid; });

    if (auto listing = ReadBytes((fs::path(dir) / "uidl").string())) {
        std::map<std::string, std::string> overrides;
        for (const auto& line : SplitLines(*listing)) {
            const auto blank = line.find(' ');
            // A line without a blank is ignored; for a repeated name the last line wins.
            if (blank != std::string::npos) overrides[line.substr(0, blank)] = line.substr(blank + 1);
        }
        for (auto& m : box) {
            if (auto it = overrides.find(m.uid); it != overrides.end()) m.uid = it->second;
        }
    }
    return box;
}

std::optional<MessageText> ReadMessage(const std::string& path) {
    auto bytes = ReadBytes(path);
    if (!bytes) return std::nullopt;
    MessageText text;
    for (auto& line : SplitLines(*bytes)) {
        if (text.has_body) {
            text.body.push_back(std::move(line));
        } else if (line.empty()) {
            // The first empty line goes into neither list; later ones are body lines.
            text.has_body = true;
        } else {
            text.head.push_back(std::move(line));
        }
    }
    return text;
}

}  // namespace pop3d
