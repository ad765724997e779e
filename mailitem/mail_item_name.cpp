#include "mailitem/mail_item_name.h"

#include <algorithm>

#include "base/md5.h"

namespace pelvar {
namespace {

constexpr std::string_view kExtension = ".rfc822";
// Must be even and at most twice kMd5DigestSize, as each digest byte gives two characters.
constexpr std::size_t kDigestCharacters = 16;
constexpr char kHex[] = "0123456789ABCDEF";

std::string_view AsText(std::string_view bytes) { return bytes.substr(0, std::min(bytes.size(), bytes.find('\0'))); }

bool IsNameCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The longest start of an escaped text of at most limit characters that does
// not split an escape.
std::string_view CutEscaped(std::string_view escaped, std::size_t limit) {
    std::size_t end = 0;
    while (end < escaped.size()) {
        // A "_" in the text is itself escaped as "_5F", so each "_" met here opens a
        // three-character unit. "a_40b" with limit 3 is cut to "a".
        const std::size_t unit = escaped[end] == '_' ? 3 : 1;
        if (end + unit > limit) break;
        end += unit;
    }
    return escaped.substr(0, end);
}

std::string NameDigest(std::string_view account, std::string_view uid) {
    Md5Context context;
    Md5Init(context);
    Md5Update(context, account.data(), account.size());
    const char separator = '\0';
    // Keeps "ab" with "c" apart from "a" with "bc". Neither text can hold a zero byte, as the
    // caller has cut both at the first.
    Md5Update(context, &separator, 1);
    Md5Update(context, uid.data(), uid.size());
    unsigned char digest[kMd5DigestSize];
    Md5Final(digest, context);

    std::string out;
    for (std::size_t i = 0; i < kDigestCharacters / 2; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace

std::string EscapeNamePart(std::string_view text) {
    std::string out;
    for (const char ch : AsText(text)) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsNameCharacter(c)) {
            out.push_back(ch);
        } else {
            out.push_back('_');
            out.push_back(c < 16 ? ' ' : kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

MailItemDirectory::MailItemDirectory(std::string_view folder) {
    folder = AsText(folder);
    // An empty folder would otherwise become the root of the file system.
    if (folder.empty()) folder = ".";
    path_.reserve(folder.size() + 1);
    path_.append(folder);
    if (folder.back() != kMailItemSeparator) path_.push_back(kMailItemSeparator);
}

std::string MailItemDirectory::MakeMailItemName(std::string_view account, std::string_view uid) const {
    account = AsText(account);
    uid = AsText(uid);
    const std::string escapedAccount = EscapeNamePart(account);
    const std::string escapedUid = EscapeNamePart(uid);

    std::string_view accountPart = escapedAccount;
    std::string_view uidPart = escapedUid;
    std::string cutMark;
    // The 2 stands for the brackets.
    if (path_.size() + escapedAccount.size() + escapedUid.size() + 2 + kExtension.size() > kMaxMailItemPath) {
        const std::size_t fixed = path_.size() + 2 + 1 + kDigestCharacters + kExtension.size();
        // Without this test the unsigned subtraction below would wrap round.
        if (fixed > kMaxMailItemPath) return std::string();
        // Each part gets half the room, and what the other does not need.
        const std::size_t room = kMaxMailItemPath - fixed;
        // With room 223, an escaped account of 20 and a unique-id of 300, the unique-id gets
        // max(111, 203) = 203, and the account fits whole. With an account of 200 it gets 111.
        const std::size_t uidShare = std::max(room / 2, room - std::min(room, escapedAccount.size()));
        uidPart = CutEscaped(escapedUid, uidShare);
        // Uses the length really taken, so characters left over by an unsplit escape go to the
        // account.
        accountPart = CutEscaped(escapedAccount, room - uidPart.size());
        // "-" never comes out of the escaping, so a cut name never equals a whole one.
        cutMark = "-" + NameDigest(account, uid);
    }

    std::string name = path_;
    name.append("[").append(accountPart).append("]").append(uidPart).append(cutMark).append(kExtension);
    return name;
}

}  // namespace pelvar
