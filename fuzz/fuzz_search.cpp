// Text search over any input, read in blocks of any size, with texts cut
// from the input itself so that they are often found: the copy and the exit
// code must be what searching each whole line in turn gives.
#include "fuzz_support.h"
#include "model.h"

namespace {

int Model(const std::string& input, const std::vector<std::string>& texts, bool ignoreCase) {
    std::size_t result = 0;
    for (std::string line : varnox_model::Lines(input)) {
        if (ignoreCase) line = varnox_model::Upper(line);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string text = ignoreCase ? varnox_model::Upper(texts[i]) : texts[i];
            if (line.find(text) != std::string::npos) result = std::max(result, i + 1);
        }
    }
    return static_cast<int>(std::min<std::size_t>(result, 255));
}

}  // namespace

// Layout: two flag bytes (texts, case, long lines), a block size, the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const unsigned flags = data[0] | data[1] << 8;
    const std::size_t blockSize = varnox_fuzz::BlockSize(data[2]);
    std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
    // Long lines now and then, so that texts meet block limits and lines
    // longer than the input buffer keeps, which come in parts.
    if (flags & 0x100) input.insert(input.size() / 3, 9990 + (flags >> 9 & 15), 'x');
    if (flags & 0x2000) input.insert(0, flags & 0x4000 ? 140000 : 65530, 'y');

    // Up to six texts: pieces of the input (NUL cannot stand in an argument).
    std::vector<std::string> texts;
    const std::size_t count = flags & 7;
    for (std::size_t i = 0; i < count && !input.empty(); ++i) {
        const std::size_t at = (flags * 7919 + i * 104729) % input.size();
        std::string text = input.substr(at, (flags >> 4 & 7) + i % 3);
        std::erase(text, '\0');
        texts.push_back(text);
    }
    const bool ignoreCase = flags & 8;
    std::vector<std::string> args{ignoreCase ? "/SearchText" : "/SearchTextCS"};
    args.insert(args.end(), texts.begin(), texts.end());
    try {
        const varnox::Request request = varnox_fuzz::RequestFor(args);
        const varnox_fuzz::Outcome outcome = varnox_fuzz::RunModeOver(request, input, blockSize);
        if (outcome.exitCode != Model(input, texts, ignoreCase)) __builtin_trap();
        if (outcome.out != varnox_model::Crlf(varnox_model::TextRead(input))) __builtin_trap();
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    return 0;
}
