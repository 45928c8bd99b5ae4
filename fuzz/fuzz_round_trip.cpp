// Any bytes to a listing, in both forms, and back: the bytes must come back
// exactly.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool compact : {false, true}) {
        std::string listing;
        {
            const int in = varnox_fuzz::ScratchFile(bytes);
            const int out = varnox_fuzz::ScratchFile();
            varnox_fuzz::StartRun(in, out);
            const std::string_view value = "compact";
            varnox::ModeRequest request{varnox::kBinToTxt, std::nullopt, {}};
            if (compact) request.value = value;
            try {
                varnox::BinaryToText(request);
                if (!varnox::StdOut.Flush()) __builtin_trap();
            } catch (const varnox_fuzz::Ended&) {
                __builtin_trap();
            }
            listing = varnox_fuzz::ReadBack(out);
            ::close(in);
            ::close(out);
        }
        const int in = varnox_fuzz::ScratchFile(listing);
        const int out = varnox_fuzz::ScratchFile();
        varnox_fuzz::StartRun(in, out);
        varnox::lineOptions.listingCode = 'A';
        varnox::StdOut.SetBinaryMode();
        try {
            varnox::ProcessLines();
            if (!varnox::StdOut.Flush()) __builtin_trap();
        } catch (const varnox_fuzz::Ended&) {
            __builtin_trap();
        }
        if (varnox_fuzz::ReadBack(out) != bytes) __builtin_trap();
        ::close(in);
        ::close(out);
    }
    return 0;
}
