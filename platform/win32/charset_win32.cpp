#include "platform/charset.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/charset_fallback.h"
#include "platform/unicode.h"

namespace pelvar {
namespace {

// What the side reads by itself where the code page is missing.
enum class Fallback { None, Iso8859, Iso2022Jp, Gb18030 };

struct CodePage {
    const char* charset;
    UINT codePage;
    Fallback fallback = Fallback::None;
    int part = 0;  // of ISO-8859, for its fallback
};

// Each character set the converter takes, and its Windows code page.
constexpr CodePage kCodePages[] = {
    {"ISO-8859-1", 28591},
    {"ISO-8859-2", 28592},
    {"ISO-8859-3", 28593},
    {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},
    {"ISO-8859-6", 28596},
    {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},
    {"ISO-8859-10", 28600, Fallback::Iso8859, 10},
    {"ISO-8859-11", 28601, Fallback::Iso8859, 11},
    {"ISO-8859-13", 28603},
    {"ISO-8859-14", 28604, Fallback::Iso8859, 14},
    {"ISO-8859-15", 28605},
    {"ISO-8859-16", 28606, Fallback::Iso8859, 16},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-874", 874},
    {"TIS-620", 874},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"IBM866", 866},
    {"GBK", 936},
    {"GB18030", 54936, Fallback::Gb18030},
    {"Big5", 950},
    {"Shift_JIS", 932},
    {"EUC-JP", 20932},
    {"ISO-2022-JP", 50220, Fallback::Iso2022Jp},
    {"EUC-KR", 949},
    {"UTF-7", CP_UTF7},
};

constexpr UINT kGbk = 936;
constexpr UINT kEucJp = 20932;

// The stateful code pages take no flags, so nothing in them is found invalid.
DWORD FlagsFor(UINT codePage) {
    return (codePage == CP_UTF7 || (codePage >= 50220 && codePage <= 50229)) ? 0 : MB_ERR_INVALID_CHARS;
}

// Appends the reading of the bytes, or gives false when it finds them invalid.
bool AppendWhole(UINT codePage, const char* bytes, int count, std::string& out) {
    if (count == 0) return true;
    const DWORD flags = FlagsFor(codePage);
    const int units = MultiByteToWideChar(codePage, flags, bytes, count, nullptr, 0);
    if (units <= 0) return false;
    std::vector<wchar_t> wide(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(codePage, flags, bytes, count, wide.data(), units) != units) return false;
    AppendUtf16AsUtf8(reinterpret_cast<const char16_t*>(wide.data()), wide.size(), out);
    return true;
}

// One character at a time: the shortest start that reads as one, else U+FFFD
// for the first byte, and on after it.
void AppendByCharacter(UINT codePage, std::string_view bytes, std::string& out) {
    CPINFO info{};
    const int longest = GetCPInfo(codePage, &info) ? static_cast<int>(info.MaxCharSize) : 1;
    for (std::size_t at = 0; at < bytes.size();) {
        int taken = 0;
        for (int n = 1; n <= longest && at + static_cast<std::size_t>(n) <= bytes.size(); ++n) {
            if (AppendWhole(codePage, bytes.data() + at, n, out)) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out += kReplacementUtf8;
            taken = 1;
        }
        at += static_cast<std::size_t>(taken);
    }
}

void AppendCodePage(UINT codePage, std::string_view bytes, std::string& out) {
    if (bytes.empty()) return;
    if (AppendWhole(codePage, bytes.data(), static_cast<int>(bytes.size()), out)) return;
    AppendByCharacter(codePage, bytes, out);
}

void AppendIso8859(int part, std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const char32_t character = Iso8859Character(part, static_cast<unsigned char>(c));
        if (character == 0 && c != 0)
            out += kReplacementUtf8;
        else
            AppendUtf8(character, out);
    }
}

bool IsGb18030FourByteStart(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size()) return false;
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    const unsigned char next = static_cast<unsigned char>(bytes[at + 1]);
    return lead >= 0x81 && lead <= 0xFE && next >= 0x30 && next <= 0x39;
}

// The one- and two-byte codes through GBK; the four-byte codes beyond the
// Basic Multilingual Plane by their arithmetic; those inside it need a table
// this side does not have, and give U+FFFD.
void AppendGb18030(std::string_view bytes, std::string& out) {
    std::size_t run = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (!IsGb18030FourByteStart(bytes, at)) {
            ++at;
            continue;
        }
        AppendCodePage(kGbk, bytes.substr(run, at - run), out);
        const std::string_view four = bytes.substr(at, 4);
        const bool whole = four.size() == 4 && IsGb18030FourByteStart(four, 2);
        const char32_t character = whole ? Gb18030Supplementary(four) : 0;
        if (character != 0) {
            AppendUtf8(character, out);
        } else {
            out += kReplacementUtf8;
        }
        // A broken code gives up only its first byte; the rest is read again.
        at += whole ? 4 : 1;
        run = at;
    }
    AppendCodePage(kGbk, bytes.substr(run), out);
}

}  // namespace

bool ConvertToUtf8(const char* charset, std::string_view bytes, std::string& out) {
    if (!charset) return false;
    for (const CodePage& c : kCodePages) {
        if (std::strcmp(c.charset, charset) != 0) continue;
        // The platform's own code page whenever it has one.
        if (IsValidCodePage(c.codePage)) {
            AppendCodePage(c.codePage, bytes, out);
            return true;
        }
        switch (c.fallback) {
        case Fallback::Iso8859: AppendIso8859(c.part, bytes, out); return true;
        case Fallback::Iso2022Jp:
            if (!IsValidCodePage(kEucJp)) return false;
            AppendCodePage(kEucJp, Iso2022JpAsEucJp(bytes), out);
            return true;
        case Fallback::Gb18030:
            if (!IsValidCodePage(kGbk)) return false;
            AppendGb18030(bytes, out);
            return true;
        case Fallback::None: return false;
        }
        return false;
    }
    return false;
}

}  // namespace pelvar
