// The command line: an argument vector cut from the input at NUL bytes goes
// through the option table, the option loop and the line-number format
// check. An accepted format is then used, so that anything it lets through
// reaches the formatter.
#include <fcntl.h>

#include <vector>

#include "fuzz_support.h"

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
            char text[varnox::kLineNumberTextSize];
            for (std::uint64_t n : {1ULL, 99999ULL, 1ULL << 40, ~0ULL}) {
                const std::size_t length =
                    varnox::FormatLineNumber(request.lineNumberFormat, n, text);
                if (length >= sizeof text) __builtin_trap();
            }
        }
    } catch (const varnox_fuzz::Ended& ended) {
        if (ended.exitCode != varnox::kExitSyntax) __builtin_trap();
    }
    return 0;
}
