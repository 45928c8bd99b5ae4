// The byte listing end to end: bytes to listing in both forms, listing to
// bytes in ASCII and EBCDIC, and the round trip between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

TEST(BinToTxt, VerboseAndCompactLines) {
    const Case rows[] = {
        {"verbose", {"-BinToTxt"}, "Hi\r\n", Crlf("\"H\"  ;Hex 48\n\"i\"  ;Hex 69\n0D\n0A\n")},
        {"compact", {"-BinToTxt:Compact"}, "Hi\r\n", Crlf("\"Hi\"\n0D\n0A\n")},
        {"COMPACT in any case", {"/BinToTxt:compact"}, "Hi", Crlf("\"Hi\"\n")},
        {"verbose quotes", {"-BinToTxt"}, "\"'", Crlf("'\"'  ;Hex 22\n\"'\"  ;Hex 27\n")},
        {"compact never mixes quotes", {"-BinToTxt:COMPACT"}, "a\"b'c", Crlf("'a\"b'\n\"'c\"\n")},
        {"compact single quotes", {"-BinToTxt:COMPACT"}, "it's", Crlf("\"it's\"\n")},
        {"7F is printable",
         {"-BinToTxt:COMPACT"},
         "a\x7f"
         "b",
         Crlf("\"a\x7f"
              "b\"\n")},
        {"Ctrl-Z and NUL are byte values", {"-BinToTxt"}, "\x1a\0\xff"s, Crlf("1A\n00\nFF\n")},
        {"empty input", {"-BinToTxt"}, "", ""},
        {"strings hold at most 500",
         {"-BinToTxt:Compact"},
         std::string(1200, 'x'),
         Crlf("\"" + std::string(500, 'x') + "\"\n\"" + std::string(500, 'x') + "\"\n\"" +
              std::string(200, 'x') + "\"\n")},
        {"a full string then a quote",
         {"-BinToTxt:Compact"},
         std::string(500, 'x') + "\"",
         Crlf("\"" + std::string(500, 'x') + "\"\n'\"'\n")},
        {"binary output after TxtToBin", {"/TxtToBin", "-BinToTxt"}, "\n", "0A\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(TxtToBin, ListingLines) {
    const Case rows[] = {
        {"byte values", {"/TxtToBin"}, "41 42 43\n", "ABC"},
        {"a string", {"/TxtToBin"}, "'ABC'\n", "ABC"},
        {"mixed with a comment", {"/TxtToBin"}, "\"A\" 42 'C' ; comment\n", "ABC"},
        {"delimiters around tokens", {"/TxtToBin"}, " \t41\t 42   \n", "AB"},
        {"a string after a delimiter before ;", {"/TxtToBin"}, "'A' ;x\n", "A"},
        {"spellings of 7F", {"/TxtToBin"}, "0x7f 7F +7f 007F 0X7F\n", std::string(5, '\x7f')},
        {"-1 stands for FF", {"/TxtToBin"}, "-1 -0x1\n", "\xff\xff"},
        {"the low eight bits of a negative number", {"/TxtToBin"}, "-80000000 -100\n", "\0\0"s},
        {"no escapes in strings", {"/TxtToBin"}, "'a\\nb'\n", "a\\nb"},
        {"quotes and ; inside a string", {"/TxtToBin"}, "' ;\"x'\n", " ;\"x"},
        {"empty strings", {"/TxtToBin"}, "'' \"\"\n", ""},
        {"empty listing", {"/TxtToBin"}, "", ""},
        {"comments and blank lines", {"/TxtToBin"}, "; only\n\n   \n\t; x\n", ""},
        {"CR dropped and Ctrl-Z ends the listing",
         {"/TxtToBin"},
         "41\r\n42\r\n\x1a"
         "43\n",
         "AB"},
        {"NUL in a string", {"/TxtToBin"}, "'a\0b'\n"s, "a\0b"s},
        {"a string of 9998 fills a piece",
         {"/TxtToBin"},
         "'" + std::string(9998, 'a') + "'\n",
         std::string(9998, 'a')},
        {"EBCDIC strings",
         {"/TxtToBin:E"},
         "'ABC' 'az09' ' {|'\n",
         "\xc1\xc2\xc3\x81\xa9\xf0\xf9\x40\xc0\x6a"},
        {"EBCDIC leaves byte values alone", {"/TxtToBin:E"}, "41\n", "A"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(TxtToBin, BadTokensEndTheRunAfterTheBytesBeforeThem) {
    const Case rows[] = {
        {"a ; inside a word",
         {"/TxtToBin"},
         "41;x\n",
         "",
         210,
         FatalText("Invalid hex number of \"41;x\" on line #1")},
        {"three quotes", {"/TxtToBin"}, "'''\n", "", 220, FatalText("Invalid token on line #1")},
        {"no delimiter after a string",
         {"/TxtToBin"},
         "'A';x\n",
         "",
         220,
         FatalText("Invalid token on line #1")},
        {"100 is not a byte",
         {"/TxtToBin"},
         "100\n",
         "",
         210,
         FatalText("Invalid hex number of \"100\" on line #1")},
        {"1G",
         {"/TxtToBin"},
         "1G\n",
         "",
         210,
         FatalText("Invalid hex number of \"1G\" on line #1")},
        {"0x alone",
         {"/TxtToBin"},
         "0x\n",
         "",
         210,
         FatalText("Invalid hex number of \"0x\" on line #1")},
        {"a sign alone",
         {"/TxtToBin"},
         "-\n",
         "",
         210,
         FatalText("Invalid hex number of \"-\" on line #1")},
        {"beyond 32 bits",
         {"/TxtToBin"},
         "41 FFFFFFFFFF\n",
         "A",
         210,
         FatalText("Invalid hex number of \"FFFFFFFFFF\" on line #1")},
        {"below the signed 32-bit range",
         {"/TxtToBin"},
         "-80000001\n",
         "",
         210,
         FatalText("Invalid hex number of \"-80000001\" on line #1")},
        {"unterminated string on line 3",
         {"/TxtToBin"},
         "41\n42\n'abc\n",
         "AB",
         220,
         FatalText("Invalid token on line #3")},
        {"output before the bad token stays",
         {"/TxtToBin"},
         "41\nzz\n",
         "A",
         210,
         FatalText("Invalid hex number of \"zz\" on line #2")},
        {"a string longer than a piece",
         {"/TxtToBin"},
         "'" + std::string(10005, 'a') + "'\n",
         "",
         220,
         FatalText("Invalid token on line #1")},
        {"pieces count as lines",
         {"/TxtToBin"},
         std::string(9997, ' ') + "41 zz\n",
         "A",
         210,
         FatalText("Invalid hex number of \"zz\" on line #2")},
        {"no EBCDIC code",
         {"/TxtToBin:E"},
         "'a_'\n",
         "\x81",
         200,
         FatalText("Sorry don't know what '_' is in EBCDIC")},
        {"no EBCDIC code for a control character",
         {"/TxtToBin:E"},
         "'\t'\n",
         "",
         200,
         FatalText("Sorry don't know what '\t' is in EBCDIC")},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// Every printable character with an EBCDIC code, and every one without.
TEST(TxtToBin, TheWholeEbcdicTable) {
    const std::string ascii =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|";
    const std::string ebcdic =
        "\x40\x5A\x7F\x7B\x5B\x6C\x50\x7D\x4D\x5D\x5C\x4E\x6B\x60\x4B\x61"
        "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\x7A\x5E\x4C\x7E\x6E\x6F\x7C"
        "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9"
        "\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9"
        "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96\x97\x98\x99"
        "\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xC0\x6A";
    // A string cannot hold both quotes: the double quote goes in its own.
    std::string withoutDouble = ascii;
    withoutDouble.erase(withoutDouble.find('"'), 1);
    ExpectCase({"every code",
                {"/TxtToBin:E"},
                "'\"' \"" + withoutDouble + "\"\n",
                std::string(1, '\x7F') + [&] {
                    std::string bytes = ebcdic;
                    bytes.erase(2, 1);
                    return bytes;
                }()});
    for (char c : std::string("[\\]^_`}~\x7f\x01\x80\xff")) {
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
        const RunResult result = RunVarnox({"/TxtToBin:E"}, "'" + std::string(1, c) + "'\n");
        EXPECT_EQ(result.exitCode, 200);
        EXPECT_EQ(result.err,
                  FatalText("Sorry don't know what '" + std::string(1, c) + "' is in EBCDIC"));
    }
}

std::string RoundTrip(const std::string& bytes, const std::string& form) {
    const RunResult listing = RunVarnox({form}, bytes);
    EXPECT_EQ(listing.exitCode, 0);
    const RunResult back = RunVarnox({"/TxtToBin:A"}, listing.out);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    return back.out;
}

std::string RandomBytes(std::mt19937& random, std::size_t size, unsigned printablePercent) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        const bool printable = random() % 100 < printablePercent;
        c = static_cast<char>(printable ? 0x20 + random() % 0x60 : random() % 256);
    }
    return bytes;
}

TEST(ListingRoundTrip, GivesBackTheBytes) {
    std::mt19937 random(20261222);
    std::vector<std::string> inputs;
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    inputs.push_back(everyByte);
    inputs.push_back(std::string(1200, '\'') + std::string(1200, '"') + "\r\n\x1a\0"s);
    for (std::size_t size = 0; size <= 40; ++size) inputs.push_back(RandomBytes(random, size, 70));
    for (std::size_t size : {499, 500, 501, 1000, 1201, 3000, 65535, 65537, 200000})
        inputs.push_back(RandomBytes(random, size, static_cast<unsigned>(size % 100)));
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE("size " + std::to_string(bytes.size()));
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt") == bytes);
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt:Compact") == bytes);
    }
}

TEST(ListingRoundTrip, RealBinaries) {
    std::vector<std::string> files = {VARNOX_PATH};
    for (const char* path : {"/usr/bin/ls", "/usr/bin/cmake", "/bin/sh"})
        if (std::filesystem::exists(path)) files.push_back(path);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string bytes = ReadFile(file);
        bytes.resize(std::min<std::size_t>(bytes.size(), 3 << 20));
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt") == bytes);
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt:Compact") == bytes);
    }
}

}  // namespace
}  // namespace varnox_test
