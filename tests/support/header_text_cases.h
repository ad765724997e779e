// Header values as mail carries them (encoded words in many character sets,
// unencoded 8-bit text) and the text the program shows for each, written
// here as code points. Shared by the decoder's tests, natively and under
// Wine, and by the New mail dialog's.
#pragma once

#include <string>
#include <vector>

namespace pelvar::test {

// One row of a table that pairs a raw header value with the text a decoder must produce from it.
// HeaderTextCases builds the table anew on each call, so a caller owns its copy and may change it.
// The rows are grouped by what they exercise: character sets, charset names, fields of several
// words, unreadable input, unencoded text and the length limit. A test can run them in a loop,
// compare its result with shown and name a failing row by what.
struct HeaderTextCase {
    // Points to a string literal in each row, so it stays valid after the vector is gone, unlike
    // the two strings below.
    const char* what;
    // Raw bytes, not necessarily valid UTF-8. Bytes above 127 are written as \x escapes, and such
    // an escape takes in every hex digit that follows: the row with the euro sign splits its
    // literal between \x80 and 5, because \x805 would be read as a single escape. A string built
    // from a literal ends at its first zero byte, so zeros appear only in encoded form, as the =00
    // of the UTF-16BE rows.
    std::string value;  // as the header reader finds it
    std::string shown;  // in UTF-8
};

inline std::vector<HeaderTextCase> HeaderTextCases() {
    // Lengths chosen around the limit of 259 bytes. After 258 letters only C3 of C3 BC fits, so
    // the half character is dropped and 258 letters remain. After 257 letters, two bytes fit: C3
    // BC is whole and stays, while E2 82 and F0 9F are incomplete and go. The limit counts bytes
    // of value, not of shown: 258 letters and one FC are 259 bytes, but their UTF-8 text is 260
    // bytes long.
    const std::string a257(257, 'a'), a258(258, 'a');
    return {
        // Every character set, at least once.
        {"US-ASCII", "=?US-ASCII?Q?Keith_Moore?= <moore@cs.example>", "Keith Moore <moore@cs.example>"},
        {"US-ASCII with a byte above 127", "=?us-ascii?Q?caf=E9?=", "caf\uFFFD"},
        {"UTF-8 Q", "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@example.de>", "J\u00FCrgen M\u00FCller <jm@example.de>"},
        {"UTF-8 B, Cyrillic", "=?utf-8?B?0J/RgNC40LzQtdGA?=", "\u041F\u0440\u0438\u043C\u0435\u0440"},
        {"UTF-8 B, Japanese", "=?UTF-8?B?5pel5pys6Kqe?=", "\u65E5\u672C\u8A9E"},
        {"UTF-8 Q with the euro sign",
         "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln_=E2=82=AC?=", "Gr\u00FC\u00DFe aus K\u00F6ln \u20AC"},
        {"ISO-8859-1", "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J\u00F8rn Simonsen"},
        {"ISO-8859-2", "=?ISO-8859-2?Q?Pawe=B3_=A3=F3d=BC?=", "Pawe\u0142 \u0141\u00F3d\u017A"},
        {"ISO-8859-3", "=?ISO-8859-3?Q?=A1al_Qormi_=BFejtun?=", "\u0126al Qormi \u017Cejtun"},
        {"ISO-8859-4", "=?ISO-8859-4?Q?R=EFga?=", "R\u012Bga"},
        {"ISO-8859-5", "=?ISO-8859-5?Q?=BF=E0=D8=DC=D5=E0?=", "\u041F\u0440\u0438\u043C\u0435\u0440"},
        {"ISO-8859-6", "=?ISO-8859-6?Q?=E5=D1=CD=C8=C7?=", "\u0645\u0631\u062D\u0628\u0627"},
        {"ISO-8859-7", "=?ISO-8859-7?Q?=CA=E1=EB=E7=EC=DD=F1=E1?=", "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
        {"ISO-8859-8", "=?ISO-8859-8?Q?=F9=EC=E5=ED?=", "\u05E9\u05DC\u05D5\u05DD"},
        {"ISO-8859-9", "=?ISO-8859-9?Q?=DDstanbul_=FEi=F0?=", "\u0130stanbul \u015Fi\u011F"},
        {"ISO-8859-10", "=?ISO-8859-10?Q?=A1=A9=AF=BD=C0=FF?=", "\u0104\u0110\u014A\u2015\u0100\u0138"},
        {"ISO-8859-11", "=?ISO-8859-11?Q?=A0=A1=DA=DF=FB?=", "\u00A0\u0E01\u0E3A\u0E3F\u0E5B"},
        {"ISO-8859-11 leaves 0xDB undefined", "=?ISO-8859-11?Q?=A1=DB=A1?=", "\u0E01\uFFFD\u0E01"},
        {"ISO-8859-13",
         "=?ISO-8859-13?Q?=E0=E8=E6=EB=E1=F0=F8=FB=FE?=", "\u0105\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E"},
        {"ISO-8859-14", "=?ISO-8859-14?Q?=A1=A8=AC=B0=D0=D7=DE=F0=F7=FE?=",
         "\u1E02\u1E80\u1EF2\u1E1E\u0174\u1E6A\u0176\u0175\u1E6B\u0177"},
        {"ISO-8859-15",
         "=?ISO-8859-15?Q?=A4_=A6=A8=B4=B8=BC=BD=BE?=", "\u20AC \u0160\u0161\u017D\u017E\u0152\u0153\u0178"},
        {"ISO-8859-16", "=?ISO-8859-16?Q?=AA=BA=DE=FE=C3=E3_=A4?=", "\u0218\u0219\u021A\u021B\u0102\u0103 \u20AC"},
        {"windows-1250", "=?windows-1250?Q?P=F8=EDli=9A_=9Elu=9Dou=E8k=FD_k=F9=F2?=",
         "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"},
        {"windows-1251", "=?windows-1251?B?z/Do7OXw?=", "\u041F\u0440\u0438\u043C\u0435\u0440"},
        {"windows-1252", "=?windows-1252?Q?=80_=93quoted=94_na=EFve?=", "\u20AC \u201Cquoted\u201D na\u00EFve"},
        {"windows-1253", "=?windows-1253?Q?=A2=E8=E7=ED=E1?=", "\u0386\u03B8\u03B7\u03BD\u03B1"},
        {"windows-1254", "=?windows-1254?Q?=DE=FEi=F0=DD?=", "\u015E\u015Fi\u011F\u0130"},
        {"windows-1255", "=?windows-1255?Q?=F9=EC=E5=ED_=A4?=", "\u05E9\u05DC\u05D5\u05DD \u20AA"},
        {"windows-1256", "=?windows-1256?Q?=E3=D1=CD=C8=C7?=", "\u0645\u0631\u062D\u0628\u0627"},
        {"windows-1257",
         "=?windows-1257?Q?=E0=E8=E6=EB=E1=F0=F8=FB=FE?=", "\u0105\u010D\u0119\u0117\u012F\u0161\u0173\u016B\u017E"},
        {"windows-1258", "=?windows-1258?Q?=D0=F0=D5=F5=DD=FD_=FE?=", "\u0110\u0111\u01A0\u01A1\u01AF\u01B0 \u20AB"},
        {"KOI8-R", "=?KOI8-R?B?8NLJzcXS?= <k@example.ru>", "\u041F\u0440\u0438\u043C\u0435\u0440 <k@example.ru>"},
        {"KOI8-U", "=?KOI8-U?Q?=B7=A7=B4=A4=B6=A6=BD=AD?=", "\u0407\u0457\u0404\u0454\u0406\u0456\u0490\u0491"},
        {"IBM866", "=?IBM866?Q?=8F=E0=A8=AC=A5=E0?=", "\u041F\u0440\u0438\u043C\u0435\u0440"},
        {"GB2312 read as GBK", "=?GB2312?B?1tDOxA==?=", "\u4E2D\u6587"},
        {"GBK", "=?GBK?Q?=D6=D0=CE=C4?=", "\u4E2D\u6587"},
        {"GB18030, two bytes and four beyond the BMP",
         "=?GB18030?Q?=D6=D0=CE=C4=952=826=949=FC6?=", "\u4E2D\u6587\U00020000\U0001F600"},
        {"Big5", "=?Big5?Q?=A4=A4=A4=E5?=", "\u4E2D\u6587"},
        {"Shift_JIS", "=?Shift_JIS?B?k/qWe4zq?=", "\u65E5\u672C\u8A9E"},
        {"EUC-JP", "=?EUC-JP?Q?=C6=FC=CB=DC=B8=EC?=", "\u65E5\u672C\u8A9E"},
        {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "\u65E5\u672C\u8A9E"},
        {"ISO-2022-JP, katakana", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "\u30C6\u30B9\u30C8"},
        {"EUC-KR", "=?EUC-KR?Q?=C7=D1=B1=B9=BE=EE?=", "\uD55C\uAD6D\uC5B4"},
        {"TIS-620", "=?TIS-620?Q?=C0=D2=C9=D2=E4=B7=C2?=", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22"},
        {"UTF-16 with a byte order mark", "=?UTF-16?B?/v8AQQDp?=", "A\u00E9"},
        {"UTF-16LE", "=?UTF-16LE?B?QQDpAA==?=", "A\u00E9"},
        {"UTF-16BE, a surrogate pair", "=?UTF-16BE?B?2D3eAA==?=", "\U0001F600"},
        {"UTF-7", "=?UTF-7?Q?Hi_+AOk-?=", "Hi \u00E9"},

        // Names: letter case, aliases, the RFC 2231 language.
        {"latin1", "=?latin1?Q?Caf=E9?=", "Caf\u00E9"},
        {"upper-case alias", "=?LATIN1?q?Caf=E9?=", "Caf\u00E9"},
        {"utf8", "=?utf8?Q?Caf=C3=A9?=", "Caf\u00E9"},
        {"cp1252", "=?cp1252?Q?=80?=", "\u20AC"},
        {"x-sjis", "=?x-sjis?B?k/qWe4zq?=", "\u65E5\u672C\u8A9E"},
        {"ks_c_5601-1987", "=?ks_c_5601-1987?B?x9Gxub7u?=", "\uD55C\uAD6D\uC5B4"},
        {"iso-8859-8-i", "=?iso-8859-8-i?Q?=F9=EC=E5=ED?=", "\u05E9\u05DC\u05D5\u05DD"},
        {"language suffix", "=?UTF-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Gr\u00FC\u00DFe"},
        {"language suffix with a region", "=?ISO-8859-1*en-US?Q?Caf=E9?=", "Caf\u00E9"},

        // Fields of more than one word.
        {"mixed character sets in one field",
         "=?ISO-8859-1?Q?J=FCrgen?= =?UTF-8?Q?M=C3=BCller?= =?KOI8-R?Q?=F0=D2=C9=CD=C5=D2?=",
         "J\u00FCrgen M\u00FCller \u041F\u0440\u0438\u043C\u0435\u0440"},
        {"adjacent words without a blank", "=?UTF-8?Q?a?==?ISO-8859-1?Q?=E9?=", "a\u00E9"},
        {"the blank between two words stays", "=?UTF-8?Q?a?= =?ISO-8859-1?Q?=E9?=", "a \u00E9"},
        {"a character split over two words", "=?UTF-8?Q?=C3?= =?UTF-8?Q?=BC?=", "\uFFFD \uFFFD"},

        // What cannot be read.
        {"an invalid UTF-8 byte", "=?UTF-8?Q?a=FFb?=", "a\uFFFDb"},
        {"an invalid Shift_JIS pair", "=?Shift_JIS?Q?=81=20x?=", "\uFFFD x"},
        {"an undefined ISO-8859-7 byte", "=?ISO-8859-7?Q?=C1=AE=C2?=", "\u0391\uFFFD\u0392"},
        {"an unknown charset", "=?x-klingon?Q?Qapla=92?=", "Qapla\uFFFD"},
        {"an unknown charset, ASCII text", "=?x-unknown?Q?plain_text?=", "plain text"},
        {"no charset name", "=??Q?caf=E9?=", "caf\uFFFD"},
        {"UTF-8 cut short at the end of a word", "=?UTF-8?Q?ab=E2=82?=", "ab\uFFFD"},
        {"Shift_JIS cut short at the end of a word", "=?Shift_JIS?Q?=93=FA=96?=", "\u65E5\uFFFD"},
        {"EUC-KR cut short at the end of a word", "=?EUC-KR?Q?=C7=D1=B1?= x", "\uD55C\uFFFD x"},
        {"UTF-16 with half a code unit", "=?UTF-16BE?Q?=00A=00?=", "A\uFFFD"},
        {"a zero in UTF-16 text ends it", "=?UTF-16BE?Q?=00A=00=00=00B?=x", "Ax"},

        // Text that is not encoded.
        {"8-bit UTF-8", "J\xC3\xBCrgen M\xC3\xBCller <jm@example.de>", "J\u00FCrgen M\u00FCller <jm@example.de>"},
        {"8-bit windows-1252", "J\xFCrgen M\xFCller", "J\u00FCrgen M\u00FCller"},
        {"windows-1252 quotes and euro",
         "\x93Hi\x94 \x80"
         "5",
         "\u201CHi\u201D \u20AC"
         "5"},
        {"UTF-8 text with an encoded word",
         "Gr\xC3\xBC\xC3\x9F =?UTF-8?B?5pel5pys6Kqe?=", "Gr\u00FC\u00DF \u65E5\u672C\u8A9E"},
        {"windows-1252 text with an encoded word",
         "M\xFCller =?KOI8-R?Q?=F0=D2=C9=CD=C5=D2?=", "M\u00FCller \u041F\u0440\u0438\u043C\u0435\u0440"},

        // The cut at 259 bytes of the file.
        {"the cut inside a two-byte character",
         a258 + "\xC3\xBC"
                "x",
         a258},
        {"the cut inside a three-byte character", a257 + "\xE2\x82\xAC", a257},
        {"the cut inside a four-byte character", a257 + "\xF0\x9F\x98\x80", a257},
        {"a character that ends at the cut stays",
         a257 + "\xC3\xBC"
                "x",
         a257 + "\u00FC"},
        {"windows-1252 is cut at the byte", a258 + "\xFC\xFC", a258 + "\u00FC"},
    };
}

}  // namespace pelvar::test
