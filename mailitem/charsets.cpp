#include "mailitem/charsets.h"

#include <algorithm>

#include "base/ascii_case.h"
#include "platform/charset.h"
#include "platform/unicode.h"

namespace pelvar {
namespace {

// Chooses the decoder in CharsetToUtf8 and decides whether all-ASCII bytes may be returned unread.
// A new value needs a case in the switch there, and a place in the shortcut's test if its ASCII
// bytes can stand for other characters.
enum class Reading {
    Ascii,
    Utf8,
    Utf16,  // big-endian unless a byte order mark says otherwise (RFC 2781)
    Utf16Be,
    Utf16Le,
    Platform,          // an extension of ASCII, read by the platform
    // In UTF-7, for one, "+AOk-" is five ASCII bytes but means U+00E9, so such text may not skip
    // the conversion.
    PlatformNotAscii,  // read by the platform, ASCII bytes included
};

struct Charset {
    const char* name;
    Reading reading;
    // HasLabel lowers the label it is given but not this list, so an upper-case letter here would
    // match nothing.
    const char* labels;  // lower case, each followed by a blank
};

// Every character set known here, with the labels mail gives it (the IANA
// names and aliases, and those that mail programs write).
constexpr Charset kCharsets[] = {
    {"US-ASCII", Reading::Ascii,
     "us-ascii ascii us ansi_x3.4-1968 ansi_x3.4-1986 iso646-us iso_646.irv:1991 iso-ir-6 cp367 ibm367 "
     "csascii 646 "},
    {"UTF-8", Reading::Utf8, "utf-8 utf8 unicode-1-1-utf-8 x-unicode20utf8 "},
    {"UTF-16", Reading::Utf16, "utf-16 utf16 "},
    {"UTF-16BE", Reading::Utf16Be, "utf-16be "},
    {"UTF-16LE", Reading::Utf16Le, "utf-16le "},
    {"UTF-7", Reading::PlatformNotAscii, "utf-7 utf7 unicode-1-1-utf-7 csunicode11utf7 "},
    {"ISO-8859-1", Reading::Platform,
     "iso-8859-1 iso8859-1 iso_8859-1 iso88591 iso_8859-1:1987 latin1 latin-1 l1 iso-ir-100 cp819 ibm819 "
     "csisolatin1 "},
    {"ISO-8859-2", Reading::Platform,
     "iso-8859-2 iso8859-2 iso_8859-2 iso88592 iso_8859-2:1987 latin2 latin-2 l2 iso-ir-101 csisolatin2 "},
    {"ISO-8859-3", Reading::Platform,
     "iso-8859-3 iso8859-3 iso_8859-3 iso88593 iso_8859-3:1988 latin3 latin-3 l3 iso-ir-109 csisolatin3 "},
    {"ISO-8859-4", Reading::Platform,
     "iso-8859-4 iso8859-4 iso_8859-4 iso88594 iso_8859-4:1988 latin4 latin-4 l4 iso-ir-110 csisolatin4 "},
    {"ISO-8859-5", Reading::Platform,
     "iso-8859-5 iso8859-5 iso_8859-5 iso88595 iso_8859-5:1988 cyrillic iso-ir-144 csisolatincyrillic "},
    {"ISO-8859-6", Reading::Platform,
     "iso-8859-6 iso8859-6 iso_8859-6 iso88596 iso_8859-6:1987 iso-8859-6-i iso-8859-6-e csiso88596i "
     "csiso88596e arabic asmo-708 ecma-114 iso-ir-127 csisolatinarabic "},
    {"ISO-8859-7", Reading::Platform,
     "iso-8859-7 iso8859-7 iso_8859-7 iso88597 iso_8859-7:1987 greek greek8 elot_928 ecma-118 iso-ir-126 "
     "csisolatingreek sun_eu_greek "},
    {"ISO-8859-8", Reading::Platform,
     "iso-8859-8 iso8859-8 iso_8859-8 iso88598 iso_8859-8:1988 iso-8859-8-i iso-8859-8-e csiso88598i "
     "csiso88598e hebrew iso-ir-138 csisolatinhebrew "},
    {"ISO-8859-9", Reading::Platform,
     "iso-8859-9 iso8859-9 iso_8859-9 iso88599 iso_8859-9:1989 latin5 latin-5 l5 iso-ir-148 csisolatin5 "},
    {"ISO-8859-10", Reading::Platform,
     "iso-8859-10 iso8859-10 iso_8859-10 iso885910 iso_8859-10:1992 latin6 latin-6 l6 iso-ir-157 "
     "csisolatin6 "},
    {"ISO-8859-11", Reading::Platform, "iso-8859-11 iso8859-11 iso_8859-11 iso885911 "},
    {"ISO-8859-13", Reading::Platform,
     "iso-8859-13 iso8859-13 iso_8859-13 iso885913 latin7 latin-7 l7 iso-ir-179 csisolatin7 "},
    {"ISO-8859-14", Reading::Platform,
     "iso-8859-14 iso8859-14 iso_8859-14 iso885914 iso_8859-14:1998 latin8 latin-8 l8 iso-ir-199 "
     "iso-celtic csisolatin8 "},
    {"ISO-8859-15", Reading::Platform,
     "iso-8859-15 iso8859-15 iso_8859-15 iso885915 latin9 latin-9 l9 latin0 csisolatin9 csiso885915 "},
    {"ISO-8859-16", Reading::Platform,
     "iso-8859-16 iso8859-16 iso_8859-16 iso885916 iso_8859-16:2001 latin10 latin-10 l10 iso-ir-226 "
     "csiso885916 "},
    {"windows-1250", Reading::Platform, "windows-1250 cp1250 x-cp1250 cswindows1250 "},
    {"windows-1251", Reading::Platform, "windows-1251 cp1251 x-cp1251 cswindows1251 "},
    {"windows-1252", Reading::Platform, "windows-1252 cp1252 x-cp1252 cswindows1252 "},
    {"windows-1253", Reading::Platform, "windows-1253 cp1253 x-cp1253 cswindows1253 "},
    {"windows-1254", Reading::Platform, "windows-1254 cp1254 x-cp1254 cswindows1254 "},
    {"windows-1255", Reading::Platform, "windows-1255 cp1255 x-cp1255 cswindows1255 "},
    {"windows-1256", Reading::Platform, "windows-1256 cp1256 x-cp1256 cswindows1256 "},
    {"windows-1257", Reading::Platform, "windows-1257 cp1257 x-cp1257 cswindows1257 "},
    {"windows-1258", Reading::Platform, "windows-1258 cp1258 x-cp1258 cswindows1258 "},
    {"windows-874", Reading::Platform, "windows-874 cp874 x-windows-874 ms874 dos-874 "},
    {"TIS-620", Reading::Platform, "tis-620 tis620 tis-620.2533 tis620.2533 tis620-0 cstis620 "},
    {"KOI8-R", Reading::Platform, "koi8-r koi8r koi8 koi cskoi8r "},
    {"KOI8-U", Reading::Platform, "koi8-u koi8u koi8-ru cskoi8u "},
    {"IBM866", Reading::Platform, "ibm866 cp866 866 csibm866 "},
    // GB2312 mail is read as GBK, which extends it, as mail programs do.
    {"GBK", Reading::Platform,
     "gbk gb2312 cp936 ms936 windows-936 x-gbk euc-cn euccn x-euc-cn gb_2312 gb_2312-80 csgb2312 chinese "
     "iso-ir-58 csiso58gb231280 "},
    {"GB18030", Reading::Platform, "gb18030 csgb18030 "},
    {"Big5", Reading::Platform, "big5 big-5 cn-big5 csbig5 x-x-big5 cp950 windows-950 "},
    {"Shift_JIS", Reading::Platform,
     "shift_jis shift-jis sjis x-sjis ms_kanji csshiftjis windows-31j cswindows31j cp932 ms932 x-ms-cp932 "},
    {"EUC-JP", Reading::Platform, "euc-jp eucjp x-euc-jp cseucpkdfmtjapanese "},
    {"ISO-2022-JP", Reading::PlatformNotAscii, "iso-2022-jp csiso2022jp "},
    {"EUC-KR", Reading::Platform,
     "euc-kr euckr cseuckr ks_c_5601-1987 ks_c_5601-1989 ks_c_5601 ksc5601 ksc_5601 csksc56011987 korean "
     "iso-ir-149 cp949 windows-949 ms949 uhc x-uhc x-windows-949 "},
};

bool HasLabel(const char* labels, std::string_view label) {
    const std::string_view all(labels);
    for (std::size_t at = 0; at < all.size();) {
        // The last label may lack its blank: it ends the list all the same.
        const std::size_t end = std::min(all.find(' ', at), all.size());
        const std::string_view one = all.substr(at, end - at);
        if (one.size() == label.size() &&
            std::equal(one.begin(), one.end(), label.begin(), [](char a, char b) { return a == AsciiLower(b); }))
            return true;
        at = end + 1;
    }
    return false;
}

// Cuts the language suffix at the "*", then takes the first row that holds the label, so a label
// listed in two rows would belong to the earlier one. A label that is empty, or empty before its
// "*", gives null. Blanks around a label are not trimmed and prevent a match.
const Charset* Find(std::string_view label) {
    label = label.substr(0, label.find('*'));
    if (label.empty()) return nullptr;
    for (const Charset& c : kCharsets)
        if (HasLabel(c.labels, label)) return &c;
    return nullptr;
}

// True for empty input too. An escape byte makes it false although it is ASCII, which sends the
// text on to the decoder of its set.
bool IsAsciiText(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x80 && u != 0x1B;  // an escape may switch a set's mode
    });
}

// Adds to out without clearing it. Each byte above 127 becomes its own U+FFFD, so two such bytes
// in a row give two marks.
void AppendAsciiOnly(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out.push_back(c);
        else
            out += kReplacementUtf8;
    }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian, bool byteOrderMark) {
    std::size_t at = 0;
    // Only the plain "UTF-16" label asks for this. The mark is skipped and overrides the given
    // byte order; with the BE and LE labels the same two bytes are decoded as an ordinary
    // character.
    if (byteOrderMark && bytes.size() >= 2) {
        const unsigned char a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
        if (a == 0xFE && b == 0xFF) {
            bigEndian = true;
            at = 2;
        } else if (a == 0xFF && b == 0xFE) {
            bigEndian = false;
            at = 2;
        }
    }
    std::u16string units;
    // Written as at + 1 < size rather than at < size - 1, which would wrap round for empty input.
    // Three bytes without a mark give one unit and leave at on the third, which is reported below.
    for (; at + 1 < bytes.size(); at += 2) {
        // The bytes FF FE 41 00 show the little-endian path: the mark moves at to 2, hi is 00 from
        // offset 3, lo is 41 from offset 2, and the unit is 0x0041, "A".
        const unsigned hi = static_cast<unsigned char>(bytes[at + (bigEndian ? 0 : 1)]);
        const unsigned lo = static_cast<unsigned char>(bytes[at + (bigEndian ? 1 : 0)]);
        units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    std::string out;
    // All units go over in one call, so that both halves of a surrogate pair are seen together.
    AppendUtf16AsUtf8(units.data(), units.size(), out);
    if (at < bytes.size()) out += kReplacementUtf8;  // half a code unit
    return out;
}

}  // namespace

// The pointer is to a string literal of the table, so it stays valid and must not be freed.
const char* CharsetName(std::string_view label) {
    const Charset* c = Find(label);
    return c ? c->name : nullptr;
}

std::string CharsetToUtf8(std::string_view label, std::string_view bytes) {
    const Charset* charset = Find(label);
    // An unknown label counts as an ASCII extension: its pure ASCII text passes the shortcut, and
    // the null charset sends other text to the ASCII fallback below.
    const Reading reading = charset ? charset->reading : Reading::Platform;
    // UTF-16 is excluded because the bytes 00 41 are both below 128 and yet form one character.
    if (IsAsciiText(bytes) && reading != Reading::Utf16 && reading != Reading::Utf16Be && reading != Reading::Utf16Le &&
        reading != Reading::PlatformNotAscii)
        return std::string(bytes);
    std::string out;
    switch (reading) {
    case Reading::Ascii: AppendAsciiOnly(bytes, out); break;
    case Reading::Utf8: out = RepairUtf8(bytes); break;
    case Reading::Utf16: out = Utf16ToUtf8(bytes, true, true); break;
    case Reading::Utf16Be: out = Utf16ToUtf8(bytes, true, false); break;
    case Reading::Utf16Le: out = Utf16ToUtf8(bytes, false, false); break;
    case Reading::Platform:
    case Reading::PlatformNotAscii:
        // The null test must come first, since the name is read from charset. A failed conversion
        // may have left part of its output, so out is cleared before the fallback reads the bytes
        // from the start.
        if (!charset || !ConvertToUtf8(charset->name, bytes, out)) {
            out.clear();
            AppendAsciiOnly(bytes, out);
        }
        break;
    }
    // Whatever a platform gives, the program's text is valid UTF-8.
    return IsValidUtf8(out) ? out : RepairUtf8(out);
}

// The bytes C3 A9 are valid UTF-8 and stay as they are; a lone E9 is not, and is read as
// windows-1252, where it is the same letter.
std::string HeaderBytesToUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return CharsetToUtf8("windows-1252", bytes);
}

// Returns a view into text, which must outlive it. With "a" and the two bytes of U+00E9 cut at
// limit 2, back is 1, the sequence starting at 1 has length 2, and only "a" is kept.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // A sequence is at most four bytes: its start lies at most three before the cut.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        const std::size_t start = limit - back;
        const std::size_t length = Utf8SequenceLength(text, start);
        if (length > back) return text.substr(0, start);
        // This sequence ends at or before the cut, so the cut splits nothing. A length of 0 is
        // taken as no sequence starting here, and the search goes one byte further back.
        if (length != 0) break;
    }
    return text.substr(0, limit);
}

}  // namespace pelvar
