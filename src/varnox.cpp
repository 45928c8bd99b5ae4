#include "varnox.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace varnox {

LineOptions lineOptions;
LineState lineState;

namespace {

// ---- Messages --------------------------------------------------------------

void AppendPadded(std::string& out, std::string_view digits, unsigned width, bool zeroPad) {
    if (digits.size() < width) out.append(width - digits.size(), zeroPad ? '0' : ' ');
    out.append(digits);
}

std::string ToDecimal(unsigned long long n) {
    std::string digits;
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
        const bool zeroPad = format[i] == '0';
        if (zeroPad) ++i;
        unsigned width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            width = width * 10 + static_cast<unsigned>(format[i++] - '0');
        while (i < format.size() && format[i] == 'l') ++i;
        if (i == format.size() || next == values.end()) break;
        const MessageValue& value = *next++;
        switch (format[i]) {
        case 's': out.append(value.text); break;
        case 'c': out.push_back(value.character); break;
        default:  // d and u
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

void Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

[[noreturn]] void DefaultExit(int exitCode) {
    // The run already ends with its own error: a failing flush changes nothing.
    StdOut.Flush();
    StdErr.Flush();
    ::_exit(exitCode);
}

ExitHandler exitHandler = DefaultExit;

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
        if (value > 4294967296LL) return std::nullopt;
    }
    if (i == digitsStart) {
        // Nothing was read: only an empty value is a number, and it is 0.
        if (!text.empty()) return std::nullopt;
        return 0u;
    }
    if (i != text.size()) return std::nullopt;
    if (negative) value = -value;
    if (value < -2147483648LL || value > 4294967295LL) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of decimal digits no larger than kMaxFieldWidth.
bool ReadFieldNumber(std::string_view format, std::size_t& i, unsigned& value) {
    value = 0;
    while (i < format.size() && IsDigit(format[i])) {
        value = value * 10 + static_cast<unsigned>(format[i++] - '0');
        if (value > kMaxFieldWidth) return false;
    }
    return true;
}

// ---- Modes -------------------------------------------------------------

struct ModeEntry {
    OptionCode code;
    int (*run)(const ModeRequest&);
    std::string_view writeError;
};

// clang-format off
constexpr ModeEntry kModes[] = {
    {kSearchText,   SearchLines,   kWriteErrorLines},
    {kSearchTextCS, SearchLines,   kWriteErrorLines},
    {kLf2CrLf,      LfToCrLf,      kWriteErrorBinary},
    {kBinToTxt,     BinaryToText,  kWriteErrorBinary},
    {kHexDump,      HexDumpStream, kWriteErrorBinary},
};
// clang-format on

const ModeEntry* FindMode(OptionCode code) {
    for (const ModeEntry& mode : kModes)
        if (mode.code == code) return &mode;
    return nullptr;
}

}  // namespace

// ---- Diagnostics -----------------------------------------------------------

void SetExitHandler(ExitHandler handler) { exitHandler = handler ? handler : DefaultExit; }

void WriteMessage(OutputStream& out, std::string_view format,
                  std::initializer_list<MessageValue> values) {
    out.Write(FormatMessage(format, values));
}

void ShowBanner() {
    std::string title = FormatMessage("| VARNOX.EXE %s version %2ld.%03ld", {"OS/2", 95L, 309L});
    title.resize(kBorder.size() - 2, ' ');
    title += " |";
    StdErr.Write(kBorder);
    StdErr.Write("\n");
    StdErr.Write(title);
    StdErr.Write("\n");
    StdErr.Write(kBorder);
    StdErr.Write("\n\n");
}

// Tones are for a person at a terminal; logs and captured output stay clean.
void ErrorBeep() {
    StdErr.Flush();
    if (!StdErr.IsTerminal()) return;
    for (int tone = 0; tone < 3; ++tone) {
        if (tone > 0) Sleep(80);
        StdErr.PutByte('\a');
        StdErr.Flush();
    }
}

void ReportFatal(int exitCode, std::string_view format,
                 std::initializer_list<MessageValue> values) {
    ShowBanner();
    WriteMessage(StdErr, format, values);
    StdErr.Write(".\n");
    ErrorBeep();
    EndProcess(exitCode);
}

void ReportSyntax(std::string_view format, std::initializer_list<MessageValue> values) {
    ShowBanner();
    WriteMessage(StdErr, kUsage, {kDefaultLineNumberFormat, 0});
    ErrorBeep();
    StdErr.Write("SYNTAX ERROR:\n    ");
    WriteMessage(StdErr, format, values);
    StdErr.Write(".\n");
    StdErr.Flush();
    // The pause lets a person read the message before a window closes.
    if (StdErr.IsTerminal()) Sleep(2000);
    EndProcess(kSyntaxExitCode);
}

// ---- Line numbers ----------------------------------------------------------

std::optional<LineNumberFormat> ParseLineNumberFormat(std::string_view format) {
    constexpr std::string_view kFlags = "-+ #0";
    constexpr std::string_view kConversions = "diuoxX";
    LineNumberFormat parsed;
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
        if (parsed.hasConversion) return std::nullopt;
        ++i;
        std::size_t flagCount = 0;
        while (i < format.size() && kFlags.find(format[i]) != std::string_view::npos) {
            if (std::string_view(parsed.flags, flagCount).find(format[i]) == std::string_view::npos)
                parsed.flags[flagCount++] = format[i];
            ++i;
        }
        if (!ReadFieldNumber(format, i, parsed.width)) return std::nullopt;
        if (i < format.size() && format[i] == '.') {
            unsigned precision = 0;
            if (!ReadFieldNumber(format, ++i, precision)) return std::nullopt;
            parsed.precision = precision;
        }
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
    parsed.literalsHaveLineFeed = (parsed.prefix + parsed.suffix).find('\n') != std::string::npos;
    return parsed;
}

std::size_t FormatLineNumber(const LineNumberFormat& format, std::uint64_t number,
                             char (&out)[kLineNumberTextSize]) {
    if (!format.hasConversion) return 0;
    const std::string_view flags(format.flags);
    const bool decimal =
        format.conversion == 'd' || format.conversion == 'i' || format.conversion == 'u';
    const bool plain = flags.find_first_not_of("-0") == std::string_view::npos;
    if (decimal && plain && !format.precision) {
        // The common case, without a trip through the formatter.
        char digits[24];
        char* end = digits + sizeof digits;
        char* first = end;
        do {
            *--first = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        const std::size_t length = static_cast<std::size_t>(end - first);
        const std::size_t pad = format.width > length ? format.width - length : 0;
        const bool left = flags.find('-') != std::string_view::npos;
        const char fill = !left && flags.find('0') != std::string_view::npos ? '0' : ' ';
        char* p = out;
        if (!left) p = std::fill_n(p, pad, fill);
        p = std::copy(first, end, p);
        if (left) p = std::fill_n(p, pad, ' ');
        return static_cast<std::size_t>(p - out);
    }
    // Rebuilt from the checked pieces: only VARNOX's own text reaches snprintf.
    char spec[32];
    char* s = spec;
    *s++ = '%';
    s = std::copy(flags.begin(), flags.end(), s);
    s += std::snprintf(s, 8, "%u", format.width);
    if (format.precision) s += std::snprintf(s, 8, ".%u", *format.precision);
    *s++ = 'l';
    *s++ = 'l';
    *s++ = format.conversion;
    *s = '\0';
    int length =
        decimal && format.conversion != 'u'
            ? std::snprintf(out, sizeof out, spec, static_cast<long long>(number))
            : std::snprintf(out, sizeof out, spec, static_cast<unsigned long long>(number));
    if (length < 0) return 0;
    return std::min(static_cast<std::size_t>(length), sizeof out - 1);
}

// ---- Option loop -----------------------------------------------------------

std::optional<ModeRequest> ReadCommandLine(std::span<char* const> args) {
    if (args.size() < 2) SyntaxError("Must have at least one parameter");
    for (std::size_t index = 1; index < args.size(); ++index) {
        const std::string_view argument = args[index];
        if (argument.empty() || (argument[0] != '/' && argument[0] != '-'))
            SyntaxError("Must specify \"/\" or \"-\" on all switches");
        std::string_view word = argument.substr(1);
        std::optional<std::string_view> value;
        if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
            value = word.substr(colon + 1);
            word = word.substr(0, colon);
        }
        const OptionCode code = FindOption(kOptionTable, word);
        if (code < 0) SyntaxError("Unknown option of \"%s\"", word);

        if (FindMode(code) != nullptr) return ModeRequest{code, value, args.subspan(index + 1)};

        LineOptions& o = lineOptions;
        switch (code) {
        case kUpper: o.upper = true; break;
        case kLower: o.lower = true; break;
        case kReverse: o.reverse = true; break;
        case kCompress: o.compress = true; break;
        case kLeading: o.leading = true; break;
        case kRemoveDupLines: o.removeDuplicates = true; break;
        case kAddLineNumber: {
            const std::string_view format = value.value_or(kDefaultLineNumberFormat);
            o.lineNumberFormat = ParseLineNumberFormat(format);
            if (!o.lineNumberFormat) SyntaxError("Invalid line number format of \"%s\"", format);
            value.reset();
            break;
        }
        case kBlankLine: {
            o.blankLimitOn = true;
            const std::optional<std::uint32_t> limit = ParseBlankLimit(value.value_or(""));
            if (!limit) SyntaxError("Invalid number of lines specified on \"%s\"", argument);
            o.blankLimit = *limit;
            value.reset();
            break;
        }
        case kTxtToBin: {
            const char listingCode = !value ? 'A' : value->empty() ? '\0' : value->front();
            if (listingCode != 'A' && listingCode != 'E')
                SyntaxError("Invalid text type of \"%s\" specified want ASCII or EBCDIC", *value);
            o.listingCode = listingCode;
            StdOut.SetBinaryMode();
            value.reset();
            break;
        }
        default: break;
        }
        if (value) SyntaxError("Unused parameters on command %s", argument);
    }
    return std::nullopt;
}

int RunVarnox(int argc, char** argv) {
    StdOut.DetectTerminal();
    StdErr.DetectTerminal();
    const std::optional<ModeRequest> request =
        ReadCommandLine(std::span<char* const>(argv, static_cast<std::size_t>(argc)));
    const ModeEntry* mode = request ? FindMode(request->code) : nullptr;
    const int result = mode ? mode->run(*request) : ProcessLines();
    // Output still buffered is part of the result: losing it is a failure.
    if (!StdOut.Flush()) FatalError(240, mode ? mode->writeError : kWriteErrorLines);
    return result;
}

}  // namespace varnox
