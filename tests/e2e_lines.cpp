// The line transforms end to end: each transform, their fixed order, the
// line state they share, and text mode on both sides.
#include <gtest/gtest.h>

#include <cstdio>

#include "model.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

// Text mode drops CRs on reading and writes each LF as CR LF. The s suffix on the NUL row keeps
// the bytes after the \0, since a string built from a plain literal would end there. "\x1a" is
// kept apart from "cd" because c and d are hex digits and would be taken into the escape.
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
    // At 7 bytes a line the loop ends at 300006 bytes, past two blocks of 128 KiB (262144), so the
    // first CR of withCr comes only after two blocks without one.
    std::string lines;
    while (lines.size() < 300000) lines += "a Line\n";
    const std::string withCr = lines + "b\r\nc\rd\n" + lines;
    // What withCr must read as: the CR before the LF and the lone one between c and d both go, so
    // "c\rd" joins up to "cd" and the line count stays the same.
    const std::string translated = lines + "b\ncd\n" + lines;
    // The Ctrl-Z lies at offset 200001, between 131072 and 262144. All after it is dropped, its
    // own line's LF included, so kept ends in "x" and the expected output has no CR LF at its end.
    const std::string cut = lines.substr(0, 200000) + "x\x1ay\n" + lines;
    const std::string kept = lines.substr(0, 200000) + "x";
    // A long line with a CR: its leading blanks are those of the line, and
    // blanks where the second block starts are inside it.
    std::string indented;
    while (indented.size() < 300000) indented += "  a line\n";
    std::string longLine(135000, 'x');
    // Offset 131072 is 128 KiB, the first byte of the second block. Code that took a block's start
    // for a line's start would strip these two blanks. The CR follows at offset 135000, so it is
    // met only in that second block.
    longLine.replace(131072, 2, "  ");
    longLine += "\r" + std::string(5000, 'x') + "   y" + std::string(30000, 'x') + "\n";
    // The model gets the raw input here, CRs and Ctrl-Z included, while the case change rows use
    // translated and kept, written out by hand. Leading is applied line by line, and Crlf comes
    // last, on the joined text.
    const auto leading = [](const std::string& input) {
        std::string out;
        for (const std::string& line : varnox_model::Lines(input))
            out += varnox_model::Leading(line);
        return Crlf(out);
    };
    // Compress: the blanks on both sides of a CR are one run.
    const std::string blanks = indented + "a \r b\n" + indented + "c\x1a  d\n";
    // The CR has to go before the blanks are squeezed: "a \r b" is read as "a  b" and becomes "a
    // b", not "a  b". The Ctrl-Z ends the input right after "c", so the last line has no LF and
    // the blanks behind it are never seen.
    std::string squeezed;
    for (const std::string& line : varnox_model::Lines(blanks))
        squeezed += varnox_model::Compress(line);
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

// The order is fixed whatever the order of the switches: lower, upper, reverse, compress, leading.
// Reverse moves the LF to the front, and as the LF is no blank, leading then finds nothing to
// remove. Only a last line without LF can lose blanks there: " a\t b \t" turns into "\t b \ta "
// and then "b \ta ".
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
             // The literal holds exactly 40 characters, so n = 40 takes it whole and no length is
             // tested twice. n = 0 gives an empty line.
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
                 // The line end stands before the reversed text, as the LF is reversed with its
                 // line: "ab\n" gives "\r\nba", and the empty line gives "\r\n" alone.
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
        {"the same, compressed",
         {"/Reverse", "/Compress", "/Leading"},
         "a  b\n\tc \t",
         "\r\nb ac "},
        {"a line of 10003 is reversed, compressed and stripped whole",
         {"/Reverse", "/Compress", "/Leading"},
         std::string(9997, 'x') + "  \t " + "y \n",
         "\r\n y " + std::string(9997, 'x')},
        {"leading on a line of blanks", {"/Leading"}, "  \n", "\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// The checks run in a fixed order after the transforms: the duplicate check, then the number, then
// the blank limit. A dropped duplicate takes no number and does not add to the blank run, but a
// line dropped by the blank limit has already used its number and is still what the next line is
// compared with.
TEST(Lines, DuplicatesBlankLinesAndNumbers) {
    // The numbered compress row shows the order: "a  b" is 1, "a b" is its duplicate, the empty
    // line is 2, and " " is 3 but over the limit of 1. The tab, squeezed to " ", is a duplicate of
    // that dropped line and takes no number, so "c" is 4. Had it been compared with the last line
    // written, "c" would be 5.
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
    // More than 65536 lines, so that the numbers pass the point where 16 bits would start again at
    // 0. Carries through several digits come up on the way in each base, such as 9999 to 10000,
    // ffff to 10000 and 7777 to 10000.
    constexpr int kLines = 70000;
    const struct {
        const char* format;
        const char* expected;  // the same format for the whole number
    } formats[] = {{"%5lu: ", "%5llu: "}, {"%x|", "%llx|"},   {"%#X ", "%#llX "},
                   {"%o.", "%llo."},      {"%#o.", "%#llo."}, {"%05hu ", "%05llu "},
                   {"%-4d|", "%-4lld|"},  {"%#x|", "%#llx|"}, {"%+.3d ", "%+.3lld "},
                   {"%-#7o|", "%-#7llo|"}};
    std::string input;
    for (int i = 0; i < kLines; ++i) input += "x\n";
    for (const auto& f : formats) {
        std::string expected;
        for (long long n = 1; n <= kLines; ++n) {
            char text[32];
            // n is signed, yet the u, x and o conversions may read it, since C allows this for
            // values that both the signed and the unsigned type can hold, and n runs from 1 to
            // 70000.
            std::snprintf(text, sizeof text, f.expected, n);
            expected += text + "x\r\n"s;
        }
        ExpectCase({f.format, {"/AddLine#:"s + f.format}, input, expected});
    }
}

// Lines longer than the 10000 characters a line once had at most are each
// one line, whatever the transform.
TEST(Lines, LongLinesAreWholeLines) {
    // With 10000 bytes, one more piece would show at once if lines were cut there: the LF alone
    // would get number 2, and the second half of a line of 20000 equal bytes would be dropped as a
    // duplicate of the first.
    const std::string tenThousand(10000, 'x');
    // One byte short of 10000, so that the first blank put after it is byte 10000 and the rest of
    // the run lies beyond. A cut there would leave two blanks under compress, or strip the later
    // ones as leading.
    const std::string almost(9999, 'x');
    std::string filler;
    while (filler.size() < 65534) filler += "a\n";
    // With 65534 bytes before it, "b  c" has one blank as the last byte of the first 64 KiB and
    // the other as the first byte after. In the leading row " \t y" has two blanks before that
    // boundary and one after it, which must still count as leading.
    filler.resize(65534);
    filler.back() = '\n';
    // The first 128 KiB block ends in a line that the next block's first
    // line repeats; the rest of that block is other lines.
    std::string acrossBlocks;
    while (acrossBlocks.size() < 131064) acrossBlocks += "a\n";
    // 131064 + 3 + 5 = 131072, so the first "x  y" ends exactly with the 128 KiB block and its
    // repeat opens the next. A change to either line must keep this sum, or the pair no longer
    // lies across the boundary.
    acrossBlocks += "ab\nx  y\n";
    acrossBlocks += "x  y\n";
    while (acrossBlocks.size() < 300000) acrossBlocks += "b\n";
    const Case rows[] = {
        {"10000 and more, numbered once",
         {"/AddLine#"},
         tenThousand + "yz\n",
         "    1: " + tenThousand + "yz\r\n"},
        {"10000 then LF", {"/AddLine#"}, tenThousand + "\n", "    1: " + tenThousand + "\r\n"},
        {"reversed whole", {"/Reverse"}, tenThousand + "ab\n", "\r\nba" + tenThousand},
        {"a line is not its own half's duplicate",
         {"/RemoveDupLines"},
         tenThousand + tenThousand + "\n",
         tenThousand + tenThousand + "\r\n"},
        {"a line longer than a block, numbered once",
         {"/AddLine#"},
         "a\n" + std::string(150001, 'x') + "\n",
         "    1: a\r\n    2: " + std::string(150001, 'x') + "\r\n"},
        {"a line of 25000 bytes with NUL bytes",
         {"/Upper"},
         std::string(12000, '\0') + std::string(13000, 'a') + "\n",
         std::string(12000, '\0') + std::string(13000, 'A') + "\r\n"},
        {"the blank state goes on past 10000",
         {"/Compress"},
         almost + "  \t y\n",
         almost + " y\r\n"},
        {"the same with case changes",
         {"/Compress", "/Upper"},
         almost + "\t\ty\n",
         std::string(9999, 'X') + " Y\r\n"},
        {"a run of blanks across two input blocks",
         {"/Compress"},
         filler + "b  c\n",
         Crlf(filler) + "b c\r\n"},
        {"a long run of blanks across blocks",
         {"/Compress", "/Lower"},
         "A" + std::string(70000, ' ') + "B\n",
         "a b\r\n"},
        {"leading blanks only at a line's start",
         {"/Leading"},
         std::string(10005, ' ') + "x\n" + almost + " \t y\n",
         "x\r\n" + almost + " \t y\r\n"},
        {"leading and compress on a long run",
         {"/Leading", "/Compress"},
         std::string(10005, '\t') + "x  x\n",
         "x x\r\n"},
        {"leading across two input blocks",
         {"/Leading"},
         filler + " \t y \n",
         Crlf(filler) + "y \r\n"},
        // Short lines are squeezed a block at a time; a block that also
        // holds a long line is squeezed line by line.
        {"a long line among short ones, compressed and numbered",
         {"/Compress", "/AddLine#"},
         "a  b\n" + std::string(19998, 'x') + "    y\n",
         "    1: a b\r\n    2: " + std::string(19998, 'x') + " y\r\n"},
        {"the last line of a block is compared with the first of the next",
         {"/Compress", "/RemoveDupLines"},
         acrossBlocks,
         "a\r\nab\r\nx y\r\nb\r\n"},
        {"a long blank line goes, a long line of blanks and x stays",
         {"/BlankLine:0"},
         std::string(20000, ' ') + "\n" + std::string(20000, '\t') + "x\n",
         std::string(20000, '\t') + "x\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// Every transform and their combinations on long lines, at the lengths
// around each limit the lines meet (the 10000 of old, the longest line
// transformed where it lies, the input buffer) and of megabytes, which go
// to the temporary file, where lines start at the ends of the 64 KiB and
// 128 KiB blocks, from a file and from a pipe.
TEST(Lines, EveryTransformOnLongLines) {
    // The flags of model follow the order /Upper, /Lower, /Reverse, /Compress, /Leading,
    // /RemoveDupLines, /BlankLine, and the last value is the blank limit. They must be kept in
    // step with args by hand. Numbering has no flag: format is null without /AddLine#, and
    // otherwise the switch's format with an ll length.
    struct Settings {
        std::vector<std::string> args;
        varnox_model::LineSettings model;
        const char* format;
    };
    const Settings settings[] = {
        {{"/Upper"}, {true, false, false, false, false, false, false, 0}, nullptr},
        {{"/Lower"}, {false, true, false, false, false, false, false, 0}, nullptr},
        {{"/Reverse"}, {false, false, true, false, false, false, false, 0}, nullptr},
        {{"/Compress"}, {false, false, false, true, false, false, false, 0}, nullptr},
        {{"/Leading"}, {false, false, false, false, true, false, false, 0}, nullptr},
        {{"/RemoveDupLines"}, {false, false, false, false, false, true, false, 0}, nullptr},
        {{"/BlankLine:1"}, {false, false, false, false, false, false, true, 1}, nullptr},
        {{"/AddLine#"}, {false, false, false, false, false, false, false, 0}, "%5llu: "},
        {{"/Reverse", "/Compress", "/Leading"},
         {false, false, true, true, true, false, false, 0},
         nullptr},
        {{"/Compress", "/Leading", "/RemoveDupLines", "/BlankLine:0", "/AddLine#:%d|"},
         {false, false, false, true, true, true, true, 0},
         "%lld|"},
        {{"/Lower", "/Upper", "/Reverse", "/Compress", "/Leading", "/RemoveDupLines",
          "/BlankLine:0", "/AddLine#"},
         {true, true, true, true, true, true, true, 0},
         "%5llu: "},
    };
    // A line of n bytes with its LF: blanks to lead it, runs of blanks and
    // tabs in it, and a blank before its end.
    const auto line = [](std::size_t n, char first) {
        // 3 bytes to lead the line, then pieces of 8 bytes. The loop runs to at least n, so the
        // resize only ever cuts and never pads with NULs; the blank replaces the last byte kept
        // and the LF makes it n. Lines with different first letters differ in every whole piece
        // but have their blanks in the same places.
        std::string text = "  \t";
        while (text.size() < n) text += std::string(1, first) + "b  c\tD ";
        text.resize(n - 1);
        text.back() = ' ';
        return text + "\n";
    };
    // Each limit is met from both sides: 9999 to 10001 around 10000, 16384 and 16385, 131072 and
    // 131073. The last two are 1 MiB and 3 MiB.
    const std::size_t lengths[] = {9999,   10000,  10001,   16384,  16385,
                                   131072, 131073, 1 << 20, 3 << 20};
    for (const std::size_t n : lengths) {
        for (const std::size_t blockEnd : {std::size_t{65536}, std::size_t{131072}}) {
            std::string before;
            while (before.size() < blockEnd - 5) before += "a  line\n";
            // The first long line starts 5 bytes before the block's end, so "  \tab" closes one
            // block and the blanks before "c" open the next. Those blanks are inside the line:
            // compress must squeeze them to one and leading must keep them.
            before.resize(blockEnd - 5);
            before.back() = '\n';
            // The line twice (a duplicate), a line of blanks as long twice,
            // another line, and the line again without its LF, last.
            const std::string blanks = std::string(n - 1, ' ') + "\n";
            // The last line follows the one made with 'e', so it is no duplicate and is always
            // written. Having no LF, it is also the one line whose end blank comes first after
            // /Reverse, where /Leading can remove it.
            const std::string input = before + line(n, 'a') + line(n, 'a') + blanks + blanks +
                                      line(n, 'e') + line(n, 'a').substr(0, n - 1);
            // For 1 << 20 at 131072 the eight settings with a single switch are skipped, and the
            // three combinations of 3, 5 and 8 switches run. At 65536 all eleven run for each
            // length.
            for (const Settings& s : settings) {
                // The megabytes once through the combinations, and each alone.
                if (n > 131073 && blockEnd == 131072 && s.args.size() < 3) continue;
                std::string name = std::to_string(n) + " at " + std::to_string(blockEnd) + ":";
                for (const std::string& a : s.args) name += " " + a;
                ExpectCase(
                    {name, s.args, input, varnox_model::TransformLines(input, s.model, s.format)});
            }
        }
    }
}

// "Ab  c" becomes "AB  C", then "\nC  BA", then "\nC BA", so number 1 stands before the line's own
// CR LF. The second line ends up the same and goes without a number. The empty line takes number 2
// and is dropped by the limit of 0. "xy" has no LF to move to the front, so "    3: YX" follows
// straight after "C BA".
TEST(Lines, AllTransformsTogether) {
    ExpectCase({"every line switch at once",
                {"/Lower", "/Upper", "/Reverse", "/Compress", "/Leading", "/RemoveDupLines",
                 "/BlankLine:0", "/AddLine#"},
                "Ab  c\nAB  C\n\nxy",
                "    1: \r\nC BA    3: YX"});
}

}  // namespace
}  // namespace varnox_test
