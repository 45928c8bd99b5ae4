// The token reader and the option lookup on their own.
#include <gtest/gtest.h>

#include "textutil.h"
#include "varnox.h"

namespace varnox {
namespace {

using namespace std::string_literals;

// One call of the reader: the input with its limit, then what must come back. The strings are
// std::string so that a NUL inside a case counts as data; such a literal needs the s suffix, or
// construction would stop at the NUL.
struct TokenCase {
    std::string text;
    std::size_t maxLength;
    int result;
    std::string out;
    // On success this is the text after the token; in the failing cases it equals the whole input,
    // leading blanks included.
    std::string rest;  // what the cursor holds afterwards
};

// Runs each case on a fresh cursor, so no case depends on another.
void ExpectTokens(const std::vector<TokenCase>& cases, const TokenRules* rules) {
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Larger than the limits in the tables (4 and 40), so a kTokenTooLong there comes from
        // maxLength and not from the buffer.
        char out[64];
        std::string_view cursor = c.text;
        const Token token = GetToken(cursor, c.maxLength, out, rules);
        EXPECT_EQ(token.result, c.result);
        EXPECT_EQ(token.text, c.out);
        EXPECT_EQ(cursor, c.rest);
    }
}

// The limit counts one more than the characters it admits: with 4, "abc" passes and "abcd" is too
// long. Quotes don't count towards it, so 'abc' passes too.
TEST(GetToken, DefaultRules) {
    ExpectTokens(
        {
            {"  word  next", 40, kTokenWord, "word", "next"},
            {"\"a\\\"b\" x", 40, kTokenQuoted, "a\"b", "x"},
            {"'it\\'s'", 40, kTokenQuoted, "it's", ""},
            {"\"\\n\\r\\t\\\\\"", 40, kTokenQuoted, "\n\r\t\\", ""},
            {"\"a\\qb\"", 40, kTokenBadEscape, "", "\"a\\qb\""},
            {"\"abc", 40, kTokenUnterminated, "", "\"abc"},
            {"\"abc\\", 40, kTokenUnterminated, "", "\"abc\\"},
            {"\"ab\"c", 40, kTokenBadAfterQuote, "", "\"ab\"c"},
            {"''", 40, kTokenQuoted, "", ""},
            {" \t\r\n", 40, kTokenNone, "", " \t\r\n"},
            {"", 40, kTokenNone, "", ""},
            {"abc d", 4, kTokenWord, "abc", "d"},
            {"abcd", 4, kTokenTooLong, "", "abcd"},
            {"'abc'", 4, kTokenQuoted, "abc", ""},
            {"'abcd'", 4, kTokenTooLong, "", "'abcd'"},
            {"a\0b c"s, 40, kTokenWord, "a\0b"s, "c"},
        },
        nullptr);
}

TEST(GetToken, ListingRules) {
    ExpectTokens(
        {
            {"\"a\\\"b\"", 40, kTokenBadAfterQuote, "", "\"a\\\"b\""},
            {"\"a\\\" b", 40, kTokenQuoted, "a\\", "b"},
            {"'a;b\"' ;c", 40, kTokenQuoted, "a;b\"", ";c"},
            {"41;x 42", 40, kTokenWord, "41;x", "42"},
            {"'A';x", 40, kTokenBadAfterQuote, "", "'A';x"},
        },
        &kListingTokenRules);
}

// A special character ends a word or quoted token without being consumed, and the next call
// returns it alone. Blanks after a special stay in the cursor, unlike those after a word.
TEST(GetToken, SpecialsStandAlone) {
    const TokenRules rules = TokenRules::Make(std::nullopt, ";,", '\\');
    ExpectTokens(
        {
            {"abc;def", 40, kTokenWord, "abc", ";def"},
            {";def", 40, kTokenSpecial, ";", "def"},
            {", x", 40, kTokenSpecial, ",", " x"},
            {"'q',x", 40, kTokenQuoted, "q", ",x"},
        },
        &rules);
}

// The buffer size binds even when maxLength is far larger. Three characters fill it exactly,
// leaving no room for a terminator.
TEST(GetToken, OutputNeverOutgrowsItsBuffer) {
    char out[3];
    std::string_view cursor = "abcdef";
    EXPECT_EQ(GetToken(cursor, 100, out, nullptr).result, kTokenTooLong);
    cursor = "abc";
    EXPECT_EQ(GetToken(cursor, 100, out, nullptr).text, "abc");
}

TEST(TextHelpers, SkipCharsAndStripTrailing) {
    EXPECT_EQ(SkipChars(" \t\r\nx "), 4u);
    EXPECT_EQ(SkipChars("   "), 3u);
    const TokenRules commas = TokenRules::Make(",", std::nullopt, 0);
    EXPECT_EQ(SkipChars(",, x", &commas), 2u);

    // Without a marker only trailing blanks go and the semicolon stays; with ";" the text is cut
    // from there on, along with the blank before it.
    std::string_view text = "abc ; tail \t\n";
    StripTrailing(std::nullopt, text);
    EXPECT_EQ(text, "abc ; tail");
    StripTrailing(";", text);
    EXPECT_EQ(text, "abc");
    text = "a,b,,";
    StripTrailing(std::nullopt, text, &commas);
    EXPECT_EQ(text, "a,b");
}

TEST(FindOption, TheTable) {
    EXPECT_EQ(FindOption(kOptionTable, "upper"), 0x55);
    EXPECT_EQ(FindOption(kOptionTable, "UPPER"), 0x55);
    EXPECT_EQ(FindOption(kOptionTable, "Leading"), 0x574C);
    EXPECT_EQ(FindOption(kOptionTable, "addline#"), 0x234C);
    EXPECT_EQ(FindOption(kOptionTable, "SEARCHTEXTCS"), 0x4353);
    EXPECT_EQ(FindOption(kOptionTable, "searchtext"), 0x4953);
    EXPECT_EQ(FindOption(kOptionTable, "lf2crlf"), 0x4C43);
    EXPECT_EQ(FindOption(kOptionTable, ""), kOptionEmptyWord);
    EXPECT_EQ(FindOption(kOptionTable, "Up"), kOptionNoMatch);
    EXPECT_EQ(FindOption(kOptionTable, "upper "), kOptionNoMatch);
    // Only letters fold: '#' (23) and Ctrl-C (03) differ by the case bit.
    EXPECT_EQ(FindOption(kOptionTable, "AddLine\x03"), kOptionNoMatch);
    // The literal is split because a hex escape takes every hex digit that follows, and the C of
    // CrLf is one.
    EXPECT_EQ(FindOption(kOptionTable,
                         "Lf\x12"
                         "CrLf"),
              kOptionNoMatch);
}

TEST(FindOption, MatchModeS) {
    constexpr OptionEntry table[] = {{"Exact", 1, 'S'}, {"exact", 2, 'I'}};
    EXPECT_EQ(FindOption(table, "Exact"), 1);
    EXPECT_EQ(FindOption(table, "EXACT"), 2);
}

}  // namespace
}  // namespace varnox
