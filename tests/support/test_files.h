// Files for tests: a temporary folder that removes itself, whole-file reads and writes,
// small message files. Portable: the same calls natively and under Wine.
#pragma once

#include <string>
#include <vector>

namespace pelvar::test {

// A new empty folder under the system's temporary folder, removed with all it holds
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() joined with name by the platform's separator.
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// Writes bytes as the whole file (binary, replaced if present); true on success.
bool WriteFile(const std::string& path, const std::string& bytes);
// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A small message with CR LF line ends: From, To, Subject, Date, Message-ID, an empty
// line and the body.
std::string MakeMessage(const std::string& from, const std::string& subject, const std::string& body = "Hello.\r\n");
// Writes MakeMessage(from, subject) as dir/name; gives its path.
std::string WriteMessageFile(const std::string& dir, const std::string& name, const std::string& from,
                             const std::string& subject);

// The seen-message file exactly as a full save writes it: the count, then each
// unique-id's length and bytes, 32-bit little-endian numbers.
std::string SeenBytes(const std::vector<std::string>& uids);

// One argument of a Windows command line, quoted so that the C runtime's
// parser (Windows' and Wine's) reads it back unchanged.
std::string QuoteArgument(const std::string& arg);

}  // namespace pelvar::test
