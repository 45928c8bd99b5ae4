// Listing lines through the listing-to-bytes conversion, in ASCII and in
// EBCDIC: every run ends normally or with one of the listing's exit codes.
#include <fcntl.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    for (char code : {'A', 'E'}) {
        const int in = varnox_fuzz::ScratchFile(listing);
        const int out = ::open("/dev/null", O_WRONLY);
        varnox_fuzz::StartRun(in, out);
        varnox::lineOptions.listingCode = code;
        varnox::StdOut.SetBinaryMode();
        try {
            varnox::ProcessLines();
        } catch (const varnox_fuzz::Ended& ended) {
            if (ended.exitCode != 200 && ended.exitCode != 210 && ended.exitCode != 220)
                __builtin_trap();
        }
        ::close(in);
        ::close(out);
    }
    return 0;
}
