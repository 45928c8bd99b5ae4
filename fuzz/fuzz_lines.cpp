// The line pipeline with any combination of transforms over any input
// (long pieces, CR, Ctrl-Z, NUL), read in text mode as the program does,
// must write exactly what a plain model of the rules writes.
#include "fuzz_support.h"
#include "model.h"

namespace {

// Formats that take the fast path, the general one, and literal text with a
// line feed; each with the same format as the model hands to snprintf.
struct FormatPair {
    const char* varnox;
    const char* model;
};
constexpr FormatPair kFormats[] = {
    {"%5lu: ", "%5llu: "}, {"", ""}, {"%-3d|", "%-3lld|"}, {"%#x\n", "%#llx\n"},
    {"%05hu", "%05llu"},
};

std::string Model(const std::string& input, const varnox::LineOptions& o, const char* format) {
    std::string out;
    std::string previous;
    bool havePrevious = false;
    unsigned long long number = 0, blankRun = 0;
    for (std::string piece : varnox_model::Pieces(input)) {
        if (o.lower) piece = varnox_model::Lower(piece);
        if (o.upper) piece = varnox_model::Upper(piece);
        if (o.reverse) std::reverse(piece.begin(), piece.end());
        if (o.compress) piece = varnox_model::Compress(piece);
        if (o.leading) piece = varnox_model::Leading(piece);
        if (o.removeDuplicates) {
            if (havePrevious && piece == previous) continue;
            previous = piece;
            havePrevious = true;
        }
        if (o.blankLimitOn) {
            if (!varnox_model::IsBlank(piece)) {
                blankRun = 0;
            } else if (++blankRun > o.blankLimit) {
                ++number;
                continue;
            }
        }
        if (format != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, format, ++number);
            out += text;
        }
        out += piece;
    }
    return varnox_model::Crlf(out);
}

}  // namespace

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
    const FormatPair* format = nullptr;
    if (flags & 0x200) {
        format = &kFormats[(flags >> 10 & 3) + (flags >> 14 & 1)];
        o.lineNumberFormat = varnox::ParseLineNumberFormat(format->varnox);
    }
    try {
        varnox::ProcessLines();
        if (!varnox::StdOut.Flush()) __builtin_trap();
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    const std::string written = varnox_fuzz::ReadBack(out);
    if (written != Model(input, o, format ? format->model : nullptr)) __builtin_trap();
    ::close(in);
    ::close(out);
    return 0;
}
