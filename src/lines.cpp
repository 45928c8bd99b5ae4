// The line-oriented modes: the transform pipeline, text search and the
// Unix-to-DOS line-end conversion.
#include <algorithm>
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

// Tabs become blanks and a blank after a blank is left out, over the whole
// text: with reverse on the line feed stands first and the rest still counts.
// Every byte is stored and the write position moves on only for the bytes
// kept, so the loop has no branch to mispredict.
std::string_view Compress(std::string_view text, char* work) {
    char* out = work;
    bool afterBlank = false;
    for (char c : text) {
        if (c == '\t') c = ' ';
        const bool blank = c == ' ';
        *out = c;
        out += !(blank && afterBlank);
        afterBlank = blank;
    }
    return {work, static_cast<std::size_t>(out - work)};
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

void ChangeCaseOfBlocks(const LineOptions& o) {
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
        if (o.upper)
            ToUpper(block);
        else if (o.lower)
            ToLower(block);
        WriteOrFail({block.data(), block.size()}, kWriteErrorLines);
    }
}

}  // namespace

// The transforms always run in this order, whatever the order of the
// switches.
void TransformLine(std::span<char> line) {
    const LineOptions& options = lineOptions;
    LineState& state = lineState;
    if (options.lower) ToLower(line);
    if (options.upper) ToUpper(line);
    if (options.reverse) std::reverse(line.begin(), line.end());
    std::string_view text(line.data(), line.size());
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
    LineBuffer buffer;
    std::span<char> line;
    const bool listing = lineOptions.listingCode != 0;
    if (OnlyCaseChanges(lineOptions)) {
        ChangeCaseOfBlocks(lineOptions);
    } else {
        while (StdIn.ReadLine(buffer, line)) {
            if (listing)
                TextToBinary(line);
            else
                TransformLine(line);
        }
    }
    if (StdIn.Error()) FatalError(230, kReadErrorLines);
    return 0;
}

// The exit code is the highest position of a text found; so each line is
// searched only for texts above the best found so far, highest first.
int SearchLines(const ModeRequest& request) {
    const bool ignoreCase = request.code == kSearchText;
    std::vector<std::string_view> texts;
    texts.reserve(request.rest.size());
    for (char* argument : request.rest) {
        std::span<char> text(argument, std::strlen(argument));
        if (ignoreCase) ToUpper(text);
        texts.emplace_back(text.data(), text.size());
    }

    LineBuffer buffer;
    std::span<char> line;
    std::size_t result = 0;
    while (StdIn.ReadLine(buffer, line)) {
        WriteOrFail({line.data(), line.size()}, kWriteErrorLines);
        if (result == texts.size()) continue;
        if (ignoreCase) ToUpper(line);
        const std::string_view searched(line.data(), line.size());
        for (std::size_t position = texts.size(); position > result; --position) {
            if (searched.find(texts[position - 1]) != std::string_view::npos) {
                result = position;
                break;
            }
        }
    }
    if (StdIn.Error()) FatalError(230, kReadErrorLines);
    // A process result holds no more than 255; a higher position never wraps.
    return static_cast<int>(std::min<std::size_t>(result, 255));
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
