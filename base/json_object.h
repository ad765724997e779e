// A tight reader of one flat JSON object (RFC 8259), as token endpoints and
// SASL error challenges send: the members whose values are strings or
// numbers. Nested objects and arrays are checked and passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelvar {

struct JsonMember {
    enum class Type { String, Number, Other };
    std::string name;
    Type type = Type::Other;
    std::string value;  // a string unescaped to UTF-8; a number as written
};

// Bounds on what is read: an answer past them is not one we take.
constexpr std::size_t kMaxJsonText = 64 * 1024;
constexpr std::size_t kMaxJsonMembers = 256;
constexpr std::size_t kMaxJsonDepth = 16;

// False unless text is one whole object within the bounds (white space
// around it allowed), with no member named twice at its top level.
bool ReadJsonObject(std::string_view text, std::vector<JsonMember>& members);

// The member of that name, or null.
const JsonMember* FindJsonMember(const std::vector<JsonMember>& members, std::string_view name);

}  // namespace pelvar
