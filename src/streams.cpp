#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform.h"

namespace varnox {

InputStream StdIn{0};
OutputStream StdOut{1};
OutputStream StdErr{2};

namespace {

char* FindByte(char* from, char* to, char byte) {
    return static_cast<char*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
}

}  // namespace

// True when a read would wait: input that is not a regular file, with
// nothing ready.
bool InputStream::WouldWait() {
    if (kind_ == Kind::Unknown)
        kind_ = platform::IsRegularFile(fd_) ? Kind::RegularFile : Kind::Other;
    return kind_ != Kind::RegularFile && platform::NothingReady(fd_);
}

// One read(2) per fill, so that a line typed at a terminal is delivered as
// soon as it is typed.
bool InputStream::Fill() {
    begin_ = end_ = 0;
    while (!ended_ && !failed_) {
        if (flushBeforeWaiting_ != nullptr && WouldWait()) flushBeforeWaiting_->Flush();
        const long got = platform::ReadSome(fd_, block_, blockSize_);
        if (got < 0) {
            if (platform::IsInterrupted(errno)) continue;
            if (platform::IsWouldBlock(errno) && platform::WaitUntilReady(fd_, false)) continue;
            failed_ = true;
            return false;
        }
        if (got == 0) {
            ended_ = true;
            return false;
        }
        std::size_t count = static_cast<std::size_t>(got);
        if (mode_ == StreamMode::Text && !translationLeft_) count = TranslateText(0, count);
        if (count > 0) {
            end_ = count;
            return true;
        }
    }
    return false;
}

// Cuts the block at the first Ctrl-Z (nothing after it is ever delivered)
// and squeezes out every CR, in place; the first start bytes hold neither.
std::size_t InputStream::TranslateText(std::size_t start, std::size_t count) {
    char* const first = block_;
    char* last = first + count;
    // Text with neither takes one pass.
    const char* const found = kernels::active::FindCrOrCtrlZ(first + start, count - start);
    if (found == nullptr) return count;
    char* const from = first + (found - first);
    if (char* mark = FindByte(from, last, kCtrlZ)) {
        last = mark;
        ended_ = true;
    }
    const std::size_t kept = kernels::active::DropCarriageReturns(from, static_cast<std::size_t>(last - from));
    return static_cast<std::size_t>(from - first) + kept;
}

bool InputStream::ReadLineAcrossBlocks(LineBuffer& buffer, std::span<char>& line) {
    std::size_t held = 0;  // bytes of this piece already copied to buffer
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            // A piece cut by a failed read is not the input's piece: only
            // the end of the input ends a piece early.
            if (held == 0 || failed_) return false;
            line = {buffer.bytes, held};
            return true;
        }
        char* const start = block_ + begin_;
        const std::size_t wanted = kMaxLinePiece - held;
        const std::size_t scan = std::min(end_ - begin_, wanted);
        char* lf = static_cast<char*>(std::memchr(start, kLineFeed, scan));
        const std::size_t take = lf ? static_cast<std::size_t>(lf - start) + 1 : scan;
        const bool complete = lf != nullptr || take == wanted;
        begin_ += take;
        if (held == 0 && complete) {
            line = {start, take};
            return true;
        }
        std::memcpy(buffer.bytes + held, start, take);
        held += take;
        if (complete) {
            line = {buffer.bytes, held};
            return true;
        }
    }
}

std::span<char> InputStream::PeekBlock() {
    if (begin_ == end_ && !Fill()) return {};
    return {block_ + begin_, end_ - begin_};
}

std::span<char> InputStream::ReadBlockToCheck() {
    // In binary mode a CR is data: a caller's search would stop at it.
    assert(mode_ == StreamMode::Text);
    // Bytes buffered by an earlier read are translated already.
    if (begin_ == end_) translationLeft_ = !heldCrOrCtrlZ_;
    const std::span<char> block = ReadBlock();
    translationLeft_ = false;
    return block;
}

std::span<char> InputStream::TranslateBlockFrom(std::size_t from) {
    heldCrOrCtrlZ_ = true;
    begin_ = end_ = TranslateText(from, end_);
    return {block_, end_};
}

void OutputStream::DetectDevice() {
    terminal_ = platform::IsTerminal(fd_);
    if (!terminal_ && !platform::IsPipe(fd_)) blockSize_ = kWriteBlockSize;
    if (failed_) return;
    fastLimit_ = terminal_ ? 1 : blockSize_;
    reserveLimit_ = blockSize_;
}

// Marks the stream failed for good and reports it, at most once.
void OutputStream::Fail() {
    failed_ = true;
    fastLimit_ = 0;
    reserveLimit_ = 0;
    used_ = 0;
    if (const WriteFailureReport report = std::exchange(report_, nullptr)) {
        report(failureMessage_);
        std::abort();  // a failure report must not return
    }
}

void OutputStream::WriteOut(const char* bytes, std::size_t n) {
    while (n > 0) {
        const long put = platform::WriteSome(fd_, bytes, n);
        if (put < 0 && platform::IsInterrupted(errno)) continue;
        if (put < 0 && platform::IsWouldBlock(errno) && platform::WaitUntilReady(fd_, true))
            continue;
        if (put <= 0) return Fail();
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

bool OutputStream::Flush() {
    const std::size_t n = std::exchange(used_, 0);
    if (n > 0 && !failed_) WriteOut(buffer_, n);
    return !failed_;
}

// Fills the buffer block by block, flushing whenever it reaches the block
// size, so a pipe never gets more than its block at once; a terminal gets
// each write at once. The tiny blocks of tests still fill in steps of
// kBlockSize at least.
void OutputStream::PutSlowly(const char* bytes, std::size_t n) {
    while (!failed_) {
        const std::size_t take = std::min(n, std::max(blockSize_, kBlockSize) - used_);
        std::memcpy(buffer_ + used_, bytes, take);
        used_ += take;
        bytes += take;
        n -= take;
        if (used_ >= blockSize_ || terminal_) Flush();
        if (n == 0) return;
    }
}

// After the flush the whole buffer is free: written out, or dropped.
char* OutputStream::ReserveSlowly() {
    Flush();
    return buffer_ + used_;
}

// Renders as much text as half the free room takes, so that even a text of
// nothing but LFs fits; once little room is left the buffer is written out
// first, rather than rendering ever smaller pieces. render writes n bytes
// of text as at most 2n.
template <class Render>
std::size_t OutputStream::WriteRendered(std::string_view text, Render render) {
    constexpr std::size_t kLittleRoom = 4096;
    std::size_t written = 0;
    while (written < text.size()) {
        const std::size_t left = text.size() - written;
        if (used_ > 0 && used_ + std::min(2 * left, kLittleRoom) > blockSize_) Flush();
        const std::size_t free = blockSize_ - std::min(used_, blockSize_);
        const std::size_t take = std::min(left, std::max<std::size_t>(free / 2, 1));
        const std::size_t rendered = render(text.data() + written, take, buffer_ + used_);
        // What a checked render marks stays in the buffer unwritten.
        if (rendered == kernels::kMarked) break;
        used_ += rendered;
        written += take;
        if (used_ >= fastLimit_) Flush();
    }
    return written;
}

void OutputStream::WriteText(std::string_view text) {
    WriteRendered(text, [](const char* in, std::size_t n, char* out) {
        return kernels::active::RenderLineEnds(in, n, out);
    });
}

std::size_t OutputStream::WriteUpToCrOrCtrlZ(std::string_view text, CaseChange change) {
    switch (change) {
    case CaseChange::Capitals:
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::active::RenderLineEndsUpperChecked(in, n, out);
        });
    case CaseChange::SmallLetters:
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::active::RenderLineEndsLowerChecked(in, n, out);
        });
    case CaseChange::None: break;
    }
    if (mode_ == StreamMode::Text) {
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::active::RenderLineEndsChecked(in, n, out);
        });
    }
    // Binary mode renders nothing, so the search takes a pass of its own.
    const char* const mark = kernels::active::FindCrOrCtrlZ(text.data(), text.size());
    const std::size_t written =
        mark != nullptr ? static_cast<std::size_t>(mark - text.data()) : text.size();
    Put(text.data(), written);
    return written;
}

std::size_t OutputStream::WriteDroppingLeadingBlanksUpToCrOrCtrlZ(std::string_view text,
                                                                  unsigned& atLineStart) {
    return WriteRendered(text, [&atLineStart](const char* in, std::size_t n, char* out) {
        return kernels::active::RenderLineEndsDroppingLeadingChecked(in, n, out, atLineStart);
    });
}

}  // namespace varnox
