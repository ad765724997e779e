// Input: a token endpoint's answer body. Tokens read from it must be token
// text; an error must say why; anything else leaves the answer empty.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json_object.h"
#include "fuzz/fuzz_support.h"
#include "oauth/oauth_flow.h"

using pelvar::fuzz::Check;

// Gives the same bytes to two readers, first as a token answer, then as a plain JSON object. The
// kind returned for the answer decides which of its fields may be filled; the object's members are
// checked for their number and for lookup by name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    pelvar::TokenAnswer answer;
    switch (pelvar::ReadTokenAnswer(input, answer)) {
    case pelvar::TokenAnswerKind::Tokens:
        Check(pelvar::IsTokenText(answer.accessToken));
        // A refresh token is optional, an access token is not.
        Check(answer.refreshToken.empty() || pelvar::IsTokenText(answer.refreshToken));
        Check(answer.expiresIn >= -1 && answer.expiresIn < 1000000000);
        break;
    case pelvar::TokenAnswerKind::Error: Check(!answer.error.empty() && answer.accessToken.empty()); break;
    case pelvar::TokenAnswerKind::Malformed:
        Check(answer.accessToken.empty() && answer.refreshToken.empty() && answer.error.empty());
        break;
    }
    std::vector<pelvar::JsonMember> members;
    if (pelvar::ReadJsonObject(input, members)) {
        Check(members.size() <= pelvar::kMaxJsonMembers);
        // Lookup must give back this very element, so names have to be unique: of two members with
        // one name, only one could pass.
        for (std::size_t i = 0; i < members.size(); ++i)
            Check(pelvar::FindJsonMember(members, members[i].name) == &members[i]);
    } else {
        Check(members.empty());
    }
    return 0;
}
