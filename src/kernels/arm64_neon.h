// The NEON set (every AArch64 processor): the policies of the generic
// algorithms for 16-byte registers, and the loops of its own. NEON has no
// movemask: a mask with a bit a byte is summed from the compares by
// pairwise adds (Bits16, Bits32, Bits64), taken only where the order of the
// bytes counts; a scan that asks whether any byte matched takes the largest
// lane (Any), and one that wants the first takes a nibble a byte (Nibbles).
// Kept bytes are packed by tbl, from the table SSSE3's pshufb uses.
#pragma once

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "kernels/generic/listing.h"
#include "kernels/generic/render.h"
#include "kernels/generic/scan.h"
#include "kernels/generic/search.h"
#include "kernels/generic/shuffles.h"
#include "kernels/reference.h"

namespace varnox::kernels::neon {

inline uint8x16_t Load(const char* at) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(at));
}
inline void Store(char* at, uint8x16_t v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(at), v); }
inline uint8x16_t Splat(char byte) { return vdupq_n_u8(static_cast<std::uint8_t>(byte)); }
inline uint8x16_t Equal(uint8x16_t v, char byte) { return vceqq_u8(v, Splat(byte)); }

// Whether any byte of a compare's result is set: its largest 32-bit lane,
// which a core reduces faster than the largest byte.
inline bool Any(uint8x16_t v) { return vmaxvq_u32(vreinterpretq_u32_u8(v)) != 0; }

// A compare's result as four bits a byte, from the low bits: the first
// match is a quarter of the trailing zeros.
inline std::uint64_t Nibbles(uint8x16_t v) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(v), 4)), 0);
}

// Each byte of a compare's result kept as its bit within its half, so that
// pairwise adds sum the halves into bytes of a mask.
inline uint8x16_t Weighted(uint8x16_t v) {
    static constexpr std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                  1, 2, 4, 8, 16, 32, 64, 128};
    return vandq_u8(v, vld1q_u8(kWeights));
}

// The compares of 16, 32 or 64 bytes as a bit a byte, the first the lowest.
inline unsigned Bits16(uint8x16_t v) {
    uint8x16_t sums = Weighted(v);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
}

inline std::uint32_t Bits32(uint8x16_t low, uint8x16_t high) {
    uint8x16_t sums = vpaddq_u8(Weighted(low), Weighted(high));
    sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
}

inline std::uint64_t Bits64(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
    uint8x16_t sums =
        vpaddq_u8(vpaddq_u8(Weighted(a), Weighted(b)), vpaddq_u8(Weighted(c), Weighted(d)));
    sums = vpaddq_u8(sums, sums);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

// Adds 0x20 (or takes it away) where a byte lies in [first, first + 25]:
// one unsigned compare after moving first to 0.
template <char First, int Change>
inline uint8x16_t ShiftedLetters(uint8x16_t v) {
    const uint8x16_t letter = vcltq_u8(vsubq_u8(v, Splat(First)), vdupq_n_u8(26));
    return vaddq_u8(v, vandq_u8(letter, vdupq_n_u8(static_cast<std::uint8_t>(Change))));
}

inline uint8x16_t CrOrCtrlZ(uint8x16_t v) { return vorrq_u8(Equal(v, '\r'), Equal(v, '\x1a')); }

inline uint8x16_t Blanks(uint8x16_t v) { return vorrq_u8(Equal(v, ' '), Equal(v, '\t')); }

// The CRs and Ctrl-Zs among 16 bytes: four chunks are asked at once
// whether they hold any, and only a chunk that does is made a mask.
struct NeonMarks {
    static constexpr std::size_t kWidth = 16;
    static std::uint32_t CrOrCtrlZ(const char* at) { return Bits16(neon::CrOrCtrlZ(Load(at))); }
    static bool AnyOf4(const char* at) {
        return Any(
            vorrq_u8(vorrq_u8(neon::CrOrCtrlZ(Load(at)), neon::CrOrCtrlZ(Load(at + 16))),
                     vorrq_u8(neon::CrOrCtrlZ(Load(at + 32)), neon::CrOrCtrlZ(Load(at + 48)))));
    }
};

// Thirty-two bytes moved at once, as two registers (a load or store pair).
struct NeonBytes32 {
    static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const uint8x16_t low = Load(in), high = Load(in + 16);
        Store(out, low);
        Store(out + 16, high);
        return Bits32(Equal(low, '\n'), Equal(high, '\n'));
    }
    static void Copy(const char* in, char* out) {
        Store(out, Load(in));
        Store(out + 16, Load(in + 16));
    }
    static std::uint32_t Blanks(const char* in) {
        return Bits32(neon::Blanks(Load(in)), neon::Blanks(Load(in + 16)));
    }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEnds(in, n, out);
    }
    using Marks = uint8x16_t;
    static void GatherMarks(const char* in, Marks& marks) {
        marks =
            vorrq_u8(marks, vorrq_u8(neon::CrOrCtrlZ(Load(in)), neon::CrOrCtrlZ(Load(in + 16))));
    }
    static bool AnyMarks(const Marks& marks) { return Any(marks); }
};

// The same, with a case change on the way.
template <char First, int Change>
struct NeonShiftedBytes32 : NeonBytes32 {
    static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const uint8x16_t low = Load(in), high = Load(in + 16);
        Store(out, ShiftedLetters<First, Change>(low));
        Store(out + 16, ShiftedLetters<First, Change>(high));
        return Bits32(Equal(low, '\n'), Equal(high, '\n'));
    }
    static void Copy(const char* in, char* out) {
        Store(out, ShiftedLetters<First, Change>(Load(in)));
        Store(out + 16, ShiftedLetters<First, Change>(Load(in + 16)));
    }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEndsShifted<First, Change>(in, n, out);
    }
};

inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<NeonBytes32>(in, n, out);
}

inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<NeonBytes32, true>(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<NeonShiftedBytes32<'a', -32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<NeonShiftedBytes32<'A', 32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return generic::RenderLinesWith<NeonBytes32, true, true>(in, n, out, atLineStart);
}

// A chunk at a time, the case change being the same once or twice: the
// last chunk ends where the text does and may take bytes changed already.
template <char First, int Change>
inline void ShiftLetters(char* text, std::size_t n) {
    if (n < 16) {
        if (Change < 0)
            reference::ToUpper(text, n);
        else
            reference::ToLower(text, n);
        return;
    }
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) Store(text + i, ShiftedLetters<First, Change>(Load(text + i)));
    if (i < n) Store(text + n - 16, ShiftedLetters<First, Change>(Load(text + n - 16)));
}

inline void ToUpper(char* text, std::size_t n) { ShiftLetters<'a', -32>(text, n); }
inline void ToLower(char* text, std::size_t n) { ShiftLetters<'A', 32>(text, n); }

// The bytes that are not blanks, tabs or LFs, a nibble each.
inline std::uint64_t NotBlankNibbles(const char* at) {
    const uint8x16_t v = Load(at);
    return ~Nibbles(vorrq_u8(Blanks(v), Equal(v, '\n')));
}

// A chunk at a time, the last, shorter one loaded whole and its bytes past
// n left out: a byte-by-byte loop would branch on each byte's kind.
inline bool IsBlankLine(const char* text, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (NotBlankNibbles(text + i) != 0) return false;
    return i == n || (NotBlankNibbles(text + i) & ((std::uint64_t{1} << (4 * (n - i))) - 1)) == 0;
}

inline void CopyLine(const char* in, std::size_t n, char* out) {
    generic::CopyLineWith<NeonBytes32>(in, n, out);
}

inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    return generic::FindCrOrCtrlZWith<NeonMarks>(text, n);
}

// Short lines end in the first chunk, found without a call.
inline const char* FindLineFeed(const char* text, std::size_t n) {
    if (n >= 16) {
        if (const std::uint64_t lfs = Nibbles(Equal(Load(text), '\n')))
            return text + __builtin_ctzll(lfs) / 4;
        return reference::FindLineFeed(text + 16, n - 16);
    }
    return reference::FindLineFeed(text, n);
}

// The LFs of 64 bytes in order; AArch64 counts bits in one instruction.
struct NeonLineFeedWindow {
    static std::uint64_t LineFeeds(const char* at) {
        return Bits64(Equal(Load(at), '\n'), Equal(Load(at + 16), '\n'), Equal(Load(at + 32), '\n'),
                      Equal(Load(at + 48), '\n'));
    }
    static std::size_t Count(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_popcountll(bits));
    }
    static std::size_t LowestBit(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_ctzll(bits));
    }
};

inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return generic::LineFeedPlacesWith<NeonLineFeedWindow>(text, n, places);
}

// Packs the bytes of chunk whose bits are not set in dropped, each half by
// one tbl, and stores them at out one half after the other: 16 bytes at
// most, the last 8 past what is kept.
inline std::size_t StoreKeptBytes(uint8x16_t chunk, unsigned dropped, char* out) {
    const std::size_t low = dropped & 0xFF, high = dropped >> 8 & 0xFF;
    const auto* const lowPositions =
        reinterpret_cast<const std::uint8_t*>(generic::kPacking.positions[0].data());
    const auto* const highPositions =
        reinterpret_cast<const std::uint8_t*>(generic::kPacking.positions[1].data());
    const uint8x16_t packed = vqtbl1q_u8(
        chunk, vcombine_u8(vld1_u8(lowPositions + 8 * low), vld1_u8(highPositions + 8 * high)));
    auto* const at = reinterpret_cast<std::uint8_t*>(out);
    vst1_u8(at, vget_low_u8(packed));
    const std::size_t first = generic::kPacking.kept[low];
    vst1_u8(at + first, vget_high_u8(packed));
    return first + generic::kPacking.kept[high];
}

// As the generic chunk wants it: 16 bytes a register, Registers at a time
// (two in the main loop, whose mask is then summed once for both; one for
// the bytes it leaves, the plain loop after that).
template <unsigned Registers>
struct NeonCrChunk {
    static constexpr std::size_t kWidth = 16 * Registers;
    uint8x16_t bytes[Registers];
    void LoadFrom(const char* at) {
        for (unsigned r = 0; r < Registers; ++r) bytes[r] = Load(at + 16 * r);
    }
    void StoreTo(char* at) const {
        for (unsigned r = 0; r < Registers; ++r) Store(at + 16 * r, bytes[r]);
    }
    std::size_t KeepAllButCrs(char* out) const {
        if constexpr (Registers == 1) {
            return StoreKeptBytes(bytes[0], Bits16(Equal(bytes[0], '\r')), out);
        } else {
            const std::uint32_t crs = Bits32(Equal(bytes[0], '\r'), Equal(bytes[1], '\r'));
            const std::size_t first = StoreKeptBytes(bytes[0], crs & 0xFFFF, out);
            return first + StoreKeptBytes(bytes[1], crs >> 16, out + first);
        }
    }
    static std::size_t DropInRest(char* text, std::size_t n) {
        if constexpr (Registers == 1)
            return reference::DropCarriageReturns(text, n);
        else
            return generic::DropCarriageReturnsWith<NeonCrChunk<1>>(text, n);
    }
};

inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    return generic::DropCarriageReturnsWith<NeonCrChunk<2>>(text, n);
}

// The 32 digits of 16 bytes: each nibble looked up in the digits by tbl,
// the high and the low digits stored interleaved by one st2.
inline void HexDigitsOf16(const unsigned char* bytes, char* out) {
    const uint8x16_t digits = vld1q_u8(reinterpret_cast<const std::uint8_t*>(kHexDigits));
    const uint8x16_t v = vld1q_u8(bytes);
    uint8x16x2_t pairs;
    pairs.val[0] = vqtbl1q_u8(digits, vshrq_n_u8(v, 4));
    pairs.val[1] = vqtbl1q_u8(digits, vandq_u8(v, vdupq_n_u8(15)));
    vst2q_u8(reinterpret_cast<std::uint8_t*>(out), pairs);
}

// In the range when, moved so that first is 0, a byte is not above
// last - first.
inline void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                          char other, char* out) {
    const uint8x16_t v = vld1q_u8(bytes);
    const uint8x16_t outside = vcgtq_u8(vsubq_u8(v, vdupq_n_u8(first)),
                                        vdupq_n_u8(static_cast<std::uint8_t>(last - first)));
    Store(out, vbslq_u8(outside, Splat(other), v));
}

// The places, of 32 from at, where text's first byte is and its last byte
// is m - 1 further on. The places are asked at once whether any holds both,
// and only a step where one does is made a mask.
struct NeonPlaces32 {
    static constexpr std::size_t kCount = 32;
    static std::uint32_t Candidates(const char* at, std::size_t m, char first, char last) {
        const uint8x16_t low = vandq_u8(Equal(Load(at), first), Equal(Load(at + m - 1), last));
        const uint8x16_t high =
            vandq_u8(Equal(Load(at + 16), first), Equal(Load(at + m + 15), last));
        if (!Any(vorrq_u8(low, high))) return 0;
        return Bits32(low, high);
    }
    static uint8x16_t Matches(const char* at, const TextEnds& ends, std::size_t k) {
        return vceqq_u8(vandq_u8(Load(at), vdupq_n_u8(ends.masks[k])), vdupq_n_u8(ends.bytes[k]));
    }
    static uint8x16_t All(const char* at, const TextEnds& ends, bool withSecond) {
        uint8x16_t all =
            vandq_u8(Matches(at + ends.places[0], ends, 0), Matches(at + ends.places[2], ends, 2));
        if (withSecond) all = vandq_u8(all, Matches(at + ends.places[1], ends, 1));
        return all;
    }
    // The matches of a run of steps, merged in one register.
    struct Merged {
        uint8x16_t any = vdupq_n_u8(0);
        template <bool WithSecond>
        void Add(const char* at, const TextEnds& ends) {
            any =
                vorrq_u8(any, vorrq_u8(All(at, ends, WithSecond), All(at + 16, ends, WithSecond)));
        }
        bool Found() const { return neon::Any(any); }
    };
};

inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return generic::FindTextWith<NeonPlaces32>(region, n, text, m);
}

inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    return generic::MayHoldTextWith<NeonPlaces32>(region, n, text, m, fold);
}

// As signed bytes, the printable ones are those above 0x1F.
inline uint8x16_t Printable(uint8x16_t v) {
    return vcgtq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(0x1F));
}

inline uint8x16_t Quotes(uint8x16_t v) { return vorrq_u8(Equal(v, '"'), Equal(v, '\'')); }

inline unsigned PrintableMask16(const unsigned char* bytes) {
    return Bits16(Printable(vld1q_u8(bytes)));
}

inline unsigned QuoteMask16(const unsigned char* bytes) { return Bits16(Quotes(vld1q_u8(bytes))); }

// The value of each hexadecimal digit of a chunk (of no use at other
// bytes), and where the digits are.
inline uint8x16_t HexDigitValues(uint8x16_t v, uint8x16_t& digits) {
    const uint8x16_t decimal = vsubq_u8(v, Splat('0'));
    const uint8x16_t isDecimal = vcltq_u8(decimal, vdupq_n_u8(10));
    const uint8x16_t letter = vsubq_u8(vorrq_u8(v, vdupq_n_u8(0x20)), Splat('a'));
    digits = vorrq_u8(isDecimal, vcltq_u8(letter, vdupq_n_u8(6)));
    return vbslq_u8(isDecimal, decimal, vaddq_u8(letter, vdupq_n_u8(10)));
}

// A listing window of Registers registers (a bit a byte of Bits): the
// lines of a wide window are worked out once for all its bytes, and a
// narrow one costs less where a listing stops every few lines.
template <unsigned Registers, class Bits>
struct NeonListingWindow {
    static constexpr unsigned kWidth = 16 * Registers;
    static_assert(kWidth <= 8 * sizeof(Bits));

    // The bytes of a register, their values as digits and where the digits
    // are.
    struct Register {
        uint8x16_t here, values, digits;
    };

    static Register RegisterAt(const char* at) {
        Register bytes;
        bytes.here = Load(at);
        bytes.values = HexDigitValues(bytes.here, bytes.digits);
        return bytes;
    }

    // The four masks of the window, each a bit a byte.
    static Bits MaskOf(const uint8x16_t (&v)[Registers]) {
        static_assert(Registers == 1 || Registers == 2 || Registers == 4);
        if constexpr (Registers == 1)
            return Bits16(v[0]);
        else if constexpr (Registers == 2)
            return Bits32(v[0], v[1]);
        else
            return Bits64(v[0], v[1], v[2], v[3]);
    }

    static ListingMasks<Bits> Masks(const char* at) {
        uint8x16_t lfs[Registers], digits[Registers], doubles[Registers], singles[Registers];
        for (unsigned r = 0; r < Registers; ++r) {
            const uint8x16_t here = Load(at + 16 * r);
            HexDigitValues(here, digits[r]);
            lfs[r] = Equal(here, '\n');
            doubles[r] = Equal(here, '"');
            singles[r] = Equal(here, '\'');
        }
        return {MaskOf(lfs), MaskOf(digits), MaskOf(doubles), MaskOf(singles)};
    }

    // At a hexadecimal line's start, its byte (its high digit shifted in
    // over the low one that follows); else the byte itself. The byte after
    // each comes from next at a register's top. At a string's last
    // character, the next byte is its quote, not a digit.
    static std::size_t StoreKeptOf(const char* at, const Register& bytes, const Register& next,
                                   unsigned kept, char* out) {
        const uint8x16_t hexBytes =
            vsliq_n_u8(vextq_u8(bytes.values, next.values, 1), bytes.values, 4);
        const uint8x16_t isHexLine =
            vandq_u8(Equal(Load(at + 2), '\n'), vextq_u8(bytes.digits, next.digits, 1));
        return StoreKeptBytes(vbslq_u8(isHexLine, hexBytes, bytes.here), ~kept & 0xFFFF, out);
    }

    // Kept bytes end before the window's last LF, so the last register's
    // last byte, after which nothing is loaded, is never one. Loads reach
    // 2 bytes past the window.
    static std::size_t StoreKept(const char* at, Bits kept, char* out) {
        Register registers[Registers + 1];
        for (unsigned r = 0; r < Registers; ++r) registers[r] = RegisterAt(at + 16 * r);
        registers[Registers] = {vdupq_n_u8(0), vdupq_n_u8(0), vdupq_n_u8(0)};
        std::size_t written = 0;
        for (unsigned r = 0; r < Registers; ++r)
            written += StoreKeptOf(at + 16 * r, registers[r], registers[r + 1],
                                   static_cast<unsigned>(kept >> (16 * r)) & 0xFFFF, out + written);
        return written;
    }
};

inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    return generic::ConvertListingLinesWith<NeonListingWindow<4, std::uint64_t>,
                                            NeonListingWindow<2, std::uint32_t>>(text, n, out);
}

using reference::FindLastLineFeed;  // glibc's memrchr is a vector loop of its own

// A compact chunk, as SSSE3 writes it, from the same table: tbl takes
// pshufb's place, pairwise adds its multiply-adds, and four zips gather
// the sources.
inline std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf, char* out,
                                     std::size_t& lastOpen) {
    const uint8x16_t v = vld1q_u8(in);
    const uint8x16_t printable = Printable(v);
    const uint8x16_t after = vextq_u8(vdupq_n_u8(open ? 0xFF : 0), printable, 15);
    // A printable byte is -1: 1 once taken away.
    const uint8x16_t kinds = vsubq_u8(vandq_u8(after, vdupq_n_u8(2)), printable);
    const uint8x16_t lengths =
        vqtbl1q_u8(vld1q_u8(generic::kCompactShuffles.lengths[crlf].data()), kinds);
    // A pair's length and start in each 16-bit lane.
    const uint16x8_t none = vdupq_n_u16(0);
    const uint16x8_t pairLengths = vpaddlq_u8(lengths);
    uint16x8_t ends = vaddq_u16(pairLengths, vextq_u16(none, pairLengths, 7));
    ends = vaddq_u16(ends, vextq_u16(none, ends, 6));
    ends = vaddq_u16(ends, vextq_u16(none, ends, 4));
    const uint16x8_t starts = vextq_u16(none, ends, 7);
    // Each pair's control: the kinds of its two bytes and its place in its
    // source, as a byte offset into the table.
    static constexpr std::uint8_t kKindPlaces[16] = {64, 16, 64, 16, 64, 16, 64, 16,
                                                     64, 16, 64, 16, 64, 16, 64, 16};
    static constexpr std::uint16_t kSourcePlaces[8] = {0, 256, 0, 256, 0, 256, 0, 256};
    const uint16x8_t controls =
        vaddq_u16(vpaddlq_u8(vmulq_u8(kinds, vld1q_u8(kKindPlaces))), vld1q_u16(kSourcePlaces));
    const uint8x16_t digits = vld1q_u8(reinterpret_cast<const std::uint8_t*>(kHexDigits));
    const uint32x4_t high = vreinterpretq_u32_u8(vqtbl1q_u8(digits, vshrq_n_u8(v, 4)));
    const uint32x4_t last = vreinterpretq_u32_u8(vqtbl1q_u8(digits, vandq_u8(v, vdupq_n_u8(15))));
    const uint32x4_t constants = vdupq_n_u32(0x000A0D22);
    const uint32x4_t bytes = vreinterpretq_u32_u8(v);
    const uint64x2_t digits0 = vreinterpretq_u64_u32(vzip1q_u32(high, last));
    const uint64x2_t digits1 = vreinterpretq_u64_u32(vzip2q_u32(high, last));
    const uint64x2_t bytes0 = vreinterpretq_u64_u32(vzip1q_u32(bytes, constants));
    const uint64x2_t bytes1 = vreinterpretq_u64_u32(vzip2q_u32(bytes, constants));
    const uint8x16_t sources[4] = {vreinterpretq_u8_u64(vzip1q_u64(digits0, bytes0)),
                                   vreinterpretq_u8_u64(vzip2q_u64(digits0, bytes0)),
                                   vreinterpretq_u8_u64(vzip1q_u64(digits1, bytes1)),
                                   vreinterpretq_u8_u64(vzip2q_u64(digits1, bytes1))};
    const std::uint8_t* const table = generic::kCompactShuffles.controls[crlf][0][0][0].data();
    std::uint16_t pairControls[8], pairStarts[8];
    vst1q_u16(pairControls, controls);
    vst1q_u16(pairStarts, starts);
#pragma GCC unroll 8
    for (unsigned pair = 0; pair < 8; ++pair)
        Store(out + pairStarts[pair],
              vqtbl1q_u8(sources[pair / 2], vld1q_u8(table + pairControls[pair])));
    if (const std::uint64_t opens = Nibbles(vbicq_u8(printable, after))) {
        // Each byte's start: its pair's, and the first byte's length more
        // for the second.
        std::uint8_t byteStarts[16];
        vst1q_u8(byteStarts,
                 vreinterpretq_u8_u16(vaddq_u16(vmulq_n_u16(starts, 0x0101),
                                                vshlq_n_u16(vreinterpretq_u16_u8(lengths), 8))));
        lastOpen = byteStarts[(63 - __builtin_clzll(opens)) / 4];
    }
    return vgetq_lane_u16(ends, 7);
}

inline CompactRun WriteCompactRun(const unsigned char* in, std::size_t n, CompactString& string,
                                  std::size_t limit, bool crlf, char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<CompactChunks<QuoteMask16, PrintableMask16, WriteCompactChunk>>(
        in, n, string, limit, crlf, out, lastOpen);
}

// A register of 32 bytes at a time, last byte first: each register's bytes
// reversed by one tbl, the two registers swapped.
struct NeonReversed {
    static constexpr std::size_t kWidth = 32;
    static void StoreReversed(const char* in, char* out) {
        static constexpr std::uint8_t kBackwards[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                        7,  6,  5,  4,  3,  2,  1, 0};
        const uint8x16_t backwards = vld1q_u8(kBackwards);
        const uint8x16_t low = Load(in), high = Load(in + 16);
        Store(out, vqtbl1q_u8(high, backwards));
        Store(out + 16, vqtbl1q_u8(low, backwards));
    }
};

// Reads up to kCopyReach bytes before in, and writes as many past n.
inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    generic::ReverseCopyReachingWith<NeonReversed>(in, n, out);
}

// What Squeeze leaves out comes from the masks of 32 bytes (two registers)
// at a time: where runs are squeezed, a chunk of text drops a blank or not
// at no pattern a branch could learn, so every chunk is packed; a squeeze
// of leading blanks alone stores a chunk that drops nothing at once.
struct NeonSqueeze {
    std::uint32_t afterBlank, atLineStart;
};

// One chunk of count bytes, count up to 32, loaded whole; returns the
// bytes kept. The state is taken at the chunk's last byte. A squeeze of
// runs alone keeps no count of line starts.
template <bool Runs, bool Leading>
inline std::size_t SqueezeChunk(const char* in, unsigned count, NeonSqueeze& squeeze, char* out) {
    const uint8x16_t low = Load(in), high = Load(in + 16);
    const uint8x16_t tabsLow = Equal(low, '\t'), tabsHigh = Equal(high, '\t');
    const uint8x16_t blanksLow = vorrq_u8(Equal(low, ' '), tabsLow);
    const uint8x16_t blanksHigh = vorrq_u8(Equal(high, ' '), tabsHigh);
    std::uint32_t blanks, lfs = 0;
    if constexpr (Leading) {
        const std::uint64_t both =
            Bits64(blanksLow, blanksHigh, Equal(low, '\n'), Equal(high, '\n'));
        blanks = static_cast<std::uint32_t>(both);
        lfs = static_cast<std::uint32_t>(both >> 32);
    } else {
        blanks = Bits32(blanksLow, blanksHigh);
    }
    const std::uint32_t within = count == 32 ? ~0u : (1u << count) - 1;
    blanks &= within;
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
    const uint8x16_t shownLow = Runs ? vbslq_u8(tabsLow, Splat(' '), low) : low;
    const uint8x16_t shownHigh = Runs ? vbslq_u8(tabsHigh, Splat(' '), high) : high;
    if (!Runs && dropped == 0) {
        Store(out, shownLow);
        Store(out + 16, shownHigh);
        return 32;
    }
    const std::size_t first = StoreKeptBytes(shownLow, dropped & 0xFFFF, out);
    return first + StoreKeptBytes(shownHigh, dropped >> 16, out + first);
}

// A register pair at a time. The last 31 bytes or fewer are taken as one
// chunk, not byte by byte (a line mostly ends in such a tail): the chunk is
// loaded whole and the bytes past n are left out. Where Check says so, CRs
// and Ctrl-Zs are looked for in the same pass.
template <bool Runs, bool Leading, bool Check>
inline std::size_t SqueezeChunks(const char* in, std::size_t n, char* out, NeonSqueeze& squeeze) {
    std::size_t kept = 0;
    std::size_t i = 0;
    uint8x16_t marks = vdupq_n_u8(0);
    for (; i + 32 <= n; i += 32) {
        if constexpr (Check) NeonBytes32::GatherMarks(in + i, marks);
        kept += SqueezeChunk<Runs, Leading>(in + i, 32, squeeze, out + kept);
    }
    if constexpr (Check) {
        if (Any(marks) || reference::FindCrOrCtrlZ(in + i, n - i) != nullptr) return kMarked;
    }
    if (i < n)
        kept +=
            SqueezeChunk<Runs, Leading>(in + i, static_cast<unsigned>(n - i), squeeze, out + kept);
    return kept;
}

template <bool Check>
inline std::size_t SqueezeAll(const char* in, std::size_t n, char* out, unsigned what,
                              SqueezeState& state) {
    NeonSqueeze squeeze{state.afterBlank, state.atLineStart};
    const bool runs = what & kSqueezeRuns, leading = what & kSqueezeLeading;
    std::size_t kept = 0;
    if (runs)
        kept = leading ? SqueezeChunks<true, true, Check>(in, n, out, squeeze)
                       : SqueezeChunks<true, false, Check>(in, n, out, squeeze);
    else
        kept = leading ? SqueezeChunks<false, true, Check>(in, n, out, squeeze)
                       : SqueezeChunks<false, false, Check>(in, n, out, squeeze);
    if (Check && kept == kMarked) return kMarked;
    state = {squeeze.afterBlank, squeeze.atLineStart};
    return kept;
}

inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    return SqueezeAll<false>(in, n, out, what, state);
}

inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return SqueezeAll<true>(in, n, out, what, state);
}

// The kernels a loop that calls one for every line inlines, and the way
// into such a loop compiled for this set.
struct InlineKernels {
    static constexpr SetName kName = SetName::kNeon;
    template <class Loop, class... Args>
    static decltype(auto) Enter(Loop& loop, Args... args) {
        return loop.template Run<InlineKernels>(args...);
    }
    static std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
        return neon::LineFeedPlaces(text, n, places);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) { neon::CopyLine(in, n, out); }
    static void ReverseCopy(const char* in, std::size_t n, char* out) {
        neon::ReverseCopy(in, n, out);
    }
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                               SqueezeState& state) {
        return neon::Squeeze(in, n, out, what, state);
    }
    static bool IsBlankLine(const char* text, std::size_t n) { return neon::IsBlankLine(text, n); }
    static void HexDigitsOf16(const unsigned char* bytes, char* out) {
        neon::HexDigitsOf16(bytes, out);
    }
    static void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                              char other, char* out) {
        neon::ShowRangeOf16(bytes, first, last, other, out);
    }
};

}  // namespace varnox::kernels::neon
