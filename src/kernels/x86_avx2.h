// The AVX2 set (with popcnt and bmi, which every processor with AVX2 has):
// line ends, case, squeezing, CR removal, the line-feed places, line copies
// and text search 32 bytes a register, the listing lines a window of 64
// and the compact listing two chunks at a time; the rest is the SSSE3 set.
// Not on Windows: its GCC may spill a 32-byte register to a stack slot
// that Windows aligns to 16 bytes only, with an aligned store.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "kernels/x86_ssse3.h"

namespace varnox::kernels::avx2 {

#define VARNOX_AVX2 __attribute__((target("avx2")))
// With the bit instructions every processor with AVX2 has.
#define VARNOX_AVX2_BITS __attribute__((target("avx2,popcnt,bmi")))

VARNOX_AVX2 inline __m256i Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
VARNOX_AVX2 inline void Store(char* at, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
}

struct Avx2Marks {
    static constexpr std::size_t kWidth = 32;
    // A CR or a Ctrl-Z is the one byte that equals the table's entry for
    // its low four bits (a byte from 0x80 up reads 0): one shuffle and one
    // compare, not two compares and an or.
    VARNOX_AVX2 static __m256i Marks(const char* at) {
        const __m256i v = Load(at);
        const __m128i entries =
            _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\x1a', -1, -1, '\r', -1, -1);
        return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(entries), v), v);
    }
    VARNOX_AVX2 static std::uint32_t CrOrCtrlZ(const char* at) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(Marks(at)));
    }
    VARNOX_AVX2 static bool AnyOf4(const char* at) {
        const __m256i any = _mm256_or_si256(_mm256_or_si256(Marks(at), Marks(at + 32)),
                                            _mm256_or_si256(Marks(at + 64), Marks(at + 96)));
        return !_mm256_testz_si256(any, any);
    }
};

struct Avx2Bytes32 {
    VARNOX_AVX2 static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const __m256i v = Load(in);
        Store(out, v);
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    }
    VARNOX_AVX2 static void Copy(const char* in, char* out) { Store(out, Load(in)); }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEnds(in, n, out);
    }
    using Marks = __m256i;
    VARNOX_AVX2 static void GatherMarks(const char* in, Marks& marks) {
        marks = _mm256_or_si256(marks, Avx2Marks::Marks(in));
    }
    VARNOX_AVX2 static bool AnyMarks(const Marks& marks) {
        return !_mm256_testz_si256(marks, marks);
    }
    VARNOX_AVX2 static std::uint32_t Blanks(const char* in) {
        const __m256i v = Load(in);
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')))));
    }
};

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEnds(const char* in,
                                                                            std::size_t n,
                                                                            char* out) {
    return generic::RenderLineEndsWith<Avx2Bytes32>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsDroppingLeadingChecked(
    const char* in, std::size_t n, char* out, unsigned& atLineStart) {
    return generic::RenderLinesWith<Avx2Bytes32, true, true>(in, n, out, atLineStart);
}

struct Avx2LineFeedWindow {
    VARNOX_AVX2 static std::uint64_t LineFeeds(const char* at) {
        const __m256i lf = _mm256_set1_epi8('\n');
        const auto low =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(at), lf)));
        const auto high =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(at + 32), lf)));
        return std::uint64_t{high} << 32 | low;
    }
    VARNOX_AVX2_BITS static std::size_t Count(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_popcountll(bits));
    }
    VARNOX_AVX2_BITS static std::size_t LowestBit(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_ctzll(bits));
    }
};

VARNOX_AVX2_BITS inline std::size_t LineFeedPlaces(const char* text, std::size_t n,
                                                   std::uint16_t* places) {
    return generic::LineFeedPlacesWith<Avx2LineFeedWindow>(text, n, places);
}

VARNOX_AVX2 inline void CopyLine(const char* in, std::size_t n, char* out) {
    generic::CopyLineWith<Avx2Bytes32>(in, n, out);
}

// A register at a time: each lane reversed by a shuffle, then the lanes
// swapped.
struct Avx2Reversed {
    static constexpr std::size_t kWidth = 32;
    VARNOX_AVX2 static void StoreReversed(const char* in, char* out) {
        const __m256i backwards =
            _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12,
                             11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        Store(out, _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(in), backwards), 0x4E));
    }
};

// Reads up to kCopyReach bytes before in, and writes as many past n.
VARNOX_AVX2 inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    generic::ReverseCopyReachingWith<Avx2Reversed>(in, n, out);
}

VARNOX_AVX2 __attribute__((flatten)) inline const char* FindCrOrCtrlZ(const char* text,
                                                                      std::size_t n) {
    return generic::FindCrOrCtrlZWith<Avx2Marks>(text, n);
}

template <char First, int Change>
VARNOX_AVX2 inline __m256i ShiftedLetters(__m256i v) {
    const __m256i letter =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + 26)),
                          _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - First))));
    return _mm256_add_epi8(v,
                           _mm256_and_si256(letter, _mm256_set1_epi8(static_cast<char>(Change))));
}

// As the SSE2 loop, a register at a time; the last 31 bytes or fewer take it.
template <char First, int Change>
VARNOX_AVX2 inline void ShiftLetters(char* text, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) Store(text + i, ShiftedLetters<First, Change>(Load(text + i)));
    sse2::ShiftLetters<First, Change>(text + i, n - i);
}

template <char First, int Change>
struct Avx2ShiftedBytes32 : Avx2Bytes32 {
    VARNOX_AVX2 static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const __m256i v = Load(in);
        Store(out, ShiftedLetters<First, Change>(v));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    }
    VARNOX_AVX2 static void Copy(const char* in, char* out) {
        Store(out, ShiftedLetters<First, Change>(Load(in)));
    }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEndsShifted<First, Change>(in, n, out);
    }
};

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsChecked(const char* in,
                                                                                   std::size_t n,
                                                                                   char* out) {
    return generic::RenderLineEndsWith<Avx2Bytes32, true>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsUpperChecked(
    const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Avx2ShiftedBytes32<'a', -32>, true>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsLowerChecked(
    const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Avx2ShiftedBytes32<'A', 32>, true>(in, n, out);
}

VARNOX_AVX2 inline void ToUpper(char* text, std::size_t n) { ShiftLetters<'a', -32>(text, n); }
VARNOX_AVX2 inline void ToLower(char* text, std::size_t n) { ShiftLetters<'A', 32>(text, n); }

// What Squeeze leaves out, as masks, and where the bytes before left it.
struct Avx2Squeeze {
    std::uint32_t runs, leading;
    std::uint32_t afterBlank, atLineStart;
};

// One chunk of count bytes, count up to 32, each half packed by one
// shuffle; returns the bytes kept. The state is taken at the chunk's last
// byte. A chunk that drops nothing takes one store where that is the rule
// (leading blanks alone); where runs are squeezed, a chunk of text drops a
// blank or not at no pattern a branch could learn, so every chunk is
// packed. Runs and Leading say which of the two the squeeze does; a
// squeeze of runs alone keeps no count of line starts.
template <bool Runs, bool Leading>
VARNOX_AVX2 inline std::size_t SqueezeChunk(__m256i v, unsigned count, Avx2Squeeze& squeeze,
                                            char* out) {
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i tab = _mm256_set1_epi8('\t');
    const std::uint32_t within = count == 32 ? ~0u : (1u << count) - 1;
    const __m256i tabs = _mm256_cmpeq_epi8(v, tab);
    const auto blanks = static_cast<std::uint32_t>(_mm256_movemask_epi8(
                            _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), tabs))) &
                        within;
    const auto lfs = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))));
    std::uint32_t dropped = ~within;
    if constexpr (Runs) dropped |= blanks & (blanks << 1 | squeeze.afterBlank);
    if constexpr (Leading) {
        const std::uint32_t starts = (lfs << 1 | squeeze.atLineStart) & blanks;
        const std::uint32_t leadingBlanks =
            blanks & ~static_cast<std::uint32_t>(std::uint64_t{blanks} + starts);
        dropped |= leadingBlanks;
        squeeze.atLineStart = (lfs | leadingBlanks) >> (count - 1) & 1;
    }
    squeeze.afterBlank = blanks >> (count - 1) & 1;
    // Compress writes a tab as a blank.
    const __m256i shown = Runs ? _mm256_blendv_epi8(v, blank, tabs) : v;
    if (!Runs && dropped == 0) {
        Store(out, shown);
        return 32;
    }
    const std::size_t first =
        ssse3::StoreKeptBytes(_mm256_castsi256_si128(shown), dropped & 0xFFFF, out);
    return first +
           ssse3::StoreKeptBytes(_mm256_extracti128_si256(shown, 1), dropped >> 16, out + first);
}

// As the SSE2 loop, a register at a time. The last 31 bytes or fewer are
// taken as one chunk, not byte by byte (a line mostly ends in such a
// tail): the chunk is loaded whole and the bytes past n are left out.
// Where Check says so, CRs and Ctrl-Zs are looked for in the same pass.
template <bool Runs, bool Leading, bool Check>
VARNOX_AVX2 inline std::size_t SqueezeChunks(const char* in, std::size_t n, char* out,
                                             Avx2Squeeze& squeeze) {
    std::size_t kept = 0;
    std::size_t i = 0;
    __m256i marks = _mm256_setzero_si256();
    for (; i + 32 <= n; i += 32) {
        if constexpr (Check) marks = _mm256_or_si256(marks, Avx2Marks::Marks(in + i));
        kept += SqueezeChunk<Runs, Leading>(Load(in + i), 32, squeeze, out + kept);
    }
    if constexpr (Check) {
        if (!_mm256_testz_si256(marks, marks) || reference::FindCrOrCtrlZ(in + i, n - i) != nullptr)
            return kMarked;
    }
    if (i < n)
        kept += SqueezeChunk<Runs, Leading>(Load(in + i), static_cast<unsigned>(n - i), squeeze,
                                            out + kept);
    return kept;
}

template <bool Check>
VARNOX_AVX2 inline std::size_t SqueezeAll(const char* in, std::size_t n, char* out, unsigned what,
                                          SqueezeState& state) {
    Avx2Squeeze squeeze{what & kSqueezeRuns ? ~0u : 0, what & kSqueezeLeading ? ~0u : 0,
                        state.afterBlank, state.atLineStart};
    std::size_t kept = 0;
    if (squeeze.runs)
        kept = squeeze.leading ? SqueezeChunks<true, true, Check>(in, n, out, squeeze)
                               : SqueezeChunks<true, false, Check>(in, n, out, squeeze);
    else
        kept = squeeze.leading ? SqueezeChunks<false, true, Check>(in, n, out, squeeze)
                               : SqueezeChunks<false, false, Check>(in, n, out, squeeze);
    if (Check && kept == kMarked) return kMarked;
    state = {squeeze.afterBlank, squeeze.atLineStart};
    return kept;
}

VARNOX_AVX2 __attribute__((flatten)) inline std::size_t Squeeze(const char* in, std::size_t n,
                                                                char* out, unsigned what,
                                                                SqueezeState& state) {
    return SqueezeAll<false>(in, n, out, what, state);
}

VARNOX_AVX2 __attribute__((flatten)) inline std::size_t SqueezeChecked(const char* in,
                                                                       std::size_t n, char* out,
                                                                       unsigned what,
                                                                       SqueezeState& state) {
    return SqueezeAll<true>(in, n, out, what, state);
}

struct Avx2Places32 {
    static constexpr std::size_t kCount = 32;
    VARNOX_AVX2 static std::uint32_t Candidates(const char* at, std::size_t m, char first,
                                                char last) {
        const __m256i starts = _mm256_cmpeq_epi8(Load(at), _mm256_set1_epi8(first));
        const __m256i ends = _mm256_cmpeq_epi8(Load(at + m - 1), _mm256_set1_epi8(last));
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(starts, ends)));
    }
    VARNOX_AVX2 static __m256i Matches(const char* at, const TextEnds& ends, std::size_t k) {
        return _mm256_cmpeq_epi8(
            _mm256_and_si256(Load(at), _mm256_set1_epi8(static_cast<char>(ends.masks[k]))),
            _mm256_set1_epi8(static_cast<char>(ends.bytes[k])));
    }
    struct Merged {
        __m256i any;
        VARNOX_AVX2 Merged() : any(_mm256_setzero_si256()) {}
        template <bool WithSecond>
        VARNOX_AVX2 void Add(const char* at, const TextEnds& ends) {
            __m256i all = _mm256_and_si256(Matches(at + ends.places[0], ends, 0),
                                           Matches(at + ends.places[2], ends, 2));
            if constexpr (WithSecond)
                all = _mm256_and_si256(all, Matches(at + ends.places[1], ends, 1));
            any = _mm256_or_si256(any, all);
        }
        VARNOX_AVX2 bool Found() const { return !_mm256_testz_si256(any, any); }
    };
};

VARNOX_AVX2 __attribute__((flatten)) inline std::size_t FindText(const char* region, std::size_t n,
                                                                 const char* text, std::size_t m) {
    return generic::FindTextWith<Avx2Places32>(region, n, text, m);
}

VARNOX_AVX2 __attribute__((flatten)) inline bool MayHoldText(const char* region, std::size_t n,
                                                             const char* text, std::size_t m,
                                                             bool fold) {
    return generic::MayHoldTextWith<Avx2Places32>(region, n, text, m, fold);
}

// As the SSE2 function, a register at a time.
VARNOX_AVX2 inline __m256i HexDigitValues(__m256i v, __m256i& digits) {
    const __m256i decimal = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i isDecimal =
        _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
    const __m256i letter =
        _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter =
        _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    digits = _mm256_or_si256(isDecimal, isLetter);
    return _mm256_or_si256(
        _mm256_and_si256(isDecimal, decimal),
        _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

VARNOX_AVX2 inline std::uint32_t Mask(__m256i v, char byte) {
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte))));
}

// Each byte moved one place down, across the register's halves; the first
// byte of next comes in at the top.
VARNOX_AVX2 inline __m256i NextBytes(__m256i v, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 1);
}

// A listing window of one register or two (64 bytes: the lines it takes
// are worked out once for both, so a window of short lines costs half the
// work a line). Each half of a register is packed by one shuffle.
template <unsigned Registers>
struct Avx2ListingWindow {
    using Bits = std::conditional_t<Registers == 2, std::uint64_t, std::uint32_t>;
    static constexpr unsigned kWidth = 32 * Registers;

    // The bytes of a register, their values as digits and where the digits
    // are.
    struct Register {
        __m256i here, values, digits;
    };

    VARNOX_AVX2 static Register RegisterAt(const char* at) {
        Register bytes;
        bytes.here = Load(at);
        bytes.values = HexDigitValues(bytes.here, bytes.digits);
        return bytes;
    }

    VARNOX_AVX2 static ListingMasks<std::uint32_t> MasksOf(const Register& bytes) {
        return {Mask(bytes.here, '\n'),
                static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes.digits)),
                Mask(bytes.here, '"'), Mask(bytes.here, '\'')};
    }

    VARNOX_AVX2 static ListingMasks<Bits> Masks(const char* at) {
        const ListingMasks<std::uint32_t> first = MasksOf(RegisterAt(at));
        if constexpr (Registers == 1) {
            return first;
        } else {
            const ListingMasks<std::uint32_t> second = MasksOf(RegisterAt(at + 32));
            const auto join = [](std::uint32_t low, std::uint32_t high) {
                return std::uint64_t{high} << 32 | low;
            };
            return {join(first.lfs, second.lfs), join(first.digits, second.digits),
                    join(first.doubles, second.doubles), join(first.singles, second.singles)};
        }
    }

    // At a hexadecimal line's start, its byte; else the byte itself. The
    // byte after each comes from next at a register's top. At a string's
    // last character, the next byte is its quote, not a digit.
    VARNOX_AVX2 static std::size_t StoreKeptOf(const char* at, const Register& bytes,
                                               const Register& next, std::uint32_t kept,
                                               char* out) {
        const __m256i hexBytes = _mm256_or_si256(_mm256_slli_epi16(bytes.values, 4),
                                                 NextBytes(bytes.values, next.values));
        const __m256i isHexLine =
            _mm256_and_si256(_mm256_cmpeq_epi8(Load(at + 2), _mm256_set1_epi8('\n')),
                             NextBytes(bytes.digits, next.digits));
        const __m256i chosen = _mm256_blendv_epi8(bytes.here, hexBytes, isHexLine);
        const std::size_t first =
            ssse3::StoreKeptBytes(_mm256_castsi256_si128(chosen), ~kept & 0xFFFF, out);
        return first +
               ssse3::StoreKeptBytes(_mm256_extracti128_si256(chosen, 1), ~kept >> 16, out + first);
    }

    // Kept bytes end before the window's last LF, so the last register's
    // last byte, after which nothing is loaded, is never one.
    VARNOX_AVX2 static std::size_t StoreKept(const char* at, Bits kept, char* out) {
        const Register first = RegisterAt(at), none{};
        if constexpr (Registers == 1) {
            return StoreKeptOf(at, first, none, kept, out);
        } else {
            const Register second = RegisterAt(at + 32);
            const std::size_t written =
                StoreKeptOf(at, first, second, static_cast<std::uint32_t>(kept), out);
            return written + StoreKeptOf(at + 32, second, none,
                                         static_cast<std::uint32_t>(kept >> 32), out + written);
        }
    }
};

VARNOX_AVX2 __attribute__((flatten)) inline ListingLines ConvertListingLines(const char* text,
                                                                             std::size_t n,
                                                                             char* out) {
    return generic::ConvertListingLinesWith<Avx2ListingWindow<2>, Avx2ListingWindow<1>>(text, n,
                                                                                        out);
}

// As the SSE2 function, a register of 32 bytes at a time, each half packed
// by one shuffle; the SSSE3 function takes the rest.
struct Avx2CrChunk {
    static constexpr std::size_t kWidth = 32;
    __m256i bytes;
    VARNOX_AVX2 void LoadFrom(const char* at) { bytes = Load(at); }
    VARNOX_AVX2 void StoreTo(char* at) const { Store(at, bytes); }
    VARNOX_AVX2 std::size_t KeepAllButCrs(char* out) const {
        const std::uint32_t crs = Mask(bytes, '\r');
        const std::size_t first =
            ssse3::StoreKeptBytes(_mm256_castsi256_si128(bytes), crs & 0xFFFF, out);
        return first +
               ssse3::StoreKeptBytes(_mm256_extracti128_si256(bytes, 1), crs >> 16, out + first);
    }
    VARNOX_AVX2 static std::size_t DropInRest(char* text, std::size_t n) {
        return ssse3::DropCarriageReturns(text, n);
    }
};

VARNOX_AVX2 __attribute__((flatten)) inline std::size_t DropCarriageReturns(char* text,
                                                                            std::size_t n) {
    return generic::DropCarriageReturnsWith<Avx2CrChunk>(text, n);
}

// The kernels a loop that calls one for every line inlines, and the way
// into such a loop compiled for this set.
struct InlineKernels {
    static constexpr SetName kName = SetName::kAvx2;
    template <class Loop, class... Args>
    VARNOX_AVX2_BITS static decltype(auto) Enter(Loop& loop, Args... args) {
        return loop.template Run<InlineKernels>(args...);
    }
    VARNOX_AVX2_BITS static std::size_t LineFeedPlaces(const char* text, std::size_t n,
                                                       std::uint16_t* places) {
        return avx2::LineFeedPlaces(text, n, places);
    }
    VARNOX_AVX2 static void CopyLine(const char* in, std::size_t n, char* out) {
        avx2::CopyLine(in, n, out);
    }
    VARNOX_AVX2 static void ReverseCopy(const char* in, std::size_t n, char* out) {
        avx2::ReverseCopy(in, n, out);
    }
    VARNOX_AVX2 static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                                           SqueezeState& state) {
        return avx2::Squeeze(in, n, out, what, state);
    }
    static bool IsBlankLine(const char* text, std::size_t n) { return sse2::IsBlankLine(text, n); }
    static void HexDigitsOf16(const unsigned char* bytes, char* out) {
        sse2::HexDigitsOf16(bytes, out);
    }
    static void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                              char other, char* out) {
        sse2::ShowRangeOf16(bytes, first, last, other, out);
    }
};

// The SSSE3 compact listing, with the three-operand AVX forms of its
// instructions, which spare it the register copies.
VARNOX_AVX2 __attribute__((flatten)) inline std::size_t WriteCompactChunk(const unsigned char* in,
                                                                          unsigned open, bool crlf,
                                                                          char* out,
                                                                          std::size_t& lastOpen) {
    return ssse3::WriteCompactChunk(in, open, crlf, out, lastOpen);
}

// Two chunks as WriteCompactChunk writes them one after the other, worked
// out a register of 32 bytes at a time: each lane's texts are made and
// stored as one chunk's, the second lane's after the first's. out needs
// 240 bytes.
VARNOX_AVX2 inline std::size_t WriteCompactChunks(const unsigned char* in, unsigned open, bool crlf,
                                                  char* out, std::size_t& lastOpen) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i printable = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F));
    // Each byte's neighbour before it, across the lanes: the first lane's
    // last byte comes before the second lane.
    const __m256i lanesBefore = _mm256_permute2x128_si256(printable, printable, 0x08);
    const __m256i after =
        _mm256_or_si256(_mm256_alignr_epi8(printable, lanesBefore, 15),
                        _mm256_set_m128i(_mm_setzero_si128(), _mm_cvtsi32_si128(open ? 0xFF : 0)));
    const __m256i kinds = _mm256_or_si256(_mm256_and_si256(printable, _mm256_set1_epi8(1)),
                                          _mm256_and_si256(after, _mm256_set1_epi8(2)));
    const __m256i lengths = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(_mm_load_si128(
            reinterpret_cast<const __m128i*>(ssse3::kCompactShuffles.lengths[crlf].data()))),
        kinds);
    // A pair's length and start in each 16-bit lane, the second lane's
    // counted on from the first's total.
    const __m256i pairLengths = _mm256_maddubs_epi16(lengths, _mm256_set1_epi8(1));
    __m256i ends = _mm256_add_epi16(pairLengths, _mm256_slli_si256(pairLengths, 2));
    ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 4));
    ends = _mm256_add_epi16(ends, _mm256_slli_si256(ends, 8));
    const __m256i totals = _mm256_shuffle_epi8(ends, _mm256_set1_epi16(0x0F0E));
    const __m256i firstTotal = _mm256_permute2x128_si256(totals, totals, 0x08);
    const __m256i starts = _mm256_add_epi16(_mm256_slli_si256(ends, 2), firstTotal);
    ends = _mm256_add_epi16(ends, firstTotal);
    const __m256i controls = _mm256_add_epi16(
        _mm256_maddubs_epi16(kinds, _mm256_set1_epi16(0x1040)), _mm256_set1_epi32(256 << 16));
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i digits =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kHexDigits)));
    const __m256i high =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i last = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
    const __m256i constants = _mm256_set1_epi32(0x000A0D22);
    const __m256i digits0 = _mm256_unpacklo_epi32(high, last),
                  digits1 = _mm256_unpackhi_epi32(high, last);
    const __m256i bytes0 = _mm256_unpacklo_epi32(v, constants),
                  bytes1 = _mm256_unpackhi_epi32(v, constants);
    const __m256i sources[4] = {
        _mm256_unpacklo_epi64(digits0, bytes0), _mm256_unpackhi_epi64(digits0, bytes0),
        _mm256_unpacklo_epi64(digits1, bytes1), _mm256_unpackhi_epi64(digits1, bytes1)};
    const __m128i firstSources[4] = {
        _mm256_castsi256_si128(sources[0]), _mm256_castsi256_si128(sources[1]),
        _mm256_castsi256_si128(sources[2]), _mm256_castsi256_si128(sources[3])};
    const __m128i secondSources[4] = {
        _mm256_extracti128_si256(sources[0], 1), _mm256_extracti128_si256(sources[1], 1),
        _mm256_extracti128_si256(sources[2], 1), _mm256_extracti128_si256(sources[3], 1)};
    const auto* table = ssse3::kCompactShuffles.controls[crlf][0][0][0].data();
    ssse3::WriteCompactPairs(std::make_integer_sequence<int, 8>{}, firstSources,
                             _mm256_castsi256_si128(controls), _mm256_castsi256_si128(starts),
                             table, out);
    ssse3::WriteCompactPairs(std::make_integer_sequence<int, 8>{}, secondSources,
                             _mm256_extracti128_si256(controls, 1),
                             _mm256_extracti128_si256(starts, 1), table, out);
    const auto opens =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(after, printable)));
    if (opens != 0) {
        // Each byte's start: its pair's, and the first byte's length more
        // for the second.
        alignas(32) std::uint8_t byteStarts[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(byteStarts),
                           _mm256_add_epi8(_mm256_mullo_epi16(starts, _mm256_set1_epi16(0x0101)),
                                           _mm256_slli_epi16(lengths, 8)));
        lastOpen = byteStarts[31 - __builtin_clz(opens)];
    }
    return static_cast<std::size_t>(_mm256_extract_epi16(ends, 15));
}

struct Avx2Compact {
    static constexpr bool kPairsOfChunks = true;
    VARNOX_AVX2 static unsigned QuoteMask16(const unsigned char* bytes) {
        return sse2::QuoteMask16(bytes);
    }
    VARNOX_AVX2 static unsigned PrintableMask16(const unsigned char* bytes) {
        return sse2::PrintableMask16(bytes);
    }
    VARNOX_AVX2 static std::uint32_t QuoteMask32(const unsigned char* bytes) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\'')))));
    }
    VARNOX_AVX2 static std::uint32_t PrintableMask32(const unsigned char* bytes) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        return static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(v, _mm256_set1_epi8(0x1F))));
    }
    VARNOX_AVX2 static std::size_t WriteCompactChunk(const unsigned char* in, unsigned open,
                                                     bool crlf, char* out, std::size_t& lastOpen) {
        return ssse3::WriteCompactChunk(in, open, crlf, out, lastOpen);
    }
    VARNOX_AVX2 static std::size_t WriteCompactChunks(const unsigned char* in, unsigned open,
                                                      bool crlf, char* out, std::size_t& lastOpen) {
        return avx2::WriteCompactChunks(in, open, crlf, out, lastOpen);
    }
};

VARNOX_AVX2 __attribute__((flatten)) inline CompactRun WriteCompactRun(
    const unsigned char* in, std::size_t n, CompactString& string, std::size_t limit, bool crlf,
    char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<Avx2Compact>(in, n, string, limit, crlf, out, lastOpen);
}

#undef VARNOX_AVX2
#undef VARNOX_AVX2_BITS

using ssse3::FindLastLineFeed;
using ssse3::FindLineFeed;
using ssse3::HexDigitsOf16;
using ssse3::IsBlankLine;
using ssse3::PrintableMask16;
using ssse3::QuoteMask16;
using ssse3::ShowRangeOf16;

}  // namespace varnox::kernels::avx2
