// The plain set: the kernels of every processor without a vector set of
// its own, in standard C++ alone. Eight bytes are worked on at once in a
// 64-bit word, with no branch a byte and no carry from byte to byte, over
// the same algorithms the vector sets use (generic/); a compiler may put
// the words of a chunk in one vector register. The byte-at-a-time loops
// (reference.h) take what a chunk leaves at the end; the tests hold this
// set to them as they hold every other.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/generic/listing.h"
#include "kernels/generic/render.h"
#include "kernels/generic/scan.h"
#include "kernels/generic/search.h"
#include "kernels/generic/shuffles.h"
#include "kernels/reference.h"

namespace varnox::kernels::plain {

// ---- Words -----------------------------------------------------------------

// Eight bytes, the first in the low byte on either byte order, so that a
// byte's bit in a mask is the same everywhere.
using Word = std::uint64_t;
inline constexpr Word kLows = 0x0101010101010101, kHighs = kLows << 7;

constexpr Word Spread(unsigned char byte) { return kLows * byte; }

inline Word LoadWord(const char* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

inline void StoreWord(char* at, Word word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(at, &word, sizeof word);
}

// The high bit of each byte that is 0, and of no other: the low seven bits
// added to 0x7F carry into the high bit unless they are all 0, and no sum
// reaches the next byte.
constexpr Word ZeroBytes(Word word) { return ~(((word & ~kHighs) + ~kHighs) | word) & kHighs; }

// The high bit of each byte that is byte.
constexpr Word BytesOf(Word word, unsigned char byte) { return ZeroBytes(word ^ Spread(byte)); }

// The high bit of each byte in [First, First + Count), for ranges below
// 0x80: the low seven bits moved so that First is 0x80, and below
// First + Count still.
template <unsigned char First, unsigned char Count>
constexpr Word BytesIn(Word word) {
    static_assert(First + Count <= 0x80);
    const Word low = word & ~kHighs;
    const Word from = low + Spread(static_cast<unsigned char>(0x80 - First));
    const Word past = low + Spread(static_cast<unsigned char>(0x80 - First - Count));
    return from & ~past & ~word & kHighs;
}

// A bit a byte from the high bits of a word, byte k's as bit k: each high
// bit is moved by the multiply to a place of its own in the top byte.
constexpr std::uint32_t BitsOf(Word highs) {
    return static_cast<std::uint32_t>(((highs >> 7) * 0x0102040810204080) >> 56);
}

// The mask of 16 bytes from at, of the bytes Test marks.
template <class Test>
inline std::uint32_t BitsOf16(const char* at, Test test) {
    return BitsOf(test(LoadWord(at))) | BitsOf(test(LoadWord(at + 8))) << 8;
}

// The mask of 32 bytes from at that Is marks: which they are found for all
// 32 at once in a loop with no branch, which compilers vectorise, as bytes
// of 0 or 1, and those made bits a word at a time.
template <bool (*Is)(unsigned char)>
inline std::uint32_t MaskOf32(const char* at) {
    unsigned char bytes[32], marked[32];
    std::memcpy(bytes, at, 32);
    for (std::size_t k = 0; k < 32; ++k) marked[k] = Is(bytes[k]);
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < 32; k += 8)
        mask |= BitsOf(LoadWord(reinterpret_cast<const char*>(marked + k)) << 7) << k;
    return mask;
}

// N bytes of 0 or 1 as N / 8 bytes of bits, byte k's as bit k % 8 of
// byte k / 8: pairs, then fours, then eights of them put together, each in
// a loop with no branch, which compilers vectorise.
template <std::size_t N>
inline void PackBits(const unsigned char* marked, unsigned char* bits) {
    static_assert(N % 8 == 0);
    unsigned char pairs[N / 2], fours[N / 4];
    for (std::size_t k = 0; k < N / 2; ++k)
        pairs[k] = static_cast<unsigned char>(marked[2 * k] | marked[2 * k + 1] << 1);
    for (std::size_t k = 0; k < N / 4; ++k)
        fours[k] = static_cast<unsigned char>(pairs[2 * k] | pairs[2 * k + 1] << 2);
    for (std::size_t k = 0; k < N / 8; ++k)
        bits[k] = static_cast<unsigned char>(fours[2 * k] | fours[2 * k + 1] << 4);
}

constexpr bool IsLineFeed(unsigned char byte) { return byte == '\n'; }
constexpr bool IsBlank(unsigned char byte) { return byte == ' ' || byte == '\t'; }

inline Word LineFeeds(Word word) { return BytesOf(word, '\n'); }
inline Word Blanks(Word word) { return BytesOf(word, ' ') | BytesOf(word, '\t'); }

// ---- Line ends -------------------------------------------------------------

using reference::FindCrOrCtrlZ;

// Thirty-two bytes, for the render and the line copies.
struct Words32 {
    static std::uint32_t CopyFindingLineFeeds(const char* in, char* out) {
        std::memcpy(out, in, 32);
        return MaskOf32<IsLineFeed>(in);
    }
    static void Copy(const char* in, char* out) { std::memcpy(out, in, 32); }
    static std::uint32_t Blanks(const char* in) { return MaskOf32<IsBlank>(in); }
    static std::size_t RenderPlainly(const char* in, std::size_t n, char* out) {
        return reference::RenderLineEnds(in, n, out);
    }
    // The render's own search for CRs and Ctrl-Zs is not taken: the checked
    // renders ask memchr first.
    using Marks = Word;
};

// The case changed, from in to out (which may be in): a byte in
// [First, First + 25] less First is below 26, which a compiler tests for
// a chunk of bytes at once.
template <char First, int Change>
constexpr char ShiftedLetter(char c) {
    return static_cast<unsigned char>(c - First) < 26 ? static_cast<char>(c + Change) : c;
}

// Each letter's case changed, 32 bytes a step; where FindMarks says so, CRs
// and Ctrl-Zs are looked for on the way, and true says it met one.
template <char First, int Change, bool FindMarks = false>
inline bool ShiftLettersInto(const char* in, std::size_t n, char* out) {
    const auto isMark = [](char c) {
        return static_cast<unsigned char>(FindMarks && (c == '\r' || c == '\x1a'));
    };
    unsigned char marks = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        char chunk[32];  // of its own, so no store to out can change it
        std::memcpy(chunk, in + i, 32);
        for (char& c : chunk) {
            marks |= isMark(c);
            c = ShiftedLetter<First, Change>(c);
        }
        std::memcpy(out + i, chunk, 32);
    }
    for (; i < n; ++i) {
        marks |= isMark(in[i]);
        out[i] = ShiftedLetter<First, Change>(in[i]);
    }
    return marks != 0;
}

// The case changed into a piece held in cache, then rendered: storing the
// input once more after each LF would change its case once more too.
template <char First, int Change>
inline std::size_t RenderShiftedChecked(const char* in, std::size_t n, char* out) {
    constexpr std::size_t kPiece = 8192;
    char shifted[kPiece];
    std::size_t written = 0;
    for (std::size_t done = 0; done < n; done += kPiece) {
        const std::size_t piece = std::min(kPiece, n - done);
        if (ShiftLettersInto<First, Change, true>(in + done, piece, shifted)) return kMarked;
        written += generic::RenderLineEndsWith<Words32>(shifted, piece, out + written);
    }
    return written;
}

inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    return generic::RenderLineEndsWith<Words32>(in, n, out);
}

// The checked renders look for CRs and Ctrl-Zs first, with the C
// library's memchr, which every C library makes fast, and render only a
// text that holds neither.
inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : RenderLineEnds(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return RenderShiftedChecked<'a', -32>(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return RenderShiftedChecked<'A', 32>(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return FindCrOrCtrlZ(in, n) != nullptr
               ? kMarked
               : generic::RenderLinesWith<Words32, true>(in, n, out, atLineStart);
}

inline void ToUpper(char* text, std::size_t n) { ShiftLettersInto<'a', -32>(text, n, text); }
inline void ToLower(char* text, std::size_t n) { ShiftLettersInto<'A', 32>(text, n, text); }

// ---- Scans and copies ------------------------------------------------------

// A word at a time, the last, shorter one loaded whole and its bytes past
// n left out (the text has room for them).
inline bool IsBlankLine(const char* text, std::size_t n) {
    const auto notBlank = [](Word word) { return ~(Blanks(word) | LineFeeds(word)) & kHighs; };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (notBlank(LoadWord(text + i)) != 0) return false;
    const Word before = (Word{1} << (8 * (n - i))) - 1;  // n - i is below 8
    return i == n || (notBlank(LoadWord(text + i)) & before) == 0;
}

inline void CopyLine(const char* in, std::size_t n, char* out) {
    generic::CopyLineWith<Words32>(in, n, out);
}

// Thirty-two bytes, last first, as four words each turned round.
struct ReversedWords32 {
    static constexpr std::size_t kWidth = 32;
    static void StoreReversed(const char* in, char* out) {
        std::uint64_t words[4];
        std::memcpy(words, in, 32);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint64_t turned = __builtin_bswap64(words[3 - k]);
            std::memcpy(out + 8 * k, &turned, 8);
        }
    }
};

inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    generic::ReverseCopyReachingWith<ReversedWords32>(in, n, out);
}

struct LineFeedWords {
    static std::uint64_t LineFeeds(const char* at) {
        return std::uint64_t{MaskOf32<IsLineFeed>(at)} |
               std::uint64_t{MaskOf32<IsLineFeed>(at + 32)} << 32;
    }
    static std::size_t Count(std::uint64_t bits) { return CountBits(bits); }
    static std::size_t LowestBit(std::uint64_t bits) {
        return static_cast<std::size_t>(std::countr_zero(bits));
    }
};

inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return generic::LineFeedPlacesWith<LineFeedWords>(text, n, places);
}

using reference::FindLastLineFeed;
using reference::FindLineFeed;

// ---- Packing kept bytes ----------------------------------------------------

// The bytes of 16 whose bits are not set in dropped, each stored in turn
// and the place moving on only for a byte kept: no branch however many are
// left out (the CRs of a listing, one a line of 4 bytes). bytes is not out.
inline std::size_t StoreInTurn(const char* bytes, unsigned dropped, char* out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        out[kept] = bytes[i];
        kept += (~dropped >> i) & 1;
    }
    return kept;
}

// The bytes of 16 at in whose bits are not set in dropped, stored at out
// in order. Where one byte is left out or none, as text nearly always has,
// the 16 are stored and then the bytes after that one once more, a place
// back, with no branch (past the 16 when none is); where more are, each
// in turn. in has 33 bytes to be read, and a store may reach 16 bytes past what is kept.
inline std::size_t StoreKept16(const char* in, unsigned dropped, char* out) {
    std::memcpy(out, in, 16);
    if ((dropped & (dropped - 1)) == 0) {
        const auto place = static_cast<std::size_t>(std::countr_zero(dropped | 0x10000u));
        std::memcpy(out + place, in + place + 1, 16);
        return 16 - (dropped != 0);
    }
    char bytes[16];  // a copy no store to out can change, so no load waits for one
    std::memcpy(bytes, in, 16);
    return StoreInTurn(bytes, dropped, out);
}

// Four bytes of a word (its low half), less the CR whose high bit crs has,
// if any, stored at out: the bytes after the CR moved down over it, with no
// branch. Returns how many are stored.
inline std::size_t StoreHalfWithoutCr(std::uint32_t half, std::uint32_t crs, char* out) {
    const std::uint32_t before = (crs >> 7) - 1;  // all four when there is none
    half = (half & before) | (half >> 8 & ~before);
    if constexpr (std::endian::native == std::endian::big) half = __builtin_bswap32(half);
    std::memcpy(out, &half, 4);
    return 4 - (crs != 0);
}

// In place, 16 bytes a step: a step with no CR, as text mostly is, is
// stored as it is; in the others each four bytes with one CR or none (a line
// of a listing, "HH" CR LF, has one) leave it out with no branch, and the
// rare four with more take a loop. The stores end where the bytes kept do,
// never past the step, whose bytes are loaded first.
inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const Word words[2] = {LoadWord(text + i), LoadWord(text + i + 8)};
        const Word crs[2] = {BytesOf(words[0], '\r'), BytesOf(words[1], '\r')};
        if ((crs[0] | crs[1]) == 0) {
            StoreWord(text + kept, words[0]);
            StoreWord(text + kept + 8, words[1]);
            kept += 16;
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const auto half = static_cast<std::uint32_t>(words[k / 2] >> (32 * (k % 2)));
            const auto halfCrs = static_cast<std::uint32_t>(crs[k / 2] >> (32 * (k % 2)));
            if ((halfCrs & (halfCrs - 1)) == 0) {
                kept += StoreHalfWithoutCr(half, halfCrs, text + kept);
                continue;
            }
            for (std::size_t at = 0; at < 4; ++at) {
                text[kept] = static_cast<char>(half >> (8 * at));
                kept += (~halfCrs >> (8 * at + 7)) & 1;
            }
        }
    }
    std::memmove(text + kept, text + i, n - i);
    return kept + reference::DropCarriageReturns(text + kept, n - i);
}

// Sixteen bytes a step, as the vector sets squeeze: a chunk's blanks, LFs
// and tabs as masks, the bytes left out worked out from them
// (DroppedOf16), and the bytes kept packed.
inline std::size_t SqueezeWords(const char* in, std::size_t n, char* out, unsigned what,
                                SqueezeState& state) {
    const unsigned runs = what & kSqueezeRuns ? 0xFFFF : 0;
    const unsigned leading = what & kSqueezeLeading ? 0xFFFF : 0;
    // A tab xor (tab xor blank) is a blank, where tabs are written as blanks.
    const Word tabToBlank = runs ? '\t' ^ ' ' : 0;
    unsigned afterBlank = state.afterBlank, atLineStart = state.atLineStart;
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        char shown[48];  // the 16 shown, and room for StoreKept16 to read
        unsigned blanks = 0, lfs = 0;
        for (std::size_t k = 0; k < 16; k += 8) {
            const Word word = LoadWord(in + i + k);
            const Word tabs = BytesOf(word, '\t');
            blanks |= BitsOf(BytesOf(word, ' ') | tabs) << k;
            lfs |= BitsOf(LineFeeds(word)) << k;
            StoreWord(shown + k, word ^ (tabs >> 7) * tabToBlank);
        }
        const unsigned dropped = DroppedOf16(blanks, lfs, runs, leading, afterBlank, atLineStart);
        kept += StoreKept16(shown, dropped & 0xFFFF, out + kept);
    }
    state = {afterBlank, leading ? atLineStart : state.atLineStart};
    return kept + reference::Squeeze(in + i, n - i, out + kept, what, state);
}

// Runs of blanks alone, as compress squeezes them without leading blanks:
// 32 bytes a step, which blanks they hold and how they are shown worked
// out in a loop over the fixed 32 with no branch, which compilers
// vectorise; then a word at a time, each stored whole where the bytes kept
// end. A word of text leaves out one blank or none, and that one is left
// out by moving the bytes after it down over it, in the word, with no
// branch; the few words that leave out more take a loop.
inline std::size_t SqueezeRuns(const char* in, std::size_t n, char* out, SqueezeState& state) {
    constexpr std::size_t kChunk = 32;
    Word carried = state.afterBlank ? 0x80 : 0;  // the blank before, as a high bit
    std::size_t kept = 0;
    std::size_t i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        unsigned char bytes[kChunk], blank[kChunk];
        char shown[kChunk];
        std::memcpy(bytes, in + i, kChunk);
        for (std::size_t k = 0; k < kChunk; ++k) {
            blank[k] = (bytes[k] == ' ') | (bytes[k] == '\t');
            shown[k] = static_cast<char>(bytes[k] == '\t' ? ' ' : bytes[k]);
        }
        for (std::size_t k = 0; k < kChunk; k += 8) {
            const Word blanks = LoadWord(reinterpret_cast<const char*>(blank + k)) << 7;
            const Word dropped = blanks & (blanks << 8 | carried);
            carried = blanks >> 56;
            const Word word = LoadWord(shown + k);
            if ((dropped & (dropped - 1)) != 0) {
                for (std::size_t at = 0; at < 8; ++at) {
                    out[kept] = shown[k + at];
                    kept += (~dropped >> (8 * at + 7)) & 1;
                }
                continue;
            }
            // The bytes before the one left out (one at most); all of them
            // when none is.
            const Word before = (dropped >> 7) - 1;
            StoreWord(out + kept, (word & before) | (word >> 8 & ~before));
            kept += 8 - (dropped != 0);
        }
    }
    state.afterBlank = carried != 0;
    return kept + reference::Squeeze(in + i, n - i, out + kept, kSqueezeRuns, state);
}

inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    return what == kSqueezeRuns ? SqueezeRuns(in, n, out, state)
                                : SqueezeWords(in, n, out, what, state);
}

inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : Squeeze(in, n, out, what, state);
}

// ---- Search ----------------------------------------------------------------

// Sixteen places at once, as two words.
struct PlaceWords16 {
    static constexpr std::size_t kCount = 16;
    static std::uint32_t Candidates(const char* at, std::size_t m, char first, char last) {
        const auto firsts =
            BitsOf16(at, [first](Word w) { return BytesOf(w, static_cast<unsigned char>(first)); });
        const auto lasts = BitsOf16(
            at + m - 1, [last](Word w) { return BytesOf(w, static_cast<unsigned char>(last)); });
        return firsts & lasts;
    }
    static Word Matches(const char* at, const TextEnds& ends, std::size_t k) {
        return ZeroBytes((LoadWord(at) & Spread(ends.masks[k])) ^ Spread(ends.bytes[k]));
    }
    // A loop over a fixed 16 places with no branch, which compilers
    // vectorise: the places where each byte looked for matches, kept.
    struct Merged {
        unsigned char any[16] = {};
        template <bool WithSecond>
        void Add(const char* at, const TextEnds& ends) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(at);
            const auto matches = [&ends, bytes](std::size_t place, std::size_t k) {
                return static_cast<unsigned char>((bytes[place + ends.places[k]] & ends.masks[k]) ==
                                                  ends.bytes[k]);
            };
            for (std::size_t i = 0; i < 16; ++i) {
                unsigned char all = matches(i, 0) & matches(i, 2);
                if constexpr (WithSecond) all &= matches(i, 1);
                any[i] |= all;
            }
        }
        bool Found() const {
            unsigned char found = 0;
            for (const unsigned char place : any) found |= place;
            return found != 0;
        }
    };
};

inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return generic::FindTextWith<PlaceWords16>(region, n, text, m);
}

inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    return generic::MayHoldTextWith<PlaceWords16>(region, n, text, m, fold);
}

// ---- The hex dump ----------------------------------------------------------

// A byte's two digits from the table of pairs, the high one in the low
// byte; four bytes' digits make a word.
inline Word HexPairOf(unsigned char byte) {
    const std::array<char, 2>& pair = kHexPairs[byte];
    return Word{static_cast<unsigned char>(pair[0])} | Word{static_cast<unsigned char>(pair[1])}
                                                           << 8;
}

inline void HexDigitsOf16(const unsigned char* bytes, char* out) {
    for (std::size_t i = 0; i < 16; i += 4)
        StoreWord(out + 2 * i, HexPairOf(bytes[i]) | HexPairOf(bytes[i + 1]) << 16 |
                                   HexPairOf(bytes[i + 2]) << 32 | HexPairOf(bytes[i + 3]) << 48);
}

// Bytes, less and plus a byte each, without a borrow or carry from byte to
// byte; and the high bit of each sum that carried out of its byte.
constexpr Word SubtractBytes(Word a, Word b) {
    return ((a | kHighs) - (b & ~kHighs)) ^ ((a ^ ~b) & kHighs);
}
constexpr Word CarriesOfSum(Word a, Word b) {
    const Word sum = ((a & ~kHighs) + (b & ~kHighs)) ^ ((a ^ b) & kHighs);
    return ((a & b) | ((a | b) & ~sum)) & kHighs;
}

// A byte is in the range when, less first, it is at most last - first:
// when adding 0xFF - (last - first) to it carries out of no byte.
inline void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                          char other, char* out) {
    const Word headroom = Spread(static_cast<unsigned char>(0xFF - (last - first)));
    for (std::size_t i = 0; i < 16; i += 8) {
        const Word word = LoadWord(reinterpret_cast<const char*>(bytes) + i);
        const Word outside =
            (CarriesOfSum(SubtractBytes(word, Spread(first)), headroom) >> 7) * 0xFF;
        StoreWord(out + i,
                  (word & ~outside) | (Spread(static_cast<unsigned char>(other)) & outside));
    }
}

// ---- Listings --------------------------------------------------------------

// The printable bytes (0x20 to 0x7F) and the quote characters of 16.
inline unsigned PrintableMask16(const unsigned char* bytes) {
    return BitsOf16(reinterpret_cast<const char*>(bytes), BytesIn<0x20, 0x60>);
}

inline unsigned QuoteMask16(const unsigned char* bytes) {
    return BitsOf16(reinterpret_cast<const char*>(bytes),
                    [](Word w) { return BytesOf(w, '"') | BytesOf(w, '\''); });
}

// The text each byte of a compact chunk writes, by its kind (1 for a
// printable byte, plus 2 after a printable byte), as a word that is stored
// whole, from one table of every kind and byte, so that neither a byte's
// kind nor a text's length takes a branch. A text is seven bytes at most:
// the word's last byte says how many.
constexpr Word MakeCompactText(unsigned kind, unsigned byte, bool crlf) {
    std::uint8_t control[8] = {};
    const std::size_t n = generic::CompactTextControl(kind, 0, crlf, control);
    Word text = Word{n} << 56;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned from = control[k];
        const char shown = from == generic::kSourceByte    ? static_cast<char>(byte)
                           : from == generic::kSourceHigh  ? kHexDigits[byte >> 4]
                           : from == generic::kSourceLow   ? kHexDigits[byte & 15]
                           : from == generic::kSourceQuote ? '"'
                           : from == generic::kSourceCr    ? '\r'
                                                           : '\n';
        text |= Word{static_cast<unsigned char>(shown)} << (8 * k);
    }
    return text;
}

using CompactTexts = std::array<std::array<std::array<Word, 256>, 4>, 2>;  // [line end][kind][byte]

constexpr CompactTexts MakeCompactTexts() {
    CompactTexts all{};
    for (unsigned crlf = 0; crlf < 2; ++crlf)
        for (unsigned kind = 0; kind < 4; ++kind)
            for (unsigned byte = 0; byte < 256; ++byte)
                all[crlf][kind][byte] = MakeCompactText(kind, byte, crlf != 0);
    return all;
}

inline constexpr CompactTexts kCompactTexts = MakeCompactTexts();

// Each byte's text as one word stored where the texts before it end.
inline std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf, char* out,
                                     std::size_t& lastOpen) {
    const auto& texts = kCompactTexts[crlf ? 1 : 0];
    std::size_t at = 0;
    std::size_t opened = ~std::size_t{0};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned here = static_cast<unsigned char>(in[i] - 0x20) < 0x60;
        const unsigned kind = here | open << 1;
        const Word text = texts[kind][in[i]];
        StoreWord(out + at, text);
        opened = kind == 1 ? at : opened;
        at += text >> 56;
        open = here;
    }
    lastOpen = opened != ~std::size_t{0} ? opened : lastOpen;
    return at;
}

inline CompactRun WriteCompactRun(const unsigned char* in, std::size_t n, CompactString& string,
                                  std::size_t limit, bool crlf, char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<CompactChunks<QuoteMask16, PrintableMask16, WriteCompactChunk>>(
        in, n, string, limit, crlf, out, lastOpen);
}

// The bytes of shown that kept marks, one after the other: a window's
// lines keep a byte or two of every three or four.
inline std::size_t PickKept(const unsigned char* shown, std::uint64_t kept, char* out) {
    std::size_t written = 0;
    for (; kept != 0; kept &= kept - 1)
        out[written++] = static_cast<char>(shown[std::countr_zero(kept)]);
    return written;
}

// A window of 64 bytes of listing lines: which bytes are LFs, digits and
// quotes, and each byte as a listing line would write it from there, found
// for all 64 at once in loops with no branch, which compilers vectorise;
// the kept bytes are then picked out one after the other.
struct ListingWindow64 {
    static constexpr unsigned kWidth = 64;
    using Bits = std::uint64_t;

    static constexpr bool IsDigit(unsigned char byte) {
        return static_cast<unsigned char>(byte - '0') < 10 ||
               static_cast<unsigned char>((byte | 0x20) - 'a') < 6;
    }
    // A digit's value: its low four bits, and 9 more for a letter.
    static constexpr unsigned char DigitValue(unsigned char byte) {
        return static_cast<unsigned char>((byte & 15) + 9 * (byte >> 6));
    }
    static ListingMasks<Bits> Masks(const char* at) {
        unsigned char bytes[64];
        std::memcpy(bytes, at, 64);
        unsigned char marked[4 * 64];  // LFs, digits, doubles, singles
        for (std::size_t k = 0; k < 64; ++k) {
            marked[k] = bytes[k] == '\n';
            marked[64 + k] = IsDigit(bytes[k]);
            marked[128 + k] = bytes[k] == '"';
            marked[192 + k] = bytes[k] == '\'';
        }
        char bits[4 * 8];
        PackBits<4 * 64>(marked, reinterpret_cast<unsigned char*>(bits));
        return {LoadWord(bits), LoadWord(bits + 8), LoadWord(bits + 16), LoadWord(bits + 24)};
    }
    // The window's bytes as kept: the first digit of a line "HH" as the
    // byte the two write, any other byte as itself. Reads two bytes past.
    static std::size_t StoreKept(const char* at, Bits kept, char* out) {
        unsigned char bytes[66], shown[64];
        std::memcpy(bytes, at, 66);
        for (std::size_t k = 0; k < 64; ++k) {
            const bool hexLine = IsDigit(bytes[k]) && IsDigit(bytes[k + 1]) && bytes[k + 2] == '\n';
            const auto value =
                static_cast<unsigned char>(DigitValue(bytes[k]) << 4 | DigitValue(bytes[k + 1]));
            shown[k] = hexLine ? value : bytes[k];
        }
        return PickKept(shown, kept, out);
    }
};

// A window costs more here than in a vector set, and one that stops after
// a line or two (as the verbose listing's do) more than its lines would one
// at a time: after a stop, the next 256 lines go one at a time.
inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    return generic::ConvertListingLinesWith<ListingWindow64, ListingWindow64, 256>(text, n, out);
}

// The kernels a loop that calls one for every line inlines, and the way
// into such a loop compiled for this set.
struct InlineKernels {
    static constexpr SetName kName = SetName::kPlain;
    template <class Loop, class... Args>
    static decltype(auto) Enter(Loop& loop, Args... args) {
        return loop.template Run<InlineKernels>(args...);
    }
    static std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
        return plain::LineFeedPlaces(text, n, places);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) { plain::CopyLine(in, n, out); }
    static void ReverseCopy(const char* in, std::size_t n, char* out) {
        plain::ReverseCopy(in, n, out);
    }
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                               SqueezeState& state) {
        return plain::Squeeze(in, n, out, what, state);
    }
    static bool IsBlankLine(const char* text, std::size_t n) { return plain::IsBlankLine(text, n); }
    static void HexDigitsOf16(const unsigned char* bytes, char* out) {
        plain::HexDigitsOf16(bytes, out);
    }
    static void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                              char other, char* out) {
        plain::ShowRangeOf16(bytes, first, last, other, out);
    }
};

}  // namespace varnox::kernels::plain
