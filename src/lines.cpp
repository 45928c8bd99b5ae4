// The line-oriented modes: the transform pipeline, text search and the
// Unix-to-DOS line-end conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "varnox.h"

namespace varnox {

namespace {

void ToLower(std::span<char> text) {
    for (char& c : text) c = AsciiLower(c);
}

void ToUpper(std::span<char> text) {
    for (char& c : text) c = AsciiUpper(c);
}

constexpr std::uint64_t ByteSwap(std::uint64_t x) {
    x = (x & 0x00000000FFFFFFFFULL) << 32 | x >> 32;
    x = (x & 0x0000FFFF0000FFFFULL) << 16 | (x >> 16 & 0x0000FFFF0000FFFFULL);
    return (x & 0x00FF00FF00FF00FFULL) << 8 | (x >> 8 & 0x00FF00FF00FF00FFULL);
}
static_assert(ByteSwap(0x0102030405060708ULL) == 0x0807060504030201ULL);

// Reverses in place, swapping eight-byte words from both ends while they last.
void Reverse(std::span<char> text) {
    char* front = text.data();
    char* back = front + text.size();
    while (back - front >= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, front, 8);
        std::memcpy(&tail, back - 8, 8);
        head = ByteSwap(head);
        tail = ByteSwap(tail);
        std::memcpy(front, &tail, 8);
        std::memcpy(back - 8, &head, 8);
        front += 8;
        back -= 8;
    }
    std::reverse(front, back);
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

constexpr BlankClasses kBlankClasses = MakeBlankClasses();

// Tabs become blanks and a blank after a blank is left out. Every byte is
// stored and the write position moves on only for the bytes kept, so the
// loop has no branch to mispredict. afterBlank carries the state from the
// bytes before (none at the start of a piece).
std::size_t CompressRun(std::string_view text, char* out, unsigned& afterBlank) {
    std::size_t kept = 0;
    unsigned previous = afterBlank;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const unsigned blank = kBlankClasses.blank[byte];
        out[kept] = kBlankClasses.shown[byte];
        kept += 1u ^ (blank & previous);
        previous = blank;
    }
    afterBlank = previous;
    return kept;
}

// Compress over the whole text: with reverse on the line feed stands first
// and the rest still counts.
std::string_view Compress(std::string_view text, char* work) {
    unsigned afterBlank = 0;
    return {work, CompressRun(text, work, afterBlank)};
}

std::string_view SkipLeadingBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

bool IsBlankLine(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != kLineFeed) return false;
    return true;
}

// True when the text is the same as the last one passed on; otherwise it
// becomes the one to compare the next line with.
bool IsDuplicate(std::string_view text, LineState& state) {
    if (state.havePrevious && std::string_view(state.previous, state.previousLength) == text)
        return true;
    std::memcpy(state.previous, text.data(), text.size());
    state.previousLength = text.size();
    state.havePrevious = true;
    return false;
}

// The blank-line limit: true when this blank line is one too many.
bool ExceedsBlankLimit(std::string_view text, LineState& state) {
    if (!IsBlankLine(text)) {
        state.blankRun = 0;
        return false;
    }
    return ++state.blankRun > lineOptions.blankLimit;
}

// A failing standard output is caught by the line's own write after this.
void WriteLineNumber(const LineNumberFormat& format, std::uint64_t number) {
    char digits[kLineNumberTextSize];
    const std::size_t length = FormatLineNumber(format, number, digits);
    if (format.literalsHaveLineFeed) {
        StdOut.Write(format.prefix);
        StdOut.Write(digits, length);
        StdOut.Write(format.suffix);
    } else {
        StdOut.Put(format.prefix);
        StdOut.Put(digits, length);
        StdOut.Put(format.suffix);
    }
}

void WriteOrFail(std::string_view text, std::string_view failure) {
    if (StdOut.Write(text) != text.size()) FatalError(240, failure);
}

// A line piece holds at most one line feed, at its end, or at its start once
// reversed; it is written as the stream's line end without a scan.
void WriteLineText(std::string_view text) {
    const std::string_view end = StdOut.LineEnd();
    bool written;
    if (!text.empty() && text.back() == kLineFeed) {
        written = StdOut.Put(text.data(), text.size() - 1) && StdOut.Put(end);
    } else if (!text.empty() && text.front() == kLineFeed) {
        written = StdOut.Put(end) && StdOut.Put(text.substr(1));
    } else {
        written = StdOut.Put(text);
    }
    if (!written) FatalError(240, kWriteErrorLines);
}

// Case changes alone need no line boundaries: whole blocks are mapped.
bool OnlyCaseChanges(const LineOptions& o) {
    return !o.reverse && !o.compress && !o.leading && !o.removeDuplicates && !o.blankLimitOn &&
           !o.lineNumberFormat && o.listingCode == 0;
}

// Lower then upper ends in capitals, so upper alone does both.
void ChangeCase(std::span<char> text, const LineOptions& o) {
    if (o.upper)
        ToUpper(text);
    else if (o.lower)
        ToLower(text);
}

void ChangeCaseOfBlocks(const LineOptions& o) {
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
        ChangeCase(block, o);
        WriteOrFail({block.data(), block.size()}, kWriteErrorLines);
    }
}

// Compress and leading (with case changes at most) need no line buffer: each
// block goes straight into the output a piece at a time, the blank state
// starting afresh with every piece, as it does line by line. Removing
// leading blanks before compressing gives what removing them after does.
bool OnlyBlankSqueezingAndCase(const LineOptions& o) {
    return (o.compress || o.leading) && !o.reverse && !o.removeDuplicates && !o.blankLimitOn &&
           !o.lineNumberFormat && o.listingCode == 0;
}

void SqueezeBlanksOfBlocks(const LineOptions& o) {
    const bool textMode = StdOut.Mode() == StreamMode::Text;
    std::size_t column = 0;  // bytes of the current piece in earlier blocks
    unsigned afterBlank = 0;
    bool atPieceStart = true;  // no byte of the piece written yet
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
        ChangeCase(block, o);
        std::string_view rest(block.data(), block.size());
        while (!rest.empty()) {
            const std::size_t limit = std::min(rest.size(), kMaxLinePiece - column);
            const auto* lf = static_cast<const char*>(std::memchr(rest.data(), kLineFeed, limit));
            const std::size_t take = lf ? static_cast<std::size_t>(lf - rest.data()) + 1 : limit;
            std::string_view segment = rest.substr(0, take);
            if (o.leading && atPieceStart) {
                const std::string_view kept = SkipLeadingBlanks(segment);
                atPieceStart = kept.empty();
                segment = kept;
            }
            char* const room = StdOut.Reserve(segment.size() + 1);  // one more for a CR
            if (room == nullptr) FatalError(240, kWriteErrorLines);
            std::size_t length = segment.size();
            if (o.compress)
                length = CompressRun(segment, room, afterBlank);
            else
                std::memcpy(room, segment.data(), length);
            if (lf != nullptr && textMode) {
                room[length - 1] = kCarriageReturn;
                room[length++] = kLineFeed;
            }
            StdOut.Commit(length);
            rest.remove_prefix(take);
            column += take;
            if (lf != nullptr || column == kMaxLinePiece) {
                column = 0;
                afterBlank = 0;
                atPieceStart = true;
            }
        }
    }
}

// Compress without reverse or line numbers, straight into the output
// buffer: the line is committed only when no later step drops it. Removing
// leading blanks before compressing gives what removing them after does.
void CompressIntoOutput(std::string_view text, const LineOptions& options, LineState& state) {
    if (options.leading) text = SkipLeadingBlanks(text);
    char* const room = StdOut.Reserve(text.size() + 1);  // one more for a CR
    if (room == nullptr) FatalError(240, kWriteErrorLines);
    const std::string_view kept = Compress(text, room);
    if (options.removeDuplicates && IsDuplicate(kept, state)) return;
    if (options.blankLimitOn && ExceedsBlankLimit(kept, state)) {
        ++state.lineNumber;
        return;
    }
    std::size_t length = kept.size();
    if (length > 0 && room[length - 1] == kLineFeed && StdOut.Mode() == StreamMode::Text) {
        room[length - 1] = kCarriageReturn;
        room[length++] = kLineFeed;
    }
    StdOut.Commit(length);
}

}  // namespace

// The transforms always run in this order, whatever the order of the
// switches.
void TransformLine(std::span<char> line) {
    const LineOptions& options = lineOptions;
    LineState& state = lineState;
    if (options.lower) ToLower(line);
    if (options.upper) ToUpper(line);
    if (options.reverse) Reverse(line);
    std::string_view text(line.data(), line.size());
    if (options.compress && !options.reverse && !options.lineNumberFormat) {
        CompressIntoOutput(text, options, state);
        return;
    }
    if (options.compress) text = Compress(text, state.work);
    if (options.leading) text = SkipLeadingBlanks(text);
    if (options.removeDuplicates && IsDuplicate(text, state)) return;
    if (options.blankLimitOn && ExceedsBlankLimit(text, state)) {
        ++state.lineNumber;  // dropped blank lines keep their numbers
        return;
    }
    if (options.lineNumberFormat) WriteLineNumber(*options.lineNumberFormat, ++state.lineNumber);
    WriteLineText(text);
}

int ProcessLines() {
    if (lineOptions.listingCode != 0) return TextToBinary(lineOptions.listingCode);
    LineBuffer buffer;
    std::span<char> line;
    if (OnlyCaseChanges(lineOptions)) {
        ChangeCaseOfBlocks(lineOptions);
    } else if (OnlyBlankSqueezingAndCase(lineOptions)) {
        SqueezeBlanksOfBlocks(lineOptions);
    } else {
        while (StdIn.ReadLine(buffer, line)) TransformLine(line);
    }
    if (StdIn.Error()) FatalError(230, kReadErrorLines);
    return 0;
}

namespace {

// Finds the search texts in whole regions of line pieces rather than one
// piece at a time. A region starts where a piece starts; inside it a piece
// ends after each LF or after every kMaxLinePiece bytes of a line, and a text
// counts only where it lies inside one piece.
class TextSearch {
  public:
    explicit TextSearch(std::vector<std::string_view> texts) : texts_(std::move(texts)) {}

    bool Done() const { return result_ == texts_.size(); }
    std::size_t Result() const { return result_; }

    // The exit code is the highest position of a text found anywhere, so
    // only texts above the best so far are looked for, highest first.
    void SearchRegion(std::string_view region) {
        for (std::size_t position = texts_.size(); position > result_; --position) {
            if (FoundInRegion(region, texts_[position - 1])) {
                result_ = position;
                return;
            }
        }
    }

  private:
    static bool FoundInRegion(std::string_view region, std::string_view text) {
        if (text.empty()) return !region.empty();
        if (text.size() > kMaxLinePiece) return false;
        PieceFinder pieces(region);
        for (std::size_t at = region.find(text); at != std::string_view::npos;
             at = region.find(text, at + 1)) {
            if (pieces.WithinOnePiece(at, text.size())) return true;
        }
        return false;
    }

    // Decides whether a match lies inside one piece; remembers the last line
    // start found, so the matches of one region cost one pass back at most.
    class PieceFinder {
      public:
        explicit PieceFinder(std::string_view region) : region_(region) {}

        bool WithinOnePiece(std::size_t at, std::size_t length) {
            const char* const base = region_.data();
            if (std::memchr(base + at, kLineFeed, length - 1) != nullptr) return false;
            std::size_t start = at;
            while (start > checked_ && base[start - 1] != kLineFeed) --start;
            if (start == checked_) start = lineStart_;
            lineStart_ = start;
            checked_ = at;
            return (at - start) / kMaxLinePiece == (at + length - 1 - start) / kMaxLinePiece;
        }

      private:
        std::string_view region_;
        std::size_t lineStart_ = 0;  // the start of the line holding checked_
        std::size_t checked_ = 0;
    };

    std::vector<std::string_view> texts_;
    std::size_t result_ = 0;
};

// The last piece of a block may go on in the next one: it waits here.
struct PendingPiece {
    LineBuffer buffer;
    std::size_t length = 0;
};

// Searches one block of the input: the piece left over from the block
// before is completed first, then the block's whole pieces are searched in
// place and its unfinished last piece is kept for the next block.
void SearchBlock(std::string_view block, PendingPiece& pending, TextSearch& search) {
    if (pending.length > 0) {
        const std::size_t wanted = kMaxLinePiece - pending.length;
        const std::size_t scan = std::min(block.size(), wanted);
        const auto* lf = static_cast<const char*>(std::memchr(block.data(), kLineFeed, scan));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - block.data()) + 1 : scan;
        std::memcpy(pending.buffer.bytes + pending.length, block.data(), take);
        pending.length += take;
        if (lf == nullptr && take < wanted) return;
        search.SearchRegion({pending.buffer.bytes, pending.length});
        pending.length = 0;
        block.remove_prefix(take);
    }
    const std::size_t lastLf = block.rfind(kLineFeed);
    const std::size_t tailStart = lastLf == std::string_view::npos ? 0 : lastLf + 1;
    const std::size_t tail = block.size() - tailStart;
    const std::size_t whole = tailStart + tail / kMaxLinePiece * kMaxLinePiece;
    search.SearchRegion(block.substr(0, whole));
    pending.length = block.size() - whole;
    std::memcpy(pending.buffer.bytes, block.data() + whole, pending.length);
}

}  // namespace

// The input is copied a block at a time and searched a region at a time,
// with the same result as copying and searching each line piece in turn.
int SearchLines(const ModeRequest& request) {
    const bool ignoreCase = request.code == kSearchText;
    std::vector<std::string_view> texts;
    texts.reserve(request.rest.size());
    for (char* argument : request.rest) {
        std::span<char> text(argument, std::strlen(argument));
        if (ignoreCase) ToUpper(text);
        texts.emplace_back(text.data(), text.size());
    }

    TextSearch search(std::move(texts));
    PendingPiece pending;
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
        WriteOrFail({block.data(), block.size()}, kWriteErrorLines);
        if (search.Done()) continue;
        // After the copy, so that the output keeps the letters as they came.
        if (ignoreCase) ToUpper(block);
        SearchBlock({block.data(), block.size()}, pending, search);
    }
    if (pending.length > 0 && !search.Done())
        search.SearchRegion({pending.buffer.bytes, pending.length});
    if (StdIn.Error()) FatalError(230, kReadErrorLines);
    // A process result holds no more than 255; a higher position never wraps.
    return static_cast<int>(std::min<std::size_t>(search.Result(), 255));
}

int LfToCrLf(const ModeRequest& request) {
    StdIn.SetBinaryMode();
    StdOut.SetBinaryMode();
    if (request.value)
        SyntaxError("The parameter \"%s\" is unknown (none expected)", *request.value);
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
        const char* from = block.data();
        const char* const last = from + block.size();
        while (from < last) {
            const auto* lf = static_cast<const char*>(
                std::memchr(from, kLineFeed, static_cast<std::size_t>(last - from)));
            const char* stop = lf ? lf : last;
            WriteOrFail({from, static_cast<std::size_t>(stop - from)}, kWriteErrorBinary);
            if (lf == nullptr) break;
            WriteOrFail("\r\n", kWriteErrorBinary);
            from = lf + 1;
        }
    }
    if (StdIn.Error()) FatalError(230, kReadErrorBinary);
    return 0;
}

}  // namespace varnox
