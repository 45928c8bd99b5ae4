// Text search over any input, with texts cut from the input itself so that
// they are often found: the copy and the exit code must be what searching
// each line piece in turn gives.
#include "fuzz_support.h"
#include "model.h"

namespace {

int Model(const std::string& input, const std::vector<std::string>& texts, bool ignoreCase) {
    std::size_t result = 0;
    for (std::string piece : varnox_model::Pieces(input)) {
        if (ignoreCase) piece = varnox_model::Upper(piece);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::string text = ignoreCase ? varnox_model::Upper(texts[i]) : texts[i];
            if (piece.find(text) != std::string::npos) result = std::max(result, i + 1);
        }
    }
    return static_cast<int>(std::min<std::size_t>(result, 255));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned flags = data[0] | data[1] << 8;
    std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    // Long lines now and then, so that texts meet piece and block limits.
    if (flags & 0x100) input.insert(input.size() / 3, 9990 + (flags >> 9 & 15), 'x');
    if (flags & 0x2000) input.insert(0, 65530, 'y');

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
    std::vector<std::string> arguments = texts;
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());

    const int in = varnox_fuzz::ScratchFile(input);
    const int out = varnox_fuzz::ScratchFile();
    varnox_fuzz::StartRun(in, out);
    int result = -1;
    try {
        const varnox::ModeRequest request{ignoreCase ? varnox::kSearchText : varnox::kSearchTextCS,
                                          std::nullopt, pointers};
        result = varnox::SearchLines(request);
        if (!varnox::StdOut.Flush()) __builtin_trap();
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    if (result != Model(input, texts, ignoreCase)) __builtin_trap();
    std::string copied;
    for (const std::string& piece : varnox_model::Pieces(input)) copied += piece;
    if (varnox_fuzz::ReadBack(out) != varnox_model::Crlf(copied)) __builtin_trap();
    ::close(in);
    ::close(out);
    return 0;
}
