// Text search over a policy of places looked at at once (Places): where a
// text may lie, and where it first does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/reference.h"

namespace varnox::kernels::generic {

// A step of places at a time: where both the first and the last byte of
// text match, the bytes between them are compared.
template <class Places>
inline std::size_t FindTextWith(const char* region, std::size_t n, const char* text,
                                std::size_t m) {
    if (m < 2 || m > n) return reference::FindText(region, n, text, m);
    std::size_t i = 0;
    for (; i + m - 1 + Places::kCount <= n; i += Places::kCount) {
        for (std::uint32_t candidates = Places::Candidates(region + i, m, text[0], text[m - 1]);
             candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates));
            if (std::memcmp(region + at + 1, text + 1, m - 2) == 0) return at;
        }
    }
    const std::size_t rest = reference::FindText(region + i, n - i, text, m);
    return rest == std::string_view::npos ? rest : i + rest;
}

// Whether some place holds the text's two rarest bytes (places 0 and 2 of
// ends), and the third too when WithSecond is set: eight steps of places at
// a time, with one branch, so a common text is known early and a rare one
// costs no branch a step. The places the steps leave are the plain loop's.
template <class Places, bool WithSecond>
inline bool AnyPlaceMayHold(const char* region, std::size_t n, const char* text, std::size_t m,
                            bool fold, const TextEnds& ends) {
    constexpr std::size_t kSpan = Places::kCount * 8;
    std::size_t i = 0;
    for (; i + m - 1 + kSpan <= n; i += kSpan) {
        // The steps' matches are merged and looked at once, in an unrolled
        // loop: a mask for each step made the pass about a third slower.
        typename Places::Merged merged;
#pragma GCC unroll 8
        for (std::size_t step = 0; step < kSpan; step += Places::kCount)
            merged.template Add<WithSecond>(region + i + step, ends);
        if (merged.Found()) return true;
    }
    return reference::MayHoldText(region + i, n - i, text, m, fold);
}

// The two rarest bytes alone are looked for first: that is cheaper, and
// enough for most texts that are not there. Only where they pass is the
// third looked at too. The three hold only where the two do, so the answer
// is the plain loop's.
template <class Places>
inline bool MayHoldTextWith(const char* region, std::size_t n, const char* text, std::size_t m,
                            bool fold) {
    if (m == 0 || m > n) return reference::MayHoldText(region, n, text, m, fold);
    const TextEnds ends = EndsOf(text, m, fold);
    return AnyPlaceMayHold<Places, false>(region, n, text, m, fold, ends) &&
           AnyPlaceMayHold<Places, true>(region, n, text, m, fold, ends);
}

}  // namespace varnox::kernels::generic
