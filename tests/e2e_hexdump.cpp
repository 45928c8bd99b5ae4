// The hex dump end to end: line layout, the built-in tables and table files.
#include <gtest/gtest.h>

#include <cstdio>

#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

// One dump line as varnox writes it in text mode.
std::string Line(std::string_view offset, std::string_view hex, std::string_view chars) {
    // The hex column is 40 wide: eight groups of four digits and a blank. A full line fills it
    // already, while "47" gets 38 blanks. resize also shortens, so more than 40 characters of hex
    // or 16 of chars would be cut.
    std::string line(offset);
    line += ": ";
    line += hex;
    line.resize(line.size() + 40 - hex.size(), ' ');
    line += "   |";
    line += chars;
    line.resize(line.size() + 16 - chars.size(), ' ');
    return line + "|\r\n";
}

// The first row spells out its dump line by hand, which pins the layout without the help of Line,
// the builder of the other expected lines.
TEST(HexDump, Lines) {
    // Exactly one full line: a seventeenth byte opens a second one, at offset 10 because offsets
    // are hexadecimal.
    const std::string sixteen = "0123456789ABCDEF";
    const Case rows[] = {
        {"Hello, World!",
         {"-HexDump"},
         "Hello, World!\n",
         "       0: 4865 6C6C 6F2C 2057 6F72 6C64 210A         |Hello, World!.  |\r\n"},
        {"17 bytes",
         {"-HexDump"},
         sixteen + "G",
         Line("       0", "3031 3233 3435 3637 3839 4142 4344 4546 ", sixteen) +
             Line("      10", "47", "G")},
        {"32 bytes",
         {"-HexDump:A"},
         sixteen + sixteen,
         Line("       0", "3031 3233 3435 3637 3839 4142 4344 4546 ", sixteen) +
             Line("      10", "3031 3233 3435 3637 3839 4142 4344 4546 ", sixteen)},
        {"no input, no line", {"-HexDump"}, "", ""},
        {"an odd count has no trailing blank",
         {"-HexDump:a"},
         "abc",
         Line("       0", "6162 63", "abc")},
        {"non-printable bytes",
         {"-HexDump"},
         "\0\x1f\x7f\x80\xff"s,
         Line("       0", "001F 7F80 FF", "..\x7f..")},
        {"Ctrl-Z and CR are ordinary bytes",
         {"-HexDump"},
         "\x1a\r\n",
         Line("       0", "1A0D 0A", "...")},
        {"EBCDIC table", {"-HexDump:e"}, "\xc1\xc2\xe2", Line("       0", "C1C2 E2", "ABS")},
        {"EBCDIC in capitals",
         {"-HexDump:E"},
         "\x81\x40\xe0\x41",
         Line("       0", "8140 E041", "a \\.")},
        {"a name with colons is passed whole",
         {"-HexDump:C:\\TABLES\\EBC.TBL"},
         "x",
         "",
         190,
         FatalText("Can't find the Table \"C:\\TABLES\\EBC.TBL\"")},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// Every byte value through the EBCDIC table, sixteen to a line.
TEST(HexDump, TheWholeEbcdicTable) {
    // Starts with all 256 codes shown as '.'; the runs below overwrite the codes that have a
    // character of their own, so a code they leave out is expected as '.'.
    std::string shown(256, '.');
    // Each run gives its first code and the characters of the codes from there on: 0x4C with "<(+"
    // sets 4C, 4D and 4E.
    const std::pair<unsigned, std::string_view> runs[] = {
        {0x40, " "},          {0x4C, "<(+"},       {0x50, "&"},         {0x5A, "!$*);"},
        {0x60, "-/"},         {0x6A, "|,%_>?"},    {0x7A, ":#@'=\""},   {0x81, "abcdefghi"},
        {0x8B, "{"},          {0x8E, "+"},         {0x91, "jklmnopqr"}, {0x9B, "}"},
        {0xA1, "~"},          {0xA2, "stuvwxyz"},  {0xAD, "["},         {0xBD, "]"},
        {0xC1, "ABCDEFGHI"},  {0xD1, "JKLMNOPQR"}, {0xE0, "\\"},        {0xE2, "STUVWXYZ"},
        {0xF0, "0123456789"},
    };
    for (const auto& [code, characters] : runs) shown.replace(code, characters.size(), characters);
    std::string input, expected;
    for (unsigned b = 0; b < 256; ++b) input += static_cast<char>(b);
    for (unsigned line = 0; line < 16; ++line) {
        char offset[16], hex[48];
        std::snprintf(offset, sizeof offset, "%8X", line * 16);
        // Odd bytes get a blank after them, which makes the 40 characters of a full column. The
        // size 4 is two digits, the blank and the NUL, and the next byte overwrites that NUL.
        char* at = hex;
        for (unsigned i = 0; i < 16; ++i)
            at += std::snprintf(at, 4, i % 2 ? "%02X " : "%02X", line * 16 + i);
        expected += Line(offset, hex, shown.substr(line * 16, 16));
    }
    ExpectCase({"EBCDIC, every byte", {"-HexDump:E"}, input, expected});
}

TEST(HexDump, TableFiles) {
    TempDir dir;
    std::string entries256(256, 'x');
    // 257 bytes are 256 entries and, at index 256, the substitute for entries that are zero. 'A'
    // has the entry 'Q' and 'B' has none, so "AB" shows as "Q#".
    std::string own(257, '\0');
    own['A'] = 'Q';
    own[256] = '#';
    // Here the substitute is zero too: the 'b' of "AAbA" gives a NUL, which ends the character
    // column, so the last 'A' appears in the hex only.
    std::string zeroSubstitute(257, '\0');
    zeroSubstitute['A'] = 'A';
    std::string lineFeed(257, '.');
    lineFeed['A'] = '\n';
    const std::string t255 = dir.Write("t255", std::string(255, 'x'));
    const std::string t256 = dir.Write("t256", entries256);
    const std::string t257 = dir.Write("t257", own);
    const std::string t258 = dir.Write("t258", std::string(258, 'x'));
    const std::string zero = dir.Write("zero", zeroSubstitute);
    const std::string lf = dir.Write("lf", lineFeed);
    const std::string wrongSize = " is invalid (must be exactly 257 bytes long)";
    const Case rows[] = {
        {"256 bytes: entries, substitute '.'",
         {"-HexDump:" + t256},
         "\x01\xff",
         Line("       0", "01FF", "xx")},
        {"257 bytes: a whole table", {"-HexDump:" + t257}, "AB", Line("       0", "4142", "Q#")},
        {"255 bytes", {"-HexDump:" + t255}, "x", "", 180, FatalText(t255 + wrongSize)},
        {"258 bytes", {"-HexDump:" + t258}, "x", "", 180, FatalText(t258 + wrongSize)},
        {"missing",
         {"-HexDump:" + dir.path() + "/none"},
         "x",
         "",
         190,
         FatalText("Can't find the Table \"" + dir.path() + "/none\"")},
        {"a directory",
         {"-HexDump:" + dir.path()},
         "x",
         "",
         190,
         FatalText("Can't find the Table \"" + dir.path() + "\"")},
        {"a zero substitute cuts the column",
         {"-HexDump:" + zero},
         "AAbA",
         Line("       0", "4141 6241", "AA")},
        {"a line feed in the table is written as CR LF",
         {"-HexDump:" + lf},
         "AB",
         [] {
             // Line counts the LF as one of the 16 characters; the CR goes in afterwards, so it
             // takes nothing from the padding. The first LF found is the one in the character
             // column, not the line's end.
             std::string line = Line("       0", "4142", "\n.");
             return line.insert(line.find('\n'), "\r");
         }()},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// The input is a file, so an offset still at 0 shows that nothing of it was read before the run
// gave up. A table of 100 bytes has neither accepted size and gives 180, a missing one 190.
TEST(HexDump, TableErrorsComeBeforeAnyInputIsRead) {
    TempDir dir;
    const std::string wrongSize = dir.Write("short", std::string(100, 'x'));
    RunOptions options;
    options.input = Input::File;
    RunResult result = RunVarnox({"-HexDump:/nonexistent/table"}, "data", options);
    EXPECT_EQ(result.exitCode, 190);
    EXPECT_EQ(result.inputOffset, 0);
    result = RunVarnox({"-HexDump:" + wrongSize}, "data", options);
    EXPECT_EQ(result.exitCode, 180);
    EXPECT_EQ(result.inputOffset, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace varnox_test
