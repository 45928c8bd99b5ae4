/*
 * Runs the program from its arguments to its exit code: the command line becomes a Request, the
 * request points to a row of kModes, and that row's function turns the input stream into the
 * output stream. RunVarnox fixes the order: device detection, help or version, command line,
 * kernels, run. Options only fill in the request; the streams get their modes and failure messages
 * in RunMode. ReportFatal and ReportSyntax write to standard error and leave through EndProcess,
 * whose handler can be replaced. A line number format is parsed once and then applied to each
 * number by FormatLineNumber.
 */
#include "varnox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kernels/kernels.h"
#include "platform.h"
#include "version.h"

namespace varnox {

namespace {

// ---- Messages --------------------------------------------------------------

void AppendPadded(std::string& out, std::string_view digits, unsigned width, bool zeroPad) {
    // The test also guards the subtraction, which would wrap for digits longer than width. Such
    // digits are written whole: 1234 in width 3 stays 1234.
    if (digits.size() < width) out.append(width - digits.size(), zeroPad ? '0' : ' ');
    out.append(digits);
}

std::string ToDecimal(unsigned long long n) {
    std::string digits;
    // The body runs once even for 0, which gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
        n /= 10;
    } while (n != 0);
    return digits;
}

// Expands one of VARNOX's own message formats: %s, %c, %[0][width][l]d or u,
// and %%. Values are only ever copied in.
std::string FormatMessage(std::string_view format, std::initializer_list<MessageValue> values) {
    std::string out;
    // Values are taken strictly in order, one for each conversion, and %s and %c read their member
    // without looking at the kind, so the caller's list must match the format in order and type.
    const MessageValue* next = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        ++i;
        if (format[i] == '%') {
            out.push_back('%');
            continue;
        }
        // For %03ld with the value 7, zeroPad is set here, the width becomes 3, the l is skipped
        // and d writes 007.
        const bool zeroPad = format[i] == '0';
        if (zeroPad) ++i;
        unsigned width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = width * 10 + static_cast<unsigned>(format[i++] - '0');
        while (i < format.size() && format[i] == 'l') ++i;
        // Leaves the loop over the whole format: when the format ends inside a conversion or the
        // values run out, the text built so far is returned and the rest is dropped.
        if (i == format.size() || next == values.end()) break;
        const MessageValue& value = *next++;
        switch (format[i]) {
        case 's': out.append(value.text); break;
        case 'c': out.push_back(value.character); break;
        default:  // d and u
            // The magnitude is taken in unsigned arithmetic, since negating the most negative
            // number would overflow. The minus sign uses one place of the width: -5 under %03d
            // writes the sign, then 5 padded to two places, which gives -05.
            if (value.kind == MessageValue::Kind::Signed && value.signedNumber < 0) {
                out.push_back('-');
                AppendPadded(out,
                             ToDecimal(0ULL - static_cast<unsigned long long>(value.signedNumber)),
                             width > 0 ? width - 1 : 0, zeroPad);
            } else {
                const unsigned long long n =
                    value.kind == MessageValue::Kind::Signed
                        ? static_cast<unsigned long long>(value.signedNumber)
                        : value.unsignedNumber;
                AppendPadded(out, ToDecimal(n), width, zeroPad);
            }
        }
    }
    return out;
}

constexpr std::string_view kBorder =
    "[]---------------------------------------------------------------[]";
static_assert(kBorder.size() == 67);

// This is a format for FormatMessage: ShowUsage supplies the values of %s and %d, in that order. A
// literal percent sign added here must be written %%, and a new conversion needs its value there.
constexpr std::string_view kUsage =
    "CORRECT SYNTAX:\n"
    "    (1) Command | VARNOX[.EXE] /Option [...]          [>FileOut] OR\n"
    "    (2) VARNOX[.EXE] -Option | /Option [...] < FileIn [>FileOut]\n"
    "    (3) VARNOX[.EXE] /SearchText|/SearchTextCS SearchForText1 ...\n"
    "OPTIONS:\n"
    "    /Upper             : Convert to upper case.\n"
    "    /Lower             : Convert to lower case.\n"
    "    /Reverse           : Reverse chars in lines.\n"
    "    /Compress          : Compress whitespace to 1 character.\n"
    "    /Leading           : Remove leading whitespace.\n"
    "    /AddLine#[:Fmt]    : Add line # Info (default format = \"%s\").\n"
    "    /BlankLine[:Num]   : Specify max blank lines (default = %d).\n"
    "    /RemoveDupLines    : Remove duplicated lines (case sensitive).\n"
    "    /TxtToBin[:A|E]    : Create binary file from stdin (default ASCII)!\n"
    "    /SearchText[CS]    : Return error level if text found (case sensitive?).\n"
    "    -BinToTxt[:Compact]: Allows binary file patching with a text editor or\n"
    "                         file compare with resyncronisation after mismatch!\n"
    "    -HexDump[:A|E|file]: Dump a file using inbuilt or external table.\n"
    "    -Lf2CrLf           : Converts unix text file to DOS or OS/2 format.\n";

// With the report still set, a failing flush could start another fatal exit from inside this one;
// without it the stream is only marked as failed.
[[noreturn]] void DefaultExit(int exitCode) {
    // The run already ends with its own error: a failing flush changes nothing.
    StdOut.ReportFailuresTo(nullptr, {});
    StdOut.Flush();
    StdErr.Flush();
    platform::ExitNow(exitCode);
}

ExitHandler exitHandler = DefaultExit;

// ReportFatal and ReportSyntax end with this call and have nothing to fall back on after it, so a
// handler that does return runs into the abort.
[[noreturn]] void EndProcess(int exitCode) {
    exitHandler(exitCode);
    std::abort();  // an exit handler must not return
}

// ---- Option values -------------------------------------------------------

// A decimal number with optional leading blanks and sign, as a 32-bit
// unsigned count; negative numbers wrap, so -1 means "never".
std::optional<std::uint32_t> ParseBlankLimit(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t digitsStart = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops before value can overflow, however many digits follow. The bound is one above the
        // largest result, so 4294967296 itself gets past here and is refused by the range test at
        // the end.
        if (value > 4294967296LL) return std::nullopt;
    }
    // Blanks or a sign without a digit are refused. The empty text is what both /BlankLine and
    // /BlankLine: lead to, since ReadCommandLine turns an absent value into an empty one.
    if (i == digitsStart) {
        // Nothing was read: only an empty value is a number, and it is 0.
        if (!text.empty()) return std::nullopt;
        return 0u;
    }
    if (i != text.size()) return std::nullopt;
    if (negative) value = -value;
    // Both the signed and the unsigned 32-bit range are accepted, and the cast then keeps the low
    // 32 bits: -1 becomes 4294967295, -2147483648 becomes 2147483648.
    if (value < -2147483648LL || value > 4294967295LL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of decimal digits no larger than kMaxFieldWidth.
bool ReadFieldNumber(std::string_view format, std::size_t& i, unsigned& value) {
    // A run of no digits is not an error: value is 0 and i stays where it is. The limit is tested
    // after each digit, which also keeps value from overflowing. On success i stands on the first
    // character that is not a digit.
    value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        value = value * 10 + static_cast<unsigned>(format[i++] - '0');
        if (value > kMaxFieldWidth) return false;
    }
    return true;
}

// ---- Modes -------------------------------------------------------------

constexpr std::string_view kReadErrorLines = "Read error from stdin";
constexpr std::string_view kWriteErrorLines = "Write error to stdout";
constexpr std::string_view kReadErrorBinary = "Error reading from stdin";
constexpr std::string_view kWriteErrorBinary = "Error writing to stdout";

using enum StreamMode;

// clang-format off
constexpr ModeEntry kModes[] = {
    // code         ends options  input   output  run            read error        write error
    {0,             false,        Text,   Text,   ProcessLines,  kReadErrorLines,  kWriteErrorLines},
    {kTxtToBin,     false,        Text,   Binary, TextToBinary,  kReadErrorLines,  kWriteErrorLines},
    {kSearchText,   true,         Text,   Text,   SearchLines,   kReadErrorLines,  kWriteErrorLines},
    {kSearchTextCS, true,         Text,   Text,   SearchLines,   kReadErrorLines,  kWriteErrorLines},
    {kLf2CrLf,      true,         Binary, Binary, LfToCrLf,      kReadErrorBinary, kWriteErrorBinary},
    {kBinToTxt,     true,         Binary, Text,   BinaryToText,  kReadErrorBinary, kWriteErrorBinary},
    {kHexDump,      true,         Binary, Text,   HexDumpStream, kReadErrorBinary, kWriteErrorBinary},
};
// clang-format on

const ModeEntry* FindMode(OptionCode code) {
    // An option without a row gives nullptr, which lets the option loop carry on. Code 0 matches
    // the first row, the line transformations, which ReadCommandLine asks for when no mode was
    // chosen.
    for (const ModeEntry& mode : kModes)
        if (mode.code == code) return &mode;
    return nullptr;
}

// Has the signature OutputStream wants for its failure report. The message is passed on as a
// format, so a percent sign in it would be expanded.
[[noreturn]] void ReportWriteFailure(std::string_view message) {
    FatalError(kExitWriteError, message);
}

}  // namespace

// ---- Diagnostics -----------------------------------------------------------

void SetExitHandler(ExitHandler handler) { exitHandler = handler ? handler : DefaultExit; }

void WriteMessage(OutputStream& out, std::string_view format,
                  std::initializer_list<MessageValue> values) {
    out.Write(FormatMessage(format, values));
}

void ShowBanner(OutputStream& out) {
    std::string title =
        FormatMessage("| VARNOX.EXE %s version %2ld.%03ld", {"OS/2", kVersionMajor, kVersionMinor});
    // The title is cut or filled to 65 characters and the closing " |" adds two, which makes the
    // 67 of the border, so the right edges line up.
    title.resize(kBorder.size() - 2, ' ');
    title += " |";
    out.Write(kBorder);
    out.Write("\n");
    out.Write(title);
    out.Write("\n");
    out.Write(kBorder);
    out.Write("\n\n");
}

void ShowUsage(OutputStream& out) { WriteMessage(out, kUsage, {kDefaultLineNumberFormat, 0}); }

// Tones are for a person at a terminal; logs and captured output stay clean.
void ErrorBeep() {
    // Comes before the terminal test because callers count on it: this is where the message of
    // ReportFatal goes out, also when standard error is a file or a pipe.
    StdErr.Flush();
    if (!StdErr.IsTerminal()) return;
    for (int tone = 0; tone < 3; ++tone) {
        if (tone > 0) platform::SleepMilliseconds(80);
        StdErr.Put("\a", 1);
        StdErr.Flush();
    }
}

// This can be reached from a failed write to StdOut itself, through ReportWriteFailure. Clearing
// the report first keeps the flush from leading back here.
void ReportFatal(int exitCode, std::string_view format,
                 std::initializer_list<MessageValue> values) {
    // The output made before the error goes out before the report, so that
    // nothing is written after it. A failure here changes nothing: the run
    // already ends with its own error.
    StdOut.ReportFailuresTo(nullptr, {});
    StdOut.Flush();
    ShowBanner();
    WriteMessage(StdErr, format, values);
    StdErr.Write(".\n");
    ErrorBeep();
    EndProcess(exitCode);
}

void ReportSyntax(std::string_view format, std::initializer_list<MessageValue> values) {
    ShowBanner();
    ShowUsage();
    ErrorBeep();
    StdErr.Write("SYNTAX ERROR:\n    ");
    WriteMessage(StdErr, format, values);
    StdErr.Write(".\n");
    // ErrorBeep flushed only the banner and the usage. The message written since needs its own
    // flush before the pause and before a replaceable exit handler takes over.
    StdErr.Flush();
    // The pause lets a person read the message before a window closes.
    if (StdErr.IsTerminal()) platform::SleepMilliseconds(2000);
    EndProcess(kExitSyntax);
}

// ---- Line numbers ----------------------------------------------------------

std::optional<LineNumberFormat> ParseLineNumberFormat(std::string_view format) {
    constexpr std::string_view kFlags = "-+ #0";
    constexpr std::string_view kConversions = "diuoxX";
    LineNumberFormat parsed;
    // Literal text goes to the prefix until the conversion has been read, and to the suffix from
    // then on: "[%d] " gives "[" and "] ". A format without a conversion ends up wholly in the
    // prefix.
    std::string* literal = &parsed.prefix;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            literal->push_back(format[i++]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            literal->push_back('%');
            i += 2;
            continue;
        }
        // There is one number to print, so a second conversion, as in "%d:%d", makes the format
        // invalid.
        if (parsed.hasConversion) return std::nullopt;
        ++i;
        std::size_t flagCount = 0;
        while (i < format.size() && kFlags.find(format[i]) != std::string_view::npos) {
            // A repeated flag is stored once, so at most five characters, one for each of kFlags,
            // reach parsed.flags however long the run is.
            if (std::string_view(parsed.flags, flagCount).find(format[i]) == std::string_view::npos)
                parsed.flags[flagCount++] = format[i];
            ++i;
        }
        // The flags have been read by now, so a leading 0 is never part of the width: %05d has the
        // flag 0 and width 5, while %10d has no flag and width 10.
        if (!ReadFieldNumber(format, i, parsed.width)) return std::nullopt;
        if (i < format.size() && format[i] == '.') {
            unsigned precision = 0;
            // A point without digits, as in %.d, sets precision 0. Without a point precision stays
            // unset, and FormatLineNumber treats the two differently.
            if (!ReadFieldNumber(format, ++i, precision)) return std::nullopt;
            parsed.precision = precision;
        }
        // The lengths h, l and ll are accepted and dropped, since the number printed is always the
        // 64-bit one.
        if (i < format.size() && format[i] == 'h') {
            ++i;
        } else if (i < format.size() && format[i] == 'l') {
            if (++i < format.size() && format[i] == 'l') ++i;
        }
        if (i == format.size() || kConversions.find(format[i]) == std::string_view::npos)
            return std::nullopt;
        parsed.conversion = format[i++];
        parsed.hasConversion = true;
        literal = &parsed.suffix;
    }
    // A formatted number holds no LF, so the literals alone decide this.
    parsed.literalsHaveLineFeed = (parsed.prefix + parsed.suffix).find('\n') != std::string::npos;
    return parsed;
}

// Every conversion is formatted here, as printf would format a number that
// cannot be negative: the line number, whatever length the format names.
std::size_t FormatLineNumber(const LineNumberFormat& format, std::uint64_t number,
                             char (&out)[kLineNumberTextSize], NumberDigits* digits) {
    // Cleared before the first return, so the caller never sees positions left from an earlier
    // number.
    if (digits != nullptr) *digits = {};
    if (!format.hasConversion) return 0;
    const std::string_view flags(format.flags);
    const auto has = [&flags](char flag) { return flags.find(flag) != std::string_view::npos; };
    const char conversion = format.conversion;
    const unsigned base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
    const char* const digitSet = conversion == 'x' ? "0123456789abcdef" : kHexDigits;

    // Filled from the end backwards. A 64-bit number has at most 22 digits, in octal, so 24 places
    // are enough; the zeros of a precision or width go straight to out.
    char shown[24];
    char* const digitsEnd = shown + sizeof shown;
    char* first = digitsEnd;
    for (std::uint64_t n = number; n != 0; n /= base) *--first = digitSet[n % base];
    // No precision means one digit at least; precision 0 prints 0 as nothing.
    const std::size_t precision = format.precision.value_or(1);
    if (first == digitsEnd && precision > 0) *--first = '0';
    const std::size_t count = static_cast<std::size_t>(digitsEnd - first);
    std::size_t zeros = precision > count ? precision - count : 0;
    // For octal, # makes sure of a leading 0 and adds one only when neither the precision nor the
    // number supplies it: 8 becomes 010, 0 stays 0, and 0 with precision 0, which has no digits,
    // becomes 0.
    if (conversion == 'o' && has('#') && zeros == 0 && (count == 0 || *first != '0')) zeros = 1;

    std::string_view lead;  // a sign or the 0x of '#'
    // Only d and i take a sign, and + wins over the blank.
    if (conversion == 'd' || conversion == 'i') lead = has('+') ? "+" : has(' ') ? " " : "";
    if (base == 16 && has('#') && number != 0) lead = conversion == 'x' ? "0x" : "0X";

    const std::size_t length = lead.size() + zeros + count;
    std::size_t pad = format.width > length ? format.width - length : 0;
    const bool left = has('-');
    // A - or a precision switches the 0 flag off, as in printf. For %+06d and 42, lead is "+",
    // count 2, length 3 and pad 3; the pad moves into zeros and the text is +00042.
    if (!left && has('0') && !format.precision) {
        zeros += pad;  // zero padding goes between the sign or 0x and the digits
        pad = 0;
    }
    char* p = out;
    if (!left) p = std::fill_n(p, pad, ' ');
    p = std::copy(lead.begin(), lead.end(), p);
    p = std::fill_n(p, zeros, '0');
    p = std::copy(first, digitsEnd, p);
    // The offsets of the first and last digit of the number itself, without the zeros filled in
    // before it: 4 and 5 in +00042. They stay cleared when no digit was printed.
    if (digits != nullptr && count > 0)
        *digits = {static_cast<std::size_t>(p - out) - count,
                   static_cast<std::size_t>(p - out) - 1};
    if (left) p = std::fill_n(p, pad, ' ');
    return static_cast<std::size_t>(p - out);
}
// FormatLineNumber relies on this and does not check the room in out as it writes. Width and
// precision are each held to kMaxFieldWidth by ReadFieldNumber, and a 0x can stand before a full
// precision.
static_assert(kLineNumberTextSize >= kMaxFieldWidth + 2 + 1);

// ---- Option loop -----------------------------------------------------------

namespace {

// The values of the switches that end the command line, read into the
// request; the rest of the command line belongs to the mode.
void ReadModeValues(Request& request, std::optional<std::string_view> value,
                    std::span<char* const> rest) {
    switch (request.mode->code) {
    case kSearchText:
    case kSearchTextCS:
        // A value on the switch is ignored; the texts follow it.
        request.ignoreCase = request.mode->code == kSearchText;
        // Each remaining argument is a text of its own, taken as it stands even when it starts
        // with a slash or a dash. The copy lets the case change leave the argument itself alone.
        for (const char* argument : rest) {
            std::string text(argument);
            if (request.ignoreCase)
                std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
            request.searchTexts.push_back(std::move(text));
        }
        break;
    case kLf2CrLf:
        if (value) SyntaxError("The parameter \"%s\" is unknown (none expected)", *value);
        break;
    case kBinToTxt:
        if (value && !EqualsIgnoringCase(*value, "COMPACT"))
            SyntaxError("Unknown suboption of \"%s\"", *value);
        // Any value other than COMPACT has already ended the run, so the mere presence of one is
        // the answer.
        request.compact = value.has_value();
        break;
    case kHexDump:
        if (!value || EqualsIgnoringCase(*value, "A")) {
            request.table = TableChoice::Ascii;
        } else if (EqualsIgnoringCase(*value, "E")) {
            request.table = TableChoice::Ebcdic;
        } else {
            // Whatever is not A or E, in either case, counts as a file name. It is only stored
            // here, not opened.
            request.table = TableChoice::File;
            request.tableFile = *value;
        }
        break;
    default: break;
    }
}

}  // namespace

Request ReadCommandLine(std::span<char* const> args) {
    if (args.size() < 2) SyntaxError("Must have at least one parameter");
    Request request;
    for (std::size_t index = 1; index < args.size(); ++index) {
        const std::string_view argument = args[index];
        if (argument.empty() || (argument[0] != '/' && argument[0] != '-'))
            SyntaxError("Must specify \"/\" or \"-\" on all switches");
        std::string_view word = argument.substr(1);
        std::optional<std::string_view> value;
        // Only the first colon splits, so a value may hold others: -HexDump:C:\my.tbl gives the
        // word HexDump and the value C:\my.tbl. A colon with nothing after it gives an empty
        // value, which differs from none.
        if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
            value = word.substr(colon + 1);
            word = word.substr(0, colon);
        }
        const OptionCode code = FindOption(kOptionTable, word);
        if (code < 0) SyntaxError("Unknown option of \"%s\"", word);

        // kTxtToBin has a row too, but one that does not end the options: it goes on to the switch
        // below, and its mode is set after the loop.
        if (const ModeEntry* mode = FindMode(code); mode != nullptr && mode->endsOptions) {
            request.mode = mode;
            ReadModeValues(request, value, args.subspan(index + 1));
            return request;
        }
        for (const TransformSwitch& row : kTransformSwitches)
            if (row.option == code) request.transforms |= row.transform;
        switch (code) {
        case kAddLineNumber: {
            const std::string_view format = value.value_or(kDefaultLineNumberFormat);
            std::optional<LineNumberFormat> parsed = ParseLineNumberFormat(format);
            if (!parsed) SyntaxError("Invalid line number format of \"%s\"", format);
            request.lineNumberFormat = std::move(*parsed);
            request.transforms |= kNumberLines;
            // Marks the value as used. One that is still there after the switch is refused, as in
            // /Upper:x.
            value.reset();
            break;
        }
        case kBlankLine: {
            const std::optional<std::uint32_t> limit = ParseBlankLimit(value.value_or(""));
            if (!limit) SyntaxError("Invalid number of lines specified on \"%s\"", argument);
            request.blankLimit = *limit;
            request.transforms |= kLimitBlankLines;
            value.reset();
            break;
        }
        case kTxtToBin: {
            // Only the first character counts, and only as a capital: ASCII and E pass, a does
            // not. No value means A, while an empty one becomes NUL and is refused, so the error
            // below never reads an absent value.
            const char listingCode = !value ? 'A' : value->empty() ? '\0' : value->front();
            if (listingCode != 'A' && listingCode != 'E')
                SyntaxError("Invalid text type of \"%s\" specified want ASCII or EBCDIC", *value);
            request.listingCode = listingCode;
            value.reset();
            break;
        }
        default: break;
        }
        if (value) SyntaxError("Unused parameters on command %s", argument);
    }
    // Without a mode switch the lines are transformed, or read as a listing.
    request.mode = FindMode(request.listingCode != 0 ? kTxtToBin : 0);
    return request;
}

int RunMode(const Request& request, InputStream& in, OutputStream& out,
            std::size_t lineStoreMemory) {
    const ModeEntry& mode = *request.mode;
    if (mode.input == StreamMode::Binary) in.SetBinaryMode();
    // The listing code is tested besides the row because a later switch can choose another row:
    // /TxtToBin -HexDump runs the HexDump row, whose output is Text, yet writes in binary mode.
    if (mode.output == StreamMode::Binary || request.listingCode != 0) out.SetBinaryMode();
    out.ReportFailuresTo(ReportWriteFailure, mode.writeError);
    in.FlushBeforeWaiting(&out);
    Run run{request, in, out, lineStoreMemory};
    const int result = mode.run(run);
    // To the mode a failed read looks like the end of the input, so its result may cover only part
    // of it. The failure must be checked after the run and before that result is returned.
    if (in.Failed()) FatalError(kExitReadError, mode.readError);
    // Output still buffered is part of the result: losing it is a failure.
    out.Flush();
    return result;
}

namespace {

// Help and version are asked for, not mistakes: they go to standard output,
// with no tones and no pause, and the run succeeds. Only the first argument
// counts, and only exactly as written here.
bool AnswersHelpOrVersion(std::span<char* const> args) {
    if (args.size() < 2) return false;
    const std::string_view first = args[1];
    const bool help = first == "--help" || first == "-?" || first == "/?";
    if (!help && first != "--version") return false;
    // RunMode, which sets the report for other runs, is not reached on this path. Without the
    // report a failed write would only mark the stream, and the run would still end as a success.
    StdOut.ReportFailuresTo(ReportWriteFailure, kWriteErrorLines);
    ShowBanner(StdOut);
    if (help) ShowUsage(StdOut);
    StdOut.Flush();
    return true;
}

}  // namespace

namespace {

// VARNOX_KERNELS forces a set of kernels: one this build lacks, or one this
// processor cannot run, is an error, never quietly replaced by another.
void ChooseKernels() {
    const char* label = platform::EnvironmentValue("VARNOX_KERNELS");
    // Without the variable the set already in use stays.
    if (label == nullptr) return;
    const kernels::SetEntry* entry = kernels::FindSet(label);
    if (entry == nullptr) {
        std::string held;
        // The list is for the message only and also names sets that this processor cannot run.
        for (const kernels::SetEntry& each : kernels::Sets())
            held += std::string(held.empty() ? "" : ", ") + each.set->label;
        FatalError(kExitSyntax,
                   "VARNOX_KERNELS names no set of kernels: \"%s\" (this build has %s)", label,
                   held);
    }
    if (!entry->runs)
        FatalError(kExitSyntax, "VARNOX_KERNELS names a set this processor cannot run: \"%s\"",
                   label);
    kernels::Use(*entry->set);
}

}  // namespace

// The devices are detected before anything is written, since block sizes, tones and the pause
// depend on them. Help and version are answered before VARNOX_KERNELS is looked at, so a wrong
// value there does not stop them, and a syntax error is likewise reported ahead of it.
int RunVarnox(int argc, char** argv) {
    platform::StartUp();
    StdOut.DetectDevice();
    StdErr.DetectDevice();
    if (AnswersHelpOrVersion(std::span<char* const>(argv, static_cast<std::size_t>(argc))))
        return kExitSuccess;
    const Request request =
        ReadCommandLine(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    ChooseKernels();
    return RunMode(request, StdIn, StdOut);
}

}  // namespace varnox
