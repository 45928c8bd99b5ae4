// The standard streams: VARNOX's own buffered layer on file descriptors 0, 1
// and 2, with the text mode of OS/2 and DOS emulated exactly, and the line
// reader shared by the line-oriented modes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace varnox {

inline constexpr std::size_t kBlockSize = 64 * 1024;
inline constexpr std::size_t kMaxLinePiece = 10000;

inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = '\x1a';

enum class StreamMode { Text, Binary };

// Holds one line piece that did not fit inside the current input block.
// Pieces that do fit are handed out as spans into the block itself.
struct LineBuffer {
    char bytes[kMaxLinePiece + 1];
};

// Standard input. Text mode drops every CR and ends the input at the first
// Ctrl-Z; a failed read sets the error flag and looks like end of input.
class InputStream {
  public:
    explicit InputStream(int fd) : fd_(fd) {}

    void SetBinaryMode() { mode_ = StreamMode::Binary; }
    StreamMode Mode() const { return mode_; }
    bool Error() const { return error_; }

    // The next line piece: up to and including the next LF, but never more
    // than kMaxLinePiece bytes. The span stays valid until the next read.
    // False at the end of input, or when the error flag is set.
    bool ReadLine(LineBuffer& buffer, std::span<char>& line) {
        // The common case: the whole piece lies in the current block.
        if (end_ > begin_) {
            char* const start = block_ + begin_;
            const std::size_t scan = std::min(end_ - begin_, kMaxLinePiece);
            // Very short lines (listings) are found faster without a call.
            const std::size_t probe = std::min<std::size_t>(scan, 8);
            for (std::size_t i = 0; i < probe; ++i) {
                if (start[i] == kLineFeed) {
                    begin_ += i + 1;
                    line = {start, i + 1};
                    return true;
                }
            }
            if (auto* lf =
                    static_cast<char*>(std::memchr(start + probe, kLineFeed, scan - probe))) {
                const std::size_t take = static_cast<std::size_t>(lf - start) + 1;
                begin_ += take;
                line = {start, take};
                return true;
            }
            if (scan == kMaxLinePiece) {
                begin_ += scan;
                line = {start, scan};
                return true;
            }
        }
        return ReadLineAcrossBlocks(buffer, line);
    }

    // Every byte buffered now (refilling first when none is), consumed at
    // once. Empty at the end of input.
    std::span<char> ReadBlock();

  private:
    bool ReadLineAcrossBlocks(LineBuffer& buffer, std::span<char>& line);
    bool Fill();
    std::size_t TranslateText(std::size_t count);

    int fd_;
    StreamMode mode_ = StreamMode::Text;
    bool error_ = false;
    bool ended_ = false;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    char block_[kBlockSize];
};

// Standard output or standard error. Text mode writes every LF as CR LF.
// A failed write sets the error flag for good; from then on every write
// comes back short, so the caller sees the failure at its next write.
class OutputStream {
  public:
    explicit OutputStream(int fd) : fd_(fd) {}

    void SetBinaryMode() { mode_ = StreamMode::Binary; }
    StreamMode Mode() const { return mode_; }
    bool Error() const { return error_; }

    // Terminals get every write straight away; this decides it once.
    void DetectTerminal();
    bool IsTerminal() const { return unbuffered_; }

    // Returns the count of the caller's bytes written; below n is a failure.
    std::size_t Write(const char* bytes, std::size_t n);
    std::size_t Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool PutByte(char byte) { return Write(&byte, 1) == 1; }

    // Bytes as they are, without translation, for callers that know where
    // their line ends are and write them as LineEnd(). False on a failure.
    bool Put(const char* bytes, std::size_t n) {
        if (used_ + n > fastLimit_) return PutSlowly(bytes, n);
        std::memcpy(buffer_ + used_, bytes, n);
        used_ += n;
        return true;
    }
    bool Put(std::string_view text) { return Put(text.data(), text.size()); }
    std::string_view LineEnd() const { return mode_ == StreamMode::Text ? "\r\n" : "\n"; }

    // Untranslated room for n (at most kBlockSize) bytes straight in the
    // buffer, for callers that format output in place; nullptr once the
    // stream has failed. Commit tells how much of it was used.
    char* Reserve(std::size_t n) {
        return used_ + n <= fastLimit_ ? buffer_ + used_ : ReserveSlowly(n);
    }
    void Commit(std::size_t n) {
        used_ += n;
        if (unbuffered_) Flush();
    }

    // Writes out everything buffered; false if anything written so far was
    // lost.
    bool Flush();

  private:
    bool PutSlowly(const char* bytes, std::size_t n);
    char* ReserveSlowly(std::size_t n);
    bool WriteOut(const char* bytes, std::size_t n);
    void Append(const char* bytes, std::size_t n);

    int fd_;
    StreamMode mode_ = StreamMode::Text;
    bool error_ = false;
    bool unbuffered_ = false;
    std::size_t used_ = 0;
    // The buffer size while buffering works; 0 for a terminal or after a
    // failure, which sends every write down the checked slow path.
    std::size_t fastLimit_ = kBlockSize;
    char buffer_[kBlockSize];
};

extern InputStream StdIn;
extern OutputStream StdOut;
extern OutputStream StdErr;

}  // namespace varnox
