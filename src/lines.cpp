// The line-oriented modes: the transform pipeline, text search and the
// Unix-to-DOS line-end conversion. Every line is seen whole, whatever its
// length: a line that lies in the input buffer is transformed where it
// lies, and one too long for that goes through the same stages a part at a
// time, held in a LineStore where a stage must see all of it first.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kernels/sets.h"
#include "linestore.h"
#include "varnox.h"

namespace varnox {

namespace {

// Lines up to this long are transformed where they lie, by the loops
// below, into buffers of this size; a longer one takes the long-line path.
constexpr std::size_t kShortLine = 16 * 1024;

void ToLower(std::span<char> text) { kernels::Active().toLower(text.data(), text.size()); }
void ToUpper(std::span<char> text) { kernels::Active().toUpper(text.data(), text.size()); }

// Lower then upper ends in capitals, so upper alone does both. Changing a
// text's case again changes nothing.
void ChangeCase(std::span<char> text, Transforms transforms) {
    if (transforms & kUpperCase)
        ToUpper(text);
    else if (transforms & kLowerCase)
        ToLower(text);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipLeadingBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return text.substr(i);
}

std::string_view StripTrailingBlanks(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1])) --n;
    return text.substr(0, n);
}

// Every line lies in memory with room past it for the kernel's reads.
bool IsBlankLine(std::string_view text) {
    return kernels::Active().isBlankLine(text.data(), text.size());
}

// The run's set of kernels, through its table, where a kernel runs once a
// line or less and need not be inlined.
struct ActiveKernels {
    static std::size_t Squeeze(const char* in, std::size_t n, char* out, unsigned what,
                               kernels::SqueezeState& state) {
        return kernels::Active().squeeze(in, n, out, what, state);
    }
    static void CopyLine(const char* in, std::size_t n, char* out) {
        kernels::Active().copyLine(in, n, out);
    }
    static void ReverseCopy(const char* in, std::size_t n, char* out) {
        kernels::Active().reverseCopy(in, n, out);
    }
    static bool IsBlankLine(const char* text, std::size_t n) {
        return kernels::Active().isBlankLine(text, n);
    }
};

// What the streaming stages carry from one part of a line to the next; a
// whole line starts afresh.
struct StreamState {
    kernels::SqueezeState squeeze;
    bool atLineStart = true;
};

// The stages that take a line as it comes, for a whole line or a part of
// one: compress (into work, room for the text) and leading. Leading after
// reverse is left to the end of the line: the leading blanks of a reversed
// line are its trailing ones, or none when it ends in an LF, which then
// comes first.
template <class Kernels>
[[gnu::always_inline]] inline std::string_view StreamStages(std::string_view text,
                                                            Transforms transforms,
                                                            StreamState& state, char* work) {
    if (transforms & kCompressBlanks) {
        text = {work, Kernels::Squeeze(text.data(), text.size(), work, kernels::kSqueezeRuns,
                                       state.squeeze)};
    }
    if ((transforms & kSkipLeading) && !(transforms & kReverseLine) && state.atLineStart) {
        text = SkipLeadingBlanks(text);
        state.atLineStart = text.empty();
    }
    return text;
}

// The text written before a numbered line: prefix, number and suffix. The
// text of the last number is kept, since the next one mostly differs from it
// in its last digits alone: counted up in place, it is the next number's
// text for as long as the number keeps its count of digits, whatever the
// flags, width and precision. Only where the count grows is it formatted
// again. The text is kept with room after it, so that a short one is
// copied as one fixed block.
class LineNumberText {
  public:
    explicit LineNumberText(const LineNumberFormat& format)
        : format_(format),
          lastOfBase_(format.conversion == 'o'   ? '7'
                      : format.conversion == 'x' ? 'f'
                      : format.conversion == 'X' ? 'F'
                                                 : '9'),
          text_(format.prefix) {}

    void Write(std::uint64_t number, OutputStream& out) {
        if (number == number_ + 1 && countsInRegister_ && CountedUpInRegister()) {
            number_ = number;
            std::memcpy(out.Reserve<kShort>(kShort), &short_, kShort);
            out.Commit(length_);
            return;
        }
        WriteSlowly(number, out);
    }

  private:
    static constexpr std::size_t kShort = 16;
    // A short text as one 16-byte value: it is counted up and stored whole,
    // since a 16-byte load of bytes just stored one at a time waits for
    // them to reach the cache, once a line.
    using Short = unsigned char __attribute__((vector_size(kShort)));

    [[gnu::noinline]] void WriteSlowly(std::uint64_t number, OutputStream& out) {
        if (countsInRegister_) std::memcpy(text_.data(), &short_, kShort);
        if (number != number_ + 1 || !CountedUp()) Format(number);
        number_ = number;
        if (countsInRegister_) std::memcpy(&short_, text_.data(), kShort);
        if (format_.literalsHaveLineFeed) {
            out.Write({text_.data(), length_});
        } else if (length_ <= kShort) {
            std::memcpy(out.Reserve<kShort>(kShort), text_.data(), kShort);
            out.Commit(length_);
        } else {
            out.Put(text_.data(), length_);
        }
    }

    void Format(std::uint64_t number) {
        char shown[kLineNumberTextSize];
        NumberDigits digits;
        const std::size_t length = FormatLineNumber(format_, number, shown, &digits);
        const std::size_t prefix = format_.prefix.size();
        text_.resize(prefix);
        text_.append(shown, length);
        text_ += format_.suffix;
        length_ = text_.size();
        text_.append(kShort, '\0');
        digits_ = digits.last == std::string_view::npos
                      ? digits
                      : NumberDigits{prefix + digits.first, prefix + digits.last};
        countsInRegister_ = !format_.literalsHaveLineFeed && length_ <= kShort &&
                            digits_.last != std::string_view::npos;
    }

    // The number one higher, with the same count of digits; false when it
    // needs one more (the text is then formatted again).
    bool CountedUp() {
        if (digits_.last == std::string_view::npos) return false;
        for (std::size_t at = digits_.last;; --at) {
            char& digit = text_[at];
            if (digit != lastOfBase_) {
                digit = digit != '9'                ? static_cast<char>(digit + 1)
                        : format_.conversion == 'x' ? 'a'
                                                    : 'A';
                return true;
            }
            digit = '0';
            if (at == digits_.first) return false;
        }
    }

    // The same for a short text, in the register.
    bool CountedUpInRegister() {
        Short text = short_;
        for (std::size_t at = digits_.last;; --at) {
            const auto digit = static_cast<char>(text[at]);
            if (digit != lastOfBase_) {
                const int step = digit != '9' ? 1 : (format_.conversion == 'x' ? 'a' : 'A') - '9';
                short_ = text + (kPlaces[at] & static_cast<unsigned char>(step));
                return true;
            }
            text += kPlaces[at] & static_cast<unsigned char>('0' - lastOfBase_);
            if (at == digits_.first) return false;
        }
    }

    // All bits of one place set, for each place.
    static inline const std::array<Short, kShort> kPlaces = [] {
        std::array<Short, kShort> places{};
        for (std::size_t i = 0; i < kShort; ++i) places[i][i] = 0xFF;
        return places;
    }();

    const LineNumberFormat& format_;
    const char lastOfBase_;
    std::string text_;
    std::size_t length_ = 0;
    std::uint64_t number_ = 0;
    NumberDigits digits_;
    // Whether short_ holds the text, ahead of text_, and is counted up there.
    bool countsInRegister_ = false;
    Short short_{};
};

// What the keep stages carry from line to line: the line number, the run
// of blank lines, and the last line passed on by the duplicate test, which
// lies where it was transformed (previous) or, when it was a long line or
// the memory it lay in was left, in a LineStore.
struct LineState {
    LineState(const LineNumberFormat& format, std::size_t storeMemory)
        : numberText(format), stores{LineStore(storeMemory), LineStore(storeMemory)} {}

    std::uint64_t lineNumber = 0;
    LineNumberText numberText;
    std::uint64_t blankRun = 0;
    bool havePrevious = false;
    bool previousInStore = false;
    std::string_view previous;
    // The line the long-line path takes in, and the last line passed on
    // when it is held: they change places when a line is passed on.
    LineStore stores[2];
    LineStore* current = &stores[0];
    LineStore* previousStore = &stores[1];
    // Compress writes each line into the other work buffer than the last,
    // so that the last line passed on stays where it is.
    PaddedBuffer work[2] = {PaddedBuffer(kShortLine + 1), PaddedBuffer(kShortLine + 1)};
    // The last short line passed on, once the memory it lay in is left.
    PaddedBuffer previousCopy{kShortLine + 1};
    unsigned nextWork = 0;
    char* NextWork() {
        char* const at = work[nextWork].data();
        nextWork ^= 1;
        return at;
    }

    // Whether text is the last line passed on.
    bool IsPrevious(std::string_view text) {
        if (!havePrevious) return false;
        return previousInStore ? previousStore->Equals(text) : previous == text;
    }
    // The last line passed on, held in its store.
    void HoldPrevious() {
        if (!havePrevious || previousInStore) return;
        previousStore->Clear();
        previousStore->Append(previous);
        previousInStore = true;
    }
};

// The blank-line limit: true when this blank line is one too many.
bool ExceedsBlankLimit(bool blank, std::uint32_t limit, LineState& state) {
    if (!blank) {
        state.blankRun = 0;
        return false;
    }
    return ++state.blankRun > limit;
}

// A short line holds at most one line feed, at its end; it is written
// without a scan.
template <class Kernels>
[[gnu::always_inline]] inline void WriteLine(std::string_view text, OutputStream& out) {
    if (!text.empty() && text.back() == kLineFeed) {
        char* const room = out.Reserve<kShortLine + 1>(text.size());
        Kernels::CopyLine(text.data(), text.size(), room);
        out.CommitLine(text.size());
    } else {
        out.Put(text);
    }
}

// A short line reversed on its way out: its LF, the line end, comes first.
template <class Kernels>
[[gnu::always_inline]] inline void WriteReversedLine(std::string_view text, OutputStream& out) {
    const bool endsLine = !text.empty() && text.back() == kLineFeed;
    char* const room = out.Reserve<kShortLine + 1>(text.size());
    const std::size_t lineEnd = endsLine ? out.PutLineEnd(room) : 0;
    const std::size_t rest = text.size() - (endsLine ? 1 : 0);
    Kernels::ReverseCopy(text.data(), rest, room + lineEnd);
    out.Commit(lineEnd + rest);
}

// ---- Text mode looked at as it is written --------------------------------

// Writes text through render, which looks for text mode's CRs and Ctrl-Zs
// as it writes: render(text, from) writes text from from on, up to where it
// meets one, and returns the end of what it wrote. Where it stops short,
// the text is translated from there and render writes the rest, which
// holds neither now. Returns the text as translated.
template <class Render>
LineText WriteChecked(LineReader& reader, LineText text, Render render) {
    const std::size_t written = render(text.text, std::size_t{0});
    if (written == text.text.size()) return text;
    text = reader.TranslateFrom(text, written);
    render(text.text, written);
    return text;
}

// ---- Streaming paths: whole texts, no line buffer -----------------------------

// Case changes need no line boundaries: the text is mapped as its line ends
// are written, in the same pass (line jobs write text), and the input's CRs
// and Ctrl-Zs are looked for in that pass too. Lower then upper ends in
// capitals, so upper alone does both.
void ChangeCaseOfLines(Run& run) {
    const OutputStream::CaseChange change = run.request.transforms & kUpperCase
                                                ? OutputStream::CaseChange::Capitals
                                                : OutputStream::CaseChange::SmallLetters;
    run.in.LeaveTranslationToCaller();
    LineReader reader(run.in);
    for (LineText text; reader.Next(text);) {
        WriteChecked(reader, text, [&run, change](std::span<char> lines, std::size_t from) {
            return from +
                   run.out.WriteUpToCrOrCtrlZ({lines.data() + from, lines.size() - from}, change);
        });
    }
}

// Leading blanks alone are dropped as the line ends are written, in the
// same pass, which carries whether it stands at a line's start from one
// text to the next.
void DropLeadingBlanksOfLines(Run& run) {
    const Transforms transforms = run.request.transforms;
    unsigned atLineStart = 1;
    run.in.LeaveTranslationToCaller();
    LineReader reader(run.in);
    for (LineText text; reader.Next(text);) {
        WriteChecked(reader, text, [&](std::span<char> lines, std::size_t from) {
            const std::span<char> rest = lines.subspan(from);
            // The case change needs no translation first: CR and Ctrl-Z are no letters.
            ChangeCase(rest, transforms);
            return from + run.out.WriteDroppingLeadingBlanksUpToCrOrCtrlZ(
                              {rest.data(), rest.size()}, atLineStart);
        });
    }
}

// Compress, and leading with it, squeeze whole texts at a time (leading
// alone takes the path above): the blank state starts afresh after every
// LF by itself and is carried from one text to the next. Removing leading
// blanks before compressing gives what removing them after does. A text
// is squeezed whole before any of it is written, so one that holds a CR or
// a Ctrl-Z is translated and squeezed again.
void SqueezeBlanksOfLines(Run& run) {
    const Transforms transforms = run.request.transforms;
    const unsigned what = (transforms & kCompressBlanks ? kernels::kSqueezeRuns : 0) |
                          (transforms & kSkipLeading ? kernels::kSqueezeLeading : 0);
    kernels::SqueezeState state;
    const PaddedBuffer squeezed(2 * kReadBlockSize);
    run.in.LeaveTranslationToCaller();
    LineReader reader(run.in);
    for (LineText text; reader.Next(text);) {
        WriteChecked(reader, text, [&](std::span<char> lines, std::size_t) {
            ChangeCase(lines, transforms);
            const std::size_t kept = kernels::Active().squeezeChecked(lines.data(), lines.size(),
                                                                      squeezed.data(), what, state);
            if (kept == kernels::kMarked) return std::size_t{0};
            run.out.Write({squeezed.data(), kept});
            return lines.size();
        });
    }
}

// ---- Long lines ----------------------------------------------------------------

// A line too long to transform where it lies comes in parts, through the
// same stages with their state carried from part to part: case (already
// changed), the streaming stages (compress, leading), the
// duplicate test comparing each part with the last line passed on, the
// blank test, then the number and the line. The line is held in the
// current store for as long as it cannot be written yet (reverse until its
// end; until the duplicate and blank tests can tell that it is kept), and
// for as long as the duplicate test needs it, to become the last line
// passed on; once it is known to be kept, the rest of it streams out.
// Reverse waits for the end, and the rest is done the other way round, as
// the short lines' path does.
class LongLine {
  public:
    LongLine(Run& run, LineState& state) : run_(run), state_(state) {}

    void Begin() {
        const Transforms transforms = run_.request.transforms;
        reverse_ = (transforms & kReverseLine) != 0;
        duplicates_ = (transforms & kDropDuplicates) != 0;
        blankTest_ = (transforms & kLimitBlankLines) != 0;
        if (duplicates_) {
            state_.HoldPrevious();
            // Only read from now on: if it went to the file, it goes there
            // whole, and leaves the memory to this line.
            state_.previousStore->MoveToFile();
        }
        sameSoFar_ = duplicates_ && state_.havePrevious;
        blankSoFar_ = true;
        streamState_ = {};
        length_ = 0;
        lastNonBlankEnd_ = 0;
        endsWithLf_ = false;
        keeping_ = false;
        state_.current->Clear();
        KeepIfKnown();
    }

    // The next part of the line, its case changed; the last may end in the LF.
    void Take(std::span<char> part) {
        const Transforms transforms = run_.request.transforms;
        if ((transforms & kCompressBlanks) && work_.data() == nullptr)
            work_ = PaddedBuffer(2 * kReadBlockSize);
        const std::string_view text = StreamStages<ActiveKernels>(
            {part.data(), part.size()}, transforms, streamState_, work_.data());
        if (text.empty()) return;
        endsWithLf_ = text.back() == kLineFeed;
        if (reverse_ && (run_.request.transforms & kSkipLeading)) NoteLastNonBlank(text);
        if (sameSoFar_) sameSoFar_ = state_.previousStore->Matches(length_, text);
        if (blankTest_ && blankSoFar_) blankSoFar_ = IsBlankLine(text);
        length_ += text.size();
        if (keeping_) {
            if (duplicates_) state_.current->Append(text);
            run_.out.Write(text);
            return;
        }
        state_.current->Append(text);
        KeepIfKnown();
    }

    void End() {
        LineStore& line = *state_.current;
        // Leading blanks of a reversed line without an LF are its trailing ones.
        if (reverse_ && (run_.request.transforms & kSkipLeading) && !endsWithLf_ &&
            lastNonBlankEnd_ < length_) {
            line.Truncate(lastNonBlankEnd_);
            length_ = lastNonBlankEnd_;
            sameSoFar_ = duplicates_ && state_.havePrevious && SameAsPrevious(line);
        }
        if (sameSoFar_ && length_ == state_.previousStore->Size()) return;  // a duplicate
        if (duplicates_) {
            std::swap(state_.current, state_.previousStore);
            state_.previousInStore = true;
            state_.havePrevious = true;
        }
        const bool blank = blankTest_ && blankSoFar_;
        if (keeping_) {
            if (blankTest_) state_.blankRun = blank ? state_.blankRun + 1 : 0;
            return;
        }
        if (blankTest_ && ExceedsBlankLimit(blank, run_.request.blankLimit, state_)) {
            // The line number counts the blank lines dropped, not the duplicates.
            ++state_.lineNumber;
            return;
        }
        WriteNumber();
        if (reverse_)
            WriteReversed(line);
        else
            WriteForward(line);
    }

  private:
    // Once the line is known to be kept, its number and what is held of it
    // are written, and the rest streams: not with reverse, which waits for
    // the end; not while the line may still be a duplicate, or a blank line
    // over the limit.
    void KeepIfKnown() {
        if (reverse_ || sameSoFar_) return;
        if (blankTest_ && blankSoFar_ && state_.blankRun + 1 > run_.request.blankLimit) return;
        keeping_ = true;
        WriteNumber();
        WriteForward(*state_.current);
        // Only the duplicate test needs the whole line from here on.
        if (!duplicates_) state_.current->Clear();
    }

    void NoteLastNonBlank(std::string_view text) {
        std::size_t end = text.size() - (endsWithLf_ ? 1 : 0);
        while (end > 0 && IsBlank(text[end - 1])) --end;
        if (end > 0) lastNonBlankEnd_ = length_ + end;
    }

    bool SameAsPrevious(LineStore& line) {
        LineStore& previous = *state_.previousStore;
        if (line.Size() != previous.Size()) return false;
        for (std::uint64_t at = 0; at < line.Size();) {
            const std::string_view chunk = line.ChunkAt(at);
            if (!previous.Matches(at, chunk)) return false;
            at += chunk.size();
        }
        return true;
    }

    void WriteNumber() {
        if (run_.request.transforms & kNumberLines)
            state_.numberText.Write(++state_.lineNumber, run_.out);
    }

    void WriteForward(LineStore& line) {
        for (std::uint64_t at = 0; at < line.Size();) {
            const std::string_view chunk = line.ChunkAt(at);
            run_.out.Write(chunk);
            at += chunk.size();
        }
    }

    // The LF, the line end, first; then the rest from its end.
    void WriteReversed(LineStore& line) {
        if (endsWithLf_) run_.out.EndLine();
        for (std::uint64_t end = line.Size() - (endsWithLf_ ? 1 : 0); end > 0;) {
            const std::string_view chunk = line.ChunkBefore(end);
            char* const room = run_.out.Reserve<LineStore::kChunk>(chunk.size());
            kernels::Active().reverseCopy(chunk.data(), chunk.size(), room);
            run_.out.Commit(chunk.size());
            end -= chunk.size();
        }
    }

    Run& run_;
    LineState& state_;
    // The squeezed parts, made when a line first needs it.
    PaddedBuffer work_;
    bool reverse_ = false;
    bool duplicates_ = false;
    bool blankTest_ = false;
    StreamState streamState_;
    // Whether the line is the last one passed on as far as it has come,
    // and blank as far as it has come.
    bool sameSoFar_ = false;
    bool blankSoFar_ = true;
    bool endsWithLf_ = false;
    bool keeping_ = false;
    // The transformed line's length so far, and where it ends without its
    // trailing blanks.
    std::uint64_t length_ = 0;
    std::uint64_t lastNonBlankEnd_ = 0;
};

// ---- Every transform -------------------------------------------------------------

// Every transform, line by line in the input buffer itself: case over the
// whole text, then each line squeezed, dropped, counted, numbered and
// written (reversed as it is copied out), with the result of the fixed
// order, whatever the order of the switches. A line too long for that
// takes the long-line path. The last line passed on is compared where it
// lies, and copied only when the memory it lies in is about to be used
// again.
class TransformLines {
  public:
    explicit TransformLines(Run& run)
        : run_(run),
          state_(run.request.lineNumberFormat, run.lineStoreMemory),
          longLine_(run, state_),
          squeezed_(2 * kReadBlockSize) {}

    void Process() {
        const Transforms transforms = run_.request.transforms;
        const LineLoop loop = LoopFor(transforms);
        const LineLoop squeezedLoop = LoopFor(transforms & ~kCompressBlanks);
        LineReader reader(run_.in);
        for (LineText text; reader.Next(text);) {
            ChangeCase(text.text, transforms);
            std::span<char> rest = text.text;
            if (text.continues) rest = rest.subspan(EndLongLine(rest, text.ends));
            if (!text.ends && !rest.empty()) {
                // The start of a line longer than the buffer keeps.
                longLine_.Begin();
                longLine_.Take(rest);
            } else if (!rest.empty()) {
                const std::size_t squeezed =
                    transforms & kCompressBlanks ? TransformSqueezedLines(rest, squeezedLoop) : 0;
                rest = rest.subspan(squeezed);
                loopTransforms_ = transforms;
                TransformLastLine(rest.subspan((this->*loop)(rest)));
            }
            KeepPreviousOutOf(text.text);
            inLongLine_ = !text.ends;
        }
        // A long line that a failed read cut ends where it stands: what it
        // held is not written. One that the input ends is a last line.
        if (inLongLine_ && !run_.in.Failed()) longLine_.End();
    }

  private:
    // A loop takes the lines that end in an LF, with loopTransforms_;
    // returns where the rest starts.
    using LineLoop = std::size_t (TransformLines::*)(std::span<char>);

    // The end of a long line begun in an earlier text, up to its LF, or
    // all of text when it holds none; returns the bytes taken.
    std::size_t EndLongLine(std::span<char> text, bool ends) {
        const char* const lf = kernels::Active().findLineFeed(text.data(), text.size());
        const std::size_t length =
            lf != nullptr ? static_cast<std::size_t>(lf - text.data()) + 1 : text.size();
        longLine_.Take(text.first(length));
        if (lf != nullptr || ends) longLine_.End();
        return length;
    }

    // The input's last line, without its LF.
    void TransformLastLine(std::span<char> line) {
        if (line.empty()) return;
        if (line.size() > kShortLine) return TransformLongLine(line);
        Transform<kAllTransforms, ActiveKernels>(line, run_.request.transforms, run_.out);
    }

    // A whole line, too long to transform where it lies.
    [[gnu::noinline]] void TransformLongLine(std::span<char> line) {
        longLine_.Begin();
        longLine_.Take(line);
        longLine_.End();
    }

    // Squeezing each line by itself cost about three times as much as
    // squeezing the same bytes a block at a time (a line's last bytes take
    // a whole step of their own). So the whole lines that rest starts with
    // are squeezed at once, into a buffer of their own, where none is too
    // long to be transformed where it lies: the blank state starts afresh
    // after each LF, as it does line by line. Returns the bytes of rest
    // done, none where it holds no whole line or a long one.
    std::size_t TransformSqueezedLines(std::span<char> rest, LineLoop squeezedLoop) {
        const char* const lastLf = kernels::Active().findLastLineFeed(rest.data(), rest.size());
        if (lastLf == nullptr) return 0;
        const std::size_t lines = static_cast<std::size_t>(lastLf - rest.data()) + 1;
        if (!NoLineIsLong(rest.first(lines))) return 0;
        char* const squeezed = squeezed_.data();
        kernels::SqueezeState state;
        const std::size_t kept =
            kernels::Active().squeeze(rest.data(), lines, squeezed, kernels::kSqueezeRuns, state);
        loopTransforms_ = run_.request.transforms & ~kCompressBlanks;
        (this->*squeezedLoop)({squeezed, kept});
        KeepPreviousOutOf({squeezed, kept});
        return lines;
    }

    // Whether each line of text, which ends in an LF, is short: when every
    // stretch of half the limit holds an LF, no two LFs lie further apart
    // than the limit.
    static bool NoLineIsLong(std::span<const char> text) {
        constexpr std::size_t kStretch = kShortLine / 2;
        for (std::size_t at = 0; at < text.size(); at += kStretch) {
            if (kernels::Active().findLineFeed(text.data() + at,
                                               std::min(kStretch, text.size() - at)) == nullptr)
                return false;
        }
        return true;
    }

    // The loop over a text's lines is compiled for a few sets of
    // transforms, each holding no test for a transform outside it; the
    // first set that holds every transform of the run is the one it runs.
    // Each is compiled once more for every set of kernels, whose kernels
    // inline into it.
    struct LineLoopFor {
        Transforms possible;
        LineLoop loop;
    };
    static constexpr Transforms kCase = kLowerCase | kUpperCase;
    static constexpr Transforms kKeepOrDrop = kDropDuplicates | kLimitBlankLines | kNumberLines;

    template <Transforms Possible>
    static constexpr LineLoopFor LoopsFor() {
        return {kCase | Possible, &TransformLines::TransformLinesWith<Possible>};
    }

    static LineLoop LoopFor(Transforms transforms) {
        static constexpr LineLoopFor kLineLoops[] = {
            LoopsFor<kReverseLine>(), LoopsFor<kDropDuplicates>(), LoopsFor<kLimitBlankLines>(),
            LoopsFor<kNumberLines>(), LoopsFor<kKeepOrDrop>(),     LoopsFor<kAllTransforms>(),
        };
        static_assert(std::end(kLineLoops)[-1].possible == kAllTransforms,
                      "the last loop must do every transform");
        for (const LineLoopFor& candidate : kLineLoops) {
            if ((transforms & ~candidate.possible) == 0) return candidate.loop;
        }
        return nullptr;  // not reached: the last loop does every transform
    }

    // The loop compiled for the run's set of kernels.
    template <Transforms Possible>
    std::size_t TransformLinesWith(std::span<char> rest) {
        LinesLoop<Possible> loop{*this};
        return kernels::WithInlineKernels(loop, rest);
    }

    template <Transforms Possible>
    struct LinesLoop {
        TransformLines& lines;
        template <class Kernels>
        [[gnu::always_inline]] std::size_t Run(std::span<char> rest) {
            return lines.TransformLinesOf<Possible, Kernels>(rest);
        }
    };

    // The places of the LFs are found a batch at a time.
    template <Transforms Possible, class Kernels>
    [[gnu::always_inline]] std::size_t TransformLinesOf(std::span<char> rest) {
        // Held in locals, which no byte written can change, rather than
        // loaded again at every line.
        const Transforms transforms = loopTransforms_;
        OutputStream& out = run_.out;
        char* const text = rest.data();
        const std::size_t size = rest.size();
        std::size_t start = 0;  // where the next line starts
        std::uint16_t places[kernels::kLineFeedBatch + kernels::kPlacesSlack];
        for (std::size_t batch = 0; batch < size; batch += kernels::kLineFeedBatch) {
            const std::size_t found = Kernels::LineFeedPlaces(
                text + batch, std::min(kernels::kLineFeedBatch, size - batch), places);
            for (std::size_t k = 0; k < found; ++k) {
                const std::size_t end = batch + places[k] + 1;
                const std::size_t length = end - start;
                if (length <= kShortLine) [[likely]]
                    Transform<Possible, Kernels>({text + start, length}, transforms, out);
                else
                    TransformLongLine({text + start, length});
                start = end;
            }
        }
        return start;
    }

    // Inline in the loop over a text's lines, where nearly all of them are.
    template <Transforms Possible, class Kernels>
    [[gnu::always_inline]] void Transform(std::span<char> line, Transforms transforms,
                                          OutputStream& out) {
        transforms &= Possible;
        // Reverse waits for the write, and the rest is done the other way
        // round: a run of blanks squeezes to one blank from either end, the
        // leading blanks of a reversed line are the trailing blanks of a
        // line with no LF (one with an LF starts with it once reversed),
        // and duplicates and blank lines are the same read either way.
        const bool reverse = (transforms & kReverseLine) != 0;
        StreamState fresh;
        char* const work = transforms & kCompressBlanks ? state_.NextWork() : nullptr;
        std::string_view text =
            StreamStages<Kernels>({line.data(), line.size()}, transforms, fresh, work);
        if ((transforms & kSkipLeading) && reverse && (text.empty() || text.back() != kLineFeed))
            text = StripTrailingBlanks(text);
        if (Keeps<Kernels>(text, transforms)) {
            if (transforms & kNumberLines) state_.numberText.Write(++state_.lineNumber, out);
            if (reverse)
                WriteReversedLine<Kernels>(text, out);
            else
                WriteLine<Kernels>(text, out);
        }
    }

    template <class Kernels>
    [[gnu::always_inline]] bool Keeps(std::string_view text, Transforms transforms) {
        if (transforms & kDropDuplicates) {
            const bool duplicate = state_.IsPrevious(text);
            // A duplicate too, so that the last line is the one passed on
            // from the work buffer last written.
            state_.previous = text;
            state_.previousInStore = false;
            state_.havePrevious = true;
            if (duplicate) return false;
        }
        if ((transforms & kLimitBlankLines) &&
            ExceedsBlankLimit(Kernels::IsBlankLine(text.data(), text.size()),
                              run_.request.blankLimit, state_)) {
            // The line number counts the blank lines dropped, not the duplicates.
            ++state_.lineNumber;
            return false;
        }
        return true;
    }

    void KeepPreviousOutOf(std::span<const char> memory) {
        const std::string_view previous = state_.previous;
        if (state_.previousInStore || previous.data() < memory.data() ||
            previous.data() >= memory.data() + memory.size())
            return;
        // Only a short line lies where it was transformed.
        std::memcpy(state_.previousCopy.data(), previous.data(), previous.size());
        state_.previous = {state_.previousCopy.data(), previous.size()};
    }

    Run& run_;
    LineState state_;
    LongLine longLine_;
    // The transforms the line loop does: compress is left out for the
    // lines squeezed already.
    Transforms loopTransforms_ = 0;
    // Whether the last text ended inside a long line.
    bool inLongLine_ = false;
    // Whole lines squeezed together.
    PaddedBuffer squeezed_;
};

void TransformLinesPath(Run& run) { TransformLines(run).Process(); }

// Each path names every transform it does; the first path that does all the
// active ones runs. A transform a path does not name never takes that path.
struct LinePath {
    Transforms handles;
    void (*run)(Run& run);
};

constexpr LinePath kLinePaths[] = {
    {kLowerCase | kUpperCase, ChangeCaseOfLines},
    {kLowerCase | kUpperCase | kSkipLeading, DropLeadingBlanksOfLines},
    {kLowerCase | kUpperCase | kCompressBlanks | kSkipLeading, SqueezeBlanksOfLines},
    {kAllTransforms, TransformLinesPath},
};
static_assert(std::end(kLinePaths)[-1].handles == kAllTransforms,
              "the last path must do every transform");

}  // namespace

int ProcessLines(Run& run) {
    for (const LinePath& path : kLinePaths) {
        if ((run.request.transforms & ~path.handles) == 0) {
            path.run(run);
            break;
        }
    }
    return kExitSuccess;
}

namespace {

// Finds the search texts in whole texts of lines rather than one line at a
// time: a text counts where it lies inside one line (its LF, if it ends in
// one, the line's last byte). A line too long for the input buffer comes
// in parts, and a text that lies across two of them is found through the
// last bytes of the part before, as many as the longest text less one.
class TextSearch {
  public:
    TextSearch(std::vector<std::string_view> texts, bool ignoreCase)
        : texts_(std::move(texts)), ignoreCase_(ignoreCase) {
        for (const std::string_view text : texts_) longest_ = std::max(longest_, text.size());
    }

    bool Done() const { return result_ == texts_.size(); }
    std::size_t Result() const { return result_; }

    // A text the reader handed over, written already.
    void Search(const LineText& text) {
        if (!carried_.empty()) SearchAcrossParts(text.text);
        SearchRegion(text.text);
        if (text.ends || longest_ < 2)
            carried_.clear();
        else
            Carry(text.text);
    }

  private:
    // The exit code is the highest position of a text found anywhere, so
    // only texts above the best so far are looked for, highest first. A
    // case-blind search puts the region in capitals, in place, only when a
    // text may lie in it: the output has been written from it already.
    void SearchRegion(std::span<char> region) {
        bool inCapitals = !ignoreCase_;
        for (std::size_t position = texts_.size(); position > result_; --position) {
            const std::string_view text = texts_[position - 1];
            if (!kernels::Active().mayHoldText(region.data(), region.size(), text.data(),
                                               text.size(), ignoreCase_))
                continue;
            if (!inCapitals) ToUpper(region);
            inCapitals = true;
            if (FoundInRegion({region.data(), region.size()}, text)) {
                result_ = position;
                return;
            }
        }
    }

    // The last bytes of the part before, and the first of this one.
    void SearchAcrossParts(std::span<const char> part) {
        std::string across = carried_;
        across.append(part.data(), std::min(part.size(), longest_ - 1));
        SearchRegion({across.data(), across.size()});
    }

    void Carry(std::span<const char> part) {
        const std::size_t keep = longest_ - 1;
        const std::size_t take = std::min(part.size(), keep);
        carried_.append(part.data() + part.size() - take, take);
        if (carried_.size() > keep) carried_.erase(0, carried_.size() - keep);
    }

    static bool FoundInRegion(std::string_view region, std::string_view text) {
        if (text.empty()) return !region.empty();
        for (std::size_t at = Find(region, text, 0); at != std::string_view::npos;
             at = Find(region, text, at + 1)) {
            // A text never spans a line end.
            if (std::memchr(region.data() + at, kLineFeed, text.size() - 1) == nullptr) return true;
        }
        return false;
    }

    static std::size_t Find(std::string_view region, std::string_view text, std::size_t from) {
        const std::size_t at = kernels::Active().findText(
            region.data() + from, region.size() - from, text.data(), text.size());
        return at == std::string_view::npos ? at : from + at;
    }

    std::vector<std::string_view> texts_;
    bool ignoreCase_;
    std::size_t longest_ = 0;
    std::size_t result_ = 0;
    std::string carried_;
};

}  // namespace

// The input is copied a text at a time, its CRs and Ctrl-Zs looked for as
// it is written, and searched a text at a time, with the same result as
// copying and searching each line in turn.
int SearchLines(Run& run) {
    const std::vector<std::string>& texts = run.request.searchTexts;
    TextSearch search(std::vector<std::string_view>(texts.begin(), texts.end()),
                      run.request.ignoreCase);
    run.in.LeaveTranslationToCaller();
    LineReader reader(run.in);
    for (LineText text; reader.Next(text);) {
        text = WriteChecked(reader, text, [&run](std::span<char> lines, std::size_t from) {
            return from + run.out.WriteUpToCrOrCtrlZ({lines.data() + from, lines.size() - from},
                                                     OutputStream::CaseChange::None);
        });
        // A text of CRs alone is left empty.
        if (!search.Done() && !text.text.empty()) search.Search(text);
    }
    // A process result holds no more than 255; a higher position never wraps.
    return static_cast<int>(std::min<std::size_t>(search.Result(), 255));
}

// Both streams are binary: the line feeds are the data being converted.
int LfToCrLf(Run& run) {
    for (std::span<char> block = run.in.ReadBlock(); !block.empty(); block = run.in.ReadBlock())
        run.out.WriteWithCrLf({block.data(), block.size()});
    return kExitSuccess;
}

}  // namespace varnox
