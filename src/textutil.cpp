/*
 * Cuts tokens out of a text and looks words up in an option table. Rules passed by pointer say
 * which characters separate tokens, which stand alone and which one escapes; a null pointer
 * selects kDefaultTokenRules. GetToken builds on SkipChars, copies each token into the caller's
 * buffer and moves the cursor once the token is complete, so a caller can repeat the call until
 * the result is negative. Nothing is remembered between calls.
 */
#include "textutil.h"

#include <algorithm>

namespace varnox {

namespace {

const TokenRules& RulesOrDefault(const TokenRules* rules) {
    return rules != nullptr ? *rules : kDefaultTokenRules;
}

bool Stops(const TokenRules& rules, char c) {
    return rules.delimiters.Has(c) || rules.specials.Has(c);
}

// The character an escape sequence stands for, or nullopt when the character
// after the escape has no meaning.
std::optional<char> Unescape(char c, char escape) {
    switch (c) {
    case '"':
    case '\'': return c;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default:
        if (c == escape) return c;
        return std::nullopt;
    }
}

}  // namespace

std::size_t SkipChars(std::string_view text, const TokenRules* rules) {
    const TokenRules& r = RulesOrDefault(rules);
    std::size_t i = 0;
    while (i < text.size() && r.delimiters.Has(text[i])) ++i;
    return i;
}

void StripTrailing(std::optional<std::string_view> marker, std::string_view& text,
                   const TokenRules* rules) {
    if (marker) {
        // A marker that does not occur leaves the text whole, to lose just its trailing
        // delimiters; an empty marker is found at 0 and empties the text.
        const std::size_t at = text.find(*marker);
        if (at != std::string_view::npos) text = text.substr(0, at);
    }
    const TokenRules& r = RulesOrDefault(rules);
    while (!text.empty() && r.delimiters.Has(text.back())) text.remove_suffix(1);
}

Token GetToken(std::string_view& cursor, std::size_t maxLength, std::span<char> out,
               const TokenRules* rules) {
    const TokenRules& r = RulesOrDefault(rules);
    const Token refused{kTokenNone, {}};
    // Nothing longer than out can hold is ever stored.
    const std::size_t limit = std::min(maxLength, out.size() + 1);
    std::size_t at = SkipChars(cursor, &r);
    if (at == cursor.size()) return refused;

    const char first = cursor[at];
    if (r.hasSpecials && r.specials.Has(first)) {
        if (out.empty()) return {kTokenTooLong, {}};
        out[0] = first;
        // The delimiters behind a special stay in the cursor; the next call skips them at its
        // start.
        cursor.remove_prefix(at + 1);
        return {kTokenSpecial, {out.data(), 1}};
    }

    int result;
    std::size_t length = 0;
    if (first == '"' || first == '\'') {
        ++at;
        for (;;) {
            if (at == cursor.size()) return {kTokenUnterminated, {}};
            char c = cursor[at++];
            if (c == first && (r.escape == 0 || c != r.escape)) break;
            if (r.escape != 0 && c == r.escape) {
                if (at == cursor.size()) return {kTokenUnterminated, {}};
                std::optional<char> meant = Unescape(cursor[at++], r.escape);
                if (!meant) return {kTokenBadEscape, {}};
                c = *meant;
            }
            // With maxLength 4 and a large enough out, three characters pass and the fourth is
            // refused, the same bound as for a bare word below.
            if (length + 1 >= limit) return {kTokenTooLong, {}};
            out[length++] = c;
        }
        // A closing quote must meet the end, a delimiter or a special: "a"b is refused.
        if (at < cursor.size() && !Stops(r, cursor[at])) return {kTokenBadAfterQuote, {}};
        result = kTokenQuoted;
    } else {
        std::size_t end = at;
        while (end < cursor.size() && !Stops(r, cursor[end])) ++end;
        length = end - at;
        if (length >= limit) return {kTokenTooLong, {}};
        std::copy_n(cursor.data() + at, length, out.data());
        at = end;
        result = kTokenWord;
    }
    cursor.remove_prefix(at);
    // Trailing delimiters go too, so the cursor is empty after the last token.
    cursor.remove_prefix(SkipChars(cursor, &r));
    return {result, {out.data(), length}};
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // The form with both ends also compares lengths, so a mere prefix is no match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

OptionCode FindOption(std::span<const OptionEntry> table, std::string_view word) {
    if (word.empty()) return kOptionEmptyWord;
    for (const OptionEntry& entry : table) {
        const bool same =
            entry.matchMode == 'S' ? entry.name == word : EqualsIgnoringCase(entry.name, word);
        if (same) return entry.code;
    }
    return kOptionNoMatch;
}

}  // namespace varnox
