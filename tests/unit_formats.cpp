// The line-number format check and formatter, byte-value tokens, and the
// hex dump line formatter.
#include <gtest/gtest.h>

#include "varnox.h"

namespace varnox {
namespace {

// "One" is a limit, not a demand: the empty format and "%%" hold no conversion and still pass.
// Length letters h, l and ll are taken, and a dot with no digits after it counts as a precision.
// 1000 is the largest width and precision here; the next test has 1001 refused.
TEST(LineNumberFormat, AcceptsOneIntegerConversion) {
    for (const char* format : {"", "%5lu: ", "%%", "x%dy", "%-+ #0d", "%#x", "%08llX", "%.3u",
                               "%1000d", "%.1000o", "%hd", "%li", "Line %i\n", "%% %d %%", "%.d"}) {
        SCOPED_TRACE(format);
        EXPECT_TRUE(ParseLineNumberFormat(format).has_value());
    }
}

// Refused are conversions that do not print an integer, "*" (there is no argument to supply a
// width), a second conversion, other length letters and a format that ends before its conversion
// letter. "%lld%%%u" has two conversions with an escaped percent between them, and 99999999999
// would not fit a 32-bit int.
TEST(LineNumberFormat, RefusesEverythingElse) {
    for (const char* format : {"%s",   "%n",   "%c",     "%p",      "%f",
                               "%e",   "%*d",  "%.*d",   "%d%d",    "%d %x",
                               "%",    "abc%", "%1001d", "%.1001d", "%99999999999d",
                               "%hhd", "%Lf",  "%jd",    "%zd",     "%lld%%%u",
                               "%-",   "%5",   "%l"}) {
        SCOPED_TRACE(format);
        EXPECT_FALSE(ParseLineNumberFormat(format).has_value());
    }
}

// Joins the three parts of a line number's text: prefix, formatted number, suffix. The format must
// be one the parser accepts, since the result is dereferenced even after a failed expectation.
std::string Formatted(const char* format, std::uint64_t number) {
    const std::optional<LineNumberFormat> parsed = ParseLineNumberFormat(format);
    EXPECT_TRUE(parsed.has_value());
    // Holds the number's own text only, padding included; the prefix and suffix are added outside
    // it. The returned length ends the text, so no terminating zero is needed.
    char out[kLineNumberTextSize];
    const std::size_t length = FormatLineNumber(*parsed, number, out);
    return parsed->prefix + std::string(out, length) + parsed->suffix;
}

TEST(LineNumberFormat, FormatsTheLineNumber) {
    EXPECT_EQ(Formatted("%5lu: ", 1), "    1: ");
    EXPECT_EQ(Formatted("%5lu: ", 123456), "123456: ");
    EXPECT_EQ(Formatted("%-5d|", 42), "42   |");
    EXPECT_EQ(Formatted("%05u", 42), "00042");
    // '-' overrides '0': the padding goes on the right and is blanks.
    EXPECT_EQ(Formatted("%-05u|", 42), "42   |");
    EXPECT_EQ(Formatted("%x", 255), "ff");
    EXPECT_EQ(Formatted("%#X", 255), "0XFF");
    EXPECT_EQ(Formatted("%#o", 8), "010");
    EXPECT_EQ(Formatted("%+d", 7), "+7");
    EXPECT_EQ(Formatted("% d", 7), " 7");
    EXPECT_EQ(Formatted("%.3d", 7), "007");
    // A length letter does not narrow the number: as a 16-bit short, 70000 would come out as 4464.
    EXPECT_EQ(Formatted("%hd", 70000), "70000");
    EXPECT_EQ(Formatted("%u", 5000000000ULL), "5000000000");
    EXPECT_EQ(Formatted("%d", 18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(Formatted("100%% done %d%%", 3), "100% done 3%");
    EXPECT_EQ(Formatted("no number", 3), "no number");
    EXPECT_EQ(Formatted("%1000d", 1).size(), 1000u);
    // Precision already gives 999 zeros and a 1, so '#' adds no further zero, and '+' does nothing
    // for an unsigned conversion. The size stays at 1000.
    EXPECT_EQ(Formatted("%+#1000.1000o", 1).size(), 1000u);
}

// Every flag, width and precision against printf, for numbers printf also
// reads as positive.
TEST(LineNumberFormat, FormatsAsPrintfDoes) {
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- #", "+ 0"};
    const char* fields[] = {"", "1", "5", "12", ".0", ".3", "8.3", "1.0", "04"};
    for (const char* flags : flagSets) {
        for (const char* field : fields) {
            // A std::string, because a loop over the literal itself would also take its
            // terminating zero as a conversion.
            for (char conversion : std::string("diuoxX")) {
                const std::string ours = std::string("%") + flags + field + conversion;
                // '+' and ' ' mean nothing to an unsigned conversion; not
                // every printf ignores them, so the reference goes without.
                std::string signFlags = flags;
                if (conversion != 'd' && conversion != 'i') {
                    std::erase(signFlags, '+');
                    std::erase(signFlags, ' ');
                }
                // printf needs "ll" to read a 64-bit argument; our format goes without, as the
                // number is printed whole either way.
                const std::string theirs = "%" + signFlags + field + "ll" + conversion;
                for (std::uint64_t number :
                     {0ULL, 1ULL, 7ULL, 8ULL, 255ULL, 4096ULL, 99999ULL, 0x7FFFFFFFFFFFFFFFULL}) {
                    // printfs disagree on 0 with precision 0 and '#'; a line
                    // number is never 0, and C99's answer is pinned below.
                    if (number == 0 && std::string_view(field).ends_with(".0")) continue;
                    SCOPED_TRACE(ours + " " + std::to_string(number));
                    // Room enough: the largest number has 21 octal digits, 22 with '#', and no
                    // width here passes 12.
                    char expected[64];
                    std::snprintf(expected, sizeof expected, theirs.c_str(), number);
                    EXPECT_EQ(Formatted(ours.c_str(), number), expected);
                }
            }
        }
    }
}

// C99: precision 0 prints 0 as nothing, but '#' with o forces one zero.
TEST(LineNumberFormat, ZeroWithPrecisionZero) {
    EXPECT_EQ(Formatted("%.0d", 0), "");
    // The width still pads when there are no digits to print.
    EXPECT_EQ(Formatted("%3.0x", 0), "   ");
    EXPECT_EQ(Formatted("%#.0o", 0), "0");
    EXPECT_EQ(Formatted("%#.0x", 0), "");
}

// Above 2^63 a line number is still the same number for every conversion.
TEST(LineNumberFormat, NumbersAboveTwoToTheSixtyThreeStayPositive) {
    EXPECT_EQ(Formatted("%d", 1ULL << 63), "9223372036854775808");
    EXPECT_EQ(Formatted("%+d", 1ULL << 63), "+9223372036854775808");
    EXPECT_EQ(Formatted("% i", ~0ULL), " 18446744073709551615");
    // 19 digits, so six zeros bring it to 25.
    EXPECT_EQ(Formatted("%.25d", 1ULL << 63), "0000009223372036854775808");
}

// Without a minus the value must be at most FF, leading zeros aside. With one, the low byte
// counts: -1 gives FF and -80000000, the lowest accepted, gives 0. One sign may stand before the
// 0x, and blanks or trailing characters refuse the token.
TEST(ByteValue, HexadecimalTokens) {
    const struct {
        const char* token;
        int value;  // -1: refused
    } rows[] = {
        {"41", 0x41},   {"0x7f", 0x7F},   {"7F", 0x7F},      {"+7f", 0x7F},
        {"007F", 0x7F}, {"0X7F", 0x7F},   {"-1", 0xFF},      {"-0x1", 0xFF},
        {"0", 0},       {"FF", 0xFF},     {"-80000000", 0},  {"100", -1},
        {"1G", -1},     {"0x", -1},       {"-", -1},         {"", -1},
        {"+-1", -1},    {"80000000", -1}, {"-80000001", -1}, {"FFFFFFFFFFFFFFFFFF", -1},
        {"41;x", -1},   {" 41", -1},      {"0x-1", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.token);
        const std::optional<unsigned char> value = ParseByteValue(row.token);
        if (row.value < 0)
            EXPECT_FALSE(value.has_value());
        else
            EXPECT_EQ(value, static_cast<unsigned char>(row.value));
    }
}

// Entries left at zero mark bytes without a character of their own, which show as the substitute.
DisplayTable AsciiTable() {
    DisplayTable table{};
    for (unsigned b = 0x20; b <= 0x7F; ++b) table[b] = static_cast<unsigned char>(b);
    table[kTableSubstitute] = '.';
    return table;
}

std::string DumpLine(std::uint64_t offset, std::string_view bytes, const DisplayTable& table) {
    char out[kDumpLineMax];
    const std::size_t length = FormatDumpLine(
        offset, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), table, out);
    return {out, length};
}

// Short offsets are padded to eight places; a longer one pushes the rest of the line right instead
// of losing digits.
TEST(DumpLine, OffsetsGrowPastEightDigits) {
    const DisplayTable table = AsciiTable();
    EXPECT_EQ(DumpLine(0xFFFFFFF0, "ab", table),
              "FFFFFFF0: 6162                                       |ab              |");
    EXPECT_EQ(DumpLine(0x100000000ULL, "ab", table),
              "100000000: 6162                                       |ab              |");
    EXPECT_EQ(DumpLine(0xFFFFFFFFFFFFFFF0ULL, "0123456789abcdef", table),
              "FFFFFFFFFFFFFFF0: 3031 3233 3435 3637 3839 6162 6364 6566    |0123456789abcdef|");
    // A 16-digit offset with 16 bytes fills the buffer in DumpLine exactly, so a wider layout
    // needs a larger kDumpLineMax.
    EXPECT_EQ(DumpLine(0xFFFFFFFFFFFFFFF0ULL, "0123456789abcdef", table).size(), kDumpLineMax);
}

// 'x' has no entry and the substitute is zero too, so the column ends there: the second 'A' is not
// shown, though its 41 stays in the hex part, and blanks keep the closing bar in place.
TEST(DumpLine, ZeroSubstituteCutsTheCharacterColumn) {
    DisplayTable table{};
    table['A'] = 'A';
    EXPECT_EQ(DumpLine(0, "AxA", table),
              "       0: 4178 41                                    |A               |");
}

}  // namespace
}  // namespace varnox
