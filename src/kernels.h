// The byte loops the modes spend their time in. Each is written twice: a
// plain loop, which runs on every processor and is the reference, and a
// vector loop for processors with SSE2 (every x86-64), which must give the
// same bytes; the kernels fuzz target holds them to that at every length and
// alignment. `active` names the set this build runs.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VARNOX_PLAIN_KERNELS)
#include <emmintrin.h>
#define VARNOX_SSE2_KERNELS 1
#endif

namespace varnox::kernels {

// A vector loop may write this many bytes past the end of what it returns;
// every output it writes to has that much room to spare.
inline constexpr std::size_t kSlack = 16;

// For compress: tabs read as blanks, and which bytes are blank.
struct BlankClasses {
    std::array<char, 256> shown{};
    std::array<unsigned char, 256> blank{};
};

constexpr BlankClasses MakeBlankClasses() {
    BlankClasses classes;
    for (unsigned b = 0; b < 256; ++b) {
        classes.shown[b] = b == '\t' ? ' ' : static_cast<char>(b);
        classes.blank[b] = b == ' ' || b == '\t';
    }
    return classes;
}

inline constexpr BlankClasses kBlankClasses = MakeBlankClasses();

namespace plain {

// Every LF becomes CR LF; returns the length written (at most 2n).
inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    char* at = out;
    for (std::size_t i = 0; i < n; ++i) {
        if (in[i] == '\n') *at++ = '\r';
        *at++ = in[i];
    }
    return static_cast<std::size_t>(at - out);
}

// The first LF in text, or nullptr.
inline const char* FindLineFeed(const char* text, std::size_t n) {
    return static_cast<const char*>(std::memchr(text, '\n', n));
}

inline void ToUpper(char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

inline void ToLower(char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

inline void Reverse(char* text, std::size_t n) { std::reverse(text, text + n); }

// Tabs become blanks and a blank after a blank is left out. Every byte is
// stored and the write position moves on only for the bytes kept, so the
// loop has no branch to mispredict. afterBlank carries the state from the
// bytes before (none at the start of a piece). Returns the length kept; out
// needs kSlack bytes of room past n.
inline std::size_t Compress(const char* in, std::size_t n, char* out, unsigned& afterBlank) {
    std::size_t kept = 0;
    unsigned previous = afterBlank;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        const unsigned blank = kBlankClasses.blank[byte];
        out[kept] = kBlankClasses.shown[byte];
        kept += 1u ^ (blank & previous);
        previous = blank;
    }
    afterBlank = previous;
    return kept;
}

// Squeezes every CR out of text, in place; returns the length left.
inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        text[kept] = text[i];
        kept += text[i] != '\r';
    }
    return kept;
}

// The 32 upper-case hexadecimal digits of 16 bytes, high digit first.
inline void HexDigitsOf16(const unsigned char* bytes, char* out) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < 16; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

}  // namespace plain

#ifdef VARNOX_SSE2_KERNELS
namespace sse2 {

inline __m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store(char* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
inline unsigned Mask(__m128i v, char byte) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))));
}

// Sixteen bytes a step, the input at a fixed stride: each chunk is stored
// whole, then for each LF in it a CR is put in its place and the input from
// that LF on is stored once more a byte further along, so later stores
// correct earlier ones and no load waits for a line end. Those loads reach
// up to 15 bytes into the next chunk, so the last 16 to 31 bytes take the
// plain loop.
inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    char* at = out;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 16) {
        const __m128i chunk = Load(in + i);
        unsigned lfs = Mask(chunk, '\n');
        Store(at, chunk);
        char* shifted = at;
        while (lfs != 0) {
            const unsigned p = static_cast<unsigned>(__builtin_ctz(lfs));
            shifted[p] = '\r';
            ++shifted;
            Store(shifted + p, Load(in + i + p));
            lfs &= lfs - 1;
        }
        at = shifted + 16;
    }
    return static_cast<std::size_t>(at - out) + plain::RenderLineEnds(in + i, n - i, at);
}

// Short lines (listings have lines of 3 and 13 bytes) end in the first
// chunk, found without a call.
inline const char* FindLineFeed(const char* text, std::size_t n) {
    if (n >= 16) {
        if (const unsigned lfs = Mask(Load(text), '\n')) return text + __builtin_ctz(lfs);
        return plain::FindLineFeed(text + 16, n - 16);
    }
    return plain::FindLineFeed(text, n);
}

// Adds 0x20 (or takes it away) where a byte lies in [first, first + 25],
// found with one signed compare after moving first to -128.
template <char First, int Change>
inline void ShiftLetters(char* text, std::size_t n) {
    const __m128i toBottom = _mm_set1_epi8(static_cast<char>(0x80 - First));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(-128 + 26));
    const __m128i change = _mm_set1_epi8(static_cast<char>(Change));
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(text + i);
        const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(v, toBottom), limit);
        Store(text + i, _mm_add_epi8(v, _mm_and_si128(letter, change)));
    }
    if (Change < 0)
        plain::ToUpper(text + i, n - i);
    else
        plain::ToLower(text + i, n - i);
}

inline void ToUpper(char* text, std::size_t n) { ShiftLetters<'a', -32>(text, n); }
inline void ToLower(char* text, std::size_t n) { ShiftLetters<'A', 32>(text, n); }

// Stores the bytes of chunk whose bits are not set in dropped at out, as
// runs: each run is stored as a whole chunk, each store correcting the one
// before, so the last may reach 15 bytes past what it returns.
inline std::size_t StoreKeptRuns(__m128i chunk, unsigned dropped, char* out) {
    char bytes[32];
    Store(bytes, chunk);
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

// In place, a chunk at a time: a chunk without a CR is stored whole at the
// write position, one with CRs as runs of the other bytes, each store
// correcting the one before. The stores may reach 15 bytes into the next
// chunk, so it is loaded before they are made.
inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    if (n < 32) return plain::DropCarriageReturns(text, n);
    std::size_t kept = 0;
    std::size_t i = 0;
    __m128i chunk = Load(text);
    for (; i + 32 <= n; i += 16) {
        const __m128i next = Load(text + i + 16);
        const unsigned crs = Mask(chunk, '\r');
        if (crs == 0) {
            Store(text + kept, chunk);
            kept += 16;
        } else {
            kept += StoreKeptRuns(chunk, crs, text + kept);
        }
        chunk = next;
    }
    // The chunk loaded last and the tail after it, byte by byte: the chunk's
    // bytes from text + i may have been stored over: the register holds them.
    char rest[32];
    const std::size_t left = n - i;  // 16 to 31
    Store(rest, chunk);
    std::memcpy(rest + 16, text + i + 16, left - 16);
    std::memcpy(text + kept, rest, left);
    return kept + plain::DropCarriageReturns(text + kept, left);
}

// Each nibble n becomes '0' + n, and 7 more from A on.
inline __m128i HexDigitsOfNibbles(__m128i nibbles) {
    const __m128i digits = _mm_add_epi8(nibbles, _mm_set1_epi8('0'));
    const __m128i letters = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
    return _mm_add_epi8(digits, _mm_and_si128(letters, _mm_set1_epi8('A' - '0' - 10)));
}

inline void HexDigitsOf16(const unsigned char* bytes, char* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low = _mm_set1_epi8(15);
    const __m128i high = HexDigitsOfNibbles(_mm_and_si128(_mm_srli_epi16(v, 4), low));
    const __m128i last = HexDigitsOfNibbles(_mm_and_si128(v, low));
    Store(out, _mm_unpacklo_epi8(high, last));
    Store(out + 16, _mm_unpackhi_epi8(high, last));
}

inline __m128i ReverseChunk(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Swaps reversed chunks from both ends while they last.
inline void Reverse(char* text, std::size_t n) {
    char* front = text;
    char* back = text + n;
    while (back - front >= 32) {
        const __m128i head = Load(front);
        const __m128i tail = Load(back - 16);
        Store(front, ReverseChunk(tail));
        Store(back - 16, ReverseChunk(head));
        front += 16;
        back -= 16;
    }
    while (back - front >= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, front, 8);
        std::memcpy(&tail, back - 8, 8);
        head = __builtin_bswap64(head);
        tail = __builtin_bswap64(tail);
        std::memcpy(front, &tail, 8);
        std::memcpy(back - 8, &head, 8);
        front += 8;
        back -= 8;
    }
    plain::Reverse(front, static_cast<std::size_t>(back - front));
}

// Chunks without a blank after a blank are stored whole (tabs made blanks),
// others as runs of the kept bytes, whose last store may reach 15 bytes past
// what is kept, into the output's slack.
inline std::size_t Compress(const char* in, std::size_t n, char* out, unsigned& afterBlank) {
    std::size_t kept = 0;
    unsigned previous = afterBlank;
    std::size_t i = 0;
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = Load(in + i);
        const __m128i tabs = _mm_cmpeq_epi8(v, tab);
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, blank), tabs);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(blanks));
        // A tab xor (tab xor blank) is a blank.
        const __m128i shown = _mm_xor_si128(v, _mm_and_si128(tabs, _mm_xor_si128(tab, blank)));
        const unsigned dropped = mask & (mask << 1 | previous);
        previous = mask >> 15;
        if (dropped == 0) {
            Store(out + kept, shown);
            kept += 16;
            continue;
        }
        kept += StoreKeptRuns(shown, dropped, out + kept);
    }
    kept += plain::Compress(in + i, n - i, out + kept, previous);
    afterBlank = previous;
    return kept;
}

}  // namespace sse2
namespace active = sse2;
#else
namespace active = plain;
#endif

}  // namespace varnox::kernels
