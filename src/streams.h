// The standard streams: VARNOX's own buffered layer on file descriptors 0, 1
// and 2, with the text mode of OS/2 and DOS emulated exactly, and the line
// reader shared by the line-oriented modes. This layer is the only code that
// knows the stream modes: callers write text with LF line ends (or bytes, in
// binary mode) and the layer renders them.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "buffer.h"
#include "kernels/kernels.h"

namespace varnox {

// The largest blocks: input is read in blocks of 128 KiB, and output goes
// out in blocks of 64 KiB to a pipe (what a pipe holds: its reader works on
// one block while the next is made) and of 256 KiB to anything else, which
// cuts the system calls of jobs whose output outgrows their input. All still
// fit in the processor's second-level cache. Tests and fuzz targets may
// choose smaller ones, down to a single byte, so that every path across a
// block boundary is exercised.
inline constexpr std::size_t kBlockSize = 64 * 1024;
inline constexpr std::size_t kReadBlockSize = 2 * kBlockSize;
inline constexpr std::size_t kWriteBlockSize = 4 * kBlockSize;

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = '\x1a';

enum class StreamMode { Text, Binary };

class OutputStream;

// Standard input. Text mode drops every CR and ends the input at the first
// Ctrl-Z; a failed read sets the failure flag and looks like end of input.
// A non-blocking descriptor is waited on, never failed.
//
// The bytes buffered and not yet consumed may stay while more are read: a
// line that a read cuts then lies whole in the buffer once the rest of it
// has come, up to the keep limit. They move to just before the block that
// each read fills, so that reads always land on the same cache line.
class InputStream {
  public:
    explicit InputStream(int fd, std::size_t blockSize = kReadBlockSize)
        : fd_(fd),
          blockSize_(std::clamp<std::size_t>(blockSize, 1, kReadBlockSize)),
          storage_(2 * kReadBlockSize, kInputPageOffset),
          block_(storage_.data() + kReadBlockSize),
          begin_(block_),
          end_(block_) {}
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    void SetBinaryMode() { mode_ = StreamMode::Binary; }
    bool Failed() const { return failed_; }
    // No more input will come: its end, a Ctrl-Z in text mode, or a failure.
    bool Ended() const { return ended_ || failed_; }

    // Output that must not wait for input: before a read that would block
    // (input that is not a regular file, with nothing ready), it is written
    // out, so a live pipeline shows each line as it comes.
    void FlushBeforeWaiting(OutputStream* out) { flushBeforeWaiting_ = out; }

    // Text mode: reads hand their bytes over as they were read, for a
    // caller whose own pass over them looks for the CRs and Ctrl-Zs of
    // text mode (the checked renders and squeeze of the kernels) and, where
    // it meets one, has them translated by TranslateFrom. Once it has met
    // one, later reads translate as they read (text that holds one CR
    // mostly holds many), and the caller's search finds nothing.
    void LeaveTranslationToCaller() { translationLeft_ = !heldCrOrCtrlZ_; }
    // Translates the buffered bytes from from on (the bytes before it hold
    // neither); returns them all, as Buffered does.
    std::span<char> TranslateFrom(std::size_t from);

    // The bytes buffered and not yet consumed.
    std::span<char> Buffered() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
    // The most bytes that may stay buffered while more are read.
    std::size_t KeepLimit() const { return blockSize_; }
    // Reads more after the bytes buffered (fewer than KeepLimit), which
    // stay. False, with nothing added, at the end of the input or once a
    // read has failed.
    bool ReadMore();
    void Consume(std::size_t n) { begin_ += n; }

    // The bytes buffered, refilled first when none are; empty at the end of
    // the input and once a read has failed.
    std::span<char> PeekBlock() {
        if (begin_ == end_) ReadMore();
        return Buffered();
    }
    // The same bytes, consumed at once.
    std::span<char> ReadBlock() {
        const std::span<char> block = PeekBlock();
        begin_ = end_;
        return block;
    }

  private:
    bool Fill(std::size_t kept);
    bool WouldWait();
    char* TranslateText(char* from, char* to);

    int fd_;
    std::size_t blockSize_;
    OutputStream* flushBeforeWaiting_ = nullptr;
    enum class Kind { Unknown, RegularFile, Other } kind_ = Kind::Unknown;
    StreamMode mode_ = StreamMode::Text;
    bool failed_ = false;
    bool ended_ = false;
    // Whether reads leave the text-mode translation to the caller, and
    // whether the input has held a CR or a Ctrl-Z.
    bool translationLeft_ = false;
    bool heldCrOrCtrlZ_ = false;
    // The block each read fills, after room for the bytes kept before it.
    PaddedBuffer storage_;
    char* const block_;
    char* begin_;
    char* end_;
};

// What the line reader hands over: text that starts at the start of a
// line, or (continues) inside a line it handed over in part before; and
// that ends (ends) after its last line feed or at the end of the input, or
// else, in a line longer than the input buffer keeps, anywhere: the rest
// of that line comes next. A text that ends and does not continue is whole
// lines, only the last line of the input without its line feed.
struct LineText {
    std::span<char> text;
    bool continues = false;
    bool ends = true;
};

// Hands the input over as whole lines where they lie in the input buffer.
// A line that a read cuts waits there for the rest of it, so a read failure
// leaves it unread: only a line longer than the buffer keeps is handed over
// in parts before it is whole.
class LineReader {
  public:
    explicit LineReader(InputStream& in) : in_(in) {}

    // The next text; false at the end of the input and once a read has
    // failed. The text stays valid until the next call.
    bool Next(LineText& text);
    // For a caller that looks for text mode's CRs and Ctrl-Zs itself: text
    // translated from from on (the bytes before it hold neither), as Next
    // would have handed it over.
    LineText TranslateFrom(const LineText& text, std::size_t from);

  private:
    LineText HandOver(std::span<char> text, bool ends);

    InputStream& in_;
    bool continues_ = false;
    std::size_t handedOver_ = 0;  // bytes of the last text, consumed by the next call
};

// What ends the run when a write fails: the report with the mode's own
// message. It must not return.
using WriteFailureReport = void (*)(std::string_view message);

// Standard output or standard error. Text mode writes every LF as CR LF.
// A failed write is reported through the failure report, once; without one
// (standard error, and the way out of a run) it only marks the stream
// failed, and everything written after that is dropped. A non-blocking
// descriptor is waited on, never failed.
class OutputStream {
  public:
    explicit OutputStream(int fd, std::size_t blockSize = kBlockSize)
        : fd_(fd),
          blockSize_(std::clamp<std::size_t>(blockSize, 1, kWriteBlockSize)),
          fastLimit_(blockSize_),
          reserveLimit_(blockSize_) {}
    OutputStream(OutputStream&&) = default;
    OutputStream& operator=(OutputStream&&) = default;

    void SetBinaryMode() {
        mode_ = StreamMode::Binary;
        lineEnd_[0] = kLineFeed;
        lineEndGrowth_ = 0;
    }
    void ReportFailuresTo(WriteFailureReport report, std::string_view message) {
        report_ = report;
        failureMessage_ = message;
    }
    bool Failed() const { return failed_; }

    // Decides once how writes go out, from what the stream is: a terminal
    // gets every write straight away, a pipe blocks of kBlockSize, anything
    // else blocks of kWriteBlockSize.
    void DetectDevice();
    bool IsTerminal() const { return terminal_; }

    // Text: every LF is written as the stream's line end.
    void Write(std::string_view text) {
        if (mode_ == StreamMode::Binary) return Put(text);
        WriteText(text);
    }
    // Text whose every LF is written as CR LF, whatever the stream's mode.
    void WriteWithCrLf(std::string_view text) { WriteText(text); }
    // Input text as InputStream::ReadBlockToCheck gives it, written as
    // Write writes it, or as the case changes write it, up to the first
    // part of it that holds a CR or a Ctrl-Z, which is left unwritten; the
    // search for them is made as the text is rendered. Returns how much of
    // text was written: all of it when it holds neither.
    enum class CaseChange { None, Capitals, SmallLetters };
    std::size_t WriteUpToCrOrCtrlZ(std::string_view text, CaseChange change);
    // The same, with every LF written as CR LF whatever the stream's mode,
    // less the blanks that lead a line: atLineStart says whether text
    // starts a line, and is left saying whether the written part's end
    // still does.
    std::size_t WriteDroppingLeadingBlanksUpToCrOrCtrlZ(std::string_view text,
                                                        unsigned& atLineStart);
    // The stream's line end.
    void EndLine() {
        if (mode_ == StreamMode::Text)
            Put("\r\n", 2);
        else
            Put("\n", 1);
    }
    // Bytes that hold no LF, so that no mode changes them: written without
    // a scan.
    void Put(const char* bytes, std::size_t n) {
        // The first test only says what the second implies (the limit is at
        // most a block), for the compiler's sake.
        if (n >= kWriteBlockSize || used_ + n >= fastLimit_) return PutSlowly(bytes, n);
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
    }
    void Put(std::string_view bytes) { Put(bytes.data(), bytes.size()); }

    // A line whose one LF is its last byte, as this stream writes it, into
    // out (room for one byte more than the line); returns its length. For
    // callers that write the same few lines again and again.
    std::size_t RenderLine(std::string_view line, char* out) const {
        std::memcpy(out, line.data(), line.size());
        std::memcpy(out + line.size() - 1, lineEnd_, 2);
        return line.size() + lineEndGrowth_;
    }

    // The stream's line end at at (two bytes of room); returns its length.
    std::size_t PutLineEnd(char* at) const {
        std::memcpy(at, lineEnd_, 2);
        return 1 + lineEndGrowth_;
    }

    // Room for n (at most Max) bytes formatted in place, straight in the
    // buffer; once the stream has failed, room whose bytes are dropped.
    // Commit hands them over as they are: bytes that hold no LF, or lines
    // from RenderLine; CommitLine: a line whose one LF is its last byte,
    // written as the stream's line end.
    template <std::size_t Max>
    char* Reserve(std::size_t n) {
        static_assert(Max + 1 <= kBlockSize, "a reservation must fit in one block");
        assert(n <= Max);
        // One byte more, for the CR of a text-mode line end.
        const std::size_t used = used_;
        return used + n < reserveLimit_ ? buffer_ + used : ReserveSlowly();
    }
    void Commit(std::size_t n) {
        const std::size_t used = used_ + n;
        used_ = used;
        if (used >= fastLimit_) Flush();
    }
    // The line end replaces the line's LF: CR LF in text mode (one byte
    // more, from the room Reserve keeps), LF in binary mode.
    void CommitLine(std::size_t n) {
        const std::size_t end = used_ + n;
        const std::size_t used = end + lineEndGrowth_;
        std::memcpy(buffer_ + end - 1, lineEnd_, 2);
        used_ = used;
        if (used >= fastLimit_) Flush();
    }

    // Writes out everything buffered; a failure is reported as any other.
    // False if anything written so far was lost.
    bool Flush();

  private:
    void WriteText(std::string_view text);
    template <class Render>
    std::size_t WriteRendered(std::string_view text, Render render);
    void PutSlowly(const char* bytes, std::size_t n);
    char* ReserveSlowly();
    void WriteOut(const char* bytes, std::size_t n);
    void Fail();

    int fd_;
    std::size_t blockSize_;
    StreamMode mode_ = StreamMode::Text;
    bool failed_ = false;
    bool terminal_ = false;
    WriteFailureReport report_ = nullptr;
    std::string_view failureMessage_;
    std::size_t used_ = 0;
    // Writes that leave the buffer below this need no flush: the block
    // size, 1 for a terminal (every write goes straight out), 0 after a
    // failure (every write takes the checked slow path).
    std::size_t fastLimit_;
    // Reservations that end below this fit: the block size (the buffer has
    // room past it for a line end's CR); 0 after a failure.
    std::size_t reserveLimit_;
    // What CommitLine writes over a line's LF, and how much longer it is.
    char lineEnd_[2] = {kCarriageReturn, kLineFeed};
    std::size_t lineEndGrowth_ = 1;
    // Room past the block for the stores of the vector kernels and a line
    // end's CR.
    PaddedBuffer storage_{kWriteBlockSize, kOutputPageOffset};
    char* buffer_ = storage_.data();
};

extern InputStream StdIn;
extern OutputStream StdOut;
extern OutputStream StdErr;

}  // namespace varnox
