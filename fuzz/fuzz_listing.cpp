// Listings through the listing-to-bytes conversion, in ASCII and in EBCDIC:
// the bytes written, the exit code and the message must be those of a plain
// model of the rules. Each listing runs twice: through standard input in
// blocks of any size, with a long run of padding now and then so that
// tokens meet the 10000-byte pieces and the 64 KiB blocks; and fed to the
// reader in pieces cut anywhere.
#include <memory>

#include "fuzz_support.h"
#include "model.h"

namespace {

bool Matches(const varnox_fuzz::Outcome& got, const varnox_model::ListingOutcome& model) {
    if (got.out != model.bytes || got.exitCode != model.exitCode) return false;
    if (model.exitCode == 0) return got.err.empty();
    const std::string tail = model.message + ".\r\n";
    return got.err.size() > tail.size() && got.err.ends_with(tail);
}

// Text mode as the stream reads it, cut into pieces that end at every line
// feed and otherwise wherever the generator says.
std::vector<std::string> Pieces(const std::string& input, std::uint32_t seed) {
    std::string text = input.substr(0, input.find('\x1a'));
    std::erase(text, '\r');
    constexpr std::size_t kLongest[] = {1, 2, 7, 64, 4096, 10000, 70000, 1 << 20};
    const std::size_t longest = kLongest[seed % 8];
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t size = 1 + (seed >> 8) % longest;
        const std::size_t lf = text.find('\n', at);
        const std::size_t end =
            std::min({at + size, lf == std::string::npos ? text.size() : lf + 1, text.size()});
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Fed to the reader itself, in the given pieces, writing to a scratch file.
varnox_fuzz::Outcome Feed(const std::vector<std::string>& pieces, char code) {
    const int out = varnox_fuzz::ScratchFile();
    const int err = varnox_fuzz::ScratchFile();
    varnox::SetExitHandler(varnox_fuzz::ThrowEnded);
    varnox::StdErr = varnox::OutputStream(err);
    auto stream = std::make_unique<varnox::OutputStream>(out);
    stream->SetBinaryMode();
    varnox_fuzz::Outcome outcome;
    try {
        auto reader = std::make_unique<varnox::ListingReader>(code, *stream);
        for (const std::string& piece : pieces) reader->Read(piece);
        reader->Finish();
    } catch (const varnox_fuzz::Ended& ended) {
        outcome.exitCode = ended.exitCode;
    }
    stream->Flush();
    varnox::StdErr.Flush();
    outcome.out = varnox_fuzz::ReadBack(out);
    outcome.err = varnox_fuzz::ReadBack(err);
    ::close(out);
    ::close(err);
    return outcome;
}

}  // namespace

// Layout: a flag byte (bit 0 EBCDIC; bits 1-2 padding of blanks, zeros or
// letters; bit 3 padding near a block rather than a piece), the padding's
// length and position, a seed for the pieces, a block size, then the
// listing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const bool ebcdic = data[0] & 1;
    std::string listing(reinterpret_cast<const char*>(data + 5), size - 5);
    if (const unsigned kind = data[0] >> 1 & 3; kind != 0) {
        const std::size_t near = data[0] & 8 ? 65536 : 10000;
        const std::size_t length = near - 24 + data[1] % 48;
        listing.insert(listing.size() * data[2] / 256, length, " 0a"[kind - 1]);
    }
    const auto model = varnox_model::ConvertListing(listing, ebcdic);
    const char code = ebcdic ? 'E' : 'A';

    const varnox::Request request = varnox_fuzz::RequestFor({ebcdic ? "/TxtToBin:E" : "/TxtToBin"});
    if (!Matches(varnox_fuzz::RunModeOver(request, listing, varnox_fuzz::BlockSize(data[4])),
                 model))
        __builtin_trap();
    if (!Matches(Feed(Pieces(listing, data[3] | data[1] << 8), code), model)) __builtin_trap();
    return 0;
}
