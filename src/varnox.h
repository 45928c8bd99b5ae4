// VARNOX: the entry, the option table and loop, the settings and line state,
// the diagnostics, and the modes the option loop hands a run to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "streams.h"
#include "textutil.h"

namespace varnox {

// ---- Option table ------------------------------------------------------

inline constexpr OptionCode kUpper = MakeOptionCode('U');
inline constexpr OptionCode kLower = MakeOptionCode('l');
inline constexpr OptionCode kReverse = MakeOptionCode('R');
inline constexpr OptionCode kCompress = MakeOptionCode('C');
inline constexpr OptionCode kLeading = MakeOptionCode('L', 'W');
inline constexpr OptionCode kAddLineNumber = MakeOptionCode('L', '#');
inline constexpr OptionCode kBlankLine = MakeOptionCode('M', 'B');
inline constexpr OptionCode kTxtToBin = MakeOptionCode('>', 'B');
inline constexpr OptionCode kBinToTxt = MakeOptionCode('>', 'T');
inline constexpr OptionCode kHexDump = MakeOptionCode('H', 'x');
inline constexpr OptionCode kSearchText = MakeOptionCode('S', 'I');
inline constexpr OptionCode kSearchTextCS = MakeOptionCode('S', 'C');
inline constexpr OptionCode kRemoveDupLines = MakeOptionCode('R', 'D');
inline constexpr OptionCode kLf2CrLf = MakeOptionCode('C', 'L');

inline constexpr OptionEntry kOptionTable[] = {
    {"upper", kUpper, 'I'},
    {"lower", kLower, 'I'},
    {"reverse", kReverse, 'I'},
    {"compress", kCompress, 'I'},
    {"leading", kLeading, 'I'},
    {"AddLine#", kAddLineNumber, 'I'},
    {"BlankLine", kBlankLine, 'I'},
    {"TxtToBin", kTxtToBin, 'I'},
    {"BinToTxt", kBinToTxt, 'I'},
    {"HexDump", kHexDump, 'I'},
    {"SearchText", kSearchText, 'I'},
    {"SearchTextCS", kSearchTextCS, 'I'},
    {"RemoveDupLines", kRemoveDupLines, 'I'},
    {"Lf2CrLf", kLf2CrLf, 'I'},
};
static_assert(std::size(kOptionTable) == 14);
static_assert(kUpper == 0x55 && kLower == 0x6C && kReverse == 0x52 && kCompress == 0x43 &&
              kLeading == 0x574C && kAddLineNumber == 0x234C && kBlankLine == 0x424D &&
              kTxtToBin == 0x423E && kBinToTxt == 0x543E && kHexDump == 0x7848 &&
              kSearchText == 0x4953 && kSearchTextCS == 0x4353 && kRemoveDupLines == 0x4452 &&
              kLf2CrLf == 0x4C43);

// ---- Line numbers --------------------------------------------------------

inline constexpr std::string_view kDefaultLineNumberFormat = "%5lu: ";
inline constexpr unsigned kMaxFieldWidth = 1000;

// A checked AddLine# format, split once into the literal text around its one
// conversion so that nothing the user typed is ever handed to a formatter.
struct LineNumberFormat {
    std::string prefix;  // literal text before the conversion, "%%" resolved
    std::string suffix;  // literal text after it
    bool literalsHaveLineFeed = false;
    bool hasConversion = false;
    char flags[6] = {};  // from "-+ #0", each at most once
    unsigned width = 0;
    std::optional<unsigned> precision;
    char conversion = 'u';  // d i u o x X
};

// nullopt when the format is not one VARNOX accepts.
std::optional<LineNumberFormat> ParseLineNumberFormat(std::string_view format);

// Worst case of one formatted number: width or precision, a sign and "0x".
inline constexpr std::size_t kLineNumberTextSize = kMaxFieldWidth + 8;

// Formats the conversion alone (without prefix and suffix) into out.
std::size_t FormatLineNumber(const LineNumberFormat& format, std::uint64_t number,
                             char (&out)[kLineNumberTextSize]);

// ---- Settings and line state -------------------------------------------

struct LineOptions {
    bool upper = false;
    bool lower = false;
    bool reverse = false;
    bool compress = false;
    bool leading = false;
    bool removeDuplicates = false;
    std::optional<LineNumberFormat> lineNumberFormat;
    bool blankLimitOn = false;
    std::uint32_t blankLimit = 0;
    char listingCode = 0;  // 0 off, 'A' ASCII, 'E' EBCDIC
};

struct LineState {
    std::uint64_t lineNumber = 0;
    std::uint64_t blankRun = 0;
    // The first line is never a duplicate, whatever it holds.
    bool havePrevious = false;
    std::size_t previousLength = 0;
    char previous[kMaxLinePiece + 1];
    char work[kMaxLinePiece + 1];
};

extern LineOptions lineOptions;
extern LineState lineState;

// ---- Diagnostics ---------------------------------------------------------

// One value of a message: text (any bytes), a character or a number.
struct MessageValue {
    enum class Kind { Text, Character, Signed, Unsigned } kind;
    std::string_view text;
    char character = 0;
    long long signedNumber = 0;
    unsigned long long unsignedNumber = 0;

    MessageValue(std::string_view t) : kind(Kind::Text), text(t) {}
    MessageValue(const char* t) : kind(Kind::Text), text(t) {}
    MessageValue(const std::string& t) : kind(Kind::Text), text(t) {}
    MessageValue(char c) : kind(Kind::Character), character(c) {}
    template <typename N>
    requires std::is_integral_v<N> &&(!std::is_same_v<N, char>)MessageValue(N n) {
        if constexpr (std::is_signed_v<N>) {
            kind = Kind::Signed;
            signedNumber = n;
        } else {
            kind = Kind::Unsigned;
            unsignedNumber = n;
        }
    }
};

// Writes a message built from one of VARNOX's own formats (%s %c %d %ld %lu
// %03ld) and its values; the values are never read as formats.
void WriteMessage(OutputStream& out, std::string_view format,
                  std::initializer_list<MessageValue> values);

void ShowBanner();
void ErrorBeep();

[[noreturn]] void ReportFatal(int exitCode, std::string_view format,
                              std::initializer_list<MessageValue> values);
[[noreturn]] void ReportSyntax(std::string_view format, std::initializer_list<MessageValue> values);

// The run-time error report: banner, message, tones, exit with exitCode.
template <typename... Values>
[[noreturn]] void FatalError(int exitCode, std::string_view format, const Values&... values) {
    ReportFatal(exitCode, format, {MessageValue(values)...});
}

// The command-line error report: banner, usage, tones, message, exit 255.
template <typename... Values>
[[noreturn]] void SyntaxError(std::string_view format, const Values&... values) {
    ReportSyntax(format, {MessageValue(values)...});
}

inline constexpr int kSyntaxExitCode = 255;

// How the process ends. Tests and fuzzers may replace it (with one that
// throws, say) to drive the logic without exiting; it must not return.
using ExitHandler = void (*)(int exitCode);
void SetExitHandler(ExitHandler handler);

// ---- Modes -----------------------------------------------------------------

inline constexpr std::string_view kReadErrorLines = "Read error from stdin";
inline constexpr std::string_view kWriteErrorLines = "Write error to stdout";
inline constexpr std::string_view kReadErrorBinary = "Error reading from stdin";
inline constexpr std::string_view kWriteErrorBinary = "Error writing to stdout";

// What the option loop hands a mode: its switch, its value and, for search,
// the arguments after it.
struct ModeRequest {
    OptionCode code;
    std::optional<std::string_view> value;
    std::span<char* const> rest;
};

// Reads the command line into lineOptions. Returns the mode switch that ends
// it, or nullopt when the arguments run out (the line loop then runs).
std::optional<ModeRequest> ReadCommandLine(std::span<char* const> args);

int ProcessLines();
void TransformLine(std::span<char> line);
int SearchLines(const ModeRequest& request);
int LfToCrLf(const ModeRequest& request);
int BinaryToText(const ModeRequest& request);
int HexDumpStream(const ModeRequest& request);

// A listing's byte-value token, or nullopt when it is not one.
std::optional<unsigned char> ParseByteValue(std::string_view token);

// ---- Listing to bytes --------------------------------------------------------

// Tokens of a listing are shorter than this; so is a quoted string's text.
inline constexpr std::size_t kMaxListingToken = 10000;

// Turns a listing (TxtToBin) into the bytes it stands for, one piece at a
// time. A listing line may be of any length and may arrive in any number of
// pieces: a token cut by the end of a piece waits in a buffer of its own
// until the next piece completes it, so no token is ever cut in two and a
// comment runs to the end of its line. Memory stays bounded because a token
// longer than the limit ends the run.
class ListingReader {
  public:
    explicit ListingReader(char listingCode) : ebcdic_(listingCode == 'E') {}

    // The next piece of the listing: a line feed, if any, only at its end.
    void Read(std::string_view piece);
    // The end of the listing: a last line without a line feed ends here.
    void Finish();

  private:
    void ConvertText(std::string_view text, bool endsLine);
    bool CompleteCarriedToken(std::string_view& text, bool endsLine);
    void Carry(std::string_view bytes);
    void ConvertToken(std::string_view& text);
    bool ConvertCommonLine(std::string_view line);
    void PutEbcdic(std::span<char> text);

    bool ebcdic_;
    bool atLineStart_ = true;
    bool inComment_ = false;
    std::uint64_t lineNumber_ = 0;
    // An unfinished token: for a string, its quotes and the byte after it.
    std::size_t carried_ = 0;
    char carry_[kMaxListingToken + 2];
    char token_[kMaxListingToken + 1];
};

// The whole TxtToBin run: standard input to standard output.
int TextToBinary(char listingCode);

// ---- Hex dump ----------------------------------------------------------------

// Entry b is the character shown for byte b (0: none of its own); the last
// entry is the substitute shown for those.
inline constexpr std::size_t kTableSize = 257;
inline constexpr std::size_t kTableSubstitute = 256;
using DisplayTable = std::array<unsigned char, kTableSize>;

inline constexpr std::size_t kHexColumnWidth = 40;
// The longest dump line: a 64-bit offset, ": ", the hex column, "   |", the
// characters and "|".
inline constexpr std::size_t kDumpLineMax = 16 + 2 + kHexColumnWidth + 4 + 16 + 1;
static_assert(16 * 2 + 16 / 2 == kHexColumnWidth);

// Formats one line of 1 to 16 bytes, without its line end; returns its length.
std::size_t FormatDumpLine(std::uint64_t offset, const unsigned char* bytes, std::size_t count,
                           const DisplayTable& table, char* out);

// The program: returns the exit code, with standard output flushed and
// checked.
int RunVarnox(int argc, char** argv);

}  // namespace varnox
