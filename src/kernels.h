// The byte loops the modes spend their time in. Each is written as a plain
// loop, which runs on every processor and is the reference, and as a vector
// loop for processors with SSE2 (every x86-64); those that shuffle bytes
// have a form for SSSE3, and the widest an AVX2 form, chosen at run time.
// Every form must give the plain loop's bytes; the kernels fuzz target holds
// each set this processor runs to that at every length and alignment.
// `active` names the set a run uses.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE2__) && !defined(VARNOX_PLAIN_KERNELS)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#define VARNOX_SSE2_KERNELS 1
// Not on Windows: its GCC may spill a 32-byte register to a stack slot that
// Windows aligns to 16 bytes only, with an aligned store.
#ifndef _WIN32
#define VARNOX_AVX2_KERNELS 1
#endif
#endif

namespace varnox::kernels {

// A vector loop may write this many bytes past the end of what it returns;
// every output it writes to has that much room to spare.
inline constexpr std::size_t kSlack = 32;

// LineFeedPlaces takes at most this many bytes at a time, and writes up
// to kPlacesSlack places more than it finds.
inline constexpr std::size_t kLineFeedBatch = 4096;
inline constexpr std::size_t kPlacesSlack = 8;

// CopyLine may read and write up to this many bytes past the end of what
// it copies, and ReverseCopy as many before its input; every text they
// copy from or to has that much room.
inline constexpr std::size_t kCopyReach = 128;

// What a render that looks for CRs and Ctrl-Zs returns for a text that
// holds either: its output is then of no use.
inline constexpr std::size_t kMarked = ~std::size_t{0};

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

// What Squeeze leaves out: each blank after a blank, tabs read as blanks
// and written as blanks (Compress), and the blanks that start a line
// (Leading).
inline constexpr unsigned kSqueezeRuns = 1, kSqueezeLeading = 2;

// Where the bytes before left Squeeze: after a blank, at the start of a
// line or in its leading blanks. A line starts afresh. A
// squeeze that keeps leading blanks leaves atLineStart as it was.
struct SqueezeState {
    unsigned afterBlank = 0;
    unsigned atLineStart = 1;
};

// The value of each hexadecimal digit, -1 for every other character: read
// from a table, since listing lines mix digits and letters at random.
constexpr std::array<signed char, 256> MakeHexDigitValues() {
    std::array<signed char, 256> values{};
    for (unsigned c = 0; c < 256; ++c) {
        values[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                           : -1;
    }
    return values;
}

inline constexpr std::array<signed char, 256> kHexDigitValues = MakeHexDigitValues();

// The bytes that part a listing's tokens.
constexpr bool IsListingDelimiter(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The upper-case hexadecimal digits, for the plain loops.
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// What ConvertListingLines did: the lines it converted, the bytes it wrote
// for them and the bytes of text they took.
struct ListingLines {
    std::size_t lines = 0;
    std::size_t written = 0;
    std::size_t read = 0;
};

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
    unsigned end;         // bytes of the window the lines taken fill
    Bits kept;            // the bytes that are the lines' bytes
    unsigned lines;
    bool leftToPlain;     // the line after them is for the plain loop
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

// What WriteCompactRun did: the bytes it took, whole chunks, and wrote.
struct CompactRun {
    std::size_t read = 0;
    std::size_t written = 0;
};

// The state of the string a compact listing has open: whether one is, and
// its characters so far.
struct CompactString {
    unsigned open = 0;
    std::size_t length = 0;
};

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

// RenderLineEnds less the blanks that lead a line, in the same pass.
// atLineStart says whether in starts a line, and is left saying whether its
// end still does.
inline std::size_t RenderLineEndsDroppingLeading(const char* in, std::size_t n, char* out,
                                                 unsigned& atLineStart) {
    char* at = out;
    unsigned lineStart = atLineStart;
    for (std::size_t i = 0; i < n; ++i) {
        if (lineStart && kBlankClasses.blank[static_cast<unsigned char>(in[i])]) continue;
        if (in[i] == '\n') *at++ = '\r';
        *at++ = in[i];
        lineStart = in[i] == '\n';
    }
    atLineStart = lineStart;
    return static_cast<std::size_t>(at - out);
}

// RenderLineEnds of the text with a case change: Change added to each byte
// in [First, First + 25].
template <char First, int Change>
inline std::size_t RenderLineEndsShifted(const char* in, std::size_t n, char* out) {
    char* at = out;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = in[i];
        if (c == '\n') *at++ = '\r';
        *at++ = c >= First && c <= First + 25 ? static_cast<char>(c + Change) : c;
    }
    return static_cast<std::size_t>(at - out);
}

// The first LF in text, or nullptr.
inline const char* FindLineFeed(const char* text, std::size_t n) {
    return static_cast<const char*>(std::memchr(text, '\n', n));
}

// The last LF in text, or nullptr: where the whole lines of a buffer end.
inline const char* FindLastLineFeed(const char* text, std::size_t n) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(text, '\n', n));
#else
    // Eight bytes at a time: a word with no LF has no zero byte once xored
    // with a word of LFs.
    std::uint64_t word;
    for (; n >= 8; n -= 8) {
        std::memcpy(&word, text + n - 8, 8);
        word ^= 0x0A0A0A0A0A0A0A0AULL;
        if (((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) != 0) break;
    }
    for (; n > 0; --n)
        if (text[n - 1] == '\n') return text + n - 1;
    return nullptr;
#endif
}

// The first CR or Ctrl-Z in text, or nullptr: the bytes text-mode input
// turns on, found in one pass.
inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    const auto* cr = static_cast<const char*>(std::memchr(text, '\r', n));
    const std::size_t before = cr != nullptr ? static_cast<std::size_t>(cr - text) : n;
    const auto* mark = static_cast<const char*>(std::memchr(text, '\x1a', before));
    return mark != nullptr ? mark : cr;
}

// The renders of text-mode input not yet looked at for CRs and Ctrl-Zs:
// kMarked when it holds either (atLineStart is then left as it was), the
// render's length otherwise. The case changes are rendered only so.
inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : RenderLineEnds(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : RenderLineEndsShifted<'a', -32>(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : RenderLineEndsShifted<'A', 32>(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked
                                           : RenderLineEndsDroppingLeading(in, n, out, atLineStart);
}

inline void ToUpper(char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
}

inline void ToLower(char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
}

// True when text holds only blanks, tabs and LFs. Vector forms read up to
// 15 bytes past n, which the text must have room for.
inline bool IsBlankLine(const char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n') return false;
    return true;
}

// A line of n bytes copied from in to out, which do not overlap.
inline void CopyLine(const char* in, std::size_t n, char* out) { std::memcpy(out, in, n); }

// The n bytes of in, last first, at out; in and out do not overlap.
inline void ReverseCopy(const char* in, std::size_t n, char* out) { std::reverse_copy(in, in + n, out); }

// Every byte is stored and the write position moves on only for the bytes
// kept, so the loop has no branch to mispredict. Returns the length kept;
// out needs kSlack bytes of room past n, and in as many to be read.
inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    const unsigned runs = what & kSqueezeRuns ? 1 : 0;
    const unsigned leading = what & kSqueezeLeading ? 1 : 0;
    std::size_t kept = 0;
    unsigned afterBlank = state.afterBlank, atLineStart = state.atLineStart;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        const unsigned blank = kBlankClasses.blank[byte];
        const unsigned leadingBlank = blank & atLineStart;
        out[kept] = runs ? kBlankClasses.shown[byte] : static_cast<char>(byte);
        kept += 1u ^ ((blank & afterBlank & runs) | (leadingBlank & leading));
        afterBlank = blank;
        atLineStart = leadingBlank | (byte == '\n');
    }
    state = {afterBlank, leading ? atLineStart : state.atLineStart};
    return kept;
}

// Squeeze of text-mode input not yet looked at for CRs and Ctrl-Zs:
// kMarked, with state as it was, when it holds either.
inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return FindCrOrCtrlZ(in, n) != nullptr ? kMarked : Squeeze(in, n, out, what, state);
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
    for (std::size_t i = 0; i < 16; ++i) {
        out[2 * i] = kUpperHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kUpperHexDigits[bytes[i] & 15];
    }
}

// Where text first starts in region, or npos.
inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return std::string_view(region, n).find(std::string_view(text, m));
}

// Whether text may lie in region: some place holds its first, second and
// last byte where they would be, blind to case when fold is set (text then
// in capitals). A region where it may not is not searched, nor put in
// capitals for the search. An empty text may lie anywhere.
inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    if (m == 0) return true;
    const TextEnds ends = EndsOf(text, m, fold);
    const auto* bytes = reinterpret_cast<const unsigned char*>(region);
    const auto matches = [&ends](unsigned char byte, std::size_t k) {
        return (byte & ends.masks[k]) == ends.bytes[k];
    };
    for (std::size_t i = 0; i + m <= n; ++i)
        if (matches(bytes[i + ends.places[0]], 0) && matches(bytes[i + ends.places[1]], 1) &&
            matches(bytes[i + ends.places[2]], 2))
            return true;
    return false;
}

// Sixteen bytes as a table shows them that shows the bytes from first to
// last as themselves and every other byte as other.
inline void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                          char other, char* out) {
    for (std::size_t i = 0; i < 16; ++i)
        out[i] = bytes[i] >= first && bytes[i] <= last ? static_cast<char>(bytes[i]) : other;
}

// A listing line of one of the shapes a listing writer writes, with its LF:
// "HH", two hexadecimal digits; a line that is one string, "text" or
// 'text', with at least one character and none of them its quote; and a
// string of one character followed by delimiters and, after them, nothing
// or a comment. Converted to its bytes at out + done.written if text holds
// it whole and it has one of the shapes; otherwise false, and done is as
// it was.
inline bool ConvertListingLine(const char* text, std::size_t n, char* out, ListingLines& done) {
    const auto* line = reinterpret_cast<const unsigned char*>(text + done.read);
    const std::size_t left = n - done.read;
    if (left < 3) return false;
    const int high = kHexDigitValues[line[0]], low = kHexDigitValues[line[1]];
    if ((high | low) >= 0 && line[2] == '\n') {
        out[done.written] = static_cast<char>(high << 4 | low);
        done = {done.lines + 1, done.written + 1, done.read + 3};
        return true;
    }
    const unsigned char quote = line[0];
    if (quote != '"' && quote != '\'') return false;
    const auto* lf = static_cast<const unsigned char*>(std::memchr(line + 1, '\n', left - 1));
    if (lf == nullptr) return false;
    const auto length = static_cast<std::size_t>(lf - line);
    if (length >= 3 && line[length - 1] == quote && !std::memchr(line + 1, quote, length - 2)) {
        std::memcpy(out + done.written, line + 1, length - 2);
        done = {done.lines + 1, done.written + length - 2, done.read + length + 1};
        return true;
    }
    if (length < 4 || line[2] != quote || line[1] == quote || !IsListingDelimiter(line[3]))
        return false;
    std::size_t rest = 4;
    while (rest < length && IsListingDelimiter(line[rest])) ++rest;
    if (rest < length && line[rest] != ';') return false;
    out[done.written] = static_cast<char>(line[1]);
    done = {done.lines + 1, done.written + 1, done.read + length + 1};
    return true;
}

// The lines of those shapes at the start of text, up to the first line of
// another shape or one that text does not hold whole. out needs n bytes
// and kSlack.
inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    ListingLines done;
    while (ConvertListingLine(text, n, out, done)) {
    }
    return done;
}

// Of sixteen bytes, which are printable (0x20 to 0x7F), a bit each from the
// low bit; and which are a quote character, " or '.
inline unsigned PrintableMask16(const unsigned char* bytes) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= unsigned{bytes[i] >= 0x20 && bytes[i] <= 0x7F} << i;
    return mask;
}

inline unsigned QuoteMask16(const unsigned char* bytes) {
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= unsigned{bytes[i] == '"' || bytes[i] == '\''} << i;
    return mask;
}

// Sixteen bytes of a compact listing, none of them a quote character, after
// an open string (open is 1) that holds no " or after none: each printable
// byte as a string character, a string opened with " after a byte that is
// not printable; each other byte as its two hexadecimal digits and a line
// end (CR LF when crlf, else LF), an open string closed with " and a line
// end before it. Returns the length written, and sets lastOpen to where the
// last string opened starts, if one is. out needs 136 bytes.
inline std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf, char* out,
                                     std::size_t& lastOpen) {
    char* at = out;
    const auto endLine = [&at, crlf] {
        if (crlf) *at++ = '\r';
        *at++ = '\n';
    };
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned printable = in[i] >= 0x20 && in[i] <= 0x7F;
        if (printable && !open) {
            lastOpen = static_cast<std::size_t>(at - out);
            *at++ = '"';
        } else if (!printable && open) {
            *at++ = '"';
            endLine();
        }
        if (printable) {
            *at++ = static_cast<char>(in[i]);
        } else {
            *at++ = kUpperHexDigits[in[i] >> 4];
            *at++ = kUpperHexDigits[in[i] & 15];
            endLine();
        }
        open = printable;
    }
    return static_cast<std::size_t>(at - out);
}

struct PlainCompact {
    static constexpr bool kPairsOfChunks = false;
    static unsigned QuoteMask16(const unsigned char* bytes) { return plain::QuoteMask16(bytes); }
    static unsigned PrintableMask16(const unsigned char* bytes) { return plain::PrintableMask16(bytes); }
    static std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf, char* out,
                                         std::size_t& lastOpen) {
        return plain::WriteCompactChunk(in, open, crlf, out, lastOpen);
    }
};

inline CompactRun WriteCompactRun(const unsigned char* in, std::size_t n, CompactString& string,
                                  std::size_t limit, bool crlf, char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<PlainCompact>(in, n, string, limit, crlf, out, lastOpen);
}

// Where the LFs of text are, as offsets from it in order, written to
// places; returns how many. n is at most kLineFeedBatch, and places has
// room for kPlacesSlack more than there are LFs. Vector forms read up to 63
// bytes past n.
inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    std::size_t count = 0;
    for (const char* lf = FindLineFeed(text, n); lf != nullptr;
         lf = FindLineFeed(lf + 1, static_cast<std::size_t>(text + n - lf - 1)))
        places[count++] = static_cast<std::uint16_t>(lf - text);
    return count;
}

// The kernels the loop over a block's lines calls, for the loop compiled for
// a set.
struct LineKernels {
    static std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
        return plain::LineFeedPlaces(text, n, places);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) { plain::CopyLine(in, n, out); }
    static void ReverseCopy(const char* in, std::size_t n, char* out) { plain::ReverseCopy(in, n, out); }
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what, SqueezeState& state) {
        return plain::Squeeze(in, n, out, what, state);
    }
};

}  // namespace plain

#ifdef VARNOX_SSE2_KERNELS
namespace sse2 {

inline __m128i Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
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
        return plain::RenderLineEnds(in, n, out);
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
        return plain::RenderLineEndsShifted<First, Change>(in, n, out);
    }
};

// The run of blanks at place run of a chunk left out: the input after it
// stored once more, as many bytes further back. others marks the bytes
// that end a run, the chunk's end among them.
template <class Bytes32>
inline char* DropRunOfBlanks(const char* chunk, std::uint32_t run, std::uint64_t others,
                             char* shifted) {
    const auto length = static_cast<std::uint32_t>(__builtin_ctzll(others >> run));
    shifted -= length;
    Bytes32::Copy(chunk + run + length, shifted + run + length);
    return shifted;
}

// A chunk whose lines start with blanks. Each LF gets its CR as on the
// fast path below; each run of leading blanks is left out by storing the
// input after it once more, as many bytes further back. A run goes on to
// the chunk's end at most. starts marks where the runs begin; returns where
// the next chunk goes, and sets carried: whether the chunk ends in a line
// start.
template <class Bytes32>
inline char* RenderChunkDroppingLeading(const char* chunk, std::uint32_t lfs, std::uint32_t blanks,
                                        std::uint64_t starts, char* at, std::uint32_t& carried) {
    const std::uint64_t others = ~std::uint64_t{blanks};  // the chunk's end ends a run
    carried = static_cast<std::uint32_t>(((lfs | (blanks & ~(blanks + starts))) >> 31) & 1);
    char* shifted = at;
    if (starts & 1) shifted = DropRunOfBlanks<Bytes32>(chunk, 0, others, shifted);
    while (lfs != 0) {
        const auto p = static_cast<std::uint32_t>(__builtin_ctz(lfs));
        shifted[p] = '\r';
        ++shifted;
        Bytes32::Copy(chunk + p, shifted + p);
        if (starts >> (p + 1) & 1)
            shifted = DropRunOfBlanks<Bytes32>(chunk, p + 1, others, shifted);
        lfs &= lfs - 1;
    }
    return shifted + 32;
}

// One chunk of the render below, written at at; returns where the next
// one goes.
template <class Bytes32, bool DropLeading, bool Check>
[[gnu::always_inline]] inline char* RenderChunk(const char* chunk, char* at, std::uint32_t& carried,
                                                typename Bytes32::Marks& marks) {
    if constexpr (Check) Bytes32::GatherMarks(chunk, marks);
    std::uint32_t lfs = Bytes32::CopyFindingLineFeeds(chunk, at);
    if constexpr (DropLeading) {
        const std::uint32_t blanks = Bytes32::Blanks(chunk);
        const std::uint64_t starts = (std::uint64_t{lfs} << 1 | carried) & blanks;
        carried = lfs >> 31;
        if (starts != 0)
            return RenderChunkDroppingLeading<Bytes32>(chunk, lfs, blanks, starts, at, carried);
    }
    const auto has = static_cast<std::size_t>((std::uint64_t{lfs} + 0xFFFFFFFF) >> 32);
    const auto first = static_cast<std::size_t>(__builtin_ctzll(std::uint64_t{lfs} | 0x80000000u));
    at[first] = '\r';
    Bytes32::Copy(chunk + first, at + first + has);
    char* shifted = at + has;
    lfs &= lfs - 1;
    while (lfs != 0) {
        const auto p = static_cast<std::size_t>(__builtin_ctzll(lfs));
        shifted[p] = '\r';
        ++shifted;
        Bytes32::Copy(chunk + p, shifted + p);
        lfs &= lfs - 1;
    }
    return shifted + 32;
}

// Thirty-two bytes a step, the input at a fixed stride: each chunk is
// stored whole, then for each LF in it a CR is put in its place and the
// input from that LF on is stored once more a byte further along, so later
// stores correct earlier ones and no load waits for a line end. Those loads
// reach into the next chunk, at most to its end, so the last 32 to 63 bytes
// take the plain loop. Text lines hold one LF in a chunk or none, at no
// pattern a branch could learn, so the first LF is taken without a branch:
// in a chunk with none, the CR put at byte 31 is stored over with the input
// from there. Two chunks a turn of the loop, which then costs half as much
// a chunk. Where leading blanks are dropped too, the few chunks that hold
// some take the loop above. Where Check says so, the render also looks for
// CRs and Ctrl-Zs in the same pass, and returns kMarked if it finds any.
template <class Bytes32, bool DropLeading, bool Check = false>
inline std::size_t RenderLinesWith(const char* in, std::size_t n, char* out,
                                   unsigned& atLineStart) {
    char* at = out;
    const char* chunk = in;
    std::uint32_t carried = atLineStart;
    typename Bytes32::Marks marks{};
    if (n >= 96) {
        for (const char* const last = in + n - 96; chunk <= last; chunk += 64) {
            at = RenderChunk<Bytes32, DropLeading, Check>(chunk, at, carried, marks);
            at = RenderChunk<Bytes32, DropLeading, Check>(chunk + 32, at, carried, marks);
        }
    }
    if (chunk + 64 <= in + n) {
        at = RenderChunk<Bytes32, DropLeading, Check>(chunk, at, carried, marks);
        chunk += 32;
    }
    const auto done = static_cast<std::size_t>(chunk - in);
    const auto written = static_cast<std::size_t>(at - out);
    if constexpr (Check) {
        if (Bytes32::AnyMarks(marks) || plain::FindCrOrCtrlZ(chunk, n - done) != nullptr)
            return kMarked;
    }
    if constexpr (!DropLeading) return written + Bytes32::RenderPlainly(chunk, n - done, at);
    atLineStart = carried;
    return written + plain::RenderLineEndsDroppingLeading(chunk, n - done, at, atLineStart);
}

template <class Bytes32, bool Check = false>
inline std::size_t RenderLineEndsWith(const char* in, std::size_t n, char* out) {
    unsigned unused = 0;
    return RenderLinesWith<Bytes32, false, Check>(in, n, out, unused);
}

inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    return RenderLineEndsWith<Sse2Bytes32>(in, n, out);
}

inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return RenderLineEndsWith<Sse2Bytes32, true>(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return RenderLineEndsWith<Sse2ShiftedBytes32<'a', -32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return RenderLineEndsWith<Sse2ShiftedBytes32<'A', 32>, true>(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return RenderLinesWith<Sse2Bytes32, true, true>(in, n, out, atLineStart);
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

// The first kCopyReach bytes are copied whatever the length, and the next
// as many whatever the length past them: text lines are of lengths no
// branch could learn, so a call that tests them costs more than the stores
// a short line does not need.
template <class Bytes32>
[[gnu::always_inline]] inline void CopyLineWith(const char* in, std::size_t n, char* out) {
    for (std::size_t i = 0; i < kCopyReach; i += 32) Bytes32::Copy(in + i, out + i);
    if (n <= kCopyReach) return;
    for (std::size_t i = kCopyReach; i < 2 * kCopyReach; i += 32) Bytes32::Copy(in + i, out + i);
    for (std::size_t i = 2 * kCopyReach; i < n; i += 32) Bytes32::Copy(in + i, out + i);
}

inline void CopyLine(const char* in, std::size_t n, char* out) { CopyLineWith<Sse2Bytes32>(in, n, out); }

// Four chunks a step, tested together, since text mostly holds neither;
// the step that holds one is searched a chunk at a time, and the last
// bytes the plain way.
template <class Chunk>
inline const char* FindCrOrCtrlZWith(const char* text, std::size_t n) {
    constexpr std::size_t kStep = 4 * Chunk::kWidth;
    std::size_t i = 0;
    while (i + kStep <= n && !Chunk::AnyOf4(text + i)) i += kStep;
    for (; i + Chunk::kWidth <= n; i += Chunk::kWidth)
        if (const std::uint32_t marks = Chunk::CrOrCtrlZ(text + i))
            return text + i + __builtin_ctz(marks);
    return plain::FindCrOrCtrlZ(text + i, n - i);
}

inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    return FindCrOrCtrlZWith<Sse2Marks>(text, n);
}

// The places of the first two LFs of a window are written whatever their
// count, which takes no branch where a window holds two LFs or fewer (of
// text, nearly all do); only the rest, if any, take a loop. The loop over
// the places then runs on with no branch that a line's length decides,
// where finding each LF in turn would branch on whether the line ends in
// the window at hand.
template <class Window>
[[gnu::always_inline]] inline std::size_t LineFeedPlacesWith(const char* text, std::size_t n,
                                                             std::uint16_t* places) {
    std::size_t count = 0;
    for (std::size_t base = 0; base < n; base += 64) {
        std::uint64_t lfs = Window::LineFeeds(text + base);
        if (n - base < 64) lfs &= (std::uint64_t{1} << (n - base)) - 1;
        const std::size_t found = Window::Count(lfs);
        std::uint16_t* const at = places + count;
        // A window with fewer LFs writes the place of bit 63 past those
        // counted, where the next window's places go.
        for (std::size_t k = 0; k < 2; ++k) {
            at[k] = static_cast<std::uint16_t>(base + Window::LowestBit(lfs | std::uint64_t{1} << 63));
            lfs &= lfs - 1;
        }
        for (std::size_t k = 2; k < found; ++k) {
            at[k] = static_cast<std::uint16_t>(base + Window::LowestBit(lfs));
            lfs &= lfs - 1;
        }
        count += found;
    }
    return count;
}

struct Sse2LineFeedWindow {
    static std::uint64_t LineFeeds(const char* at) {
        return std::uint64_t{Mask(Load(at), '\n')} | std::uint64_t{Mask(Load(at + 16), '\n')} << 16 |
               std::uint64_t{Mask(Load(at + 32), '\n')} << 32 | std::uint64_t{Mask(Load(at + 48), '\n')} << 48;
    }
    static std::size_t Count(std::uint64_t bits) { return CountBits(bits); }
    static std::size_t LowestBit(std::uint64_t bits) { return static_cast<std::size_t>(__builtin_ctzll(bits)); }
};

inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return LineFeedPlacesWith<Sse2LineFeedWindow>(text, n, places);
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

template <char First, int Change>
inline void ShiftLetters(char* text, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) Store(text + i, ShiftedLetters<First, Change>(Load(text + i)));
    if (Change < 0)
        plain::ToUpper(text + i, n - i);
    else
        plain::ToLower(text + i, n - i);
}

inline void ToUpper(char* text, std::size_t n) { ShiftLetters<'a', -32>(text, n); }
inline void ToLower(char* text, std::size_t n) { ShiftLetters<'A', 32>(text, n); }

// Stores the bytes of chunk whose bits are not set in dropped at out, as
// runs: each run is stored as a whole chunk, each store correcting the one
// before, so the last may reach 15 bytes past what it returns. A chunk that
// keeps every byte, the common case, is one store.
inline std::size_t StoreKeptRuns(__m128i chunk, unsigned dropped, char* out) {
    if (dropped == 0) {
        Store(out, chunk);
        return 16;
    }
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

// In place, a chunk at a time: each chunk's bytes but its CRs are stored at
// the write position. The stores may reach into the next chunk, so it is
// loaded before they are made. Chunk is the set's register, which holds
// the chunk loaded: its width, load and store, how its kept bytes are
// stored (StoreKeptRuns, or a faster way) and the loop that takes the rest.
template <class Chunk>
inline std::size_t DropCarriageReturnsWith(char* text, std::size_t n) {
    constexpr std::size_t kWidth = Chunk::kWidth;
    if (n < 2 * kWidth) return Chunk::DropInRest(text, n);
    std::size_t kept = 0;
    std::size_t i = 0;
    Chunk chunk;
    chunk.LoadFrom(text);
    for (; i + 2 * kWidth <= n; i += kWidth) {
        Chunk next;
        next.LoadFrom(text + i + kWidth);
        kept += chunk.KeepAllButCrs(text + kept);
        chunk = next;
    }
    // The chunk loaded last and the tail after it: the chunk's bytes from
    // text + i may have been stored over: the register holds them.
    char rest[2 * kWidth];
    const std::size_t left = n - i;  // kWidth to 2 kWidth - 1
    chunk.StoreTo(rest);
    std::memcpy(rest + kWidth, text + i + kWidth, left - kWidth);
    std::memcpy(text + kept, rest, left);
    return kept + Chunk::DropInRest(text + kept, left);
}

template <std::size_t (*Keep)(__m128i, unsigned, char*)>
struct Sse2CrChunk {
    static constexpr std::size_t kWidth = 16;
    __m128i bytes;
    void LoadFrom(const char* at) { bytes = Load(at); }
    void StoreTo(char* at) const { Store(at, bytes); }
    std::size_t KeepAllButCrs(char* out) const { return Keep(bytes, Mask(bytes, '\r'), out); }
    static std::size_t DropInRest(char* text, std::size_t n) {
        return plain::DropCarriageReturns(text, n);
    }
};

inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    return DropCarriageReturnsWith<Sse2CrChunk<StoreKeptRuns>>(text, n);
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

// A step of places at a time: where both the first and the last byte of
// text match, the bytes between them are compared.
template <class Places>
inline std::size_t FindTextWith(const char* region, std::size_t n, const char* text,
                                std::size_t m) {
    if (m < 2 || m > n) return plain::FindText(region, n, text, m);
    std::size_t i = 0;
    for (; i + m - 1 + Places::kCount <= n; i += Places::kCount) {
        for (std::uint32_t candidates = Places::Candidates(region + i, m, text[0], text[m - 1]);
             candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(candidates));
            if (std::memcmp(region + at + 1, text + 1, m - 2) == 0) return at;
        }
    }
    const std::size_t rest = plain::FindText(region + i, n - i, text, m);
    return rest == std::string_view::npos ? rest : i + rest;
}

inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return FindTextWith<Sse2Places16>(region, n, text, m);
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
    return plain::MayHoldText(region + i, n - i, text, m, fold);
}

// The two rarest bytes alone are looked for first: that is cheaper, and
// enough for most texts that are not there. Only where they pass is the
// third looked at too. The three hold only where the two do, so the answer
// is the plain loop's.
template <class Places>
inline bool MayHoldTextWith(const char* region, std::size_t n, const char* text, std::size_t m,
                            bool fold) {
    if (m == 0 || m > n) return plain::MayHoldText(region, n, text, m, fold);
    const TextEnds ends = EndsOf(text, m, fold);
    return AnyPlaceMayHold<Places, false>(region, n, text, m, fold, ends) &&
           AnyPlaceMayHold<Places, true>(region, n, text, m, fold, ends);
}

inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    return MayHoldTextWith<Sse2Places16>(region, n, text, m, fold);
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

// The lines a window from done.read takes, converted; true when the line
// after them is left to the plain loop.
template <class Window>
inline bool TakeListingWindow(const char* text, char* out, ListingLines& done) {
    const char* const at = text + done.read;
    const auto lines = TakeListingLines(Window::Masks(at), Window::kWidth);
    if (lines.end > 0) {
        done.written += Window::StoreKept(at, lines.kept, out + done.written);
        done.lines += lines.lines;
        done.read += lines.end;
    }
    return lines.leftToPlain;
}

// A window of whole lines at a time, from a line start: the lines of the
// two shapes are taken with masks, up to a line the window does not decide,
// which the plain loop converts or stops at. The window after such a line
// is a Narrow one: a listing that mixes in lines of other shapes (the
// verbose listing's comments) stops every few lines, and there a narrow
// window costs less for the lines it takes.
template <class Wide, class Narrow = Wide>
inline ListingLines ConvertListingLinesWith(const char* text, std::size_t n, char* out) {
    static_assert(Narrow::kWidth <= Wide::kWidth);
    ListingLines done;
    bool stopped = false;
    while (n - done.read >= Wide::kWidth + 2) {
        stopped = stopped ? TakeListingWindow<Narrow>(text, out, done)
                          : TakeListingWindow<Wide>(text, out, done);
        if (stopped && !plain::ConvertListingLine(text, n, out, done)) return done;
    }
    while (plain::ConvertListingLine(text, n, out, done)) {
    }
    return done;
}

inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    return ConvertListingLinesWith<Sse2ListingWindow16<StoreKeptRuns>>(text, n, out);
}

using plain::WriteCompactChunk;  // it takes shuffles
using plain::WriteCompactRun;

// In the range when, moved so that first is -128, a byte is not above
// -128 + (last - first).
inline void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                          char other, char* out) {
    const __m128i v = Load(reinterpret_cast<const char*>(bytes));
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - first)));
    const __m128i outside =
        _mm_cmpgt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (last - first))));
    Store(out, _mm_or_si128(_mm_andnot_si128(outside, v), _mm_and_si128(outside, _mm_set1_epi8(other))));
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

// The first kCopyReach bytes of out are stored whatever the length, from
// chunks that end where the input does and may start before it: text lines
// are of lengths no branch could learn. Only a longer line takes the loop.
template <class Chunk>
[[gnu::always_inline]] inline void ReverseCopyReachingWith(const char* in, std::size_t n, char* out) {
    constexpr std::size_t kWidth = Chunk::kWidth;
    const char* const end = in + n;
    for (std::size_t done = 0; done < kCopyReach; done += kWidth)
        Chunk::StoreReversed(end - done - kWidth, out + done);
    for (std::size_t done = kCopyReach; done < n; done += kWidth)
        Chunk::StoreReversed(end - done - kWidth, out + done);
}

inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    ReverseCopyWith<Sse2Reverser>(in, n, out);
}

// Sixteen bytes a step, each chunk's bytes but those left out stored by
// Keep (StoreKeptRuns, or a faster way), whose last store may reach 15 bytes
// past what is kept, into the output's slack. A line's leading blanks are
// the blank runs that start after an LF (or at the line start carried in):
// adding those starts to the blank mask clears exactly their runs.
// Where Check says so, CRs and Ctrl-Zs are looked for in the same pass.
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
        const unsigned starts = (lfs << 1 | atLineStart) & blanks;
        const unsigned leadingBlanks = blanks & ~(blanks + starts);
        const unsigned dropped = (blanks & (blanks << 1 | afterBlank) & runs) | (leadingBlanks & leading);
        afterBlank = blanks >> 15;
        atLineStart = ((lfs | leadingBlanks) >> 15) & 1;
        kept += Keep(_mm_xor_si128(v, _mm_and_si128(tabs, tabToBlank)), dropped, out + kept);
    }
    if constexpr (Check) {
        if (_mm_movemask_epi8(marks) != 0 || plain::FindCrOrCtrlZ(in + i, n - i) != nullptr)
            return kMarked;
    }
    state = {afterBlank, leading ? atLineStart : state.atLineStart};
    return kept + plain::Squeeze(in + i, n - i, out + kept, what, state);
}

inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    return SqueezeWith<StoreKeptRuns>(in, n, out, what, state);
}

inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return SqueezeWith<StoreKeptRuns, true>(in, n, out, what, state);
}

}  // namespace sse2

// Processors with SSSE3 (nearly every x86-64 in use) pack a chunk's kept
// bytes with one shuffle, at no branch; the rest is the SSE2 set. Each
// function is flattened, so the shared loops and the shuffle inline into it.
namespace ssse3 {

using sse2::CopyLine;
using sse2::FindCrOrCtrlZ;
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

// For each 8-bit mask of dropped bytes: the positions of the kept ones in
// order (then 0x80 or more, which a shuffle makes 0), in the low half of a
// register and in the high half, and how many there are.
struct PackingTable {
    std::array<std::array<std::uint64_t, 256>, 2> positions{};
    std::array<std::uint8_t, 256> kept{};
};

constexpr PackingTable MakePackingTable() {
    PackingTable table;
    for (unsigned dropped = 0; dropped < 256; ++dropped) {
        std::uint64_t positions = 0;
        unsigned kept = 0;
        for (unsigned at = 0; at < 8; ++at)
            if ((dropped >> at & 1) == 0) positions |= std::uint64_t{at} << (8 * kept++);
        for (unsigned rest = kept; rest < 8; ++rest) positions |= std::uint64_t{0x80} << (8 * rest);
        table.positions[0][dropped] = positions;
        table.positions[1][dropped] = positions + 0x0808080808080808;
        table.kept[dropped] = static_cast<std::uint8_t>(kept);
    }
    return table;
}

inline constexpr PackingTable kPacking = MakePackingTable();

// Each half of the chunk packed in place by one shuffle, then stored at out
// one after the other: 16 bytes at most, the last 8 past what is kept.
struct Ssse3Reverser {
    __attribute__((target("ssse3"))) static __m128i Of(__m128i v) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    }
};

__attribute__((target("ssse3"), flatten)) inline void ReverseCopy(const char* in, std::size_t n,
                                                                  char* out) {
    sse2::ReverseCopyWith<Ssse3Reverser>(in, n, out);
}

__attribute__((target("ssse3"))) inline std::size_t StoreKeptBytes(__m128i chunk, unsigned dropped,
                                                                    char* out) {
    const unsigned low = dropped & 0xFF, high = dropped >> 8;
    const __m128i positions = _mm_set_epi64x(static_cast<long long>(kPacking.positions[1][high]),
                                             static_cast<long long>(kPacking.positions[0][low]));
    const __m128i packed = _mm_shuffle_epi8(chunk, positions);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    const std::size_t first = kPacking.kept[low];
    _mm_storeh_pi(reinterpret_cast<__m64*>(out + first), _mm_castsi128_ps(packed));
    return first + kPacking.kept[high];
}

__attribute__((target("ssse3"), flatten)) inline std::size_t DropCarriageReturns(char* text,
                                                                                  std::size_t n) {
    return sse2::DropCarriageReturnsWith<sse2::Sse2CrChunk<StoreKeptBytes>>(text, n);
}

__attribute__((target("ssse3"), flatten)) inline std::size_t Squeeze(const char* in, std::size_t n,
                                                                      char* out, unsigned what,
                                                                      SqueezeState& state) {
    return sse2::SqueezeWith<StoreKeptBytes>(in, n, out, what, state);
}

__attribute__((target("ssse3"), flatten)) inline std::size_t SqueezeChecked(
    const char* in, std::size_t n, char* out, unsigned what, SqueezeState& state) {
    return sse2::SqueezeWith<StoreKeptBytes, true>(in, n, out, what, state);
}

__attribute__((target("ssse3"), flatten)) inline ListingLines ConvertListingLines(
    const char* text, std::size_t n, char* out) {
    return sse2::ConvertListingLinesWith<sse2::Sse2ListingWindow16<StoreKeptBytes>>(text, n, out);
}

// A compact chunk's bytes fall in four kinds, by whether the byte and the
// one before it are printable; each writes a fixed text of at most 7 bytes.
// Four bytes' hexadecimal digits and characters and the constant bytes
// make one source register; one shuffle writes the texts of a pair of
// bytes one after the other, 14 bytes at most, and one store puts them
// where the lengths before the pair end.
struct CompactShuffles {
    // [line end][pair in its source][kind of the first][kind of the second]
    alignas(16) std::array<
        std::array<std::array<std::array<std::array<std::uint8_t, 16>, 4>, 4>, 2>, 2> controls{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 2> lengths{};  // by kind, padded
};

// A source holds the high digits of its four bytes, their low digits,
// the bytes themselves and then ", CR and LF.
inline constexpr std::uint8_t kSourceHigh = 0, kSourceLow = 4, kSourceByte = 8, kSourceQuote = 12,
                              kSourceCr = 13, kSourceLf = 14;

// The shuffle control of one byte's text, the byte being at source place
// at: a kind is 1 for a printable byte, plus 2 after a printable byte.
// Returns the text's length.
constexpr std::size_t CompactTextControl(unsigned kind, unsigned at, bool crlf, std::uint8_t* control) {
    std::size_t n = 0;
    const auto add = [&](unsigned from) { control[n++] = static_cast<std::uint8_t>(from); };
    const auto endLine = [&] {
        if (crlf) add(kSourceCr);
        add(kSourceLf);
    };
    const bool printable = kind & 1, after = kind & 2;
    if (printable && !after) add(kSourceQuote);
    if (!printable && after) {
        add(kSourceQuote);
        endLine();
    }
    if (printable) {
        add(kSourceByte + at);
    } else {
        add(kSourceHigh + at);
        add(kSourceLow + at);
        endLine();
    }
    return n;
}

constexpr CompactShuffles MakeCompactShuffles() {
    CompactShuffles table;
    for (unsigned crlf = 0; crlf < 2; ++crlf) {
        for (unsigned kind = 0; kind < 4; ++kind) {
            std::uint8_t unused[8] = {};
            table.lengths[crlf][kind] = static_cast<std::uint8_t>(CompactTextControl(kind, 0, crlf, unused));
        }
        for (unsigned pair = 0; pair < 2; ++pair)
            for (unsigned first = 0; first < 4; ++first)
                for (unsigned second = 0; second < 4; ++second) {
                    auto& control = table.controls[crlf][pair][first][second];
                    for (auto& from : control) from = 0x80;
                    const std::size_t n = CompactTextControl(first, 2 * pair, crlf, control.data());
                    CompactTextControl(second, 2 * pair + 1, crlf, control.data() + n);
                }
    }
    return table;
}

inline constexpr CompactShuffles kCompactShuffles = MakeCompactShuffles();

// One pair's texts: its control is found at a byte offset into the table,
// and its start is the lengths of the pairs before it.
template <int Pair>
__attribute__((target("ssse3"))) inline void WriteCompactPair(const __m128i (&sources)[4],
                                                              __m128i controls, __m128i starts,
                                                              const std::uint8_t* table,
                                                              char* out) {
    const auto control = static_cast<unsigned>(_mm_extract_epi16(controls, Pair));
    const auto start = static_cast<unsigned>(_mm_extract_epi16(starts, Pair));
    const __m128i texts = _mm_shuffle_epi8(
        sources[Pair / 2], _mm_load_si128(reinterpret_cast<const __m128i*>(table + control)));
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

__attribute__((target("ssse3"))) inline std::size_t WriteCompactChunk(const unsigned char* in,
                                                                       unsigned open, bool crlf,
                                                                       char* out,
                                                                       std::size_t& lastOpen) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i printable = _mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F));
    const __m128i after = _mm_or_si128(_mm_slli_si128(printable, 1),
                                       _mm_cvtsi32_si128(open ? 0xFF : 0));
    const __m128i kinds = _mm_or_si128(_mm_and_si128(printable, _mm_set1_epi8(1)),
                                       _mm_and_si128(after, _mm_set1_epi8(2)));
    const __m128i lengths = _mm_shuffle_epi8(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactShuffles.lengths[crlf].data())),
        kinds);
    // A pair's length and start in each 16-bit lane.
    const __m128i pairLengths = _mm_maddubs_epi16(lengths, _mm_set1_epi8(1));
    __m128i ends = _mm_add_epi16(pairLengths, _mm_slli_si128(pairLengths, 2));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
    const __m128i starts = _mm_slli_si128(ends, 2);
    // Each pair's control: the kinds of its two bytes and its place in its
    // source, as a byte offset into the table.
    const __m128i controls = _mm_add_epi16(_mm_maddubs_epi16(kinds, _mm_set1_epi16(0x1040)),
                                           _mm_set_epi16(256, 0, 256, 0, 256, 0, 256, 0));
    __m128i high, last;
    sse2::HexDigitsOfBytes(v, high, last);
    const __m128i constants = _mm_set1_epi32(0x000A0D22);
    const __m128i digits0 = _mm_unpacklo_epi32(high, last), digits1 = _mm_unpackhi_epi32(high, last);
    const __m128i bytes0 = _mm_unpacklo_epi32(v, constants), bytes1 = _mm_unpackhi_epi32(v, constants);
    const __m128i sources[4] = {_mm_unpacklo_epi64(digits0, bytes0), _mm_unpackhi_epi64(digits0, bytes0),
                                _mm_unpacklo_epi64(digits1, bytes1), _mm_unpackhi_epi64(digits1, bytes1)};
    const auto* table = kCompactShuffles.controls[crlf][0][0][0].data();
    WriteCompactPairs(std::make_integer_sequence<int, 8>{}, sources, controls, starts, table, out);
    const auto opens = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(after, printable)));
    if (opens != 0) {
        // Each byte's start: its pair's, and the first byte's length more
        // for the second.
        const __m128i byteStarts = _mm_add_epi8(_mm_mullo_epi16(starts, _mm_set1_epi16(0x0101)),
                                                _mm_slli_epi16(lengths, 8));
        const auto lastOpening = static_cast<int>(31 - __builtin_clz(opens));
        lastOpen = static_cast<std::size_t>(
            _mm_cvtsi128_si32(_mm_shuffle_epi8(byteStarts, _mm_cvtsi32_si128(lastOpening))) & 0xFF);
    }
    return static_cast<std::size_t>(_mm_extract_epi16(ends, 7));
}

struct Ssse3Compact {
    static constexpr bool kPairsOfChunks = false;
    static unsigned QuoteMask16(const unsigned char* bytes) { return sse2::QuoteMask16(bytes); }
    static unsigned PrintableMask16(const unsigned char* bytes) { return sse2::PrintableMask16(bytes); }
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

}  // namespace ssse3

#ifdef VARNOX_AVX2_KERNELS
// Processors with AVX2 render line ends, change case, squeeze blanks and
// look for text 32 bytes a register; the rest is the SSSE3 set.
namespace avx2 {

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
        return plain::RenderLineEnds(in, n, out);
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
    return sse2::RenderLineEndsWith<Avx2Bytes32>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsDroppingLeadingChecked(
    const char* in, std::size_t n, char* out, unsigned& atLineStart) {
    return sse2::RenderLinesWith<Avx2Bytes32, true, true>(in, n, out, atLineStart);
}

struct Avx2LineFeedWindow {
    VARNOX_AVX2 static std::uint64_t LineFeeds(const char* at) {
        const __m256i lf = _mm256_set1_epi8('\n');
        const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(at), lf)));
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

VARNOX_AVX2_BITS inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return sse2::LineFeedPlacesWith<Avx2LineFeedWindow>(text, n, places);
}

VARNOX_AVX2 inline void CopyLine(const char* in, std::size_t n, char* out) {
    sse2::CopyLineWith<Avx2Bytes32>(in, n, out);
}

// A register at a time: each lane reversed by a shuffle, then the lanes
// swapped.
struct Avx2Reversed {
    static constexpr std::size_t kWidth = 32;
    VARNOX_AVX2 static void StoreReversed(const char* in, char* out) {
        const __m256i backwards = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                                   15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        Store(out, _mm256_permute4x64_epi64(_mm256_shuffle_epi8(Load(in), backwards), 0x4E));
    }
};

// Reads up to kCopyReach bytes before in, and writes as many past n.
VARNOX_AVX2 inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    sse2::ReverseCopyReachingWith<Avx2Reversed>(in, n, out);
}

VARNOX_AVX2 __attribute__((flatten)) inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    return sse2::FindCrOrCtrlZWith<Avx2Marks>(text, n);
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
        return plain::RenderLineEndsShifted<First, Change>(in, n, out);
    }
};

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsChecked(const char* in,
                                                                                   std::size_t n,
                                                                                   char* out) {
    return sse2::RenderLineEndsWith<Avx2Bytes32, true>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsUpperChecked(
    const char* in, std::size_t n, char* out) {
    return sse2::RenderLineEndsWith<Avx2ShiftedBytes32<'a', -32>, true>(in, n, out);
}

VARNOX_AVX2_BITS __attribute__((flatten)) inline std::size_t RenderLineEndsLowerChecked(
    const char* in, std::size_t n, char* out) {
    return sse2::RenderLineEndsWith<Avx2ShiftedBytes32<'A', 32>, true>(in, n, out);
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
    const auto blanks = static_cast<std::uint32_t>(
                            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, blank), tabs))) &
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
    return first + ssse3::StoreKeptBytes(_mm256_extracti128_si256(shown, 1), dropped >> 16, out + first);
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
        if (!_mm256_testz_si256(marks, marks) || plain::FindCrOrCtrlZ(in + i, n - i) != nullptr)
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
    return sse2::FindTextWith<Avx2Places32>(region, n, text, m);
}

VARNOX_AVX2 __attribute__((flatten)) inline bool MayHoldText(const char* region, std::size_t n,
                                                             const char* text, std::size_t m,
                                                             bool fold) {
    return sse2::MayHoldTextWith<Avx2Places32>(region, n, text, m, fold);
}

// As the SSE2 function, a register at a time.
VARNOX_AVX2 inline __m256i HexDigitValues(__m256i v, __m256i& digits) {
    const __m256i decimal = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i isDecimal =
        _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
    const __m256i letter =
        _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    digits = _mm256_or_si256(isDecimal, isLetter);
    return _mm256_or_si256(_mm256_and_si256(isDecimal, decimal),
                           _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

VARNOX_AVX2 inline std::uint32_t Mask(__m256i v, char byte) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(byte))));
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
    return sse2::ConvertListingLinesWith<Avx2ListingWindow<2>, Avx2ListingWindow<1>>(text, n, out);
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
    return sse2::DropCarriageReturnsWith<Avx2CrChunk>(text, n);
}

// The kernels of the loop over a block's lines, for the loop compiled for this
// set.
struct LineKernels {
    VARNOX_AVX2_BITS static std::size_t LineFeedPlaces(const char* text, std::size_t n,
                                                       std::uint16_t* places) {
        return avx2::LineFeedPlaces(text, n, places);
    }
    VARNOX_AVX2 static void CopyLine(const char* in, std::size_t n, char* out) { avx2::CopyLine(in, n, out); }
    VARNOX_AVX2 static void ReverseCopy(const char* in, std::size_t n, char* out) {
        avx2::ReverseCopy(in, n, out);
    }
    VARNOX_AVX2 static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                                           SqueezeState& state) {
        return avx2::Squeeze(in, n, out, what, state);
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
    const __m256i digits = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kUpperHexDigits)));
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

using ssse3::FindLineFeed;
using ssse3::IsBlankLine;
using ssse3::HexDigitsOf16;
using ssse3::PrintableMask16;
using ssse3::QuoteMask16;
using ssse3::ShowRangeOf16;

}  // namespace avx2
#else
namespace avx2 = ssse3;  // never chosen: no processor is taken to have AVX2
#endif

// The set a run uses: the widest the processor has, decided once.
namespace best {

inline bool HaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

inline bool HaveAvx2() {
#ifdef VARNOX_AVX2_KERNELS
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi");
    return have;
#else
    return false;
#endif
}

using sse2::CopyLine;
using sse2::IsBlankLine;
using sse2::FindLineFeed;
using plain::FindLastLineFeed;
using sse2::HexDigitsOf16;
using sse2::PrintableMask16;
using sse2::QuoteMask16;
using sse2::ShowRangeOf16;

inline std::size_t FindText(const char* region, std::size_t n, const char* text, std::size_t m) {
    return HaveAvx2() ? avx2::FindText(region, n, text, m) : sse2::FindText(region, n, text, m);
}

inline bool MayHoldText(const char* region, std::size_t n, const char* text, std::size_t m,
                        bool fold) {
    return HaveAvx2() ? avx2::MayHoldText(region, n, text, m, fold)
                      : sse2::MayHoldText(region, n, text, m, fold);
}

inline std::size_t RenderLineEnds(const char* in, std::size_t n, char* out) {
    return HaveAvx2() ? avx2::RenderLineEnds(in, n, out) : sse2::RenderLineEnds(in, n, out);
}

inline std::size_t RenderLineEndsChecked(const char* in, std::size_t n, char* out) {
    return HaveAvx2() ? avx2::RenderLineEndsChecked(in, n, out)
                      : sse2::RenderLineEndsChecked(in, n, out);
}

inline std::size_t RenderLineEndsUpperChecked(const char* in, std::size_t n, char* out) {
    return HaveAvx2() ? avx2::RenderLineEndsUpperChecked(in, n, out)
                      : sse2::RenderLineEndsUpperChecked(in, n, out);
}

inline std::size_t RenderLineEndsLowerChecked(const char* in, std::size_t n, char* out) {
    return HaveAvx2() ? avx2::RenderLineEndsLowerChecked(in, n, out)
                      : sse2::RenderLineEndsLowerChecked(in, n, out);
}

inline std::size_t RenderLineEndsDroppingLeadingChecked(const char* in, std::size_t n, char* out,
                                                        unsigned& atLineStart) {
    return HaveAvx2() ? avx2::RenderLineEndsDroppingLeadingChecked(in, n, out, atLineStart)
                      : sse2::RenderLineEndsDroppingLeadingChecked(in, n, out, atLineStart);
}

inline const char* FindCrOrCtrlZ(const char* text, std::size_t n) {
    return HaveAvx2() ? avx2::FindCrOrCtrlZ(text, n) : sse2::FindCrOrCtrlZ(text, n);
}

inline std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
    return HaveAvx2() ? avx2::LineFeedPlaces(text, n, places) : sse2::LineFeedPlaces(text, n, places);
}

inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    HaveSsse3() ? ssse3::ReverseCopy(in, n, out) : sse2::ReverseCopy(in, n, out);
}

inline void ToUpper(char* text, std::size_t n) {
    HaveAvx2() ? avx2::ToUpper(text, n) : sse2::ToUpper(text, n);
}

inline void ToLower(char* text, std::size_t n) {
    HaveAvx2() ? avx2::ToLower(text, n) : sse2::ToLower(text, n);
}

inline std::size_t DropCarriageReturns(char* text, std::size_t n) {
    return HaveAvx2()    ? avx2::DropCarriageReturns(text, n)
           : HaveSsse3() ? ssse3::DropCarriageReturns(text, n)
                         : sse2::DropCarriageReturns(text, n);
}

inline ListingLines ConvertListingLines(const char* text, std::size_t n, char* out) {
    return HaveAvx2()    ? avx2::ConvertListingLines(text, n, out)
           : HaveSsse3() ? ssse3::ConvertListingLines(text, n, out)
                         : sse2::ConvertListingLines(text, n, out);
}

inline CompactRun WriteCompactRun(const unsigned char* in, std::size_t n, CompactString& string,
                                  std::size_t limit, bool crlf, char* out, std::size_t& lastOpen) {
    return HaveAvx2()    ? avx2::WriteCompactRun(in, n, string, limit, crlf, out, lastOpen)
           : HaveSsse3() ? ssse3::WriteCompactRun(in, n, string, limit, crlf, out, lastOpen)
                         : plain::WriteCompactRun(in, n, string, limit, crlf, out, lastOpen);
}

inline std::size_t WriteCompactChunk(const unsigned char* in, unsigned open, bool crlf, char* out,
                                     std::size_t& lastOpen) {
    return HaveSsse3() ? ssse3::WriteCompactChunk(in, open, crlf, out, lastOpen)
                       : plain::WriteCompactChunk(in, open, crlf, out, lastOpen);
}

inline std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                           SqueezeState& state) {
    return HaveAvx2()    ? avx2::Squeeze(in, n, out, what, state)
           : HaveSsse3() ? ssse3::Squeeze(in, n, out, what, state)
                         : sse2::Squeeze(in, n, out, what, state);
}

inline std::size_t SqueezeChecked(const char* in, std::size_t n, char* out, unsigned what,
                                  SqueezeState& state) {
    return HaveAvx2()    ? avx2::SqueezeChecked(in, n, out, what, state)
           : HaveSsse3() ? ssse3::SqueezeChecked(in, n, out, what, state)
                         : sse2::SqueezeChecked(in, n, out, what, state);
}

// The kernels of the loop over a block's lines, for the loop compiled for SSE2.
struct LineKernels {
    static std::size_t LineFeedPlaces(const char* text, std::size_t n, std::uint16_t* places) {
        return sse2::LineFeedPlaces(text, n, places);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) { sse2::CopyLine(in, n, out); }
    static void ReverseCopy(const char* in, std::size_t n, char* out) { best::ReverseCopy(in, n, out); }
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what, SqueezeState& state) {
        return best::Squeeze(in, n, out, what, state);
    }
};

}  // namespace best
namespace active = best;
#else
namespace active = plain;
#endif

}  // namespace varnox::kernels
