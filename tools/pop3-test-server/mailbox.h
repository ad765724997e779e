// The mailbox: a folder whose files are the messages (see README.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pop3d {

struct MailboxEntry {
    std::string path;
    std::string uid;
};

// The messages of dir in order; an empty dir text gives an empty mailbox.
std::vector<MailboxEntry> ReadMailbox(const std::string& dir);

// A message split into lines (LF ends a line, a CR before it is dropped).
struct MessageText {
    std::vector<std::string> head;
    std::vector<std::string> body;
    bool has_body = false;  // an empty line separates head and body
};
std::optional<MessageText> ReadMessage(const std::string& path);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& path);

}  // namespace pop3d
