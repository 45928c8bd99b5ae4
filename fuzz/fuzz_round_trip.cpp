// Any bytes to a listing, in both forms, and back, in blocks of any size:
// the bytes must come back exactly, and the compact listing must be the
// model's, byte for byte.
#include "fuzz_support.h"
#include "model.h"

// Layout: a block size, then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t blockSize = varnox_fuzz::BlockSize(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const varnox::Request back = varnox_fuzz::RequestFor({"/TxtToBin"});
        for (const char* form : {"-BinToTxt", "-BinToTxt:Compact"}) {
            const varnox::Request request = varnox_fuzz::RequestFor({form});
            const varnox_fuzz::Outcome listing =
                varnox_fuzz::RunModeOver(request, bytes, blockSize);
            if (listing.exitCode != 0) __builtin_trap();
            if (std::string_view(form) == "-BinToTxt:Compact" &&
                listing.out != varnox_model::Crlf(varnox_model::CompactListing(bytes)))
                __builtin_trap();
            const varnox_fuzz::Outcome returned =
                varnox_fuzz::RunModeOver(back, listing.out, blockSize);
            if (returned.exitCode != 0 || returned.out != bytes) __builtin_trap();
        }
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    return 0;
}
