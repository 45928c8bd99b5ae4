// The line pipeline with any combination of transforms over any input
// (long lines, CR, Ctrl-Z, NUL), read in text mode in blocks of any size,
// with long lines held in a store of any memory, must write exactly what a
// plain model of the rules writes: whichever path the dispatcher takes, it
// must equal the plain rules applied to each whole line.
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

}  // namespace

// Layout: two flag bytes (the transforms, the blank limit, the format, a
// long line now and then), a block size and store memory, then the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const unsigned flags = data[0] | data[1] << 8;
    const std::size_t blockSize = varnox_fuzz::BlockSize(data[2]);
    const std::size_t storeMemory = varnox_fuzz::StoreMemory(data[2]);
    std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
    // A long line now and then, of letters or of blanks, about as long as
    // the longest line transformed where it lies.
    if (flags & 0x8000)
        input.insert(input.size() / 2, 16380 + (flags >> 12 & 7), flags & 0x1000 ? ' ' : 'x');

    const varnox_model::LineSettings o{(flags & 1) != 0,  (flags & 2) != 0,  (flags & 4) != 0,
                                       (flags & 8) != 0,  (flags & 16) != 0, (flags & 32) != 0,
                                       (flags & 64) != 0, flags >> 7 & 3};
    std::vector<std::string> args;
    const char* names[] = {"/Upper",    "/Lower",   "/Reverse",
                           "/Compress", "/Leading", "/RemoveDupLines"};
    for (unsigned bit = 0; bit < 6; ++bit)
        if (flags & 1u << bit) args.push_back(names[bit]);
    if (o.blankLimitOn) args.push_back("/BlankLine:" + std::to_string(o.blankLimit));
    const FormatPair* format = nullptr;
    if (flags & 0x200) {
        format = &kFormats[(flags >> 10 & 3) + (flags >> 14 & 1)];
        args.push_back(std::string("/AddLine#:") + format->varnox);
    }
    // A command line needs a switch: without one, lower case stands in.
    varnox_model::LineSettings model = o;
    if (args.empty()) {
        args.push_back("/Lower");
        model.lower = true;
    }

    try {
        const varnox::Request request = varnox_fuzz::RequestFor(args);
        const varnox_fuzz::Outcome outcome =
            varnox_fuzz::RunModeOver(request, input, blockSize, storeMemory);
        if (outcome.exitCode != 0) __builtin_trap();
        if (outcome.out !=
            varnox_model::TransformLines(input, model, format ? format->model : nullptr))
            __builtin_trap();
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    return 0;
}
