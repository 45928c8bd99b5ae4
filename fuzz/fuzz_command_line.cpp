// The command line: an argument vector cut from the input at NUL bytes goes
// through the option table, the option loop and the line-number format
// check. Every run ends with a request or a command-line error (nothing
// else), and an accepted format prints each number as printf prints it
// with the same flags, width and precision.
#include <fcntl.h>

#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// The printf format for the checked pieces of an accepted one: a 64-bit
// conversion, as varnox formats every line number.
std::string PrintfFormat(const varnox::LineNumberFormat& format) {
    std::string spec = "%";
    spec += format.flags;
    if (format.width > 0) spec += std::to_string(format.width);
    if (format.precision) spec += "." + std::to_string(*format.precision);
    return spec + "ll" + format.conversion;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int nowhere = ::open("/dev/null", O_WRONLY);
    std::vector<std::string> args{"varnox"};
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < 32; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty()) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    varnox::StdErr = varnox::OutputStream(nowhere);
    varnox::SetExitHandler(varnox_fuzz::ThrowEnded);
    try {
        const varnox::Request request = varnox::ReadCommandLine(argv);
        if (request.mode == nullptr || request.searchTexts.size() > argv.size()) __builtin_trap();
        if (request.transforms & varnox::kNumberLines) {
            const varnox::LineNumberFormat& format = request.lineNumberFormat;
            const std::string spec = PrintfFormat(format);
            char ours[varnox::kLineNumberTextSize];
            char theirs[varnox::kLineNumberTextSize + 1];
            // printf reads %d as signed: numbers below 2^63 are the same.
            for (std::uint64_t n : {1ULL, 9ULL, 99999ULL, 1ULL << 40, (1ULL << 63) - 1}) {
                const std::size_t length = varnox::FormatLineNumber(format, n, ours);
                if (!format.hasConversion) {
                    if (length != 0) __builtin_trap();
                    continue;
                }
                const int expected = std::snprintf(theirs, sizeof theirs, spec.c_str(), n);
                if (expected < 0 || static_cast<std::size_t>(expected) != length ||
                    std::string_view(ours, length) != std::string_view(theirs, length))
                    __builtin_trap();
            }
        }
    } catch (const varnox_fuzz::Ended& ended) {
        if (ended.exitCode != varnox::kExitSyntax) __builtin_trap();
    }
    return 0;
}
