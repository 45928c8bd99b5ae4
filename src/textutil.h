// General text helpers: a configurable token reader and the option lookup.
// Texts are byte spans; a NUL byte is an ordinary character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace varnox {

// A set of byte values, built once from the characters of a text.
class CharSet {
  public:
    constexpr CharSet() = default;
    constexpr explicit CharSet(std::string_view chars) {
        for (char c : chars) members_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool Has(char c) const { return members_[static_cast<unsigned char>(c)]; }
    constexpr bool Empty() const {
        for (bool member : members_)
            if (member) return false;
        return true;
    }

  private:
    std::array<bool, 256> members_{};
};

inline constexpr std::string_view kDefaultDelimiters = " \t\n\r";

// How GetToken cuts a text: delimiters separate tokens, each special forms a
// token of its own, and escape (0 for none) starts an escape sequence inside
// quoted strings.
struct TokenRules {
    CharSet delimiters;
    CharSet specials;
    char escape = 0;
    bool hasSpecials = false;

    // An absent delimiter text means blank, tab, LF and CR; absent specials
    // mean none.
    static constexpr TokenRules Make(std::optional<std::string_view> delimiters,
                                     std::optional<std::string_view> specials, char escape) {
        TokenRules rules;
        rules.delimiters = CharSet(delimiters.value_or(kDefaultDelimiters));
        rules.specials = CharSet(specials.value_or(""));
        rules.escape = escape;
        rules.hasSpecials = !rules.specials.Empty();
        return rules;
    }
};

// Used when a caller gives no rules at all: backslash escapes.
inline constexpr TokenRules kDefaultTokenRules = TokenRules::Make(std::nullopt, std::nullopt, '\\');
// The byte listing: quoted strings are taken literally.
inline constexpr TokenRules kListingTokenRules = TokenRules::Make(kDefaultDelimiters, "", 0);

enum TokenResult : int {
    kTokenSpecial = 2,
    kTokenQuoted = 1,
    kTokenWord = 0,
    kTokenNone = -1,
    kTokenTooLong = -2,
    kTokenBadEscape = -3,
    kTokenUnterminated = -4,
    kTokenBadAfterQuote = -5,
};

struct Token {
    int result;
    std::string_view text;  // inside the caller's out buffer; empty on errors
};

// Position of the first character of text that is not a delimiter.
std::size_t SkipChars(std::string_view text, const TokenRules* rules = nullptr);

// Cuts text at the first occurrence of marker (when given), then drops every
// delimiter at its end.
void StripTrailing(std::optional<std::string_view> marker, std::string_view& text,
                   const TokenRules* rules = nullptr);

// Cuts the next token from cursor into out. A token of maxLength characters
// or more is refused, and so is one that does not fit in out. On a negative
// result cursor is left where it was.
Token GetToken(std::string_view& cursor, std::size_t maxLength, std::span<char> out,
               const TokenRules* rules = nullptr);

// A switch code: one or two ASCII characters, the first in the low byte.
using OptionCode = std::int32_t;

constexpr OptionCode MakeOptionCode(char first, char second = 0) {
    return static_cast<OptionCode>(static_cast<unsigned char>(first) |
                                   static_cast<unsigned char>(second) << 8);
}

struct OptionEntry {
    std::string_view name;
    OptionCode code;
    char matchMode;  // 'S' compares case-sensitively, anything else case-blind
};

inline constexpr OptionCode kOptionEmptyWord = -6;
inline constexpr OptionCode kOptionNoMatch = -7;

// Code of the first row whose name is the word; kOptionEmptyWord or
// kOptionNoMatch otherwise. Case-blind over the ASCII letters only.
OptionCode FindOption(std::span<const OptionEntry> table, std::string_view word);

// Upper-case hexadecimal digits, for every hexadecimal output.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The two hexadecimal digits of every byte value, the high one first.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
    std::array<std::array<char, 2>, 256> pairs{};
    for (unsigned b = 0; b < 256; ++b) pairs[b] = {kHexDigits[b >> 4], kHexDigits[b & 15]};
    return pairs;
}

inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = MakeHexPairs();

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

// ASCII-only case helpers shared by the option lookup and the modes.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace varnox
