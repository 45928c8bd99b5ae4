// The SSE2 set (every x86-64): the policies of the generic algorithms for
// 16-byte registers, and the loops of its own.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/generic/listing.h"
#include "kernels/generic/render.h"
#include "kernels/generic/scan.h"
#include "kernels/generic/search.h"
#include "kernels/plain.h"
#include "kernels/reference.h"

namespace varnox::kernels::sse2 {

inline __m128i Load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
inline void Store(char* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
inline unsigned Mask(__m128i v, char byte) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
}

// Adds 0x20 (or takes it away) where a byte lies in [first, first + 25],
// found with one signed compare after moving first to -128.
template <char First, int Change>
inline __m128i ShiftedLetters(__m128i v) {
    const __m128i letter =
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - First))),
                       _mm_set1_epi8(static_cast<char>(-128 + 26)));
    return _mm_add_epi8(v, _mm_and_si128(letter, _mm_set1_epi8(static_cast<char>(Change))));
}

// The CRs and Ctrl-Zs among 16 bytes, as a mask of bytes.
struct Sse2Marks {
    static constexpr std::size_t kWidth = 16;
    static __m128i Marks(const char* at) {
        const __m128i v = Load(at);
        return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                            _mm_cmpeq_epi8(v, _mm_set1_epi8('\x1a')));
    }
    static std::uint32_t CrOrCtrlZ(const char* at) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(Marks(at)));
    }
    static bool AnyOf4(const char* at) {
        return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Marks(at), Marks(at + 16)),
                                              _mm_or_si128(Marks(at + 32), Marks(at + 48)))) != 0;
    }
};

// Thirty-two bytes moved at once, as two SSE2 registers; the AVX2 set
// moves them as one. Only bytes and masks pass between these and the loops
// that use them, so each loop is written once for both. RenderPlainly is
// the plain loop the render leaves the last bytes to.
struct Sse2Bytes32 {
    // Copies 32 bytes; returns where the LFs among them are.
    static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const __m128i low = Load(in), high = Load(in + 16);
        Store(out, low);
        Store(out + 16, high);
        return Mask(low, '\n') | Mask(high, '\n') << 16;
    }
    static void Copy(const char* in, char* out) {
        Store(out, Load(in));
        Store(out + 16, Load(in + 16));
    }
    static std::uint32_t Blanks(const char* in) {
        return BlankMask(Load(in)) | BlankMask(Load(in + 16)) << 16;
    }
    static std::uint32_t BlankMask(__m128i v) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t')))));
    }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEnds(in, n, out);
    }
    // The CRs and Ctrl-Zs of 32 bytes gathered into marks.
    using Marks = __m128i;
    static void GatherMarks(const char* in, Marks& marks) {
        marks = _mm_or_si128(marks, _mm_or_si128(Sse2Marks::Marks(in), Sse2Marks::Marks(in + 16)));
    }
    static bool AnyMarks(const Marks& marks) { return _mm_movemask_epi8(marks) != 0; }
};

// The same, with a case change on the way.
template <char First, int Change>
struct Sse2ShiftedBytes32 : Sse2Bytes32 {
    static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        const __m128i low = Load(in), high = Load(in + 16);
        Store(out, ShiftedLetters<First, Change>(low));
        Store(out + 16, ShiftedLetters<First, Change>(high));
        return Mask(low, '\n') | Mask(high, '\n') << 16;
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
    return generic::RenderLineEndsWith<Sse2Bytes32>(in, n, out);
}

inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Sse2Bytes32, true>(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Sse2ShiftedBytes32<'a', -32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Sse2ShiftedBytes32<'A', 32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return generic::RenderLinesWith<Sse2Bytes32, true, true>(in, n, out, atLineStart);
}

inline unsigned NotBlankMask(const char* at) {
    const __m128i v = Load(at);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
}

// A chunk at a time, the last, shorter one loaded whole and its bytes past
// n left out: a byte-by-byte loop would branch on each byte's kind, which
// in the leading blanks of indented text follows no pattern.
inline bool IsBlankLine(const char* text, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (NotBlankMask(text + i) != 0) return false;
    return i == n || (NotBlankMask(text + i) & ((1u << (n - i)) - 1)) == 0;
}

inline void CopyLine(const char* in, std::size_t n, char* out) {
    generic::CopyLineWith<Sse2Bytes32>(in, n, out);
}

inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    return generic::FindCrOrCtrlZWith<Sse2Marks>(text, n);
}

struct Sse2LineFeedWindow {
    static std::uint64_t LineFeeds(const char* at) {
        return std::uint64_t{Mask(Load(at), '\n')} |
               std::uint64_t{Mask(Load(at + 16), '\n')} << 16 |
               std::uint64_t{Mask(Load(at + 32), '\n')} << 32 |
               std::uint64_t{Mask(Load(at + 48), '\n')} << 48;
    }
    static std::size_t Count(std::uint64_t bits) { return CountBits(bits); }
    static std::size_t LowestBit(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_ctzll(bits));
    }
};

inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return generic::LineFeedPlacesWith<Sse2LineFeedWindow>(text, n, places);
}

// Short lines (listings have lines of 3 and 13 bytes) end in the first
// chunk, found without a call.
inline const char* FindLineFeed(const char* text, std::size_t n) {
    if (n >= 16) {
        if (const unsigned lfs = Mask(Load(text), '\n')) return text + __builtin_ctz(lfs);
        return reference::FindLineFeed(text + 16, n - 16);
    }
    return reference::FindLineFeed(text, n);
}

template <char First, int Change>
inline void ShiftLetters(char* text, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) Store(text + i, ShiftedLetters<First, Change>(Load(text + i)));
    if (Change < 0)
        reference::ToUpper(text + i, n - i);
    else
        reference::ToLower(text + i, n - i);
}

inline void ToUpper(char* text, std::size_t n) { ShiftLetters<'a', -32>(text, n); }
inline void ToLower(char* text, std::size_t n) { ShiftLetters<'A', 32>(text, n); }

// Stores the bytes of chunk whose bits are not set in dropped at out. The
// chunk is stored whole; where one byte is left out or none, as text nearly
// always has, the bytes after it are stored once more a place back, with
// no branch (past the chunk when none is), so a store may reach 16 bytes
// past what it returns. Where more are, Rest stores them from bytes.
template <std::size_t (*Rest)(const char*, unsigned, char*)>
inline std::size_t StoreKept(__m128i chunk, unsigned dropped, char* out) {
    char bytes[48];
    Store(bytes, chunk);
    Store(out, chunk);
    if ((dropped & (dropped - 1)) == 0) {
        const auto place = static_cast<unsigned>(__builtin_ctz(dropped | 0x10000));
        Store(out + place, Load(bytes + place + 1));
        return 16 - (dropped != 0);
    }
    return Rest(bytes, dropped, out);
}

// As runs, each stored as a whole chunk, each store correcting the one
// before: the fewest stores where a few bytes are left out (a squeeze).
inline std::size_t StoreRuns(const char* bytes, unsigned dropped, char* out) {
    std::size_t kept = 0;
    for (unsigned keep = ~dropped & 0xFFFF; keep != 0;) {
        const unsigned start = static_cast<unsigned>(__builtin_ctz(keep));
        const unsigned length = static_cast<unsigned>(__builtin_ctz(~(keep >> start)));
        Store(out + kept, Load(bytes + start));
        kept += length;
        keep &= ~(((1u << length) - 1) << start);
    }
    return kept;
}

// Each byte in turn where many are left out (a listing's CRs, one in four).
using plain::StoreInTurn;

inline std::size_t StoreKeptRuns(__m128i chunk, unsigned dropped, char* out) {
    return StoreKept<StoreRuns>(chunk, dropped, out);
}

inline std::size_t StoreKeptInTurn(__m128i chunk, unsigned dropped, char* out) {
    return StoreKept<StoreInTurn>(chunk, dropped, out);
}

template <std::size_t (*Keep)(__m128i, unsigned, char*)>
struct Sse2CrChunk {
    static constexpr std::size_t kWidth = 16;
    __m128i bytes;
    void LoadFrom(const char* at) { bytes = Load(at); }
    void StoreTo(char* at) const { Store(at, bytes); }
    std::size_t KeepAllButCrs(char* out) const { return Keep(bytes, Mask(bytes, '\r'), out); }
    static std::size_t DropInRest(char* text, std::size_t n) {
        return reference::DropCarriageReturns(text, n);
    }
};

inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    return generic::DropCarriageReturnsWith<Sse2CrChunk<StoreKeptInTurn>>(text, n);
}

// Each nibble n becomes '0' + n, and 7 more from A on.
inline __m128i HexDigitsOfNibbles(__m128i nibbles) {
    const __m128i digits = _mm_add_epi8(nibbles, _mm_set1_epi8('0'));
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(digits, _mm_and_si128(letters, _mm_set1_epi8('A' - '0' - 10)));
}

// The high and the low digit of each byte of a chunk.
inline void HexDigitsOfBytes(__m128i v, __m128i& high, __m128i& last) {
    const __m128i low = _mm_set1_epi8(15);
    high = HexDigitsOfNibbles(_mm_and_si128(_mm_srli_epi16(v, 4), low));
    last = HexDigitsOfNibbles(_mm_and_si128(v, low));
}

inline void HexDigitsOf16(const unsigned char* bytes, char* out) {
    __m128i high, last;
    HexDigitsOfBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), high, last);
    Store(out, _mm_unpacklo_epi8(high, last));
    Store(out + 16, _mm_unpackhi_epi8(high, last));
}

// The places, of 16 from at, where text's first byte is and its last byte
// is m - 1 further on; the AVX2 set looks at 32 places at once.
struct Sse2Places16 {
    static constexpr std::size_t kCount = 16;
    static std::uint32_t Candidates(const char* at, std::size_t m, char first, char last) {
        return Mask(Load(at), first) & Mask(Load(at + m - 1), last);
    }
    static __m128i Matches(const char* at, const TextEnds& ends, std::size_t k) {
        return _mm_cmpeq_epi8(
            _mm_and_si128(Load(at), _mm_set1_epi8(static_cast<char>(ends.masks[k]))),
            _mm_set1_epi8(static_cast<char>(ends.bytes[k])));
    }
    // The matches of a run of steps, merged in one register.
    struct Merged {
        __m128i any = _mm_setzero_si128();
        template <bool WithSecond>
        void Add(const char* at, const TextEnds& ends) {
            __m128i all = _mm_and_si128(Matches(at + ends.places[0], ends, 0),
                                        Matches(at + ends.places[2], ends, 2));
            if constexpr (WithSecond)
                all = _mm_and_si128(all, Matches(at + ends.places[1], ends, 1));
            any = _mm_or_si128(any, all);
        }
        bool Found() const { return _mm_movemask_epi8(any) != 0; }
    };
};

inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return generic::FindTextWith<Sse2Places16>(region, n, text, m);
}

inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    return generic::MayHoldTextWith<Sse2Places16>(region, n, text, m, fold);
}

// As signed bytes, the printable ones are those above 0x1F.
inline unsigned PrintableMask16(const unsigned char* bytes) {
    const __m128i v = Load(reinterpret_cast<const char*>(bytes));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F))));
}

inline unsigned QuoteMask16(const unsigned char* bytes) {
    const __m128i v = Load(reinterpret_cast<const char*>(bytes));
    return Mask(v, '"') | Mask(v, '\'');
}

// The value of each hexadecimal digit of a chunk (others are 0), and where
// the digits are.
inline __m128i HexDigitValues(__m128i v, __m128i& digits) {
    const __m128i decimal = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDecimal = _mm_cmpeq_epi8(_mm_min_epu8(decimal, _mm_set1_epi8(9)), decimal);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    digits = _mm_or_si128(isDecimal, isLetter);
    return _mm_or_si128(_mm_and_si128(isDecimal, decimal),
                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// A listing window of 16 bytes, its kept bytes packed by Keep (StoreKeptRuns
// or a faster way). Its loads reach 2 bytes past it.
template <std::size_t (*Keep)(__m128i, unsigned, char*)>
struct Sse2ListingWindow16 {
    static constexpr unsigned kWidth = 16;
    static ListingMasks<std::uint32_t> Masks(const char* at) {
        const __m128i here = Load(at);
        __m128i digits;
        HexDigitValues(here, digits);
        return {Mask(here, '\n'), static_cast<std::uint32_t>(_mm_movemask_epi8(digits)),
                Mask(here, '"'), Mask(here, '\'')};
    }
    // At a hexadecimal line's start, its byte; else the byte itself. At a
    // string's last character, the next byte is its quote, not a digit.
    static std::size_t StoreKept(const char* at, std::uint32_t kept, char* out) {
        const __m128i here = Load(at);
        __m128i digits;
        const __m128i values = HexDigitValues(here, digits);
        // Kept bytes end before the window's last LF, so the last byte,
        // which the shifts lose, is never one.
        const __m128i hexBytes = _mm_or_si128(_mm_slli_epi16(values, 4), _mm_srli_si128(values, 1));
        const __m128i isHexLine = _mm_and_si128(_mm_cmpeq_epi8(Load(at + 2), _mm_set1_epi8('\n')),
                                                _mm_srli_si128(digits, 1));
        const __m128i bytes =
            _mm_or_si128(_mm_and_si128(isHexLine, hexBytes), _mm_andnot_si128(isHexLine, here));
        return Keep(bytes, ~kept & 0xFFFF, out);
    }
};

// A listing window of 64 bytes, four registers: without a shuffle to pack
// the kept bytes 16 at a time, they are picked out one after the other, as
// the plain set does, and so the window is as wide as a mask. Its loads
// reach 2 bytes past it.
struct Sse2ListingWindow64 {
    static constexpr unsigned kWidth = 64;
    static ListingMasks<std::uint64_t> Masks(const char* at) {
        ListingMasks<std::uint64_t> masks{};
        for (unsigned r = 0; r < 4; ++r) {
            const __m128i here = Load(at + 16 * r);
            __m128i digits;
            HexDigitValues(here, digits);
            const unsigned shift = 16 * r;
            masks.lfs |= std::uint64_t{Mask(here, '\n')} << shift;
            masks.digits |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(digits))}
                            << shift;
            masks.doubles |= std::uint64_t{Mask(here, '"')} << shift;
            masks.singles |= std::uint64_t{Mask(here, '\'')} << shift;
        }
        return masks;
    }
    // At a hexadecimal line's start, its byte; else the byte itself. At a
    // string's last character, the next byte is its quote, not a digit.
    static std::size_t StoreKept(const char* at, std::uint64_t kept, char* out) {
        alignas(16) unsigned char shown[64];
        for (unsigned r = 0; r < 4; ++r) {
            const char* const part = at + 16 * r;
            const __m128i here = Load(part);
            __m128i digits, nextDigits;
            const __m128i values = HexDigitValues(here, digits);
            const __m128i nextValues = HexDigitValues(Load(part + 1), nextDigits);
            const __m128i hexBytes = _mm_or_si128(_mm_slli_epi16(values, 4), nextValues);
            const __m128i isHexLine =
                _mm_and_si128(_mm_cmpeq_epi8(Load(part + 2), _mm_set1_epi8('\n')), nextDigits);
            _mm_store_si128(reinterpret_cast<__m128i*>(shown + 16 * r),
                            _mm_or_si128(_mm_and_si128(isHexLine, hexBytes),
                                         _mm_andnot_si128(isHexLine, here)));
        }
        return plain::PickKept(shown, kept, out);
    }
};

// As in the plain set, a window that stops after a line or two costs more
// than its lines one at a time: after a stop, 256 lines go one at a time.
inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    return generic::ConvertListingLinesWith<Sse2ListingWindow64, Sse2ListingWindow64, 256>(text, n,
                                                                                           out);
}

using reference::FindLastLineFeed;
// The compact listing's texts take shuffles; without them, the plain set's
// words, which take no branch a byte, are the fastest.
using plain::WriteCompactChunk;
using plain::WriteCompactRun;

// In the range when, moved so that first is -128, a byte is not above
// -128 + (last - first).
inline void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                          char other, char* out) {
    const __m128i v = Load(reinterpret_cast<const char*>(bytes));
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - first)));
    const __m128i outside =
        _mm_cmpgt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (last - first))));
    Store(out,
          _mm_or_si128(_mm_andnot_si128(outside, v), _mm_and_si128(outside, _mm_set1_epi8(other))));
}

inline __m128i ReverseChunk(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// The Word at each end of the n bytes of in (Word to 2 Words of them),
// each stored reversed at the other end of out; the two may overlap, since
// both are loaded first.
template <class Word>
inline void ReverseEnds(const char* in, std::size_t n, char* out) {
    Word head, tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + n - sizeof tail, sizeof tail);
    if constexpr (sizeof(Word) == 8) {
        head = __builtin_bswap64(head);
        tail = __builtin_bswap64(tail);
    } else if constexpr (sizeof(Word) == 4) {
        head = __builtin_bswap32(head);
        tail = __builtin_bswap32(tail);
    } else {
        head = __builtin_bswap16(head);
        tail = __builtin_bswap16(tail);
    }
    std::memcpy(out, &tail, sizeof tail);
    std::memcpy(out + n - sizeof head, &head, sizeof head);
}

// Fewer than 16 bytes reversed with no byte loop: two overlapping Words of
// the largest size they hold.
inline void ReverseShort(const char* in, std::size_t n, char* out) {
    if (n >= 8)
        ReverseEnds<std::uint64_t>(in, n, out);
    else if (n >= 4)
        ReverseEnds<std::uint32_t>(in, n, out);
    else if (n >= 2)
        ReverseEnds<std::uint16_t>(in, n, out);
    else if (n == 1)
        out[0] = in[0];
}

struct Sse2Reverser {
    static __m128i Of(__m128i v) { return ReverseChunk(v); }
};

// Chunks from the end of in stored from the start of out; the last one,
// the first 16 bytes of in, overlaps the one before it, so nothing past
// either end is read or written.
template <class Reverser>
inline void ReverseCopyWith(const char* in, std::size_t n, char* out) {
    if (n < 16) return ReverseShort(in, n, out);
    std::size_t done = 0;
    for (; done + 16 <= n; done += 16) Store(out + done, Reverser::Of(Load(in + n - done - 16)));
    if (done < n) Store(out + n - 16, Reverser::Of(Load(in)));
}

inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    ReverseCopyWith<Sse2Reverser>(in, n, out);
}

// Sixteen bytes a step, each chunk's bytes but those left out stored by
// Keep (StoreKeptRuns, or a faster way), whose last store may reach 16 bytes
// past what is kept, into the output's slack; which are left out is
// DroppedOf16's. Where Check says so, CRs and Ctrl-Zs are looked for in the same pass.
template <std::size_t (*Keep)(__m128i, unsigned, char*), bool Check = false>
inline std::size_t SqueezeWith(const char* in, std::size_t n, char* out, unsigned what,
                               SqueezeState& state) {
    const unsigned runs = what & kSqueezeRuns ? 0xFFFF : 0;
    const unsigned leading = what & kSqueezeLeading ? 0xFFFF : 0;
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    // A tab xor (tab xor blank) is a blank, where tabs are written as blanks.
    const __m128i tabToBlank = runs ? _mm_xor_si128(tab, blank) : _mm_setzero_si128();
    unsigned afterBlank = state.afterBlank, atLineStart = state.atLineStart;
    std::size_t kept = 0;
    std::size_t i = 0;
    __m128i marks = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(in + i);
        if constexpr (Check) marks = _mm_or_si128(marks, Sse2Marks::Marks(in + i));
        const __m128i tabs = _mm_cmpeq_epi8(v, tab);
        const auto blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), tabs)));
        const unsigned lfs = Mask(v, '\n');
        const unsigned dropped = DroppedOf16(blanks, lfs, runs, leading, afterBlank, atLineStart);
        kept += Keep(_mm_xor_si128(v, _mm_and_si128(tabs, tabToBlank)), dropped, out + kept);
    }
    if constexpr (Check) {
        if (_mm_movemask_epi8(marks) != 0 || reference::FindCrOrCtrlZ(in + i, n - i) != nullptr)
            return kMarked;
    }
    state = {afterBlank, leading ? atLineStart : state.atLineStart};
    return kept + reference::Squeeze(in + i, n - i, out + kept, what, state);
}

inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    return SqueezeWith<StoreKeptRuns>(in, n, out, what, state);
}

inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return SqueezeWith<StoreKeptRuns, true>(in, n, out, what, state);
}

// The kernels a loop that calls one for every line inlines, and the way
// into such a loop compiled for this set.
struct InlineKernels {
    static constexpr SetName kName = SetName::kSse2;
    template <class Loop, class... Args>
    static decltype(auto) Enter(Loop& loop, Args... args) {
        return loop.template Run<InlineKernels>(args...);
    }
    static std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
        return sse2::LineFeedPlaces(text, n, places);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) { sse2::CopyLine(in, n, out); }
    static void ReverseCopy(const char* in, std::size_t n, char* out) {
        sse2::ReverseCopy(in, n, out);
    }
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                               SqueezeState& state) {
        return sse2::Squeeze(in, n, out, what, state);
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

}  // namespace varnox::kernels::sse2
