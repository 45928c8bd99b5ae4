// VARNOX: the entry, the option table and loop, the request it makes, the
// diagnostics and exit codes, and the modes the request hands a run to.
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
#include <vector>

#include "linestore.h"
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

// ---- Exit codes ------------------------------------------------------------

enum ExitCode : int {
    kExitSuccess = 0,
    kExitTableSize = 180,     // a display table file of the wrong size
    kExitTableMissing = 190,  // a display table file that cannot be read
    kExitNoEbcdic = 200,      // a character without an EBCDIC code
    kExitBadHexNumber = 210,  // a listing's byte value that is not one
    kExitBadToken = 220,      // a malformed listing token
    kExitReadError = 230,     // a read failure on standard input
    kExitWriteError = 240,    // a write failure on standard output
    kExitSyntax = 255,        // a command-line error
};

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

// Where the number's own digits lie in its text, the zeros of precision or
// padding not counted: npos for both when it shows none.
struct NumberDigits {
    std::size_t first = std::string_view::npos;
    std::size_t last = std::string_view::npos;
};

// Formats the conversion alone (without prefix and suffix) into out; with
// digits, also says where the number's digits are.
std::size_t FormatLineNumber(const LineNumberFormat& format, std::uint64_t number,
                             char (&out)[kLineNumberTextSize], NumberDigits* digits = nullptr);

// ---- The request: what the command line asks for ---------------------------

// The line transforms, one bit each, in the order they always run. A new
// one takes the place of kNextTransform, which moves on: every set of all
// transforms follows from it, so none can be left out of one.
using Transforms = unsigned;
enum Transform : Transforms {
    kLowerCase = 1u << 0,
    kUpperCase = 1u << 1,
    kReverseLine = 1u << 2,
    kCompressBlanks = 1u << 3,
    kSkipLeading = 1u << 4,
    kDropDuplicates = 1u << 5,
    kLimitBlankLines = 1u << 6,
    kNumberLines = 1u << 7,
    kNextTransform = 1u << 8,
};
inline constexpr Transforms kAllTransforms = kNextTransform - 1;

// The switches that turn a transform on and take no value.
struct TransformSwitch {
    OptionCode option;
    Transform transform;
};
inline constexpr TransformSwitch kTransformSwitches[] = {
    {kUpper, kUpperCase},         {kLower, kLowerCase},     {kReverse, kReverseLine},
    {kCompress, kCompressBlanks}, {kLeading, kSkipLeading}, {kRemoveDupLines, kDropDuplicates},
};

enum class TableChoice { Ascii, Ebcdic, File };

struct ModeEntry;

// Written only by the option loop, read-only afterwards.
struct Request {
    const ModeEntry* mode = nullptr;
    // The line transforms.
    Transforms transforms = 0;
    LineNumberFormat lineNumberFormat;  // with kNumberLines
    std::uint32_t blankLimit = 0;       // with kLimitBlankLines
    // TxtToBin: 'A' or 'E'; it also makes standard output binary for any
    // mode that follows it.
    char listingCode = 0;
    bool compact = false;  // BinToTxt
    TableChoice table = TableChoice::Ascii;
    std::string tableFile;    // HexDump with TableChoice::File
    bool ignoreCase = false;  // SearchText (in capitals below) or SearchTextCS
    std::vector<std::string> searchTexts;
};

// Everything a mode works with.
struct Run {
    const Request& request;
    InputStream& in;
    OutputStream& out;
    // What a long line held whole may keep in memory (tests make it tiny).
    std::size_t lineStoreMemory = LineStore::kDefaultMemory;
};

// One row per mode. The stream modes are set before the mode runs; a text
// output is binary after TxtToBin. A read failure is reported when the mode
// returns, a write failure at once, each with the row's message.
struct ModeEntry {
    OptionCode code;   // the switch that selects it (0: none, the line transforms)
    bool endsOptions;  // the rest of the command line is the mode's
    StreamMode input;
    StreamMode output;
    int (*run)(Run& run);
    std::string_view readError;
    std::string_view writeError;
};

// Reads the whole command line into a request: settings, the mode and its
// values. Every command-line error ends the run here.
Request ReadCommandLine(std::span<char* const> args);

// Runs the request's mode over in and out; returns the exit code, with out
// flushed and checked.
int RunMode(const Request& request, InputStream& in, OutputStream& out,
            std::size_t lineStoreMemory = LineStore::kDefaultMemory);

// The program: the command line, then its mode over the standard streams.
int RunVarnox(int argc, char** argv);

// ---- Modes -----------------------------------------------------------------

int ProcessLines(Run& run);
int TextToBinary(Run& run);
int SearchLines(Run& run);
int LfToCrLf(Run& run);
int BinaryToText(Run& run);
int HexDumpStream(Run& run);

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

// The banner, and the usage text, as every report begins: to standard error,
// or to standard output when they are asked for.
void ShowBanner(OutputStream& out = StdErr);
void ShowUsage(OutputStream& out = StdErr);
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

// How the process ends. Tests and fuzzers may replace it (with one that
// throws, say) to drive the logic without exiting; it must not return.
using ExitHandler = void (*)(int exitCode);
void SetExitHandler(ExitHandler handler);

// ---- Byte listings -----------------------------------------------------------

// A listing's byte-value token, or nullopt when it is not one.
std::optional<unsigned char> ParseByteValue(std::string_view token);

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
    ListingReader(char listingCode, OutputStream& out) : ebcdic_(listingCode == 'E'), out_(out) {}

    // The next piece of the listing: a line feed, if any, only at its end.
    void Read(std::string_view piece);
    // Whole lines, each ending in an LF, read as Read would read them.
    void ReadWholeLines(std::span<const char> lines);
    // Whether the pieces read so far end inside a line.
    bool InLine() const { return !atLineStart_; }
    // The end of the listing: a last line without a line feed ends here.
    void Finish();

  private:
    void ReadLines(std::span<const char> lines);
    void ConvertText(std::string_view text, bool endsLine);
    bool CompleteCarriedToken(std::string_view& text, bool endsLine);
    void Carry(std::string_view bytes);
    void ConvertToken(std::string_view& text);
    bool ConvertCommonLine(std::string_view line);
    void PutEbcdic(std::span<char> text);
    [[noreturn]] void InvalidToken() const;

    bool ebcdic_;
    OutputStream& out_;
    bool atLineStart_ = true;
    bool inComment_ = false;
    std::uint64_t lineNumber_ = 0;
    // An unfinished token: for a string, its quotes and the byte after it.
    std::size_t carried_ = 0;
    char carry_[kMaxListingToken + 2];
    char token_[kMaxListingToken + 1];
};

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

}  // namespace varnox
