// The line pipeline with any combination of transforms over any input
// (long pieces, CR, Ctrl-Z, NUL), read in text mode as the program does.
// The output can never hold more than every piece written with its number.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0] | data[1] << 8;
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    // A long line now and then, so that pieces meet the 10000-byte limit.
    if (flags & 0x8000) input.insert(input.size() / 2, 10000 + (flags >> 12 & 7), 'x');

    const int in = varnox_fuzz::ScratchFile(input);
    const int out = varnox_fuzz::ScratchFile();
    varnox_fuzz::StartRun(in, out);
    varnox::LineOptions& o = varnox::lineOptions;
    o.upper = flags & 1;
    o.lower = flags & 2;
    o.reverse = flags & 4;
    o.compress = flags & 8;
    o.leading = flags & 16;
    o.removeDuplicates = flags & 32;
    o.blankLimitOn = flags & 64;
    o.blankLimit = flags >> 7 & 3;
    if (flags & 0x200) o.lineNumberFormat = varnox::ParseLineNumberFormat("%5lu: ");
    try {
        varnox::ProcessLines();
        if (!varnox::StdOut.Flush()) __builtin_trap();
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    const std::string written = varnox_fuzz::ReadBack(out);
    // Each input byte at most doubles (LF to CR LF), plus a number per piece.
    const std::size_t pieces = input.size() / varnox::kMaxLinePiece + input.size() + 1;
    if (written.size() > 2 * input.size() + pieces * 32) __builtin_trap();
    if (varnox::lineState.lineNumber > pieces) __builtin_trap();
    ::close(in);
    ::close(out);
    return 0;
}
