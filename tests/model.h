// A plain, slow model of how VARNOX reads and transforms lines, written
// straight from the rules, for the tests and fuzz targets to compare the
// fast code with.
#pragma once

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnox_model {

// Text-mode reading: CRs dropped, nothing from the first Ctrl-Z on.
inline std::string TextRead(std::string text) {
    text = text.substr(0, text.find('\x1a'));
    std::erase(text, '\r');
    return text;
}

// The lines text mode reads, each with its LF; the last may lack it.
inline std::vector<std::string> Lines(const std::string& bytes) {
    const std::string text = TextRead(bytes);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Text-mode writing.
inline std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

inline std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

inline std::string Compress(const std::string& s) {
    std::string out;
    bool afterBlank = false;
    for (char c : s) {
        if (c == '\t') c = ' ';
        if (c == ' ' && afterBlank) continue;
        out += c;
        afterBlank = c == ' ';
    }
    return out;
}

inline std::string Leading(const std::string& s) {
    const std::size_t at = s.find_first_not_of(" \t");
    return at == std::string::npos ? std::string() : s.substr(at);
}

inline bool IsBlank(const std::string& s) {
    return s.find_first_not_of(" \t\n") == std::string::npos;
}

struct LineSettings {
    bool upper, lower, reverse, compress, leading, removeDuplicates, blankLimitOn;
    unsigned blankLimit;
};

// What the line transforms write: each whole line through the transforms
// in their fixed order; format is a printf format for one long long, or
// none.
inline std::string TransformLines(const std::string& input, const LineSettings& o,
                                  const char* format) {
    std::string out;
    std::string previous;
    bool havePrevious = false;
    unsigned long long number = 0, blankRun = 0;
    for (std::string line : Lines(input)) {
        if (o.lower) line = Lower(line);
        if (o.upper) line = Upper(line);
        if (o.reverse) std::reverse(line.begin(), line.end());
        if (o.compress) line = Compress(line);
        if (o.leading) line = Leading(line);
        if (o.removeDuplicates) {
            if (havePrevious && line == previous) continue;
            previous = line;
            havePrevious = true;
        }
        if (o.blankLimitOn) {
            if (!IsBlank(line)) {
                blankRun = 0;
            } else if (++blankRun > o.blankLimit) {
                ++number;
                continue;
            }
        }
        if (format != nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, format, ++number);
            out += text;
        }
        out += line;
    }
    return Crlf(out);
}

// ---- Listings ----------------------------------------------------------------

// The compact listing of bytes, LF line ends: runs of printable bytes (20 to
// 7F) as strings of at most 500, quoted with ' when they hold a ", else
// with "; meeting the other quote character starts a new string; every
// other byte as its two hex digits.
inline std::string CompactListing(std::string_view bytes) {
    std::string out, string;
    char held = 0;  // the quote character the string holds, if any
    const auto flush = [&] {
        if (string.empty()) return;
        const char quote = held == '"' ? '\'' : '"';
        out += quote + string + quote + "\n";
        string.clear();
        held = 0;
    };
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7F) {
            flush();
            out += "0123456789ABCDEF"[b >> 4];
            out += "0123456789ABCDEF"[b & 15];
            out += '\n';
            continue;
        }
        if (string.size() == 500) flush();
        if (c == '"' || c == '\'') {
            if (held != 0 && held != c) flush();
            held = c;
        }
        string += c;
    }
    flush();
    return out;
}

// The lines of a listing as text mode reads them, each whole and without
// its line feed.
inline std::vector<std::string> ListingLines(const std::string& text) {
    std::vector<std::string> lines = Lines(text);
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\n') line.pop_back();
    return lines;
}

inline bool IsListingDelimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters an EBCDIC listing translates, and their codes, in order.
inline const std::string kEbcdicCharacters =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{|";
inline const std::string kEbcdicCodes =
    "\x40\x5A\x7F\x7B\x5B\x6C\x50\x7D\x4D\x5D\x5C\x4E\x6B\x60\x4B\x61"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\x7A\x5E\x4C\x7E\x6E\x6F\x7C"
    "\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9"
    "\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9"
    "\x81\x82\x83\x84\x85\x86\x87\x88\x89\x91\x92\x93\x94\x95\x96\x97\x98\x99"
    "\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xC0\x6A";

// The EBCDIC code of a character in an EBCDIC listing; 0 for none.
inline unsigned char EbcdicCode(char c) {
    const std::string& ascii = kEbcdicCharacters;
    const std::string& ebcdic = kEbcdicCodes;
    const std::size_t at = c == '\0' ? std::string::npos : ascii.find(c);
    return at == std::string::npos ? 0 : static_cast<unsigned char>(ebcdic[at]);
}

// A byte value: sign, optional 0x, hexadecimal digits and nothing else;
// within the signed 32-bit range and no greater than FF; its low eight bits.
inline std::optional<char> ByteValue(const std::string& word) {
    std::size_t i = 0;
    const bool negative = !word.empty() && word[0] == '-';
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) ++i;
    if (word.size() > i + 2 && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')) i += 2;
    if (i == word.size()) return std::nullopt;
    unsigned long long magnitude = 0;
    for (; i < word.size(); ++i) {
        const char c = word[i];
        const std::string digits = "0123456789abcdef";
        const std::size_t digit = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
        if (c == '\0' || digit == std::string::npos) return std::nullopt;
        magnitude = std::min(magnitude * 16 + digit, 1ULL << 40);
    }
    if (negative ? magnitude > 0x80000000ULL : magnitude > 0xFF) return std::nullopt;
    return static_cast<char>((negative ? 0 - magnitude : magnitude) & 0xFF);
}

// What a listing stands for: its bytes up to the first bad token, and how
// the run ends (exit code 0 and no message, or the error and its message).
struct ListingOutcome {
    std::string bytes;
    int exitCode = 0;
    std::string message;
};

inline ListingOutcome ConvertListing(const std::string& input, bool ebcdic) {
    ListingOutcome result;
    auto fail = [&result](int exitCode, const std::string& message) {
        result.exitCode = exitCode;
        result.message = message;
        return result;
    };
    std::size_t number = 0;
    for (const std::string& line : ListingLines(input)) {
        const std::string where = " on line #" + std::to_string(++number);
        std::size_t i = 0;
        for (;;) {
            while (i < line.size() && IsListingDelimiter(line[i])) ++i;
            if (i == line.size() || line[i] == ';') break;
            if (line[i] == '"' || line[i] == '\'') {
                const std::size_t close = line.find(line[i], i + 1);
                if (close == std::string::npos) return fail(220, "Invalid token" + where);
                const std::string text = line.substr(i + 1, close - i - 1);
                if (text.size() >= 10000 ||
                    (close + 1 < line.size() && !IsListingDelimiter(line[close + 1])))
                    return fail(220, "Invalid token" + where);
                for (char c : text) {
                    if (ebcdic && EbcdicCode(c) == 0)
                        return fail(
                            200, "Sorry don't know what '" + std::string(1, c) + "' is in EBCDIC");
                    result.bytes += ebcdic ? static_cast<char>(EbcdicCode(c)) : c;
                }
                i = close + 1;
            } else {
                std::size_t end = i;
                while (end < line.size() && !IsListingDelimiter(line[end])) ++end;
                const std::string word = line.substr(i, end - i);
                if (word.size() >= 10000) return fail(220, "Invalid token" + where);
                const std::optional<char> byte = ByteValue(word);
                if (!byte) return fail(210, "Invalid hex number of \"" + word + "\"" + where);
                result.bytes += *byte;
                i = end;
            }
        }
    }
    return result;
}

}  // namespace varnox_model
