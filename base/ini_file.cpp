#include "base/ascii_case.h"
#include "base/ini_file.h"

#include <cstddef>

namespace pelvar::ini {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One line: its text from begin to end (without "\n" or "\r\n"), next is where
// the following line starts.
struct Line {
    std::size_t begin = 0, end = 0, next = 0;
};

// The last line may lack a line break: next is then the text's size, which ends the loop in
// Locate. The "\r" is left out of the line, but next still points past the whole break.
Line LineAt(std::string_view text, std::size_t pos) {
    Line line{pos, text.find('\n', pos), 0};
    if (line.end == std::string_view::npos) {
        line.end = line.next = text.size();
    } else {
        line.next = line.end + 1;
    }
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
    return line;
}

enum class Kind { Other, Section, Entry };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name, value;
};

// Lines that are blank, start with ";", have no "=" or have an empty name come back as Other, so
// lookups pass over them and SetValue leaves them alone.
Parsed Parse(std::string_view line) {
    Parsed p;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        std::size_t close = t.find(']', 1);
        p.kind = Kind::Section;
        // Without a closing bracket the rest of the line is the name. For "[ab]" close is 3, so
        // two characters are taken from index 1.
        p.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.name = Trim(t.substr(0, eq));
    if (p.name.empty()) return p;
    p.kind = Kind::Entry;
    p.value = Trim(t.substr(eq + 1));
    return p;
}

// Where key is, or where a new line for it would go.
struct Place {
    bool found = false;
    Line entry;  // the key's line, when found
    bool sectionSeen = false;
    std::size_t sectionEnd = 0;  // after the last non-blank line of the first such section
};

Place Locate(std::string_view text, std::string_view section, std::string_view key) {
    Place place;
    bool inSection = false, inFirst = false;
    for (std::size_t pos = 0; pos < text.size();) {
        Line line = LineAt(text, pos);
        pos = line.next;
        std::string_view content = text.substr(line.begin, line.end - line.begin);
        Parsed p = Parse(content);
        if (p.kind == Kind::Section) {
            inSection = EqualsAsciiNoCase(p.name, section);
            inFirst = inSection && !place.sectionSeen;
            if (inFirst) {
                place.sectionSeen = true;
                place.sectionEnd = line.next;
            }
            continue;
        }
        if (inSection && p.kind == Kind::Entry && EqualsAsciiNoCase(p.name, key)) {
            place.found = true;
            place.entry = line;
            return place;
        }
        if (inFirst && !Trim(content).empty()) place.sectionEnd = line.next;
    }
    return place;
}

// The first line break decides the style for added lines; text without one gets "\n".
std::string_view LineEnd(std::string_view text) {
    std::size_t nl = text.find('\n');
    return nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
}

// Ends the last line of out before more lines follow. A last line ended by a
// CR alone is read without it, so only its LF is added: a whole line end
// behind it would make the CR part of the line.
void EndLastLine(std::string& out, std::string_view eol) {
    if (out.empty() || out.back() == '\n') return;
    out.append(out.back() == '\r' ? "\n" : eol);
}

}  // namespace

std::optional<std::string> FindValue(std::string_view text, std::string_view section, std::string_view key) {
    Place place = Locate(text, section, key);
    if (!place.found) return std::nullopt;
    std::string_view value = Parse(text.substr(place.entry.begin, place.entry.end - place.entry.begin)).value;
    return std::string(value.substr(0, value.find('\0')));
}

std::string SetValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    const std::string_view eol = LineEnd(text);
    std::string entry;
    entry.append(key).append("=").append(value);

    Place place = Locate(text, section, key);
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    if (place.found) {
        out.append(text.substr(0, place.entry.begin)).append(entry).append(text.substr(place.entry.end));
        return out;
    }
    if (place.sectionSeen) {
        std::size_t at = place.sectionEnd;
        out.append(text.substr(0, at));
        EndLastLine(out, eol);
        out.append(entry).append(eol).append(text.substr(at));
        return out;
    }
    out.append(text);
    EndLastLine(out, eol);
    out.append("[").append(section).append("]").append(eol).append(entry).append(eol);
    return out;
}

bool ParseNumber(std::string_view text, std::uint32_t& value) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Ten digits at most, leading zeros included, so n can't overflow its 64 bits below.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    // A negative number is stored as its 32-bit two's complement: "-1" gives 0xFFFFFFFF, and
    // "-2147483648", the lowest accepted, gives 0x80000000.
    if (negative ? n > 0x80000000u : n > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(negative ? 0u - n : n);
    return true;
}

}  // namespace pelvar::ini
