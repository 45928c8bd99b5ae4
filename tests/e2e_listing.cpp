// The byte listing end to end: bytes to listing in both forms, listing to
// bytes in ASCII and EBCDIC, and the round trip between them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "model.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

// Verbose gives every byte a line of its own: a printable one in quotes with its hex value as a
// comment, others as two hex digits. Compact joins printable bytes until another byte, the
// 500-character limit or a second kind of quote ends the string. Traced for a"b'c: the double
// quote makes the string single-quoted, so the single quote can't join it and opens "'c". The last
// row gives both switches, and its line ends in a bare line feed where the other listings go
// through Crlf.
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

// Digits are hex with or without a prefix, and different spellings of a value give the same byte.
// A negative value keeps its low eight bits, so -1 becomes FF while -100 and -80000000 both become
// 00. Quoted text is taken as it stands, with backslashes and semicolons as plain characters. In
// the Ctrl-Z row the 43 behind the mark is never written.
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
        {"a long line is one line",
         {"/TxtToBin"},
         std::string(9997, ' ') + "41 zz\n",
         "A",
         210,
         FatalText("Invalid hex number of \"zz\" on line #1")},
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

// A listing line is read whole, however long: tokens that straddle the
// 10000-byte pieces of the line reader or the 128 KiB blocks the stream
// reads are read as they stand, and messages count the lines of the input.
constexpr std::size_t kPiece = 10000;
constexpr std::size_t kBlock = 131072;

// Blanks that put the next character at offset `at` of its line.
std::string Blanks(std::size_t at) { return std::string(at, ' '); }

// The blanks place a token exactly on a boundary. After 9999 of them, the 4 of 41 is at offset
// 9999, the last of a piece, and the 1 at offset 10000, the first of the next. Pieces are counted
// from the start of a line and blocks from the start of the input, so block rows must keep count
// of all the lines before the token.
TEST(TxtToBin, TokensAcrossPiecesAndBlocks) {
    // Leading zeros leave the value at 41 whatever the length, so this word tests the length limit
    // alone. The row that adds one more zero expects 220, not 210: the word is refused as a token,
    // not as a number. Strings have the same limit of 9999 characters, with their quotes not
    // counted.
    const std::string longWord = std::string(9997, '0') + "41";  // 9999 characters
    const std::string longText(9999, 'a');
    const Case rows[] = {
        {"a byte value across a piece", {"/TxtToBin"}, Blanks(kPiece - 1) + "41 42\n", "AB"},
        {"a byte value across a block", {"/TxtToBin"}, Blanks(kBlock - 1) + "41 42\n", "AB"},
        {"a byte value across a block after short lines",
         {"/TxtToBin"},
         [] {
             // 131071 leaves 1 when divided by 3, so one blank goes first and 43690 lines of three
             // bytes then end at exactly 131071. Without the blank the loop would overshoot and
             // write 43691 lines, one more than the (kBlock - 1) / 3 bytes expected below.
             std::string lines = Blanks((kBlock - 1) % 3);  // whole lines up to the block end
             while (lines.size() < kBlock - 1) lines += "41\n";
             return lines + " 42 43\n";
         }(),
         std::string((kBlock - 1) / 3, 'A') + "BC"},
        {"one-string lines across a block",
         {"/TxtToBin"},
         [] {
             // One pass adds 10 bytes, so the 14th byte of a block edge matters less than the pass
             // it falls in: pass 13108 starts at offset 131070, which puts the edge at 131072
             // between the a and the double quote inside the single-quoted string.
             std::string lines;
             while (lines.size() < kBlock + 8) lines += "'a\"b'\n\"c\"\n";
             return lines;
         }(),
         [] {
             std::string bytes;
             // The step of 10 is the length one pass adds to the listing above, and 4 bytes are
             // what it decodes to. Both loops make 13108 passes; a change to the listing lines
             // needs a new step here.
             for (std::size_t size = 0; size < kBlock + 8; size += 10) bytes += "a\"bc";
             return bytes;
         }()},
        {"a bad token after many short lines names its line",
         {"/TxtToBin"},
         [] {
             std::string lines;
             for (int i = 0; i < 20000; ++i) lines += i % 3 ? "41\n" : "'xy'\n\"z\"  ;Hex 7A\n";
             return lines + "zz\n";
         }(),
         [] {
             std::string bytes;
             for (int i = 0; i < 20000; ++i) bytes += i % 3 ? "A" : "xyz";
             return bytes;
         }(),
         210,
         FatalText("Invalid hex number of \"zz\" on line #26668")},
        {"a run of zeros across a piece", {"/TxtToBin"}, Blanks(kPiece - 2) + "0000 42\n", "\0B"s},
        {"a double-quoted string across a piece",
         {"/TxtToBin"},
         Blanks(kPiece - 3) + "\"a 'b c\" 42\n",
         "a 'b cB"},
        {"a single-quoted string across a piece",
         {"/TxtToBin"},
         Blanks(kPiece - 1) + "'x\"y;' 42\n",
         "x\"y;B"},
        {"a closing quote last in a piece", {"/TxtToBin"}, Blanks(kPiece - 4) + "'ab' 42\n", "abB"},
        {"a closing quote last in a piece, ; after it",
         {"/TxtToBin"},
         Blanks(kPiece - 4) + "'ab';\n",
         "",
         220,
         FatalText("Invalid token on line #1")},
        {"an unterminated string across a piece",
         {"/TxtToBin"},
         "41\n" + Blanks(kPiece - 2) + "'abc\n",
         "A",
         220,
         FatalText("Invalid token on line #2")},
        {"an EBCDIC string across a piece",
         {"/TxtToBin:E"},
         Blanks(kPiece - 2) + "'AB' 'c'\n",
         "\xc1\xc2\x83"},
        {"an EBCDIC string across a block with a character without a code",
         {"/TxtToBin:E"},
         Blanks(kBlock - 2) + "'AB_'\n",
         "\xc1\xc2",
         200,
         FatalText("Sorry don't know what '_' is in EBCDIC")},
        {"a comment across a piece runs to the end of its line",
         {"/TxtToBin"},
         Blanks(kPiece - 3) + "; zz 41 'x\n42\n",
         "B"},
        {"a comment after a long line of tokens",
         {"/TxtToBin"},
         [] {
             // At three bytes a pass the loop stops at exactly 30000 bytes after 10000 passes,
             // which is why the expected output is kPiece bytes long.
             std::string line;
             while (line.size() < 3 * kPiece) line += "41 ";
             return line + "; zz\n";
         }(),
         std::string(kPiece, 'A')},
        {"a bad token after a long line names its line",
         {"/TxtToBin"},
         Blanks(3 * kPiece) + "41\n" + "zz\n",
         "A",
         210,
         FatalText("Invalid hex number of \"zz\" on line #2")},
        {"a bad token across a piece names its line",
         {"/TxtToBin"},
         "41\n41\n" + Blanks(kPiece - 1) + "zz\n",
         "AA",
         210,
         FatalText("Invalid hex number of \"zz\" on line #3")},
        {"a word of 9999 characters across a piece", {"/TxtToBin"}, "42 " + longWord + "\n", "BA"},
        {"a word of 10000 characters",
         {"/TxtToBin"},
         "42 0" + longWord + "\n",
         "B",
         220,
         FatalText("Invalid token on line #1")},
        {"a string of 9999 characters across a piece",
         {"/TxtToBin"},
         "42 '" + longText + "'\n",
         "B" + longText},
        {"a string of 10000 characters",
         {"/TxtToBin"},
         "42 '" + longText + "a'\n",
         "B",
         220,
         FatalText("Invalid token on line #1")},
        // A line that is one string, the shape a compact listing writes.
        {"a line of one string of 9999 characters",
         {"/TxtToBin"},
         "'" + longText + "'\n",
         longText},
        {"a line of one string of 10000 characters",
         {"/TxtToBin"},
         "'" + longText + "a'\n",
         "",
         220,
         FatalText("Invalid token on line #1")},
        {"a last line without a line feed across a piece",
         {"/TxtToBin"},
         Blanks(kPiece - 1) + "41",
         "A"},
        {"CR LF lines: CRs are dropped before the pieces are counted",
         {"/TxtToBin"},
         [] {
             std::string crlf = "41\r\n";
             // The 9999 pairs are 19998 characters as written but 9999 once the CRs are gone. 42
             // then straddles the first piece edge; if CRs counted, that edge would fall among the
             // blanks. The CRs inside the quotes must vanish as well, leaving a string of just C.
             for (std::size_t i = 0; i < kPiece - 1; ++i) crlf += " \r";
             return crlf + "42 '\r\rC\r' zz\r\n";
         }(),
         "ABC",
         210,
         FatalText("Invalid hex number of \"zz\" on line #2")},
    };
    // 4093 divides neither 10000 nor 131072, so steps of that size don't settle into line with the
    // pieces or the blocks.
    for (const Case& row : rows) ExpectCaseInPieces(row, 4093);
}

// Random tokens, delimiters and comments give the same bytes whether they
// stand on one line or on many.
TEST(TxtToBin, OneLineOrManyGiveTheSameBytes) {
    // The fixed seed makes a failure repeatable. The standard fixes the sequence of mt19937, and
    // reducing it with % avoids the library distributions, whose results may differ between
    // implementations. The generator isn't reseeded between the two codes, so A and E get
    // different tokens.
    std::mt19937 random(11);
    for (const std::string code : {"A", "E"}) {
        SCOPED_TRACE(code);
        std::vector<std::string> tokens;
        std::string bytes;
        // Both quotes are left out, so either kind can enclose any text drawn from here. The
        // characters without an EBCDIC code are left out too, as one of them would end the E run
        // with exit code 200. The semicolon stays in: inside a string it must not start a comment.
        const std::string printable =
            " !#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|";
        while (bytes.size() < 150000) {
            if (random() % 3 == 0) {
                const unsigned value = random() % 256;
                // For the value 10 these give 0A, a, 0x0a, +A and 000A. The byte is added to the
                // expected output unconverted under both codes, because EBCDIC applies to strings
                // and not to byte values.
                const char* spellings[] = {"%02X", "%x", "0x%02x", "+%X", "00%02X"};
                char text[16];
                std::snprintf(text, sizeof text, spellings[random() % 5], value);
                tokens.push_back(text);
                bytes += static_cast<char>(value);
                continue;
            }
            // A string of 0 to 9999 characters, mostly short.
            const std::size_t length = random() % 50 == 0 ? random() % 10000 : random() % 40;
            // Lengths stop at 9999, the longest string a listing accepts. A length of 0 gives an
            // empty pair of quotes, which must add no byte.
            const char quote = random() % 2 ? '"' : '\'';
            std::string text;
            for (std::size_t i = 0; i < length; ++i) {
                const char c = printable[random() % printable.size()];
                text += c;
            }
            tokens.push_back(quote + text + quote);
            // The expected bytes come from the model's table, so under E this loop compares the
            // program with the model rather than with literals.
            for (char c : text)
                bytes += code == "E" ? static_cast<char>(varnox_model::EbcdicCode(c)) : c;
        }
        // Every entry holds a blank or a tab. A CR alone wouldn't do, since it is dropped and the
        // tokens on both sides of it would run together.
        const char* delimiters[] = {" ", "\t", "  ", " \t ", "\r "};
        std::string oneLine, manyLines;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            oneLine += tokens[i];
            // A rare long run of blanks, up to 69999, moves the following tokens by several pieces
            // at once, so that different tokens land on the edges.
            oneLine += random() % 500 == 0 ? Blanks(random() % 70000) : delimiters[random() % 5];
            manyLines += tokens[i];
            if (random() % 4 == 0) {
                // Both endings finish the line. The first hides a valid byte value and an open
                // quote in a comment, neither of which may have an effect; the second adds an
                // empty line and one with nothing but a comment.
                manyLines += random() % 2 ? " ; 41 'note\n" : "\r\n\n  \t; only a comment\n";
            } else {
                manyLines += delimiters[random() % 5];
            }
        }
        // The closing comment must be skipped even at the end of a very long line: a 41 read from
        // it would add a byte, and the open quote would end the run with 220.
        oneLine += "; the end 41 '\n";
        ExpectCaseInPieces({"one line", {"/TxtToBin:" + code}, oneLine, bytes}, 4093);
        ExpectCaseInPieces({"many lines", {"/TxtToBin:" + code}, manyLines, bytes}, 4093);
    }
}

// Every printable character with an EBCDIC code, and every one without.
TEST(TxtToBin, TheWholeEbcdicTable) {
    // The two tables run in parallel: the code at an index belongs to the character at the same
    // index.
    const std::string& ascii = varnox_model::kEbcdicCharacters;
    const std::string& ebcdic = varnox_model::kEbcdicCodes;
    // A string cannot hold both quotes: the double quote goes in its own.
    std::string withoutDouble = ascii;
    // The single quote can stay, as the string is enclosed in double quotes. If the table had no
    // double quote, find would return npos and erase would throw.
    withoutDouble.erase(withoutDouble.find('"'), 1);
    ExpectCase({"every code",
                {"/TxtToBin:E"},
                "'\"' \"" + withoutDouble + "\"\n",
                std::string(1, '\x7F') + [&] {
                    std::string bytes = ebcdic;
                    // Takes out the code of the double quote, which is expected first as 7F. The
                    // index 2 relies on the double quote being the third character of the table,
                    // so reordering the table breaks this line.
                    bytes.erase(2, 1);
                    return bytes;
                }()});
    // The first eight are the printable ASCII characters without a code. The others stand for DEL,
    // control characters and bytes above 7F, which must be refused in the same way.
    for (char c : std::string("[\\]^_`}~\x7f\x01\x80\xff")) {
        // Going through unsigned char shows the byte 80 as 128 instead of a negative number where
        // char is signed.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
        const RunResult result = RunVarnox({"/TxtToBin:E"}, "'" + std::string(1, c) + "'\n");
        EXPECT_EQ(result.exitCode, 200);
        EXPECT_EQ(result.err,
                  FatalText("Sorry don't know what '" + std::string(1, c) + "' is in EBCDIC"));
    }
}

// The form picks the listing switch; reading back needs no hint of it, as both forms use the same
// token syntax. The checks are EXPECT because the ASSERT macros return without a value and don't
// compile in a function that returns a string. After a failed run the caller still compares
// whatever came back.
std::string RoundTrip(const std::string& bytes, const std::string& form) {
    const RunResult listing = RunVarnox({form}, bytes);
    EXPECT_EQ(listing.exitCode, 0);
    const RunResult back = RunVarnox({"/TxtToBin:A"}, listing.out);
    EXPECT_EQ(back.exitCode, 0) << back.err;
    return back.out;
}

// The printable range is 20 to 7F, with 7F included as in the listing. The other draws cover all
// 256 values and can be printable too, so the share comes out above the percentage: 70 gives about
// 81 percent. Passing the generator by reference makes successive calls go on with its sequence.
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
    // Runs of 1200 pass the 500-character limit twice for each kind of quote, and the change from
    // one to the other forces a new string. The s suffix keeps the NUL at the end, which a plain
    // literal would lose.
    inputs.push_back(std::string(1200, '\'') + std::string(1200, '"') + "\r\n\x1a\0"s);
    for (std::size_t size = 0; size <= 40; ++size) inputs.push_back(RandomBytes(random, size, 70));
    // The sizes lie around the string limit of 500 and around 65536, and the remainder by 100 sets
    // the mix: 499 asks for 99 percent printable bytes, 500 for none beyond those that turn up
    // among the random ones.
    for (std::size_t size : {499, 500, 501, 1000, 1201, 3000, 65535, 65537, 200000})
        inputs.push_back(RandomBytes(random, size, static_cast<unsigned>(size % 100)));
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE("size " + std::to_string(bytes.size()));
        // Comparing inside EXPECT_TRUE keeps a failure message short; EXPECT_EQ would print both
        // binary strings.
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt") == bytes);
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt:Compact") == bytes);
    }
}

// The compact writer takes sixteen bytes at once where it can: strings that
// start, go on and end in such runs, a quote after them that changes how
// the string is quoted, the length limit and the quote conflict near them,
// strings across a batch of the writer and across reads.
TEST(BinToTxt, CompactListingIsTheModels) {
    std::mt19937 random(20261223);
    const std::string x16(16, 'x'), control(16, '\x01');
    // In the row of 490 and 40 characters the limit falls ten bytes into the second run, giving
    // strings of 500 and 30. In the row that starts with ab'cd, the single quote settles on double
    // quotes early, so the double quote 45 bytes in must start a new string. The random rows have
    // a fixed seed and stay the same between runs.
    std::vector<std::string> inputs = {
        std::string(40, 'a') + "\"" + std::string(40, 'b'),
        control + std::string(20, 'a') + "\x02" + std::string(31, 'b') + "'" + x16 + "\"",
        std::string(600, 'a'),
        std::string(490, 'a') + std::string(40, 'b'),
        std::string(484, 'a') + "\x03" + std::string(500, 'c'),
        "ab'cd" + std::string(40, 'x') + "\"" + x16,
        "\"" + std::string(40, 'y') + "'" + x16,
        std::string(2040, '\x05') + std::string(30, 'p') + "\"" + std::string(3000, 'q'),
        RandomBytes(random, 100000, 60),
        RandomBytes(random, 70000, 95),
    };
    for (const std::string& bytes : inputs) {
        // The expected listing is computed by the model, so a change of the compact format has to
        // be made in both places.
        const Case row{"compact listing",
                       {"-BinToTxt:Compact"},
                       bytes,
                       Crlf(varnox_model::CompactListing(bytes))};
        ExpectCase(row);
        // Seven is less than the sixteen bytes taken at once, so a run can't be complete within
        // one step of this size.
        ExpectCaseInPieces(row, 7);
    }
}

TEST(ListingRoundTrip, RealBinaries) {
    // The program's own binary is always among the files. The system ones are added where they
    // exist, so the set depends on the machine.
    std::vector<std::string> files = {VARNOX_PATH};
    for (const char* path : {"/usr/bin/ls", "/usr/bin/cmake", "/bin/sh"})
        if (std::filesystem::exists(path)) files.push_back(path);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::string bytes = ReadFile(file);
        // Caps the input at 3 MiB. Taking the minimum matters because resize would otherwise pad a
        // smaller file with NULs. The explicit template argument is needed as the two values have
        // different types.
        bytes.resize(std::min<std::size_t>(bytes.size(), 3 << 20));
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt") == bytes);
        EXPECT_TRUE(RoundTrip(bytes, "-BinToTxt:Compact") == bytes);
    }
}

}  // namespace
}  // namespace varnox_test
