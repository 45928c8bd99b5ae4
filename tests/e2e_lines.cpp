// The line transforms end to end: each transform, their fixed order, the
// line state they share, and text mode on both sides.
#include <gtest/gtest.h>

#include <cstdio>

#include "model.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

TEST(Lines, TextModeReadingAndWriting) {
    const Case rows[] = {
        {"LF becomes CR LF", {"/Upper"}, "abc\n", "ABC\r\n"},
        {"CR LF stays CR LF", {"/Upper"}, "ab\r\ncd\r\n", "AB\r\nCD\r\n"},
        {"a lone CR disappears", {"/Upper"}, "a\rb\n", "AB\r\n"},
        {"Ctrl-Z ends the input", {"/Upper"}, "ab\n\x1a"s + "cd\n", "AB\r\n"},
        {"Ctrl-Z mid-line", {"/Upper"}, "ab\x1a"s + "cd\n", "AB"},
        {"a last line without LF stays without", {"/Upper"}, "ab\ncd", "AB\r\nCD"},
        {"empty input", {"/Upper"}, "", ""},
        {"NUL is an ordinary byte", {"/Upper"}, "a\0b\nc\n"s, "A\0B\r\nC\r\n"s},
        {"bytes above 7F are untouched", {"/Upper"}, "\xe9z\n", "\xe9Z\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// The case changes look for CRs and Ctrl-Zs as they write: the first one
// may come late in a block, or blocks after the first.
TEST(Lines, CrAndCtrlZFarIntoTheInput) {
    std::string lines;
    while (lines.size() < 300000) lines += "a Line\n";
    const std::string withCr = lines + "b\r\nc\rd\n" + lines;
    const std::string translated = lines + "b\ncd\n" + lines;
    const std::string cut = lines.substr(0, 200000) + "x\x1ay\n" + lines;
    const std::string kept = lines.substr(0, 200000) + "x";
    // Leading blanks: the pieces of a long line are counted on the text
    // without its CR, so the piece at 140000 starts with the blanks; the
    // blanks where the second block starts are inside a piece.
    std::string indented;
    while (indented.size() < 300000) indented += "  a line\n";
    std::string longLine(135000, 'x');
    longLine.replace(131072, 2, "  ");
    longLine += "\r" + std::string(5000, 'x') + "   y" + std::string(30000, 'x') + "\n";
    const auto leading = [](const std::string& input) {
        std::string out;
        for (const std::string& piece : varnox_model::Pieces(input))
            out += varnox_model::Leading(piece);
        return Crlf(out);
    };
    // Compress: the blanks on both sides of a CR are one run.
    const std::string blanks = indented + "a \r b\n" + indented + "c\x1a  d\n";
    std::string squeezed;
    for (const std::string& piece : varnox_model::Pieces(blanks))
        squeezed += varnox_model::Compress(piece);
    const Case rows[] = {
        {"CRs after two blocks, upper", {"/Upper"}, withCr, Crlf(varnox_model::Upper(translated))},
        {"CRs after two blocks, lower", {"/Lower"}, withCr, Crlf(varnox_model::Lower(translated))},
        {"Ctrl-Z in the second block", {"/Upper"}, cut, Crlf(varnox_model::Upper(kept))},
        {"CRs after two blocks, leading",
         {"/Leading"},
         indented + withCr + indented,
         leading(indented + withCr + indented)},
        {"Ctrl-Z in the second block, leading",
         {"/Leading"},
         indented + cut,
         leading(indented + cut)},
        {"a CR inside a long line, leading", {"/Leading"}, longLine, leading(longLine)},
        {"a CR between blanks after two blocks, compress", {"/Compress"}, blanks, Crlf(squeezed)},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(Lines, EachTransform) {
    const Case rows[] = {
        {"upper", {"/Upper"}, "aBc1\n", "ABC1\r\n"},
        {"lower", {"/Lower"}, "aBc1\n", "abc1\r\n"},
        {"lower runs before upper", {"/Upper", "/Lower"}, "aBc\n", "ABC\r\n"},
        {"reverse puts the LF first", {"/Reverse"}, "abc\n", "\r\ncba"},
        {"reverse of a last line without LF", {"/Reverse"}, "abc\ndef", "\r\ncbafed"},
        {"reverse of lines of every length up to 40",
         {"/Reverse"},
         [] {
             std::string lines;
             for (int n = 0; n <= 40; ++n)
                 lines +=
                     std::string("abcdefghijklmnopqrstuvwxyz0123456789ABCD").substr(0, n) + "\n";
             return lines;
         }(),
         [] {
             std::string lines;
             for (int n = 0; n <= 40; ++n) {
                 std::string line =
                     std::string("abcdefghijklmnopqrstuvwxyz0123456789ABCD").substr(0, n);
                 lines += "\r\n" + std::string(line.rbegin(), line.rend());
             }
             return lines;
         }()},
        {"compress blanks and tabs", {"/Compress"}, "a  b\t\tc\n", "a b c\r\n"},
        {"compress leading blanks", {"/Compress"}, "   x\n", " x\r\n"},
        {"compress then leading", {"/Compress", "/Leading"}, "   x\n", "x\r\n"},
        {"compress never leaves a longer line behind",
         {"/Compress"},
         "a   long line\nab\n",
         "a long line\r\nab\r\n"},
        {"compress keeps the rest of a reversed line",
         {"/Reverse", "/Compress"},
         "a  b\n",
         "\r\nb a"},
        {"leading", {"/Leading"}, " \t x y\n", "x y\r\n"},
        {"leading after reverse removes nothing", {"/Reverse", "/Leading"}, "  ab\n", "\r\nba  "},
        {"leading after reverse takes the blanks a last line ends in",
         {"/Reverse", "/Leading"},
         " a\t b \t",
         "b \ta "},
        {"the same, compressed", {"/Reverse", "/Compress", "/Leading"}, "a  b\n\tc \t", "\r\nb ac "},
        {"a piece cut at 10000 is reversed, compressed and stripped on its own",
         {"/Reverse", "/Compress", "/Leading"},
         std::string(9997, 'x') + "  \t " + "y \n",
         std::string(9997, 'x') + "\r\n y "},
        {"leading on a line of blanks", {"/Leading"}, "  \n", "\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(Lines, DuplicatesBlankLinesAndNumbers) {
    const Case rows[] = {
        {"duplicates in a row go", {"/RemoveDupLines"}, "a\na\nb\na\n", "a\r\nb\r\na\r\n"},
        {"duplicates are judged after the transforms",
         {"/Upper", "/RemoveDupLines"},
         "abc\nABC\n",
         "ABC\r\n"},
        {"the LF is part of the comparison", {"/RemoveDupLines"}, "a\na", "a\r\na"},
        {"the first line is never a duplicate",
         {"/Leading", "/RemoveDupLines", "/AddLine#"},
         "   ",
         "    1: "},
        {"BlankLine:0 removes every blank line", {"/BlankLine:0"}, "a\n\n \t\n\nb\n", "a\r\nb\r\n"},
        {"BlankLine alone is 0", {"/BlankLine"}, "a\n\nb\n", "a\r\nb\r\n"},
        {"BlankLine: is 0", {"/BlankLine:"}, "a\n\nb\n", "a\r\nb\r\n"},
        {"BlankLine:1 keeps one of each run",
         {"/BlankLine:1"},
         "a\n\n\n\nb\n\n",
         "a\r\n\r\nb\r\n\r\n"},
        {"BlankLine with blanks and a sign", {"/BlankLine:  +1"}, "a\n\n\nb\n", "a\r\n\r\nb\r\n"},
        {"BlankLine:-1 never removes", {"/BlankLine:-1"}, "\n\n\n", "\r\n\r\n\r\n"},
        {"BlankLine:4294967295 never removes", {"/BlankLine:4294967295"}, "\n\n", "\r\n\r\n"},
        {"an empty last text is blank", {"/Leading", "/BlankLine:0"}, "a\n  ", "a\r\n"},
        {"dropped duplicates do not count in the blank run",
         {"/RemoveDupLines", "/BlankLine:2"},
         "a\n\n\n \nb\n",
         "a\r\n\r\n \r\nb\r\n"},
        {"compress with duplicates and a blank limit",
         {"/Compress", "/RemoveDupLines", "/BlankLine:1"},
         "a  b\na b\n\n \n\t\nc\n",
         "a b\r\n\r\nc\r\n"},
        {"a compressed line after a dropped duplicate is compared with it",
         {"/Compress", "/RemoveDupLines"},
         "a  b\na b\nx\nx \n",
         "a b\r\nx\r\nx \r\n"},
        {"the same, numbered",
         {"/Compress", "/RemoveDupLines", "/BlankLine:1", "/AddLine#"},
         "a  b\na b\n\n \n\t\nc\n",
         "    1: a b\r\n    2: \r\n    4: c\r\n"},
        {"compress and leading on a line of blanks", {"/Compress", "/Leading"}, " \t \nx", "\r\nx"},
        {"default line number format", {"/AddLine#"}, "a\nb\n", "    1: a\r\n    2: b\r\n"},
        {"numbers jump over dropped blank lines",
         {"/AddLine#", "/BlankLine:0"},
         "a\n\n\nb\n",
         "    1: a\r\n    4: b\r\n"},
        {"numbers do not count duplicates",
         {"/AddLine#", "/RemoveDupLines"},
         "a\na\nb\n",
         "    1: a\r\n    2: b\r\n"},
        {"an empty format numbers silently",
         {"/AddLine#:", "/BlankLine:0"},
         "a\n\nb\n",
         "a\r\nb\r\n"},
        {"a user format", {"/AddLine#:%03d| "}, "a\nb\n", "001| a\r\n002| b\r\n"},
        {"percent signs in a format", {"/AddLine#:%%%-3u%%"}, "a\n", "%1  %a\r\n"},
        {"a line feed in a format is written as CR LF", {"/AddLine#:%x\n"}, "a\n", "1\r\na\r\n"},
        {"hexadecimal numbers", {"/AddLine#:%#X "}, "a\n", "0X1 a\r\n"},
        {"every length receives the whole number", {"/AddLine#:%hd "}, "a\n", "1 a\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// Each number's text is mostly the last one's with its last digit one
// higher: every digit wrap, and the wrap of a 16-bit length, over many lines.
TEST(Lines, NumbersPastEveryDigitWrap) {
    constexpr int kLines = 70000;
    const struct {
        const char* format;
        const char* expected;  // the same format for the whole number
    } formats[] = {{"%5lu: ", "%5llu: "}, {"%x|", "%llx|"}, {"%#X ", "%#llX "}, {"%o.", "%llo."},
                   {"%#o.", "%#llo."}, {"%05hu ", "%05llu "}, {"%-4d|", "%-4lld|"},
                   {"%#x|", "%#llx|"}, {"%+.3d ", "%+.3lld "}, {"%-#7o|", "%-#7llo|"}};
    std::string input;
    for (int i = 0; i < kLines; ++i) input += "x\n";
    for (const auto& f : formats) {
        std::string expected;
        for (long long n = 1; n <= kLines; ++n) {
            char text[32];
            std::snprintf(text, sizeof text, f.expected, n);
            expected += text + "x\r\n"s;
        }
        ExpectCase({f.format, {"/AddLine#:"s + f.format}, input, expected});
    }
}

TEST(Lines, LongLinesArriveInPiecesOfTenThousand) {
    const std::string piece(10000, 'x');
    const Case rows[] = {
        {"a piece of 10000 without LF, then the rest",
         {"/AddLine#"},
         piece + "yz\n",
         "    1: " + piece + "    2: yz\r\n"},
        {"exactly 10000 then LF", {"/AddLine#"}, piece + "\n", "    1: " + piece + "    2: \r\n"},
        {"each piece is reversed on its own", {"/Reverse"}, piece + "ab\n", piece + "\r\nba"},
        {"each piece is compared on its own",
         {"/RemoveDupLines"},
         piece + piece + "\n",
         piece + "\r\n"},
        {"a line longer than a block, numbered piece by piece",
         {"/AddLine#"},
         "a\n" + std::string(150001, 'x') + "\n",
         [&piece] {
             std::string out = "    1: a\r\n";
             for (int n = 2; n <= 16; ++n) out += (n < 10 ? "    " : "   ") + std::to_string(n) + ": " + piece;
             return out + "   17: x\r\n";
         }()},
        {"a line of 25000 bytes with NUL bytes",
         {"/Upper"},
         std::string(12000, '\0') + std::string(13000, 'a') + "\n",
         std::string(12000, '\0') + std::string(13000, 'A') + "\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(Lines, BlanksAcrossPiecesAndBlocks) {
    const std::string piece(9999, 'x');
    std::string filler;
    while (filler.size() < 65534) filler += "a\n";
    filler.resize(65534);
    filler.back() = '\n';
    // The first 128 KiB block ends in a line that the next block's first
    // line repeats; the rest of that block is other lines.
    std::string acrossBlocks;
    while (acrossBlocks.size() < 131064) acrossBlocks += "a\n";
    acrossBlocks += "ab\nx  y\n";
    acrossBlocks += "x  y\n";
    while (acrossBlocks.size() < 300000) acrossBlocks += "b\n";
    const Case rows[] = {
        {"the blank state starts afresh with each piece",
         {"/Compress"},
         piece + "  \t y\n",
         piece + "  y\r\n"},
        {"the same with case changes",
         {"/Compress", "/Upper"},
         piece + "\t\ty\n",
         std::string(9999, 'X') + "  Y\r\n"},
        {"a run of blanks across two input blocks",
         {"/Compress"},
         filler + "b  c\n",
         Crlf(filler) + "b c\r\n"},
        {"a long run of blanks across pieces and blocks",
         {"/Compress", "/Lower"},
         "A" + std::string(70000, ' ') + "B\n",
         "a" + std::string(8, ' ') + "b\r\n"},
        {"leading on every piece",
         {"/Leading"},
         std::string(10005, ' ') + "x\n" + piece + " \t y\n",
         "x\r\n" + piece + " y\r\n"},
        {"leading and compress on every piece",
         {"/Leading", "/Compress"},
         std::string(10005, '\t') + "x  x\n",
         "x x\r\n"},
        {"leading across two input blocks",
         {"/Leading"},
         filler + " \t y \n",
         Crlf(filler) + "y \r\n"},
        // Short lines are squeezed a block at a time; a block that also
        // holds a line of more than one piece is squeezed piece by piece.
        {"a line cut among short ones is compressed piece by piece",
         {"/Compress", "/AddLine#"},
         "a  b\n" + std::string(9998, 'x') + "    y\n",
         "    1: a b\r\n    2: " + std::string(9998, 'x') + " " + "    3:  y\r\n"},
        {"the last line of a block is compared with the first of the next",
         {"/Compress", "/RemoveDupLines"},
         acrossBlocks,
         "a\r\nab\r\nx y\r\nb\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

TEST(Lines, AllTransformsTogether) {
    ExpectCase({"every line switch at once",
                {"/Lower", "/Upper", "/Reverse", "/Compress", "/Leading", "/RemoveDupLines",
                 "/BlankLine:0", "/AddLine#"},
                "Ab  c\nAB  C\n\nxy",
                "    1: \r\nC BA    3: YX"});
}

}  // namespace
}  // namespace varnox_test
