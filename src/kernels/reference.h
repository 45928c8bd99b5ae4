// The kernels a byte at a time: the reference every set, the plain one
// among them, is held to, and the loops that take the few bytes a chunked
// loop leaves at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "kernels/shared.h"

namespace varnox::kernels::reference {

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
inline void ReverseCopy(const char* in, std::size_t n, char* out) {
    std::reverse_copy(in, in + n, out);
}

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
        out[2 * i] = kHexDigits[bytes[i] >> 4];
        out[2 * i + 1] = kHexDigits[bytes[i] & 15];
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
            *at++ = kHexDigits[in[i] >> 4];
            *at++ = kHexDigits[in[i] & 15];
            endLine();
        }
        open = printable;
    }
    return static_cast<std::size_t>(at - out);
}

inline CompactRun WriteCompactRun(const unsigned char* in, std::size_t n, CompactString& string,
                                  std::size_t limit, bool crlf, char* out, std::size_t& lastOpen) {
    return WriteCompactRunWith<CompactChunks<QuoteMask16, PrintableMask16, WriteCompactChunk>>(
        in, n, string, limit, crlf, out, lastOpen);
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

}  // namespace varnox::kernels::reference
