// The byte listing, both ways: any bytes to an editable text of quoted
// strings and hexadecimal byte values, and such a text back to bytes, as
// ASCII or translated to EBCDIC.
#include <algorithm>
#include <array>
#include <cstring>

#include "kernels/shared.h"
#include "varnox.h"

namespace varnox {

namespace {

constexpr bool IsPrintable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7F; }

// ---- Bytes to listing --------------------------------------------------------

// The verbose line of each byte value with its line feed, padded so that a
// line is always copied as one fixed block.
struct VerboseLine {
    char text[15];
    std::uint8_t length;
};
static_assert(sizeof(VerboseLine) == 16);

using VerboseLines = std::array<VerboseLine, 256>;

constexpr VerboseLines MakeVerboseLines() {
    VerboseLines lines{};
    for (unsigned b = 0; b < 256; ++b) {
        VerboseLine& line = lines[b];
        std::size_t n = 0;
        auto add = [&line, &n](char c) { line.text[n++] = c; };
        if (IsPrintable(static_cast<unsigned char>(b))) {
            const char quote = b == '"' ? '\'' : '"';
            for (char c : {quote, static_cast<char>(b), quote, ' ', ' ', ';', 'H', 'e', 'x', ' '})
                add(c);
        }
        add(kHexDigits[b >> 4]);
        add(kHexDigits[b & 15]);
        add(kLineFeed);
        line.length = static_cast<std::uint8_t>(n);
    }
    return lines;
}

constexpr VerboseLines kVerboseLines = MakeVerboseLines();
// Rendered, a line gains a CR: it must still fit.
static_assert(kVerboseLines['A'].length + 1 < sizeof(VerboseLine::text));
static_assert(kVerboseLines['A'].length == 13 && kVerboseLines['\r'].length == 3);
static_assert(std::string_view(kVerboseLines['"'].text, 13) == "'\"'  ;Hex 22\n");

constexpr std::size_t kMaxPending = 500;

// The longest line a listing writer produces, with its line feed.
constexpr std::size_t kMaxListingLine = kMaxPending + 2 + 1;
static_assert(kMaxListingLine >= sizeof(VerboseLine));

// The verbose lines as the output stream writes them, made once a run.
VerboseLines RenderVerboseLines(const OutputStream& out) {
    VerboseLines rendered;
    for (unsigned b = 0; b < 256; ++b) {
        const VerboseLine& line = kVerboseLines[b];
        rendered[b].length =
            static_cast<std::uint8_t>(out.RenderLine({line.text, line.length}, rendered[b].text));
    }
    return rendered;
}

// The compact listing: runs of printable bytes as quoted strings of at most
// kMaxPending characters, every other byte as its verbose line. A string is
// quoted with ' when it holds a ", else with "; it never holds both quote
// characters: meeting the other one starts a new string. The state says
// whether a string is open and which quote character it holds; each byte
// takes one step of a table made for the state and the byte: the text it
// writes (closing the string before it, opening one) and the next state.
enum CompactState : std::uint8_t {
    kNoString,
    kStringNoQuote,
    kStringWithDouble,
    kStringWithSingle
};

struct CompactStep {
    char text[8];
    std::uint8_t length = 0;
    std::uint8_t next = kNoString;
    std::uint8_t characters = 0;  // string characters the byte adds
    std::uint8_t continues = 0;   // 1 when the open string goes on
    std::uint8_t opens = 0;       // 1 when the text opens a string
    std::uint8_t openAt = 0;      // where that string's opening quote is in the text
    // A " in a string that held no quote yet: its opening quote becomes '.
    std::uint8_t requotes = 0;
    std::uint8_t padding = 0;  // to 16 bytes: a step is found by a shift
};
static_assert(sizeof(CompactStep) == 16);

using CompactSteps = std::array<std::array<CompactStep, 256>, 4>;

char QuoteOf(unsigned state) { return state == kStringWithDouble ? '\'' : '"'; }

CompactState StateOfQuote(unsigned char byte) {
    return byte == '"' ? kStringWithDouble : byte == '\'' ? kStringWithSingle : kStringNoQuote;
}

CompactStep MakeCompactStep(unsigned state, unsigned char byte, std::string_view lineEnd) {
    CompactStep step;
    char bytes[16];
    std::size_t n = 0;
    auto add = [&bytes, &n](std::string_view more) {
        std::memcpy(bytes + n, more.data(), more.size());
        n += more.size();
    };
    const auto closeString = [&] {
        if (state == kNoString) return;
        const char quote = QuoteOf(state);
        add({&quote, 1});
        add(lineEnd);
    };
    const char character = static_cast<char>(byte);
    if (!IsPrintable(byte)) {
        closeString();
        const char hex[2] = {kHexDigits[byte >> 4], kHexDigits[byte & 15]};
        add({hex, 2});
        add(lineEnd);
    } else {
        const CompactState quoted = StateOfQuote(byte);
        const bool conflicts = (state == kStringWithDouble && quoted == kStringWithSingle) ||
                               (state == kStringWithSingle && quoted == kStringWithDouble);
        if (state == kNoString || conflicts) {
            closeString();
            step.opens = 1;
            step.openAt = static_cast<std::uint8_t>(n);
            const char quote = QuoteOf(quoted);
            add({&quote, 1});
            step.next = quoted;
        } else {
            step.continues = 1;
            step.next = state == kStringNoQuote ? quoted : static_cast<CompactState>(state);
            step.requotes = state == kStringNoQuote && quoted == kStringWithDouble;
        }
        add({&character, 1});
        step.characters = 1;
    }
    std::memcpy(step.text, bytes, n);
    step.length = static_cast<std::uint8_t>(n);
    return step;
}

// Written straight into the output buffer, a batch of bytes at a time; a
// string still open at the end of a batch waits, whole, for the next one, so
// its opening quote can still change and a failed read can still drop it.
// Runs of sixteen bytes without a quote character, in which no string can
// reach the length limit, are written by a kernel; a chunk that stops the
// run takes a step a byte.
class CompactListing {
  public:
    explicit CompactListing(OutputStream& out) : out_(out) {
        char rendered[2];
        lineEndLength_ = out.RenderLine("\n", rendered);
        std::memcpy(lineEnd_, rendered, lineEndLength_);
        for (unsigned state = 0; state < 4; ++state)
            for (unsigned b = 0; b < 256; ++b)
                steps_[state][b] = MakeCompactStep(state, static_cast<unsigned char>(b),
                                                   {lineEnd_, lineEndLength_});
    }

    void Write(std::span<const char> bytes) {
        while (!bytes.empty()) {
            const std::size_t count = std::min(bytes.size(), kBatch);
            WriteBatch(bytes.first(count));
            bytes = bytes.subspan(count);
        }
    }

    // The end of the input, or a failed read, which is reported after the
    // string: it closes the string with every byte that came.
    void Finish() {
        if (state_ == kNoString) return;
        char* const start = out_.Reserve<kBatchRoom>(carried_ + 1 + lineEndLength_);
        std::memcpy(start, carry_, carried_);
        char* const end = CloseString(start + carried_, state_);
        out_.Commit(static_cast<std::size_t>(end - start));
        state_ = kNoString;
    }

  private:
    static constexpr std::size_t kBatch = 2048;
    static constexpr std::size_t kNoneOpened = ~std::size_t{0};
    static constexpr std::size_t kBatchRoom =
        kMaxListingLine + kBatch * sizeof(CompactStep::text) + 8;

    // The state is held in locals here: every byte written could otherwise
    // alias it.
    void WriteBatch(std::span<const char> bytes) {
        const CompactSteps& steps = steps_;
        unsigned state = state_;
        std::size_t length = length_;
        char* const start =
            out_.Reserve<kBatchRoom>(carried_ + bytes.size() * sizeof(CompactStep::text) + 8);
        std::memcpy(start, carry_, carried_);
        char* openAt = start;  // a carried string starts with its quote
        char* at = start + carried_;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto* const end = in + bytes.size();
        while (end - in >= 16) {
            if (state != kStringWithDouble) {
                kernels::CompactString string{state != kNoString, length};
                std::size_t opened = kNoneOpened;
                const kernels::CompactRun run = kernels::Active().writeCompactRun(
                    in, static_cast<std::size_t>(end - in), string, kMaxPending,
                    lineEndLength_ == 2, at, opened);
                // A string opened in the run holds no quote; one that went
                // on through all of it is as it was.
                state = !string.open            ? unsigned{kNoString}
                        : opened != kNoneOpened ? unsigned{kStringNoQuote}
                                                : state;
                openAt = opened != kNoneOpened ? at + opened : openAt;
                length = string.length;
                at += run.written;
                in += run.read;
                if (end - in < 16) break;
            }
            // A chunk the run stops at: a step a byte.
            for (int i = 0; i < 16; ++i) at = Step(steps, in[i], state, length, at, openAt);
            in += 16;
        }
        for (; in != end; ++in) at = Step(steps, *in, state, length, at, openAt);
        char* const done = state == kNoString ? at : openAt;
        carried_ = static_cast<std::size_t>(at - done);
        std::memcpy(carry_, done, carried_);
        out_.Commit(static_cast<std::size_t>(done - start));
        state_ = state;
        length_ = length;
    }

    // One byte's step in any state.
    char* Step(const CompactSteps& steps, unsigned char byte, unsigned& state, std::size_t& length,
               char* at, char*& openAt) const {
        const CompactStep* step = &steps[state][byte];
        if ((step->requotes | ((length == kMaxPending) & step->continues)) != 0) {
            if (length == kMaxPending && step->continues) {
                at = CloseString(at, state);
                step = &steps[kNoString][byte];
            } else {
                *openAt = '\'';
            }
        }
        std::memcpy(at, step->text, sizeof step->text);
        // Moved by a product, not a branch: which bytes open a string no
        // predictor learns.
        openAt += (at + step->openAt - openAt) * step->opens;
        length = length * step->continues + step->characters;
        state = step->next;
        return at + step->length;
    }

    char* CloseString(char* at, unsigned state) const {
        *at++ = QuoteOf(state);
        std::memcpy(at, lineEnd_, lineEndLength_);
        return at + lineEndLength_;
    }

    OutputStream& out_;
    char lineEnd_[2];
    std::size_t lineEndLength_;
    CompactSteps steps_;
    unsigned state_ = kNoString;
    std::size_t length_ = 0;  // characters in the open string
    char carry_[kMaxListingLine];
    std::size_t carried_ = 0;
};

// ---- Listing to bytes --------------------------------------------------------

constexpr std::array<unsigned char, 256> MakeAsciiToEbcdic() {
    std::array<unsigned char, 256> table{};
    auto run = [&table](char first, char last, unsigned char code) {
        for (char c = first; c <= last; ++c) table[static_cast<unsigned char>(c)] = code++;
    };
    run('A', 'I', 0xC1);
    run('J', 'R', 0xD1);
    run('S', 'Z', 0xE2);
    run('a', 'i', 0x81);
    run('j', 'r', 0x91);
    run('s', 'z', 0xA2);
    run('0', '9', 0xF0);
    constexpr struct {
        char ascii;
        unsigned char ebcdic;
    } kOthers[] = {
        {' ', 0x40},  {'!', 0x5A}, {'"', 0x7F}, {'#', 0x7B}, {'$', 0x5B}, {'%', 0x6C}, {'&', 0x50},
        {'\'', 0x7D}, {'(', 0x4D}, {')', 0x5D}, {'*', 0x5C}, {'+', 0x4E}, {',', 0x6B}, {'-', 0x60},
        {'.', 0x4B},  {'/', 0x61}, {':', 0x7A}, {';', 0x5E}, {'<', 0x4C}, {'=', 0x7E}, {'>', 0x6E},
        {'?', 0x6F},  {'@', 0x7C}, {'{', 0xC0}, {'|', 0x6A},
    };
    for (const auto& other : kOthers) table[static_cast<unsigned char>(other.ascii)] = other.ebcdic;
    return table;
}

// 0 where a character has no EBCDIC code.
constexpr std::array<unsigned char, 256> kAsciiToEbcdic = MakeAsciiToEbcdic();
static_assert(kAsciiToEbcdic['A'] == 0xC1 && kAsciiToEbcdic['z'] == 0xA9 &&
              kAsciiToEbcdic['_'] == 0 && kAsciiToEbcdic['|'] == 0x6A);

int HexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

}  // namespace

// A byte-value token: sign, optional 0x, hexadecimal digits, the whole token,
// no greater than FF. Numbers outside the signed 32-bit range are refused.
std::optional<unsigned char> ParseByteValue(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    if (i + 1 < token.size() && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X') &&
        i + 2 < token.size() && HexDigitValue(token[i + 2]) >= 0)
        i += 2;
    if (i == token.size()) return std::nullopt;
    long long value = 0;
    for (; i < token.size(); ++i) {
        const int digit = HexDigitValue(token[i]);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
        if (value > 0x80000000LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 0xFF) return std::nullopt;
    return static_cast<unsigned char>(value & 0xFF);
}

// The verbose listing, a batch of bytes at a time: room for the longest
// lines of the whole batch is taken once, and each line is copied as one
// fixed block. The lengths of eight lines are read before the eight are
// copied, which measured a sixth faster than reading each length after the
// copy before it.
void WriteVerboseLines(std::span<const char> bytes, const VerboseLines& lines, OutputStream& out) {
    constexpr std::size_t kBatch = 2048;
    while (!bytes.empty()) {
        const std::size_t count = std::min(bytes.size(), kBatch);
        char* const start = out.Reserve<kBatch * sizeof(VerboseLine)>(count * sizeof(VerboseLine));
        char* at = start;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::size_t lengths[8];
            for (std::size_t k = 0; k < 8; ++k) lengths[k] = lines[in[i + k]].length;
            for (std::size_t k = 0; k < 8; ++k) {
                std::memcpy(at, &lines[in[i + k]], sizeof(VerboseLine));
                at += lengths[k];
            }
        }
        for (; i < count; ++i) {
            const VerboseLine& line = lines[in[i]];
            std::memcpy(at, &line, sizeof line);
            at += line.length;
        }
        out.Commit(static_cast<std::size_t>(at - start));
        bytes = bytes.subspan(count);
    }
}

int BinaryToText(Run& run) {
    OutputStream& out = run.out;
    if (!run.request.compact) {
        const VerboseLines lines = RenderVerboseLines(out);
        for (std::span<char> block = run.in.ReadBlock(); !block.empty(); block = run.in.ReadBlock())
            WriteVerboseLines(block, lines, out);
        return kExitSuccess;
    }
    CompactListing listing(out);
    for (std::span<char> block = run.in.ReadBlock(); !block.empty(); block = run.in.ReadBlock())
        listing.Write(block);
    listing.Finish();
    return kExitSuccess;
}

namespace {

bool IsListingDelimiter(char c) { return kListingTokenRules.delimiters.Has(c); }

// The whole-line kernel knows the listing's delimiters too.
constexpr bool KernelKnowsTheDelimiters() {
    for (unsigned c = 0; c < 256; ++c)
        if (kListingTokenRules.delimiters.Has(static_cast<char>(c)) !=
            kernels::IsListingDelimiter(static_cast<unsigned char>(c)))
            return false;
    return true;
}
static_assert(KernelKnowsTheDelimiters());

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Where a token that starts text may be cut by the end of the piece: a word
// that runs to the end of it, a string not closed in it, or a string closed
// by its last byte (the byte after the quote decides whether it is valid).
// afterLastDelimiter is where the run of bytes after the piece's last
// delimiter starts: a word that starts before it ends inside the piece.
bool MayGoOn(std::string_view text, const char* afterLastDelimiter) {
    if (!IsQuote(text.front())) return text.data() >= afterLastDelimiter;
    const std::size_t close = text.find(text.front(), 1);
    return close == std::string_view::npos || close + 1 == text.size();
}

const char* AfterLastDelimiter(std::string_view text) {
    std::size_t at = text.size();
    while (at > 0 && !IsListingDelimiter(text[at - 1])) --at;
    return text.data() + at;
}

}  // namespace

void ListingReader::Read(std::string_view piece) {
    const bool endsLine = !piece.empty() && piece.back() == kLineFeed;
    if (atLineStart_) {
        ++lineNumber_;
        if (endsLine && ConvertCommonLine(piece)) return;
        atLineStart_ = false;
    }
    if (endsLine) piece.remove_suffix(1);
    if (!inComment_) ConvertText(piece, endsLine);
    if (endsLine) {
        atLineStart_ = true;
        inComment_ = false;
    }
}

void ListingReader::Finish() {
    if (!atLineStart_ && !inComment_) ConvertText({}, true);
    atLineStart_ = true;
    inComment_ = false;
}

// Converts the tokens of one piece of a line. Delimiters at the start and
// at the end of a line are ignored, and where a token would start, ';'
// begins a comment that runs to the end of the line.
void ListingReader::ConvertText(std::string_view text, bool endsLine) {
    if (carried_ > 0 && !CompleteCarriedToken(text, endsLine)) return;
    text.remove_prefix(SkipChars(text, &kListingTokenRules));
    if (endsLine) StripTrailing(std::nullopt, text, &kListingTokenRules);
    const char* const tail = endsLine ? nullptr : AfterLastDelimiter(text);
    while (!text.empty()) {
        if (text.front() == ';') {
            inComment_ = !endsLine;
            return;
        }
        if (!endsLine && MayGoOn(text, tail)) {
            Carry(text);
            return;
        }
        ConvertToken(text);
    }
}

// Adds what the carried token needs from text: the rest of a word, the
// rest of a string with the byte after its closing quote. Converts it when
// it is complete; otherwise all of text is carried and the answer is false.
bool ListingReader::CompleteCarriedToken(std::string_view& text, bool endsLine) {
    const char first = carry_[0];
    std::size_t take = text.size();
    bool complete = endsLine;
    if (!IsQuote(first)) {
        const auto stop = std::find_if(text.begin(), text.end(), IsListingDelimiter);
        if (stop != text.end()) {
            take = static_cast<std::size_t>(stop - text.begin());
            complete = true;
        }
    } else {
        const bool closed = carried_ >= 2 && carry_[carried_ - 1] == first;
        const std::size_t close = closed ? 0 : text.find(first);
        // The closing quote and the one byte after it that decides.
        const std::size_t needed = closed ? 1 : close == std::string_view::npos ? 0 : close + 2;
        if (needed > 0 && needed <= text.size()) {
            take = needed;
            complete = true;
        }
    }
    Carry(text.substr(0, take));
    text.remove_prefix(take);
    if (!complete) return false;
    std::string_view token(carry_, carried_);
    carried_ = 0;
    ConvertToken(token);
    return true;
}

// A token too long for the carry buffer is too long for a token: the limit
// ends the run here rather than later, and nothing is written either way.
void ListingReader::Carry(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty view may have no address at all
    if (bytes.size() > sizeof carry_ - carried_) InvalidToken();
    std::memcpy(carry_ + carried_, bytes.data(), bytes.size());
    carried_ += bytes.size();
}

void ListingReader::InvalidToken() const {
    FatalError(kExitBadToken, "Invalid token on line #%lu", lineNumber_);
}

void ListingReader::ConvertToken(std::string_view& text) {
    const Token token = GetToken(text, kMaxListingToken, token_, &kListingTokenRules);
    if (token.result < 0) InvalidToken();
    if (token.result == kTokenWord) {
        const std::optional<unsigned char> byte = ParseByteValue(token.text);
        if (!byte)
            FatalError(kExitBadHexNumber, "Invalid hex number of \"%s\" on line #%lu", token.text,
                       lineNumber_);
        const char value = static_cast<char>(*byte);
        out_.Write({&value, 1});
    } else if (ebcdic_) {
        PutEbcdic({token_, token.text.size()});
    } else {
        out_.Write(token.text);
    }
}

// Translates a string to EBCDIC in place and writes it; the characters before
// one without a code are written before the run ends.
void ListingReader::PutEbcdic(std::span<char> text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char code = kAsciiToEbcdic[static_cast<unsigned char>(text[i])];
        if (code == 0) {
            out_.Write({text.data(), i});
            FatalError(kExitNoEbcdic, "Sorry don't know what '%c' is in EBCDIC", text[i]);
        }
        text[i] = static_cast<char>(code);
    }
    out_.Write({text.data(), text.size()});
}

// The line shapes a listing writer produces most, "HH", a one-character
// string with its comment and a line that is one string, read without the
// general token reader. Anything
// else, or anything unusual about these, takes the general path. The line
// is whole, with its line feed.
bool ListingReader::ConvertCommonLine(std::string_view line) {
    line.remove_suffix(1);
    if (line.size() == 2) {
        const int high = HexDigitValue(line[0]);
        const int low = HexDigitValue(line[1]);
        if ((high | low) < 0) return false;
        const char byte = static_cast<char>(high << 4 | low);
        out_.Write({&byte, 1});
        return true;
    }
    if (line.size() < 3 || !IsQuote(line[0])) return false;
    // A whole line that is one string, as the compact listing writes them;
    // one too long for a token is left for the token reader to refuse.
    if (line.size() > 3 && line.size() - 2 < kMaxListingToken && line.back() == line[0] &&
        line.find(line[0], 1) == line.size() - 1) {
        std::string_view text = line.substr(1, line.size() - 2);
        if (ebcdic_) {
            std::memcpy(token_, text.data(), text.size());
            PutEbcdic({token_, text.size()});
        } else {
            out_.Write(text);
        }
        return true;
    }
    if (line[2] != line[0] || line[1] == line[0]) return false;
    std::size_t rest = 3;
    while (rest < line.size() && IsListingDelimiter(line[rest])) ++rest;
    if (rest == 3 && rest < line.size()) return false;
    if (rest < line.size() && line[rest] != ';') return false;
    char character = line[1];
    if (ebcdic_)
        PutEbcdic({&character, 1});
    else
        out_.Write({&character, 1});
    return true;
}

// Whole lines straight from the input buffer: runs of the common short
// shapes by the kernel, any other line by Read, each as a whole line.
// EBCDIC strings take the line path. lines ends in an LF.
void ListingReader::ReadWholeLines(std::span<const char> lines) {
    if (ebcdic_) {
        ReadLines(lines);
        return;
    }
    // The kernel takes strings of any length the chunk holds.
    constexpr std::size_t kChunk = 4096;
    static_assert(kChunk <= kMaxListingToken);
    std::size_t taken = 0;
    while (taken < lines.size()) {
        const std::size_t chunk = std::min(lines.size() - taken, kChunk);
        char* const room = out_.Reserve<kChunk>(chunk);
        const kernels::ListingLines done =
            kernels::Active().convertListingLines(lines.data() + taken, chunk, room);
        out_.Commit(done.written);
        lineNumber_ += done.lines;
        taken += done.read;
        if (taken == lines.size()) break;
        // The line the kernel stopped at: of another shape, or cut by the chunk.
        const char* const line = lines.data() + taken;
        const char* const lf = kernels::Active().findLineFeed(line, lines.size() - taken);
        const auto length = static_cast<std::size_t>(lf - line) + 1;
        Read({line, length});
        taken += length;
    }
}

// Every line of lines, which ends in an LF, by Read.
void ListingReader::ReadLines(std::span<const char> lines) {
    while (!lines.empty()) {
        const char* const lf = kernels::Active().findLineFeed(lines.data(), lines.size());
        const auto length = static_cast<std::size_t>(lf - lines.data()) + 1;
        Read({lines.data(), length});
        lines = lines.subspan(length);
    }
}

// A failed read ends the listing where the failure cut it: the line it cut
// is not converted, since it is not the line the listing holds.
int TextToBinary(Run& run) {
    ListingReader reader(run.request.listingCode, run.out);
    LineReader lines(run.in);
    for (LineText text; lines.Next(text);) {
        std::span<const char> rest = text.text;
        // A line too long for the input buffer goes to Read in parts.
        if (reader.InLine()) {
            const char* const lf = kernels::Active().findLineFeed(rest.data(), rest.size());
            const std::size_t length =
                lf != nullptr ? static_cast<std::size_t>(lf - rest.data()) + 1 : rest.size();
            reader.Read({rest.data(), length});
            rest = rest.subspan(length);
        }
        const char* const lastLf = kernels::Active().findLastLineFeed(rest.data(), rest.size());
        const std::size_t whole =
            lastLf != nullptr ? static_cast<std::size_t>(lastLf - rest.data()) + 1 : 0;
        reader.ReadWholeLines(rest.first(whole));
        // The last line of the input without its LF, or the start of a long one.
        if (whole < rest.size()) reader.Read({rest.data() + whole, rest.size() - whole});
    }
    if (!run.in.Failed()) reader.Finish();
    return kExitSuccess;
}

}  // namespace varnox
