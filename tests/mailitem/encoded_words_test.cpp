#include "mailitem/encoded_words.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pelvar {
namespace {

// DecodeEncodedWords rewrites its argument, so this takes a copy and leaves the table rows
// untouched.
std::string Decoded(std::string text) {
    DecodeEncodedWords(text);
    return text;
}

TEST(EncodedWords, DecoderTable) {
    struct Case {
        const char* what;
        std::string text;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"Q", "=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\u00E9 au lait"},
        {"q in lower case", "=?iso-8859-1?q?Caf=E9_au_lait?=", "Caf\u00E9 au lait"},
        {"an unknown charset: U+FFFD for the byte above 127", "=?x-unknown?q?Caf=E9_au_lait?=", "Caf\uFFFD au lait"},
        {"text around the word stays", "Re: =?iso-8859-1?Q?Caf=E9?= (2)", "Re: Caf\u00E9 (2)"},
        {"B", "=?utf-8?B?SGVsbG8=?=", "Hello"},
        {"b without the closing =", "=?utf-8?b?SGVsbG8?=", "Hello"},
        {"letter X stops the decoding", "=?a?X?abc?= =?a?Q?b?=", "=?a?X?abc?= =?a?Q?b?="},
        {"a good word before X is decoded", "=?a?Q?a?= =?a?X?b?= =?a?Q?c?=", "a =?a?X?b?= =?a?Q?c?="},
        {"two words, the blank between stays", "=?a?Q?one?= =?a?B?dHdv?=", "one two"},
        {"one Base64 character", "[=?a?B?S?=]", "[]"},
        {"=41", "=?a?Q?=41?=", "A"},
        {"=4 reads the ? behind it", "=?a?Q?x=4?=", "x\x04"},
        {"lower-case hex digits", "=?iso-8859-1?Q?=e9?=", "\u00E9"},
        {"=? without a later ?", "Price =?abc", "Price =?abc"},
        {"?= before the first =?", "?= =?a?Q?x?=", "?= =?a?Q?x?="},
        {"two characters between the ?s", "=?a?QQ?x?=", "=?a?QQ?x?="},
        {"empty encoded text, no later ?=",
         "=?a?Q?"
         "?=",
         "=?a?Q?"
         "?="},
        {"empty encoded text, a later ?=",
         "=?a?Q?"
         "?= tail ?=!",
         "!"},
        {"zero byte ends the decoded text", "=?a?Q?a=00b?=c", "ac"},
        {"characters outside Base64 are skipped", "=?a?B?SG Vs*bG8?=", "Hello"},
        {"decoded bytes are decoded again", "=?a?Q?=3D=3Fb=3FQ=3Fz=3F=3D?=", "z"},
        {"plain text", "Just a subject", "Just a subject"},
        {"empty", "", ""},
        // Real-world senders and subjects.
        {"ISO-8859-1 name", "=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.example>",
         "Keld J\u00F8rn Simonsen <keld@dkuug.example>"},
        {"US-ASCII name", "=?US-ASCII?Q?Keith_Moore?= <moore@cs.example>", "Keith Moore <moore@cs.example>"},
        {"UTF-8 B", "=?UTF-8?B?w4lwaWNlcmll?= <shop@example.fr>", "\xC3\x89picerie <shop@example.fr>"},
        {"UTF-8 B with padding", "=?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=",
         "Gr\xC3\xBC\xC3\x9F"
         "e aus K\xC3\xB6ln"},
        {"UTF-8 Q euro", "Offer: =?utf-8?Q?=E2=82=AC_100?=", "Offer: \xE2\x82\xAC 100"},
        {"KOI8-R", "=?KOI8-R?B?8NLJ18XU?=", "\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"ISO-2022-JP", "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "\u30C6\u30B9\u30C8"},
        {"windows-1252 reply", "=?windows-1252?Q?Re:_Men=FC?=", "Re: Men\u00FC"},
        {"ISO-8859-2 name", "=?ISO-8859-2?Q?Pawe=B3_Nowak?= <p@example.pl>", "Pawe\u0142 Nowak <p@example.pl>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Decoded(c.text), c.decoded) << c.what;
}

// The rule word by word: each pass starts again from the text's beginning,
// and ends once a decoding would take the text past three times its length.
std::string ByTheRule(std::string text) {
    const std::size_t limit = 3 * text.size();
    for (std::string next = text; HasEncodedWord(text.c_str()) && DecodeFirstEncodedWord(next); next = text) {
        if (next.size() > limit) break;
        text = next;
    }
    return text;
}

// Where a decoding meets the bytes around it, it reads as the rule reads it.
TEST(EncodedWords, DecodingsMeetTheirNeighboursAsTheRuleHasIt) {
    const struct {
        const char* what;
        std::string text;
        std::string decoded;
    } cases[] = {
        {"a = before the word and a decoding that starts with ?", "==?a?Q?=3Fa=3FQ=3Fz?=?=", "z"},
        {"the decoding and the text behind it make a word", "=?a?Q?=3D=3Fa=3FQ=3F?=b?= c", "b c"},
        {"a decoding ends in ? and the text behind starts with =", "=?a?Q?x=3F?==?a?Q?y?=", "x?=?a?Q?y?="},
        {"a word after a stopped one stays", "=?a?Q?x?= ?= =?a?Q?y?=", "x ?= =?a?Q?y?="},
        {"a decoding that opens a word no later marker ends", "=?a?Q?=3D=3Fa=3FQ=3Fb?=", "=?a?Q?b"},
        {"words back to back", "=?a?Q?a?==?a?Q?b?==?a?B?Yw==?=", "abc"},
        {"8-bit readings between words", "=?iso-8859-1?Q?=E9?= =?utf-16?B?AEEAQg==?=", "\u00E9 AB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByTheRule(c.text), c.decoded) << c.what;
        EXPECT_EQ(Decoded(c.text), c.decoded) << c.what;
    }
}

// A word inside a word, each in a set that reads every 8-bit byte as two
// bytes of UTF-8: each reading again doubles the bytes inside, and 22 words
// deep (3 KB) took minutes and gigabytes. The text stops at three times its
// length, the word that would take it further left as it is.
TEST(EncodedWords, NestedWordsDoNotGrowWithoutBound) {
    auto escaped = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '=' || c == '?' || c == '_') {
                char hex[4];
                std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
        return out;
    };
    std::string text = "=?windows-1252?q?\xFF\xFF\xFF\xFF?=";
    for (int depth = 1; depth < 22; ++depth) text = "=?windows-1252?q?" + escaped(text) + "?=";
    const std::string decoded = Decoded(text);
    EXPECT_LE(decoded.size(), 3 * text.size());
    EXPECT_GT(decoded.size(), text.size());
    EXPECT_EQ(decoded.substr(0, 17), "=?windows-1252?q?");
    // Short enough for the rule's own loop to follow.
    std::string shallow = "=?windows-1252?q?\xFF\xFF\xFF\xFF?=";
    for (int depth = 1; depth < 6; ++depth) shallow = "=?windows-1252?q?" + escaped(shallow) + "?=";
    EXPECT_EQ(Decoded(shallow), ByTheRule(shallow));
}

// A value of many words costs its length, not its length for each word: by
// starting over for each, two hundred thousand took minutes.
TEST(EncodedWords, TwoHundredThousandWords) {
    std::string text, plain;
    for (int i = 0; i < 200000; ++i) {
        text += i % 2 ? "=?utf-8?q?a?=" : "x =?iso-8859-1?b?QQ==?= ";
        plain += i % 2 ? "a" : "x A ";
    }
    EXPECT_EQ(Decoded(text), plain);
}

TEST(EncodedWords, TheTextEndsAtItsFirstZeroByte) {
    // The zero is added as a character, since inside the literal it would end the text. What
    // follows it is dropped from the string and not merely left encoded, as the comparison covers
    // the full length.
    std::string text = std::string("Re: =?iso-8859-1?Q?Caf=E9?=") + '\0' + "=?a?Q?x?=";
    DecodeEncodedWords(text);
    EXPECT_EQ(text, "Re: Caf\u00E9");
}

// Each Base64 character past the 170th adds no bits and writes the
// diagnostic once; the result is the first 127 bytes.
TEST(EncodedWords, LongBTextWritesTheDiagnosticPerExtraCharacter) {
    const std::string plain(200, 'k');  // 'k' x 3 is "a2tr" in Base64
    std::string base64;
    for (int i = 0; i < 200 / 3; ++i) base64 += "a2tr";
    for (int extra : {0, 1, 5, 94}) {
        SCOPED_TRACE(extra);
        const std::string encoded = base64.substr(0, 170 + static_cast<std::size_t>(extra));
        testing::internal::CaptureStdout();
        const std::string decoded = DecodeBText((encoded + "?=").c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(decoded, plain.substr(0, 127));
        EXPECT_EQ(out, "") << "the decoder writes nothing to the standard output";
    }
}

TEST(EncodedWords, DetectionAndEncoding) {
    EXPECT_EQ(EncodingOf('Q'), 0);
    EXPECT_EQ(EncodingOf('q'), 0);
    EXPECT_EQ(EncodingOf('B'), 1);
    EXPECT_EQ(EncodingOf('b'), 1);
    EXPECT_EQ(EncodingOf('X'), 2);
    EXPECT_EQ(EncodingOf('?'), 2);

    // Only the shape counts here, up to the closing ?=. A word can therefore be reported that the
    // decoder then refuses because of its letter.
    EXPECT_TRUE(HasEncodedWord("=?cs?X?t?="));  // the letter is not examined here
    EXPECT_FALSE(HasEncodedWord("=?cs?Q?t"));
    EXPECT_FALSE(HasEncodedWord("=?cs?Q"));
    EXPECT_FALSE(HasEncodedWord(nullptr));

    std::string unchanged = "=?cs?X?t?=";
    // False means that nothing was decoded, and the text must then be unchanged.
    EXPECT_FALSE(DecodeFirstEncodedWord(unchanged));
    EXPECT_EQ(unchanged, "=?cs?X?t?=");
    std::string first = "=?utf-8?Q?=C3=A9?= =?utf-8?Q?=C3=A9?=";
    EXPECT_TRUE(DecodeFirstEncodedWord(first));
    EXPECT_EQ(first, "\u00E9 =?utf-8?Q?=C3=A9?=");
}

TEST(EncodedWords, BitBuffer) {
    BitBuffer bits;
    EXPECT_EQ(bits.BitCount(), 0);
    bits.PushBits(0x2D, 6);  // 101101
    bits.PushBits(0x3, 2);   // 11
    EXPECT_EQ(bits.BitCount(), 8);
    EXPECT_EQ(bits.TakeBits(0, 8), 0xB7u);
    EXPECT_EQ(bits.TakeBits(2, 4), 0xDu);
    EXPECT_EQ(bits.TakeBits(6, 4), 0xCu);  // past the held bits: zeros
    bits.ClearBits();
    EXPECT_EQ(bits.BitCount(), 0);

    testing::internal::CaptureStdout();
    for (int i = 0; i < 32; ++i) bits.PushBits(0xFFFFFFFFu, 32);
    bits.PushBits(1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bits.BitCount(), 1024);
}

}  // namespace
}  // namespace pelvar
