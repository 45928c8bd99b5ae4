// What the plain loops and the vector algorithms share: byte classes,
// the bit arithmetic of the listing windows, the compact listing's chunk
// runs and the bytes a search looks for first.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.h"
#include "textutil.h"

namespace varnox::kernels {

// The bytes that part a listing's tokens, as the listing kernels know them.
constexpr bool IsListingDelimiter(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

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

// Which bytes of a chunk of 16 a squeeze leaves out, from the masks of its
// blanks and LFs (a bit a byte from the low bit): each blank after a blank
// where runs is all ones, and the blanks that lead a line where leading
// is. A line's leading blanks are the blank runs that start after an LF
// (or at the line start carried in): adding those starts to the blank mask
// clears exactly their runs. afterBlank and atLineStart move past the chunk.
inline unsigned DroppedOf16(unsigned blanks, unsigned lfs, unsigned runs, unsigned leading,
                            unsigned& afterBlank, unsigned& atLineStart) {
    const unsigned starts = (lfs << 1 | atLineStart) & blanks;
    const unsigned leadingBlanks = blanks & ~(blanks + starts);
    const unsigned dropped =
        (blanks & (blanks << 1 | afterBlank) & runs) | (leadingBlanks & leading);
    afterBlank = blanks >> 15;
    atLineStart = ((lfs | leadingBlanks) >> 15) & 1;
    return dropped;
}

// Where the lines of a listing window lie, a bit a byte from the low bit:
// the LFs, the hexadecimal digits and each quote character. Bits holds a
// bit for each byte of the window.
template <class Bits>
struct ListingMasks {
    Bits lfs, digits, doubles, singles;
};

// Which of a window's lines the vector loops take, and the bytes they keep.
template <class Bits>
struct WindowLines {
    unsigned end;  // bytes of the window the lines taken fill
    Bits kept;     // the bytes that are the lines' bytes
    unsigned lines;
    bool leftToPlain;  // the line after them is for the plain loop
};

// The bits set in bits, without a call where the processor has no popcnt.
constexpr unsigned CountBits(std::uint32_t bits) {
    bits -= bits >> 1 & 0x55555555;
    bits = (bits & 0x33333333) + (bits >> 2 & 0x33333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F;
    return (bits * 0x01010101) >> 24;
}

constexpr unsigned CountBits(std::uint64_t bits) {
    return CountBits(static_cast<std::uint32_t>(bits)) +
           CountBits(static_cast<std::uint32_t>(bits >> 32));
}

// The bytes before each LF that a line starting at a bit of starts holds.
template <class Bits>
constexpr Bits LinesFrom(Bits starts, Bits notLf) {
    return notLf & ~static_cast<Bits>(notLf + starts);
}

// The bits from the lowest up to bit last, with no branch for the top bit:
// where a window's last LF lies, no predictor learns.
template <class Bits>
constexpr Bits BitsUpTo(unsigned last) {
    return static_cast<Bits>((Bits{2} << last) - 1);
}

template <class Bits>
constexpr unsigned HighestBit(Bits bits) {
    return static_cast<unsigned>(std::bit_width(bits)) - 1;
}

// The lines that end in a window of width bytes (at most a bit of Bits
// each) and start at its first byte, checked against the two shapes with
// masks. A line start p is a hexadecimal line when p and p + 1 are digits
// and p + 2 an LF; a string when the line's last byte is p's quote again,
// with at least one byte between and no such quote among them. The lines
// taken end before the first line of another shape: that line, or a line
// longer than the window, is left to the plain loop.
template <class Bits>
constexpr WindowLines<Bits> TakeListingLines(const ListingMasks<Bits>& m, unsigned width) {
    const Bits all =
        width == 8 * sizeof(Bits) ? ~Bits{0} : static_cast<Bits>((Bits{1} << width) - 1);
    if (m.lfs == 0) return {0, 0, 0, true};
    const unsigned lastLf = HighestBit(m.lfs);
    const Bits whole = BitsUpTo<Bits>(lastLf);
    const Bits starts = (m.lfs << 1 | 1) & whole;
    const Bits notLf = ~m.lfs & all;
    const Bits lastBytes = notLf & m.lfs >> 1;
    const Bits hexLines = m.digits & m.digits >> 1 & m.lfs >> 2;
    Bits bad = starts & ~(hexLines | m.doubles | m.singles);
    Bits inside = 0;
    for (const Bits quotes : {m.doubles, m.singles}) {
        const Bits opens = starts & quotes;
        const Bits strings = LinesFrom(opens, notLf);
        const Bits closes = strings & lastBytes;
        bad |= (closes & ~quotes) | (closes & (opens | opens << 1)) |
               (quotes & strings & ~(opens | closes));
        inside |= strings & ~(opens | closes);
    }
    unsigned end = lastLf + 1;
    if (bad != 0) {
        const auto firstBad = static_cast<unsigned>(std::countr_zero(bad));
        end = HighestBit<Bits>(starts & BitsUpTo<Bits>(firstBad));
    }
    // The bits below end; none when the first line is of another shape.
    const Bits taken = end == 0 ? 0 : BitsUpTo<Bits>(end - 1);
    return {end, (hexLines | inside) & taken, CountBits(starts & taken), bad != 0};
}

// The string's state after a chunk of Width bytes, of which printable
// marks the printable ones: whether the chunk ends in one, and how many
// characters the string open at its end holds.
// Worked out without a branch: which way each goes no predictor learns.
template <unsigned Width>
inline CompactString AfterCompactChunk(CompactString now, std::uint32_t printable) {
    constexpr auto kAll = static_cast<std::uint32_t>((std::uint64_t{1} << Width) - 1);
    const unsigned endsOpen = (printable >> (Width - 1)) & 1;
    const std::size_t goesOn = printable == kAll && now.open;
    // The bytes after the last one that is not printable; a bit below
    // the chunk's stops the count at Width.
    const std::uint64_t notPrintable =
        ~std::uint64_t{printable} << (64 - Width) | std::uint64_t{1} << (63 - Width);
    const auto trailing = static_cast<std::size_t>(__builtin_clzll(notPrintable));
    return {endsOpen, (trailing + now.length * goesOn) * endsOpen};
}

// Chunks of sixteen bytes as WriteCompactChunk writes them, one after the
// other, while a chunk holds no quote character and the string open through
// it cannot pass limit characters; the string's state goes along. lastOpen
// is set as WriteCompactChunk sets it, from out. Set is the kernel set's
// masks and chunk writer; a set with kPairsOfChunks writes two chunks at a
// time where both may be, which is the same as one after the other.
template <class Set>
inline CompactRun WriteCompactRunWith(const unsigned char* in, std::size_t n, CompactString& string,
                                      std::size_t limit, bool crlf, char* out,
                                      std::size_t& lastOpen) {
    CompactRun run;
    CompactString now = string;
    while (n - run.read >= 16) {
        const unsigned char* const chunk = in + run.read;
        std::size_t opened = ~std::size_t{0};
        const std::size_t before = run.written;
        if constexpr (Set::kPairsOfChunks) {
            if (n - run.read >= 32 && Set::QuoteMask32(chunk) == 0 && now.length + 32 <= limit) {
                run.written += Set::WriteCompactChunks(chunk, now.open, crlf, out + before, opened);
                lastOpen = opened != ~std::size_t{0} ? before + opened : lastOpen;
                now = AfterCompactChunk<32>(now, Set::PrintableMask32(chunk));
                run.read += 32;
                continue;
            }
        }
        if (Set::QuoteMask16(chunk) != 0 || now.length + 16 > limit) break;
        run.written += Set::WriteCompactChunk(chunk, now.open, crlf, out + before, opened);
        lastOpen = opened != ~std::size_t{0} ? before + opened : lastOpen;
        now = AfterCompactChunk<16>(now, Set::PrintableMask16(chunk));
        run.read += 16;
    }
    string = now;
    return run;
}

// The masks and chunk writer of a set that writes one chunk at a time, as
// WriteCompactRunWith takes them.
template <unsigned (*Quotes)(const unsigned char*), unsigned (*Printables)(const unsigned char*),
          std::size_t (*Write)(const unsigned char*, unsigned, bool, char*, std::size_t&)>
struct CompactChunks {
    static constexpr bool kPairsOfChunks = false;
    static unsigned QuoteMask16(const unsigned char* bytes) { return Quotes(bytes); }
    static unsigned PrintableMask16(const unsigned char* bytes) { return Printables(bytes); }
    static std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf,
                                         char* out, std::size_t& lastOpen) {
        return Write(in, open, crlf, out, lastOpen);
    }
};

// How common a byte is in text, from 0 up: blanks and line ends the most,
// then letters in the order of their frequency in English, then digits and
// punctuation; control bytes and bytes from 0x80 up the least.
constexpr std::array<unsigned char, 256> MakeByteCommonness() {
    std::array<unsigned char, 256> commonness{};
    for (unsigned byte = 0x21; byte < 0x7F; ++byte) commonness[byte] = 40;  // punctuation
    for (unsigned byte = '0'; byte <= '9'; ++byte) commonness[byte] = 60;
    constexpr const char* kLetters = "etaoinsrhldcumfpgwybvkxjqz";  // most common first
    for (unsigned k = 0; k < 26; ++k) {
        commonness[static_cast<unsigned char>(kLetters[k])] =
            static_cast<unsigned char>(200 - 5 * k);
        commonness[static_cast<unsigned char>(kLetters[k] - 'a' + 'A')] =
            static_cast<unsigned char>(100 - 2 * k);
    }
    commonness[' '] = commonness['\t'] = commonness['\n'] = commonness['\r'] = 255;
    return commonness;
}
inline constexpr std::array<unsigned char, 256> kByteCommonness = MakeByteCommonness();

// Three bytes of a text, as a search that may be blind to case compares
// them: a capital letter under the mask 0xDF, which takes its small form
// too, and any other byte exactly. places[0] and places[2] are the two
// rarest bytes, looked for first, places[1] the next (places repeat in a
// text of fewer than three bytes). Which three are taken changes no answer,
// only how often a pass finds places that hold them.
struct TextEnds {
    std::size_t places[3];
    unsigned char bytes[3], masks[3];
};

inline unsigned char CaseMaskOf(char c, bool fold) {
    return fold && c >= 'A' && c <= 'Z' ? 0xDF : 0xFF;
}

inline TextEnds EndsOf(const char* text, std::size_t m, bool fold) {
    const auto commonness = [text, fold](std::size_t at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A search blind to case finds either form of a letter.
        const bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
        return fold && letter ? kByteCommonness[byte | 0x20] : kByteCommonness[byte];
    };
    // The rarest three, the earliest first among equals.
    std::size_t rarest[3] = {0, 0, 0};
    std::size_t found = 0;
    for (std::size_t at = 0; at < m; ++at) {
        std::size_t k = std::min<std::size_t>(found, 3);
        while (k > 0 && commonness(at) < commonness(rarest[k - 1])) {
            if (k < 3) rarest[k] = rarest[k - 1];
            --k;
        }
        if (k < 3) rarest[k] = at;
        found = std::min<std::size_t>(found + 1, 3);
    }
    for (std::size_t k = found; k < 3; ++k) rarest[k] = rarest[found > 0 ? found - 1 : 0];
    TextEnds ends{{rarest[0], rarest[2], rarest[1]}, {}, {}};
    for (std::size_t k = 0; k < 3; ++k) {
        ends.bytes[k] = static_cast<unsigned char>(text[ends.places[k]]);
        ends.masks[k] = CaseMaskOf(text[ends.places[k]], fold);
    }
    return ends;
}

}  // namespace varnox::kernels
