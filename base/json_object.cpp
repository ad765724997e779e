/*
 * Parses one JSON object by recursive descent, with a single index that moves forward through the
 * text; a syntax error or an exceeded bound ends the whole parse. ReadJsonObject checks the size,
 * runs Reader over the text and empties the output again on failure, so that a caller gets the
 * complete member list or none. The outermost object alone stores members. Nested ones pass
 * through the same grammar with a null output, which checks their syntax and bounds but not
 * repeated names.
 */
#include "base/json_object.h"

#include <algorithm>
#include <cstdint>

namespace pelvar {

namespace {

// Keeps a view, so the text must outlive the reader. i_ never passes t_.size(); the subtraction in
// Hex4 and the substr in Word depend on that.
class Reader {
public:
    explicit Reader(std::string_view text) : t_(text) {}

    // out is null for a nested object. depth is 0 for the outermost one and kMaxJsonDepth itself
    // still passes, so 17 levels of objects and arrays together are accepted.
    bool Object(std::vector<JsonMember>* out, std::size_t depth) {
        if (depth > kMaxJsonDepth || !Take('{')) return false;
        Space();
        // The empty object is settled here, so the loop can demand a member after each comma:
        // {"a":1,} fails in String.
        if (Take('}')) return true;
        std::size_t count = 0;
        for (;;) {
            Space();
            JsonMember m;
            if (!String(m.name)) return false;
            Space();
            if (!Take(':')) return false;
            Space();
            if (!Value(m, depth)) return false;
            // Counted apart from out, so the bound also holds for nested objects, which store
            // nothing. It applies to each object by itself.
            if (++count > kMaxJsonMembers) return false;
            if (out) {
                if (FindJsonMember(*out, m.name)) return false;
                out->push_back(std::move(m));
            }
            Space();
            if (Take('}')) return true;
            if (!Take(',')) return false;
        }
    }

    bool AtEnd() {
        Space();
        return i_ == t_.size();
    }

private:
    // The first character alone decides the kind. For Type::Other the value stays empty, whatever
    // was passed over.
    bool Value(JsonMember& m, std::size_t depth) {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_];
        if (c == '"') {
            m.type = JsonMember::Type::String;
            return String(m.value);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            m.type = JsonMember::Type::Number;
            return Number(m.value);
        }
        m.type = JsonMember::Type::Other;
        if (c == '{') return Object(nullptr, depth + 1);
        if (c == '[') return Array(depth + 1);
        // Word leaves the index alone on a mismatch, so the three can be tried in turn. In "truex"
        // the word matches, and the caller then fails on the x.
        return Word("true") || Word("false") || Word("null");
    }

    bool Array(std::size_t depth) {
        if (depth > kMaxJsonDepth || !Take('[')) return false;
        Space();
        if (Take(']')) return true;
        std::size_t count = 0;
        for (;;) {
            Space();
            JsonMember ignored;
            if (!Value(ignored, depth)) return false;
            if (++count > kMaxJsonMembers) return false;
            Space();
            if (Take(']')) return true;
            if (!Take(',')) return false;
        }
    }

    // Near the end of the text substr gives a shorter piece, which compares unequal, so no length
    // check is needed.
    bool Word(std::string_view w) {
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    bool Digits() {
        const std::size_t start = i_;
        while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
        return i_ > start;
    }

    // Checks the form and copies the characters without converting them, so no range or precision
    // is lost. In "01" the 0 is the whole number, and the caller then refuses the 1 that is left.
    bool Number(std::string& out) {
        const std::size_t start = i_;
        Take('-');
        if (Take('0')) {
        } else if (!Digits()) {
            return false;
        }
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        out.assign(t_.substr(start, i_ - start));
        return true;
    }

    static int Hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits, high digit first: "20AC" gives 0x20AC.
    bool Hex4(std::uint32_t& v) {
        if (t_.size() - i_ < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = Hex(t_[i_++]);
            if (h < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        return true;
    }

    // Expects a code point up to 0x10FFFF that is not a surrogate; Escape sees to both. 0x20AC
    // takes the three-byte branch and gives E2 82 AC.
    static void Utf8(std::uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool Escape(std::string& out) {
        if (i_ >= t_.size()) return false;
        const char c = t_[i_++];
        switch (c) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t cp = 0;
        if (!Hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a lone low surrogate
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Word("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries 10 bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        Utf8(cp, out);
        return true;
    }

    bool String(std::string& out) {
        out.clear();
        if (!Take('"')) return false;
        // Room for the whole value at once (an escape is never shorter than
        // what it stands for): a growing one would leave parts of a token
        // behind in blocks given back unwiped.
        std::size_t end = i_;
        while (end < t_.size() && t_[end] != '"') end += t_[end] == '\\' ? 2 : 1;
        // The scan steps two over a backslash, so in a text that ends in one, end may lie one past
        // the size; min brings it back.
        out.reserve(std::min(end, t_.size()) - i_);
        while (i_ < t_.size()) {
            const char c = t_[i_++];
            if (c == '"') return true;
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (!Escape(out)) return false;
            } else {
                out += c;
            }
        }
        return false;
    }

    bool Take(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    void Space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

bool ReadJsonObject(std::string_view text, std::vector<JsonMember>& members) {
    members.clear();
    if (text.size() > kMaxJsonText) return false;
    Reader reader(text);
    reader.AtEnd();  // leading white space
    // The second AtEnd refuses anything but white space after the closing brace.
    if (!reader.Object(&members, 0) || !reader.AtEnd()) {
        members.clear();
        return false;
    }
    return true;
}

// The pointer leads into the vector and is good only until the vector changes.
const JsonMember* FindJsonMember(const std::vector<JsonMember>& members, std::string_view name) {
    for (const JsonMember& m : members)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace pelvar
