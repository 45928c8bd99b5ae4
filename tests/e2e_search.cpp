// Text search and the Unix-to-DOS line-end conversion end to end.
#include <gtest/gtest.h>

#include "run_varnox.h"

namespace varnox_test {
namespace {

using namespace std::string_literals;

// Each row gives a name, the arguments, the input, the expected output and the expected exit code.
// Every argument after the switch counts as a text, even "/x" or "-y", and positions count from 1.
// The highest position wins, not the latest match: with "cat" and "dog", the input "dog\ncat\n"
// still gives 2. The code is 0 when nothing is found.
TEST(Search, ExitCodeIsTheHighestPositionFound) {
    // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end. The
    // Ctrl-Z row joins two literals because the d of "dog" is a hex digit and would become part of
    // the \x1a escape.
    const Case rows[] = {
        {"no texts", {"/SearchText"}, "cat\n", "cat\r\n", 0},
        {"nothing found", {"/SearchText", "cat", "dog"}, "cow\n", "cow\r\n", 0},
        {"only the second", {"/SearchText", "cat", "dog"}, "a dog\n", "a dog\r\n", 2},
        {"only the first", {"/SearchText", "cat", "dog"}, "a cat\n", "a cat\r\n", 1},
        {"both, dog first", {"/SearchText", "cat", "dog"}, "dog\ncat\n", "dog\r\ncat\r\n", 2},
        {"both, cat first", {"/SearchText", "cat", "dog"}, "cat\ndog\n", "cat\r\ndog\r\n", 2},
        {"both on one line", {"/SearchText", "cat", "dog"}, "dog cat\n", "dog cat\r\n", 2},
        {"case-blind", {"/SearchText", "Cat"}, "a cAt\n", "a cAt\r\n", 1},
        {"case-blind finds CAT", {"/SearchText", "Cat"}, "CAT\n", "CAT\r\n", 1},
        {"exact finds Cat", {"-SearchTextCS", "Cat"}, "Cat\n", "Cat\r\n", 1},
        {"exact misses cat and CAT", {"/SearchTextCS", "Cat"}, "cat CAT\n", "cat CAT\r\n", 0},
        {"letters outside A-Z compare as they are",
         {"/SearchText", "\xe9t\xe9"},
         "\xc9T\xc9\n",
         "\xc9T\xc9\r\n",
         0},
        {"switch-like texts", {"/SearchText", "/x", "-y"}, "-Y\n", "-Y\r\n", 2},
        {"a value on the switch is ignored", {"/SearchText:zzz", "a"}, "a\n", "a\r\n", 1},
        {"an empty text occurs in every line", {"/SearchText", "x", ""}, "y\n", "y\r\n", 2},
        {"an empty text needs a line", {"/SearchText", ""}, "", "", 0},
        {"a text after a NUL is found", {"/SearchText", "dog"}, "a\0dog\n"s, "a\0dog\r\n"s, 1},
        {"a text never spans lines", {"/SearchText", "ab"}, "a\nb\n", "a\r\nb\r\n", 0},
        {"Ctrl-Z ends the input", {"/SearchText", "dog"}, "cat\x1a"s + "dog\n", "cat", 0},
        {"input is copied in text mode", {"/SearchText"}, "a\r\nb", "a\r\nb", 0},
        {"binary output after TxtToBin",
         {"/TxtToBin", "/SearchText", "b"},
         "a\r\nb\n",
         "a\nb\n",
         1},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// A text is found anywhere in a line, however long, and never across a
// line end.
TEST(Search, TextsAnywhereInALongLine) {
    const std::size_t block = 131072;  // the block the input is read in
    std::string lines;
    while (lines.size() < block - 3) lines += "a line\n";
    // Leaves three bytes of the first block free. The cut may fall inside a line, so the last byte
    // is then made a line feed and the next text starts a line of its own.
    lines.resize(block - 3);
    lines.back() = '\n';
    // "dog" fills offsets 131069 to 131071 and "cat" starts the second block at 131072, so this
    // one line lies in both.
    const std::string straddling = lines + "dogcat\n";
    // A line longer than the input buffer keeps comes in parts: texts
    // across the first part's end and the second's.
    std::string longLine(300000, 'x');
    // "needle" has three bytes on each side of offset 131072.
    longLine.replace(block - 3, 6, "needle");
    // Only the R is in the second block, at offset 262143; "are" opens the third.
    longLine.replace(2 * block - 1, 4, "Rare");
    longLine += "\n";
    // "cat" takes offsets 9998 to 10000, so its last letter lies just past the first 10000 bytes.
    const std::string line = std::string(9998, '.') + "catdog\n";
    // A line feed can match only as the last character of a text: "ne\n" is found in "one\n",
    // while "x\ny" is not found although the input holds those bytes in a row.
    const Case rows[] = {
        {"across the 10000th byte", {"/SearchText", "cat"}, line, Crlf(line), 1},
        {"a line across two blocks",
         {"/SearchText", "x", "dog", "cat"},
         straddling,
         Crlf(straddling),
         3},
        {"across the parts of a long line, case-blind",
         {"/SearchText", "NEEDLE", "rarE"},
         longLine,
         Crlf(longLine),
         2},
        {"across the parts of a long line, exact",
         {"/SearchTextCS", "Rare", "needle", "rare"},
         longLine,
         Crlf(longLine),
         2},
        {"never across a line end",
         {"/SearchText", "x\ny"},
         longLine + "y\n",
         Crlf(longLine + "y\n"),
         0},
        {"never across a line end after a long line",
         {"/SearchText", "x\nab"},
         std::string(200000, 'x') + "\nabc\n",
         Crlf(std::string(200000, 'x') + "\nabc\n"),
         0},
        {"a text ending in a line feed", {"/SearchText", "ne\n", "q"}, "one\n", "one\r\n", 1},
        {"a text ending a long line", {"/SearchText", "xx\n"}, longLine, Crlf(longLine), 1},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// The copy looks for CRs and Ctrl-Zs as it writes; the search then takes
// the text they leave.
TEST(Search, CrAndCtrlZFarIntoTheInput) {
    // More than two blocks of 131072 bytes, so the CR and the Ctrl-Z come well after the first
    // read.
    std::string lines;
    while (lines.size() < 300000) lines += "a line\n";
    // Dropping the CR makes "dog" whole, and "zebra" lies beyond the Ctrl-Z, so the highest
    // position found is 2.
    const std::string input = lines + "do\rg\n" + lines + "cat\x1azebra\n";
    ExpectCase({"a CR inside a text, a Ctrl-Z before one",
                {"/SearchText", "dog", "cat", "zebra"},
                input,
                Crlf(lines + "dog\n" + lines + "cat"),
                2});
}

// A POSIX exit status keeps only eight bits, so an unlimited 256 would read as 0, which means
// nothing found.
TEST(Search, PositionsAbove255AreReportedAs255) {
    std::vector<std::string> args{"/SearchText"};
    // Text wN; stands at position N. The semicolon keeps shorter numbers from matching too:
    // without it, w2 and w25 would also occur in w255.
    for (int i = 1; i <= 300; ++i) args.push_back("w" + std::to_string(i) + ";");
    ExpectCase({"text 256 found", args, "w256;\n", "w256;\r\n", 255});
    ExpectCase({"text 255 found", args, "w255;\n", "w255;\r\n", 255});
    ExpectCase({"text 254 found", args, "w254;\n", "w254;\r\n", 254});
}

// The only text is found on the first line, yet the remaining lines, about 289000 bytes in all,
// must still be written.
TEST(Search, TheWholeInputIsCopiedAfterEveryTextWasFound) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "line " + std::to_string(i) + " dog\n";
    ExpectCase({"many lines", {"/SearchText", "dog"}, input, Crlf(input), 1});
}

// Unlike the search, this conversion drops no CR and does not stop at Ctrl-Z. Each LF gains a CR
// even if one already precedes it.
TEST(LineEnds, Lf2CrLf) {
    const Case rows[] = {
        {"LF becomes CR LF", {"-Lf2CrLf"}, "a\nb", "a\r\nb"},
        {"CR LF becomes CR CR LF", {"-Lf2CrLf"}, "a\r\nb\r\n", "a\r\r\nb\r\r\n"},
        {"Ctrl-Z and NUL pass", {"-Lf2CrLf"}, "\x1a\0\n\x1a"s, "\x1a\0\r\n\x1a"s},
        {"empty input", {"-Lf2CrLf"}, "", ""},
        {"only LFs", {"-Lf2CrLf"}, "\n\n\n", "\r\n\r\n\r\n"},
        {"binary on a long line",
         {"-Lf2CrLf"},
         std::string(200000, 'q') + "\n",
         std::string(200000, 'q') + "\r\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

}  // namespace
}  // namespace varnox_test
