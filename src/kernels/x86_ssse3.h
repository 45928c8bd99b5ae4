// The SSSE3 set (nearly every x86-64 in use): the SSE2 set, with a
// chunk's kept bytes packed by one shuffle, at no branch, a reversed copy
// by one shuffle and the compact listing's texts written by shuffles. Each
// function is flattened, so the shared loops and the shuffle inline into it.
#pragma once

#include <tmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernels/generic/shuffles.h"
#include "kernels/x86_sse2.h"

namespace varnox::kernels::ssse3 {

using sse2::CopyLine;
using sse2::FindCrOrCtrlZ;
using sse2::FindLastLineFeed;
using sse2::FindLineFeed;
using sse2::FindText;
using sse2::HexDigitsOf16;
using sse2::IsBlankLine;
using sse2::LineFeedPlaces;
using sse2::MayHoldText;
using sse2::PrintableMask16;
using sse2::QuoteMask16;
using sse2::RenderLineEnds;
using sse2::RenderLineEndsChecked;
using sse2::RenderLineEndsDroppingLeadingChecked;
using sse2::RenderLineEndsLowerChecked;
using sse2::RenderLineEndsUpperChecked;
using sse2::ShowRangeOf16;
using sse2::ToLower;
using sse2::ToUpper;

using generic::kCompactShuffles;
using generic::kPacking;

// Each half of the chunk packed in place by one shuffle, then stored at out
// one after the other: 16 bytes at most, the last 8 past what is kept.
struct Ssse3Reverser {
    // Byte 0 of the result takes byte 15 of v, byte 1 takes byte 14, and so on, so one shuffle
    // does what ReverseChunk needs several shuffles and shifts for.
    __attribute__((target("ssse3"))) static __m128i Of(__m128i v) {
        return _mm_shuffle_epi8(
            v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    }
};

// Tails are handled in ReverseCopyWith: with n = 20, in[4..19] goes reversed to out[0..15], then
// in[0..15] goes reversed to out[4..19], rewriting twelve bytes with the same values. Since in is
// still read after out is written, the two must not overlap.
__attribute__((target("ssse3"), flatten)) inline void ReverseCopy(const char* in, std::size_t n,
                                                                  char* out) {
    sse2::ReverseCopyWith<Ssse3Reverser>(in, n, out);
}

// Has the signature SqueezeWith, Sse2CrChunk and Sse2ListingWindow16 expect of Keep. A set bit in
// dropped leaves that byte out. No bit above 15 may be set, because dropped >> 8 is used as a
// table index without a mask.
__attribute__((target("ssse3"))) inline std::size_t StoreKeptBytes(__m128i chunk, unsigned dropped,
                                                                   char* out) {
    const unsigned low = dropped & 0xFF, high = dropped >> 8;
    // The upper half of the control comes first in the argument list. Positions are looked up per
    // half, since a shuffle control indexes the whole chunk and the upper half's bytes are
    // numbered from 8.
    const __m128i positions = _mm_set_epi64x(static_cast<long long>(kPacking.positions[1][high]),
                                             static_cast<long long>(kPacking.positions[0][low]));
    const __m128i packed = _mm_shuffle_epi8(chunk, positions);
    // The low half must be stored first: its 8 bytes may end in leftovers, which the second store,
    // starting at out + first, overwrites. With dropped = 0x0104 each half keeps 7, the second
    // store covers out[7..14], and 14 is returned. No store reaches past out + 16, whatever is
    // dropped.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const std::size_t first = kPacking.kept[low];
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + first), _mm_castsi128_ps(packed));
    return first + kPacking.kept[high];
}

// Works in place: a chunk is already in a register when its kept bytes are stored, and those
// stores reach at most 16 bytes from out, so they cannot touch text after the chunk while out is
// no further on than the chunk was.
__attribute__((target("ssse3"), flatten)) inline std::size_t DropCarriageReturns(char* text,
                                                                                 std::size_t n) {
    return generic::DropCarriageReturnsWith<sse2::Sse2CrChunk<StoreKeptBytes>>(text, n);
}

// The chunk loop writes only within the first n bytes of out, since kept never exceeds i and each
// step stores at most 16 bytes from out + kept.
__attribute__((target("ssse3"), flatten)) inline std::size_t Squeeze(const char* in, std::size_t n,
                                                                     char* out, unsigned what,
                                                                     SqueezeState& state) {
    return sse2::SqueezeWith<StoreKeptBytes>(in, n, out, what, state);
}

// On a CR or Ctrl-Z this returns kMarked with state unchanged, but out has by then been partly
// written, so its contents must be discarded.
__attribute__((target("ssse3"), flatten)) inline std::size_t SqueezeChecked(
    const char* in, std::size_t n, char* out, unsigned what, SqueezeState& state) {
    return sse2::SqueezeWith<StoreKeptBytes, true>(in, n, out, what, state);
}

// The window computes a line's byte at all 16 places, so the place of '4' in "41" and LF holds
// 0x41, and the shuffle then packs just the kept places.
__attribute__((target("ssse3"), flatten)) inline ListingLines ConvertListingLines(const char* text,
                                                                                  std::size_t n,
                                                                                  char* out) {
    return generic::ConvertListingLinesWith<sse2::Sse2ListingWindow16<StoreKeptBytes>>(text, n,
                                                                                       out);
}

// One pair's texts: its control is found at a byte offset into the table,
// and its start is the lengths of the pairs before it.
template <int Pair>
__attribute__((target("ssse3"))) inline void WriteCompactPair(const __m128i (&sources)[4],
                                                              __m128i controls, __m128i starts,
                                                              const std::uint8_t* table,
                                                              char* out) {
    // The extract instruction takes its lane only as a constant, which is why Pair is a template
    // parameter.
    const auto control = static_cast<unsigned>(_mm_extract_epi16(controls, Pair));
    const auto start = static_cast<unsigned>(_mm_extract_epi16(starts, Pair));
    // Each source serves four input bytes, hence two pairs. The aligned load holds because every
    // control offset is a multiple of 16.
    const __m128i texts = _mm_shuffle_epi8(
        sources[Pair / 2], _mm_load_si128(reinterpret_cast<const __m128i*>(table + control)));
    // Stores 16 bytes however short the text is. The next pair's store covers the excess, so pairs
    // must be written in ascending order and out needs room for 16 bytes from the last pair's
    // start.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + start), texts);
}

template <int... Pairs>
__attribute__((target("ssse3"))) inline void WriteCompactPairs(std::integer_sequence<int, Pairs...>,
                                                               const __m128i (&sources)[4],
                                                               __m128i controls, __m128i starts,
                                                               const std::uint8_t* table,
                                                               char* out) {
    (WriteCompactPair<Pairs>(sources, controls, starts, table, out), ...);
}

// Writes the texts of 16 bytes and returns their total length. The argument open tells whether the
// byte before in left a string open; lastOpen is written only if a string opens in this chunk.
__attribute__((target("ssse3"))) inline std::size_t WriteCompactChunk(const unsigned char* in,
                                                                      unsigned open, bool crlf,
                                                                      char* out,
                                                                      std::size_t& lastOpen) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // The compare is signed, so bytes from 0x80 up are negative and count as not printable, while
    // 0x7F counts as printable.
    const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
    // Flags each byte whose predecessor is printable; the shift leaves byte 0 empty, and open
    // fills it.
    const __m128i after =
        _mm_or_si128(_mm_slli_si128(printable, 1), _mm_cvtsi32_si128(open ? 0xFF : 0));
    // Kind 0 is an unprintable byte outside a string, 1 a printable byte that opens one, 2 an
    // unprintable byte just after one, and 3 a printable byte that continues one.
    const __m128i kinds = _mm_or_si128(_mm_and_si128(printable, _mm_set1_epi8(1)),
                                       _mm_and_si128(after, _mm_set1_epi8(2)));
    const __m128i lengths = _mm_shuffle_epi8(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactShuffles.lengths[crlf].data())),
        kinds);
    // A pair's length and start in each 16-bit lane.
    const __m128i pairLengths = _mm_maddubs_epi16(lengths, _mm_set1_epi8(1));
    // Running sums in three doublings: if every pair has length 3, the lanes become 3, 6, 6, 6...,
    // then 3, 6, 9, 12, 12..., then 3, 6, 9 up to 24.
    __m128i ends = _mm_add_epi16(pairLengths, _mm_slli_si128(pairLengths, 2));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
    // Moved up one lane, the ends become starts: 0, 3, 6 and so on.
    const __m128i starts = _mm_slli_si128(ends, 2);
    // Each pair's control: the kinds of its two bytes and its place in its
    // source, as a byte offset into the table.
    const __m128i controls = _mm_add_epi16(_mm_maddubs_epi16(kinds, _mm_set1_epi16(0x1040)),
                                           _mm_set_epi16(256, 0, 256, 0, 256, 0, 256, 0));
    __m128i high, last;
    sse2::HexDigitsOfBytes(v, high, last);
    // In memory order each lane holds a quote, CR, LF and a zero byte, the fixed characters a text
    // can draw on.
    const __m128i constants = _mm_set1_epi32(0x000A0D22);
    const __m128i digits0 = _mm_unpacklo_epi32(high, last),
                  digits1 = _mm_unpackhi_epi32(high, last);
    const __m128i bytes0 = _mm_unpacklo_epi32(v, constants),
                  bytes1 = _mm_unpackhi_epi32(v, constants);
    // Source k covers input bytes 4k to 4k + 3: their high digits, their low digits, the bytes
    // themselves, then the constants. An odd pair is the second half of its source, hence the 256
    // added to its control.
    const __m128i sources[4] = {
        _mm_unpacklo_epi64(digits0, bytes0), _mm_unpackhi_epi64(digits0, bytes0),
        _mm_unpacklo_epi64(digits1, bytes1), _mm_unpackhi_epi64(digits1, bytes1)};
    const auto* table = kCompactShuffles.controls[crlf][0][0][0].data();
    WriteCompactPairs(std::make_integer_sequence<int, 8>{}, sources, controls, starts, table, out);
    // Printable with no printable byte before it: the places of kind 1.
    const auto opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(after, printable)));
    if (opens != 0) {
        // Each byte's start: its pair's, and the first byte's length more
        // for the second.
        const __m128i byteStarts = _mm_add_epi8(_mm_mullo_epi16(starts, _mm_set1_epi16(0x0101)),
                                                _mm_slli_epi16(lengths, 8));
        // The highest set bit is the last opening. The test for zero above is required, as
        // __builtin_clz(0) is undefined. With a pair start of 9 and a first length of 4,
        // byteStarts holds 9 and 13, and the shuffle brings the chosen one to byte 0.
        const auto lastOpening = static_cast<int>(31 - __builtin_clz(opens));
        lastOpen = static_cast<std::size_t>(
            _mm_cvtsi128_si32(_mm_shuffle_epi8(byteStarts, _mm_cvtsi32_si128(lastOpening))) & 0xFF);
    }
    return static_cast<std::size_t>(_mm_extract_epi16(ends, 7));
}

struct Ssse3Compact {
    static constexpr bool kPairsOfChunks = false;
    static unsigned QuoteMask16(const unsigned char* bytes) { return sse2::QuoteMask16(bytes); }
    static unsigned PrintableMask16(const unsigned char* bytes) {
        return sse2::PrintableMask16(bytes);
    }
    // The target is repeated here because a function compiled without SSSE3 cannot have an SSSE3
    // one inlined into it.
    __attribute__((target("ssse3"))) static std::size_t WriteCompactChunk(const unsigned char* in,
                                                                          unsigned open, bool crlf,
                                                                          char* out,
                                                                          std::size_t& lastOpen) {
        return ssse3::WriteCompactChunk(in, open, crlf, out, lastOpen);
    }
};

__attribute__((target("ssse3"), flatten)) inline CompactRun WriteCompactRun(
    const unsigned char* in, std::size_t n, CompactString& string, std::size_t limit, bool crlf,
    char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<Ssse3Compact>(in, n, string, limit, crlf, out, lastOpen);
}

// The kernels a loop that calls one for every line inlines, and the way
// into such a loop compiled for this set.
struct InlineKernels : sse2::InlineKernels {
    static constexpr SetName kName = SetName::kSsse3;
    template <class Loop, class... Args>
    __attribute__((target("ssse3"))) static decltype(auto) Enter(Loop& loop, Args... args) {
        // Names this struct, so the loop gets the SSSE3 kernels; the inherited Enter would run it
        // with the SSE2 ones.
        return loop.template Run<InlineKernels>(args...);
    }
    // Hides the base's static function rather than overriding it, so only code that names this
    // struct reaches it. Kernels not redeclared here stay the SSE2 ones.
    __attribute__((target("ssse3"))) static void ReverseCopy(const char* in, std::size_t n,
                                                             char* out) {
        ssse3::ReverseCopy(in, n, out);
    }
    __attribute__((target("ssse3"))) static std::size_t Squeeze(const char* in, std::size_t n,
                                                                char* out, unsigned what,
                                                                SqueezeState& state) {
        return ssse3::Squeeze(in, n, out, what, state);
    }
};

}  // namespace varnox::kernels::ssse3
