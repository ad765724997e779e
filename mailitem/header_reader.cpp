#include "mailitem/header_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/ascii_case.h"
#include "base/text_bound.h"
#include "mailitem/charsets.h"
#include "mailitem/mail_item_name.h"
#include "platform/files.h"
#include "platform/named_lock.h"

namespace pelvar {
namespace {

constexpr const char* kHeaderNames[HeaderKindCount] = {
    "From",
    "To",
    "Subject",
    "Date",
    "CC",
    "BCC",
    "Received",
    "MIME-version",
    "Reply-to",
    "Resent-to",
    "Message-id",
    "Return-Path",
    "X-Priority",
    "X-Apparently-To",
    "X-Envelope-To",
    "X-Envelope-From",
    "X-PRI0RITY",
};

// The file's bytes through a block of our own: one read call per block
// rather than a locked stream call per byte, and no call past a head that
// ends inside the first block (the C library's fread would make another to
// fill the block).
class ByteReader {
public:
    explicit ByteReader(SequentialReadFile& file) : file_(file) {}
    int Get() {
        if (at_ == end_) {
            at_ = 0;
            end_ = file_.ReadSome(block_, sizeof block_);
            if (end_ == 0) return EOF;
        }
        return static_cast<unsigned char>(block_[at_++]);
    }
    // Gives back the byte just taken.
    void Unget() {
        if (at_ > 0) --at_;
    }

private:
    SequentialReadFile& file_;
    char block_[8192];
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

// Lines as text mode reads them on Windows, on every platform alike: CR LF
// arrives as LF; at most kMaxLineLength characters, the LF kept when it fits.
// False at the end of the file with nothing read.
bool ReadLinePiece(ByteReader& file, std::string& line) {
    line.clear();
    while (line.size() < HeaderReader::kMaxLineLength) {
        int c = file.Get();
        if (c == EOF) break;
        if (c == '\r') {
            const int after = file.Get();
            if (after == '\n') {
                c = '\n';
            } else if (after != EOF) {
                file.Unget();
            }
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

// The steps each line goes through before it is judged: it is a text (up to a
// zero byte), tabs are blanks, and nothing of value 32 or below ends it.
void TidyLine(std::string& line) {
    line.resize(std::min(line.size(), line.find('\0')));
    std::replace(line.begin(), line.end(), '\t', ' ');
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();
}

}  // namespace

const char* HeaderName(int kind) { return (kind >= 0 && kind < HeaderKindCount) ? kHeaderNames[kind] : ""; }

std::string ShownValue(const char* value) { return std::string(CutAtCharacter(value ? value : "-", kMaxTextLength)); }

HeaderReader::HeaderReader(const char* path) {
    fields_.reserve(kMaxFields);
    if (!path) return;
    const std::string_view given(path);
    if (given.size() > kMaxMailItemPath) return;
    path_ = given;
    Read();
}

void HeaderReader::AddHeaderField(std::string_view field) {
    if (fields_.size() >= static_cast<std::size_t>(kMaxFields)) return;
    field = field.substr(0, std::min(field.size(), field.find('\0')));
    fields_.emplace_back(field.substr(0, std::min(field.size(), kMaxFieldLength)));
}

void HeaderReader::Read() {
    // Declared first, so it is released last: after the file is closed.
    NamedLock lock(kMailItemLockName);
    SequentialReadFile file;
    if (!file.Open(path_.c_str())) return;

    std::string field;
    field.reserve(kMaxFieldLength + 1);
    std::string line;
    ByteReader bytes(file);
    while (ReadLinePiece(bytes, line)) {
        TidyLine(line);
        if (!line.empty() && line[0] == ' ') {
            // A continuation line keeps its leading blanks; one that would
            // make the field too long is dropped.
            if (field.size() + line.size() <= kMaxFieldLength) field += line;
            continue;
        }
        // The empty line that ends a head, or any other line this short.
        if (line.size() < 3) break;
        if (!field.empty()) AddHeaderField(field);
        field = line;
    }
    if (!field.empty()) AddHeaderField(field);
}

const char* HeaderReader::FindHeader(int kind, int occurrence) const {
    const std::string_view name = HeaderName(kind);
    for (const std::string& field : fields_) {
        if (field.size() < name.size()) continue;
        if (!EqualsAsciiNoCase(std::string_view(field).substr(0, name.size()), name)) continue;
        std::size_t at = name.size();
        while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
        // So "To" does not take a field named Topic.
        if (at >= field.size() || field[at] != ':') continue;
        ++at;
        while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
        if (occurrence == 0) return field.c_str() + at;
        --occurrence;
    }
    return nullptr;
}

}  // namespace pelvar
