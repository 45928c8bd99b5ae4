// The token reader with arbitrary rules and text: results only from the
// documented set, the cursor always a suffix of the text, the token always
// inside its buffer and shorter than maxLength, and nothing moved on an
// error.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string_view Take(const std::uint8_t*& data, std::size_t& size, std::size_t wanted) {
    wanted = std::min(wanted, size);
    std::string_view piece(reinterpret_cast<const char*>(data), wanted);
    data += wanted;
    size -= wanted;
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::size_t maxLength = data[0] | (data[1] & 0x3F) << 8;
    const char escape = static_cast<char>(data[2]);
    const std::size_t delimiterCount = data[3] % 8;
    const std::size_t specialCount = data[4] % 8;
    data += 5;
    size -= 5;
    const std::string_view delimiters = Take(data, size, delimiterCount);
    const std::string_view specials = Take(data, size, specialCount);
    const std::string text(reinterpret_cast<const char*>(data), size);

    const varnox::TokenRules rules = varnox::TokenRules::Make(
        delimiterCount == 0 ? std::nullopt : std::optional(delimiters),
        specialCount == 0 ? std::nullopt : std::optional(specials), escape);
    // Exactly as much room as the longest token may need, so that any write
    // beyond it is caught.
    std::vector<char> out(maxLength == 0 ? 0 : maxLength - 1);
    for (const varnox::TokenRules* r : {&rules, static_cast<const varnox::TokenRules*>(nullptr)}) {
        std::string_view cursor = text;
        for (int step = 0; step < 1000; ++step) {
            const std::string_view before = cursor;
            const varnox::Token token = varnox::GetToken(cursor, maxLength, out, r);
            if (token.result < -5 || token.result > 2) __builtin_trap();
            if (cursor.data() + cursor.size() != text.data() + text.size()) __builtin_trap();
            if (cursor.size() > before.size()) __builtin_trap();
            if (token.result < 0) {
                if (!token.text.empty() || cursor != before || cursor.data() != before.data())
                    __builtin_trap();
                break;
            }
            if (token.text.data() != out.data() || token.text.size() > out.size()) __builtin_trap();
            // A word of maxLength characters is refused; a string only grows
            // to maxLength - 1 (an empty one is always read).
            if (token.result == varnox::kTokenWord && token.text.size() >= maxLength)
                __builtin_trap();
            if (token.result == varnox::kTokenQuoted && !token.text.empty() &&
                token.text.size() >= maxLength)
                __builtin_trap();
            if (cursor.size() == before.size()) __builtin_trap();  // no progress
        }
        if (varnox::SkipChars(text, r) > text.size()) __builtin_trap();
        std::string_view stripped = text;
        varnox::StripTrailing(specials, stripped, r);
        if (stripped.size() > text.size() || stripped.data() != text.data()) __builtin_trap();
    }
    return 0;
}
