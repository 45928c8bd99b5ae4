// The line-oriented modes: the transform pipeline, text search and the
// Unix-to-DOS line-end conversion.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "varnox.h"

namespace varnox {

namespace {

void ToLower(std::span<char> text) { kernels::active::ToLower(text.data(), text.size()); }
void ToUpper(std::span<char> text) { kernels::active::ToUpper(text.data(), text.size()); }

// Compress over the whole piece, from a fresh start.
template <class Kernels>
[[gnu::always_inline]] inline std::string_view Compress(std::string_view text, char* work) {
    kernels::SqueezeState state;
    return {work, Kernels::Squeeze(text.data(), text.size(), work, kernels::kSqueezeRuns, state)};
}

// Lower then upper ends in capitals, so upper alone does both.
void ChangeCase(std::span<char> text, Transforms transforms) {
    if (transforms & kUpperCase)
        ToUpper(text);
    else if (transforms & kLowerCase)
        ToLower(text);
}

std::string_view SkipLeadingBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

std::string_view StripTrailingBlanks(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    return text.substr(0, n);
}

// Every piece lies in memory with room past it for the kernel's reads.
bool IsBlankLine(std::string_view text) { return kernels::active::IsBlankLine(text.data(), text.size()); }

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
                digit = digit != '9' ? static_cast<char>(digit + 1) : format_.conversion == 'x' ? 'a' : 'A';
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

struct LineState {
    explicit LineState(const LineNumberFormat& format) : numberText(format) {}

    std::uint64_t lineNumber = 0;
    LineNumberText numberText;
    std::uint64_t blankRun = 0;
    // The last piece passed on, once the memory it lay in is left.
    char previous[kMaxLinePiece + 1];
    // Compress writes each piece into the other work buffer than the last,
    // so that the last piece passed on stays where it is; each has room on
    // both sides for the reads of the piece kernels.
    static constexpr std::size_t kWorkRoom = std::max(kernels::kSlack, kernels::kCopyReach);
    char work[2][kernels::kCopyReach + kMaxLinePiece + 1 + kWorkRoom];
    unsigned nextWork = 0;
    char* NextWork() {
        char* const at = work[nextWork] + kernels::kCopyReach;
        nextWork ^= 1;
        return at;
    }
};

// The blank-line limit: true when this blank line is one too many.
bool ExceedsBlankLimit(std::string_view text, std::uint32_t limit, LineState& state) {
    if (!IsBlankLine(text)) {
        state.blankRun = 0;
        return false;
    }
    return ++state.blankRun > limit;
}

// A line piece holds at most one line feed, at its end; it is written
// without a scan.
template <class Kernels>
[[gnu::always_inline]] inline void WritePiece(std::string_view text, OutputStream& out) {
    if (!text.empty() && text.back() == kLineFeed) {
        char* const room = out.Reserve<kMaxLinePiece + 1>(text.size());
        Kernels::CopyPiece(text.data(), text.size(), room);
        out.CommitLine(text.size());
    } else {
        out.Put(text);
    }
}

// A piece reversed on its way out: its LF, the line end, comes first.
template <class Kernels>
[[gnu::always_inline]] inline void WriteReversedPiece(std::string_view text, OutputStream& out) {
    const bool endsLine = !text.empty() && text.back() == kLineFeed;
    char* const room = out.Reserve<kMaxLinePiece + 1>(text.size());
    const std::size_t lineEnd = endsLine ? out.PutLineEnd(room) : 0;
    const std::size_t rest = text.size() - (endsLine ? 1 : 0);
    Kernels::ReverseCopy(text.data(), rest, room + lineEnd);
    out.Commit(lineEnd + rest);
}

// ---- Fast paths: whole blocks, no line buffer ---------------------------------

// A block that ReadBlockToCheck gave, written with change; returns it as
// ReadBlock would have given it, translated where it held a CR or a Ctrl-Z.
std::span<char> WriteBlockToCheck(Run& run, std::span<char> block,
                                  OutputStream::CaseChange change) {
    const std::size_t written = run.out.WriteUpToCrOrCtrlZ({block.data(), block.size()}, change);
    if (written == block.size()) return block;
    block = run.in.TranslateBlockFrom(written);
    // The rest holds neither now: it is written whole.
    run.out.WriteUpToCrOrCtrlZ({block.data() + written, block.size() - written}, change);
    return block;
}

// Case changes need no line boundaries: whole blocks are mapped, as their
// line ends are written, in the same pass (line jobs write text), and the
// input's CRs and Ctrl-Zs are looked for in that pass too. Lower then
// upper ends in capitals, so upper alone does both.
void ChangeCaseOfBlocks(Run& run) {
    const OutputStream::CaseChange change = run.request.transforms & kUpperCase
                                                ? OutputStream::CaseChange::Capitals
                                                : OutputStream::CaseChange::SmallLetters;
    for (std::span<char> block = run.in.ReadBlockToCheck(); !block.empty();
         block = run.in.ReadBlockToCheck())
        WriteBlockToCheck(run, block, change);
}

// Hands text to take in runs of whole line pieces, cut only where a piece
// meets the piece limit (take is told), since the piece after it starts
// afresh; in between, every piece ends in an LF. column is how much of the
// current piece came before text. take returns how much of a run it took;
// where that falls short, so does the hand-over: returns how much of text
// was taken, and column is left as it stands there.
template <class Take>
std::size_t TakeRunsOfPieces(std::string_view text, std::size_t& column, Take take) {
    std::size_t begin = 0, end = 0;
    std::size_t columnAtBegin = column;
    const auto handOver = [&](bool cut) {
        const std::string_view run = text.substr(begin, end - begin);
        const std::size_t taken = take(run, cut);
        if (taken == run.size()) return true;
        const std::size_t lastLf = run.substr(0, taken).rfind(kLineFeed);
        column = lastLf == std::string_view::npos ? columnAtBegin + taken : taken - lastLf - 1;
        begin += taken;
        return false;
    };
    while (end < text.size()) {
        // On to the last LF before the limit, or to the limit.
        const std::size_t scan = std::min(text.size() - end, kMaxLinePiece - column);
        const std::size_t lastLf = text.substr(end, scan).rfind(kLineFeed);
        const std::size_t n = lastLf == std::string_view::npos ? scan : lastLf + 1;
        end += n;
        column = lastLf == std::string_view::npos ? column + n : 0;
        if (column == kMaxLinePiece) {
            column = 0;
            if (!handOver(true)) return begin;
            begin = end;
            columnAtBegin = 0;
        }
    }
    if (begin < end && !handOver(false)) return begin;
    return text.size();
}

// Compress, and leading with it, squeeze whole runs of lines at a time
// (leading alone takes the path below): the blank state starts afresh at
// every piece, as it does line by line, and needs no help where an LF
// starts one. Only where a line meets the piece limit is the run cut.
// Removing leading blanks before compressing gives what removing them
// after does. The input's CRs and Ctrl-Zs are looked for as it is
// squeezed; a block that holds one is translated and squeezed again, as
// nothing of it has been written yet.
void SqueezeBlanksOfBlocks(Run& run) {
    const Transforms transforms = run.request.transforms;
    const unsigned what = (transforms & kCompressBlanks ? kernels::kSqueezeRuns : 0) |
                          (transforms & kSkipLeading ? kernels::kSqueezeLeading : 0);
    kernels::SqueezeState state;
    std::size_t column = 0;
    char squeezed[kReadBlockSize + kernels::kSlack];
    // The block squeezed into squeezed; false, with the state and column
    // as they were, where it holds a CR or a Ctrl-Z.
    const auto squeezeBlock = [&](std::span<char> block, std::size_t& kept) {
        const kernels::SqueezeState stateBefore = state;
        const std::size_t columnBefore = column;
        kept = 0;
        const std::size_t taken = TakeRunsOfPieces(
            {block.data(), block.size()}, column, [&](std::string_view text, bool cut) {
                const std::size_t n = kernels::active::SqueezeChecked(text.data(), text.size(),
                                                                      squeezed + kept, what, state);
                if (n == kernels::kMarked) return std::size_t{0};
                kept += n;
                if (cut) state = {};
                return text.size();
            });
        if (taken == block.size()) return true;
        state = stateBefore;
        column = columnBefore;
        return false;
    };
    for (std::span<char> block = run.in.ReadBlockToCheck(); !block.empty();
         block = run.in.ReadBlockToCheck()) {
        ChangeCase(block, transforms);
        std::size_t kept = 0;
        // Translated, the block holds neither.
        if (!squeezeBlock(block, kept)) squeezeBlock(run.in.TranslateBlockFrom(0), kept);
        run.out.Write({squeezed, kept});
    }
}

// Leading blanks alone are dropped as the line ends are written, in the
// same pass (line jobs write text), and the input's CRs and Ctrl-Zs are
// looked for in that pass too: where the write meets one, the block is
// translated from there and the rest written.
void DropLeadingBlanksOfBlocks(Run& run) {
    unsigned atLineStart = 1;
    std::size_t column = 0;
    const auto write = [&](std::string_view text, bool cut) {
        const std::size_t written =
            run.out.WriteDroppingLeadingBlanksUpToCrOrCtrlZ(text, atLineStart);
        if (cut && written == text.size()) atLineStart = 1;
        return written;
    };
    for (std::span<char> block = run.in.ReadBlockToCheck(); !block.empty();
         block = run.in.ReadBlockToCheck()) {
        // The case change needs no translation first: CR and Ctrl-Z are no letters.
        ChangeCase(block, run.request.transforms);
        const std::size_t taken = TakeRunsOfPieces({block.data(), block.size()}, column, write);
        if (taken == block.size()) continue;
        block = run.in.TranslateBlockFrom(taken);
        // The rest holds neither now: it is taken whole.
        TakeRunsOfPieces({block.data() + taken, block.size() - taken}, column, write);
    }
}

// The last piece of a block may go on in the next one: it waits here.
struct PendingPiece {
    LineBuffer buffer;
    std::size_t length = 0;

    std::string_view Text() const { return {buffer.bytes, length}; }
    std::span<char> Bytes() { return {buffer.bytes, length}; }

    // Takes from the front of block what the piece still lacks, up to its
    // LF or the piece limit; true when the piece is complete.
    bool Complete(std::string_view& block) {
        const std::size_t wanted = kMaxLinePiece - length;
        const std::size_t scan = std::min(block.size(), wanted);
        const auto* lf = static_cast<const char*>(std::memchr(block.data(), kLineFeed, scan));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - block.data()) + 1 : scan;
        std::memcpy(buffer.bytes + length, block.data(), take);
        length += take;
        block.remove_prefix(take);
        return lf != nullptr || take == wanted;
    }

    // Holds the unfinished piece a block ends in.
    void Hold(std::string_view rest) {
        std::memcpy(buffer.bytes, rest.data(), rest.size());
        length = rest.size();
    }
};

// Every transform, piece by piece in the block itself: case over the whole
// block, then each piece squeezed, dropped, counted, numbered and written
// (reversed as it is copied out), with the result of the fixed order,
// whatever the order of the switches. A piece the block ends in is carried
// into the next. The last piece passed on is compared where it lies, and
// copied only when the memory it lies in is about to be used again.
class PiecesOfBlocks {
  public:
    explicit PiecesOfBlocks(Run& run) : run_(run), state_(run.request.lineNumberFormat) {}

    void Process() {
        const Transforms transforms = run_.request.transforms;
        const PieceLoop loop = LoopFor(transforms);
        const PieceLoop squeezedLoop = LoopFor(transforms & ~kCompressBlanks);
        for (std::span<char> block = run_.in.ReadBlock(); !block.empty();
             block = run_.in.ReadBlock()) {
            ChangeCase(block, transforms);
            std::span<char> rest = block;
            if (carried_.length > 0 && !CompleteCarriedPiece(rest)) continue;
            const std::size_t squeezed =
                transforms & kCompressBlanks ? TransformSqueezedLines(rest, squeezedLoop) : 0;
            rest = rest.subspan(squeezed);
            loopTransforms_ = transforms;
            TransformAndCarry(rest, (this->*loop)(rest));
            KeepPreviousOutOf(block);
        }
        // A piece cut by a failed read is not the input's piece.
        if (carried_.length > 0 && !run_.in.Failed()) TransformCarried();
    }

  private:
    // A loop takes the pieces that end in an LF, with loopTransforms_;
    // returns where the rest starts.
    using PieceLoop = std::size_t (PiecesOfBlocks::*)(std::span<char>);

    // Squeezing each piece by itself cost about three times as much as
    // squeezing the same bytes a block at a time (a piece's last bytes
    // take a whole step of their own). So the whole lines that rest starts
    // with are squeezed at once, into a buffer of their own, where no line
    // of them is long enough to be cut into pieces: there each line is one
    // piece, and the blank state starts afresh at each, as it does piece by
    // piece. Returns the bytes of rest done, none where it holds no whole
    // line or a long one.
    std::size_t TransformSqueezedLines(std::span<char> rest, PieceLoop squeezedLoop) {
        const std::size_t lastLf = std::string_view(rest.data(), rest.size()).rfind(kLineFeed);
        if (lastLf == std::string_view::npos) return 0;
        const std::size_t lines = lastLf + 1;
        if (!NoLineExceedsPieceLimit(rest.first(lines))) return 0;
        char* const squeezed = squeezed_ + kernels::kCopyReach;
        kernels::SqueezeState state;
        const std::size_t kept =
            kernels::active::Squeeze(rest.data(), lines, squeezed, kernels::kSqueezeRuns, state);
        loopTransforms_ = run_.request.transforms & ~kCompressBlanks;
        (this->*squeezedLoop)({squeezed, kept});
        KeepPreviousOutOf({squeezed, kept});
        return lines;
    }

    // Whether each line of text, which ends in an LF, is within the piece
    // limit: when every stretch of half the limit holds an LF, no two LFs
    // lie further apart than the limit.
    static bool NoLineExceedsPieceLimit(std::span<const char> text) {
        constexpr std::size_t kStretch = kMaxLinePiece / 2;
        for (std::size_t at = 0; at < text.size(); at += kStretch) {
            if (std::memchr(text.data() + at, kLineFeed, std::min(kStretch, text.size() - at)) ==
                nullptr)
                return false;
        }
        return true;
    }

    // The pieces of the piece limit after the last LF of rest, from start
    // on, and then the piece the block ends in, carried.
    void TransformAndCarry(std::span<char> rest, std::size_t start) {
        if (rest.size() - start >= kMaxLinePiece)
            start = TransformWholePieces(rest.subspan(start)) + start;
        carried_.Hold({rest.data() + start, rest.size() - start});
    }

    // True when the carried piece is complete: it ends in this block.
    bool CompleteCarriedPiece(std::span<char>& rest) {
        std::string_view text(rest.data(), rest.size());
        const bool complete = carried_.Complete(text);
        rest = rest.last(text.size());
        if (!complete) return false;
        TransformCarried();
        // The carry buffer takes the next piece.
        KeepPreviousOutOf({carried_.buffer.bytes, carried_.length});
        carried_.length = 0;
        return true;
    }

    // The loop over a block's pieces is compiled for a few sets of
    // transforms, each holding no test for a transform outside it; the
    // first set that holds every transform of the run is the one it runs.
    // Each is compiled once more for AVX2, where its kernels inline.
    struct PieceLoopFor {
        Transforms possible;
        PieceLoop loop;
        PieceLoop avx2Loop;
    };
    static constexpr Transforms kCase = kLowerCase | kUpperCase;
    static constexpr Transforms kKeepOrDrop = kDropDuplicates | kLimitBlankLines | kNumberLines;

    template <Transforms Possible>
    static constexpr PieceLoopFor LoopsFor() {
#ifdef VARNOX_AVX2_KERNELS
        return {kCase | Possible, &PiecesOfBlocks::TransformPiecesOf<Possible, kernels::active::PieceKernels>,
                &PiecesOfBlocks::TransformPiecesAvx2<Possible>};
#else
        return {kCase | Possible, &PiecesOfBlocks::TransformPiecesOf<Possible, kernels::active::PieceKernels>,
                &PiecesOfBlocks::TransformPiecesOf<Possible, kernels::active::PieceKernels>};
#endif
    }

    static PieceLoop LoopFor(Transforms transforms) {
        static constexpr PieceLoopFor kPieceLoops[] = {
            LoopsFor<kReverseLine>(),     LoopsFor<kDropDuplicates>(), LoopsFor<kLimitBlankLines>(),
            LoopsFor<kNumberLines>(),     LoopsFor<kKeepOrDrop>(),     LoopsFor<kAllTransforms>(),
        };
        static_assert(std::end(kPieceLoops)[-1].possible == kAllTransforms,
                      "the last loop must do every transform");
        for (const PieceLoopFor& candidate : kPieceLoops) {
            if ((transforms & ~candidate.possible) == 0)
                return HaveAvx2() ? candidate.avx2Loop : candidate.loop;
        }
        return nullptr;  // not reached: the last loop does every transform
    }

    static bool HaveAvx2() {
#ifdef VARNOX_AVX2_KERNELS
        return kernels::best::HaveAvx2();
#else
        return false;
#endif
    }

#ifdef VARNOX_AVX2_KERNELS
    template <Transforms Possible>
    __attribute__((target("avx2"))) std::size_t TransformPiecesAvx2(std::span<char> rest) {
        return TransformPiecesOf<Possible, kernels::avx2::PieceKernels>(rest);
    }
#endif

    // The places of the LFs are found a batch at a time; a line longer
    // than the piece limit is cut into pieces of it.
    template <Transforms Possible, class Kernels>
    [[gnu::always_inline]] std::size_t TransformPiecesOf(std::span<char> rest) {
        // Held in locals, which no byte written can change, rather than
        // loaded again at every piece.
        const Transforms transforms = loopTransforms_;
        OutputStream& out = run_.out;
        char* const text = rest.data();
        const std::size_t size = rest.size();
        std::size_t start = 0;  // where the next piece starts
        std::uint16_t places[kernels::kLineFeedBatch + kernels::kPlacesSlack];
        for (std::size_t batch = 0; batch < size; batch += kernels::kLineFeedBatch) {
            const std::size_t found =
                Kernels::LineFeedPlaces(text + batch, std::min(kernels::kLineFeedBatch, size - batch), places);
            for (std::size_t k = 0; k < found; ++k) {
                const std::size_t end = batch + places[k] + 1;
                do {
                    const std::size_t length = std::min(end - start, kMaxLinePiece);
                    Transform<Possible, Kernels>({text + start, length}, transforms, out);
                    start += length;
                } while (start < end);
            }
        }
        return start;
    }

    // The pieces of the piece limit a block ends in, after its last LF;
    // returns the bytes they took.
    [[gnu::noinline]] std::size_t TransformWholePieces(std::span<char> rest) {
        std::size_t start = 0;
        for (; rest.size() - start >= kMaxLinePiece; start += kMaxLinePiece) {
            Transform<kAllTransforms, kernels::active::PieceKernels>(
                rest.subspan(start, kMaxLinePiece), run_.request.transforms, run_.out);
        }
        return start;
    }

    [[gnu::noinline]] void TransformCarried() {
        Transform<kAllTransforms, kernels::active::PieceKernels>(
            {carried_.buffer.bytes, carried_.length}, run_.request.transforms, run_.out);
    }

    // Inline in the loop over a block's pieces, where nearly all of them are.
    template <Transforms Possible, class Kernels>
    [[gnu::always_inline]] void Transform(std::span<char> piece, Transforms transforms,
                                          OutputStream& out) {
        transforms &= Possible;
        // Reverse waits for the write, and the rest is done the other way
        // round: a run of blanks squeezes to one blank from either end, the
        // leading blanks of a reversed piece are the trailing blanks of a
        // piece with no LF (one with an LF starts with it once reversed),
        // and duplicates and blank lines are the same read either way.
        const bool reverse = (transforms & kReverseLine) != 0;
        std::string_view text(piece.data(), piece.size());
        if (transforms & kCompressBlanks) text = Compress<Kernels>(text, state_.NextWork());
        if (transforms & kSkipLeading) {
            if (!reverse)
                text = SkipLeadingBlanks(text);
            else if (text.empty() || text.back() != kLineFeed)
                text = StripTrailingBlanks(text);
        }
        if (Keeps(text, transforms)) {
            if (transforms & kNumberLines) state_.numberText.Write(++state_.lineNumber, out);
            if (reverse)
                WriteReversedPiece<Kernels>(text, out);
            else
                WritePiece<Kernels>(text, out);
        }
    }

    [[gnu::always_inline]] bool Keeps(std::string_view text, Transforms transforms) {
        if (transforms & kDropDuplicates) {
            const bool duplicate = havePrevious_ && previous_ == text;
            // A duplicate too, so that the last piece is the one passed on
            // from the work buffer last written.
            previous_ = text;
            havePrevious_ = true;
            if (duplicate) return false;
        }
        if ((transforms & kLimitBlankLines) &&
            ExceedsBlankLimit(text, run_.request.blankLimit, state_)) {
            // The line number counts the blank lines dropped, not the duplicates.
            ++state_.lineNumber;
            return false;
        }
        return true;
    }

    void KeepPreviousOutOf(std::span<const char> memory) {
        if (previous_.data() >= memory.data() && previous_.data() < memory.data() + memory.size()) {
            std::memcpy(state_.previous, previous_.data(), previous_.size());
            previous_ = {state_.previous, previous_.size()};
        }
    }

    Run& run_;
    LineState state_;
    PendingPiece carried_;
    bool havePrevious_ = false;
    std::string_view previous_;
    // The transforms the piece loop does: compress is left out for the
    // lines squeezed already.
    Transforms loopTransforms_ = 0;
    // Whole lines squeezed together, with room on both sides for the reads
    // of the piece kernels.
    char squeezed_[kernels::kCopyReach + kReadBlockSize + LineState::kWorkRoom];
};

void PiecesOfBlocksPath(Run& run) { PiecesOfBlocks(run).Process(); }

// Each path names every transform it does; the first path that does all the
// active ones runs. A transform a path does not name never takes that path.
struct LinePath {
    Transforms handles;
    void (*run)(Run& run);
};

constexpr LinePath kLinePaths[] = {
    {kLowerCase | kUpperCase, ChangeCaseOfBlocks},
    {kLowerCase | kUpperCase | kSkipLeading, DropLeadingBlanksOfBlocks},
    {kLowerCase | kUpperCase | kCompressBlanks | kSkipLeading, SqueezeBlanksOfBlocks},
    {kAllTransforms, PiecesOfBlocksPath},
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

// Finds the search texts in whole regions of line pieces rather than one
// piece at a time. A region starts where a piece starts; inside it a piece
// ends after each LF or after every kMaxLinePiece bytes of a line, and a text
// counts only where it lies inside one piece.
class TextSearch {
  public:
    TextSearch(std::vector<std::string_view> texts, bool ignoreCase)
        : texts_(std::move(texts)), ignoreCase_(ignoreCase) {}

    bool Done() const { return result_ == texts_.size(); }
    std::size_t Result() const { return result_; }

    // The exit code is the highest position of a text found anywhere, so
    // only texts above the best so far are looked for, highest first. A
    // case-blind search puts the region in capitals, in place, only when a
    // text may lie in it: the output has been written from it already.
    void SearchRegion(std::span<char> region) {
        bool inCapitals = !ignoreCase_;
        for (std::size_t position = texts_.size(); position > result_; --position) {
            const std::string_view text = texts_[position - 1];
            if (!kernels::active::MayHoldText(region.data(), region.size(), text.data(),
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

  private:
    static bool FoundInRegion(std::string_view region, std::string_view text) {
        if (text.empty()) return !region.empty();
        if (text.size() > kMaxLinePiece) return false;
        PieceFinder pieces(region);
        for (std::size_t at = Find(region, text, 0); at != std::string_view::npos;
             at = Find(region, text, at + 1)) {
            if (pieces.WithinOnePiece(at, text.size())) return true;
        }
        return false;
    }

    static std::size_t Find(std::string_view region, std::string_view text, std::size_t from) {
        const std::size_t at = kernels::active::FindText(region.data() + from, region.size() - from,
                                                         text.data(), text.size());
        return at == std::string_view::npos ? at : from + at;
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
    bool ignoreCase_;
    std::size_t result_ = 0;
};

// Searches one block of the input: the piece left over from the block
// before is completed first, then the block's whole pieces are searched in
// place and its unfinished last piece is kept for the next block.
void SearchBlock(std::span<char> block, PendingPiece& pending, TextSearch& search) {
    if (pending.length > 0) {
        std::string_view rest{block.data(), block.size()};
        if (!pending.Complete(rest)) return;
        block = block.last(rest.size());
        search.SearchRegion(pending.Bytes());
        pending.length = 0;
    }
    const std::size_t lastLf = std::string_view(block.data(), block.size()).rfind(kLineFeed);
    const std::size_t tailStart = lastLf == std::string_view::npos ? 0 : lastLf + 1;
    const std::size_t tail = block.size() - tailStart;
    const std::size_t whole = tailStart + tail / kMaxLinePiece * kMaxLinePiece;
    search.SearchRegion(block.first(whole));
    pending.Hold({block.data() + whole, block.size() - whole});
}

}  // namespace

// The input is copied a block at a time, its CRs and Ctrl-Zs looked for as
// it is written, and searched a region at a time, with the same result as
// copying and searching each line piece in turn.
int SearchLines(Run& run) {
    const std::vector<std::string>& texts = run.request.searchTexts;
    TextSearch search(std::vector<std::string_view>(texts.begin(), texts.end()),
                      run.request.ignoreCase);
    PendingPiece pending;
    for (std::span<char> block = run.in.ReadBlockToCheck(); !block.empty();
         block = run.in.ReadBlockToCheck()) {
        block = WriteBlockToCheck(run, block, OutputStream::CaseChange::None);
        // A block of CRs alone is left empty.
        if (search.Done() || block.empty()) continue;
        SearchBlock(block, pending, search);
    }
    if (pending.length > 0 && !search.Done()) search.SearchRegion(pending.Bytes());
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
