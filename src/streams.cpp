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
// soon as it is typed. The kept bytes lie just before the block.
bool InputStream::Fill(std::size_t kept) {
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
        char* end = block_ + got;
        if (mode_ == StreamMode::Text && !translationLeft_) end = TranslateText(block_, end);
        if (end > block_) {
            begin_ = block_ - kept;
            end_ = end;
            return true;
        }
    }
    return false;
}

bool InputStream::ReadMore() {
    std::size_t kept = static_cast<std::size_t>(end_ - begin_);
    assert(kept < KeepLimit());
    // Kept bytes that no pass has looked at yet are looked at now: a
    // Ctrl-Z among them ends the input before anything more is read.
    if (translationLeft_ && kept > 0 && kernels::Active().findCrOrCtrlZ(begin_, kept) != nullptr) {
        kept = TranslateFrom(0).size();
        if (ended_) return false;
    }
    std::memmove(block_ - kept, begin_, kept);
    begin_ = block_ - kept;
    end_ = block_;
    return Fill(kept);
}

// Cuts the bytes at the first Ctrl-Z (nothing after it is ever delivered)
// and squeezes out every CR, in place; returns their new end.
char* InputStream::TranslateText(char* from, char* to) {
    // Text with neither takes one pass.
    const char* const found =
        kernels::Active().findCrOrCtrlZ(from, static_cast<std::size_t>(to - from));
    if (found == nullptr) return to;
    from += found - from;
    if (char* mark = FindByte(from, to, kCtrlZ)) {
        to = mark;
        ended_ = true;
    }
    heldCrOrCtrlZ_ = true;
    translationLeft_ = false;
    return from + kernels::Active().dropCarriageReturns(from, static_cast<std::size_t>(to - from));
}

std::span<char> InputStream::TranslateFrom(std::size_t from) {
    end_ = TranslateText(begin_ + from, end_);
    return Buffered();
}

LineText LineReader::HandOver(std::span<char> text, bool ends) {
    LineText handed{text, continues_, ends};
    continues_ = !ends;
    handedOver_ = text.size();
    return handed;
}

bool LineReader::Next(LineText& text) {
    in_.Consume(std::exchange(handedOver_, 0));
    for (;;) {
        const std::span<char> buffered = in_.Buffered();
        if (!buffered.empty()) {
            const auto* lf = static_cast<const char*>(
                kernels::Active().findLastLineFeed(buffered.data(), buffered.size()));
            if (lf != nullptr) {
                text = HandOver(buffered.first(static_cast<std::size_t>(lf - buffered.data()) + 1),
                                true);
                return true;
            }
        }
        // A line that a failed read cut is not the input's line.
        if (in_.Failed()) return false;
        if (in_.Ended()) {
            if (buffered.empty()) return false;
            text = HandOver(buffered, true);
            return true;
        }
        if (buffered.size() >= in_.KeepLimit()) {
            text = HandOver(buffered, false);
            return true;
        }
        in_.ReadMore();
    }
}

LineText LineReader::TranslateFrom(const LineText& text, std::size_t from) {
    const std::span<char> buffered = in_.TranslateFrom(from);
    continues_ = text.continues;
    // A Ctrl-Z ends the input, and its last line, where it stands; CRs
    // dropped leave the last line feed the last line feed.
    if (in_.Ended()) return HandOver(buffered, true);
    if (!text.ends) return HandOver(buffered, false);
    const auto* lf = static_cast<const char*>(
        kernels::Active().findLastLineFeed(buffered.data(), buffered.size()));
    return HandOver(buffered.first(static_cast<std::size_t>(lf - buffered.data()) + 1), true);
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
        return kernels::Active().renderLineEnds(in, n, out);
    });
}

std::size_t OutputStream::WriteUpToCrOrCtrlZ(std::string_view text, CaseChange change) {
    switch (change) {
    case CaseChange::Capitals:
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::Active().renderLineEndsUpperChecked(in, n, out);
        });
    case CaseChange::SmallLetters:
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::Active().renderLineEndsLowerChecked(in, n, out);
        });
    case CaseChange::None: break;
    }
    if (mode_ == StreamMode::Text) {
        return WriteRendered(text, [](const char* in, std::size_t n, char* out) {
            return kernels::Active().renderLineEndsChecked(in, n, out);
        });
    }
    // Binary mode renders nothing, so the search takes a pass of its own.
    const char* const mark = kernels::Active().findCrOrCtrlZ(text.data(), text.size());
    const std::size_t written =
        mark != nullptr ? static_cast<std::size_t>(mark - text.data()) : text.size();
    Put(text.data(), written);
    return written;
}

std::size_t OutputStream::WriteDroppingLeadingBlanksUpToCrOrCtrlZ(std::string_view text,
                                                                  unsigned& atLineStart) {
    return WriteRendered(text, [&atLineStart](const char* in, std::size_t n, char* out) {
        return kernels::Active().renderLineEndsDroppingLeadingChecked(in, n, out, atLineStart);
    });
}

}  // namespace varnox
