// The stream layer on its own: text-mode reading and whole lines across
// block boundaries, text-mode writing, and interrupted system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "model.h"
#include "streams.h"

namespace varnox {
namespace {

// The duplicate outlives fclose, so the caller gets an open file that it must close itself. Both
// descriptors share one offset, which the writing left at the end; the seek makes reading start at
// the first byte.
int FileHolding(const std::string& bytes) {
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    const int fd = ::dup(fileno(file));
    std::fclose(file);
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// What the line reader hands over, and the lines it makes up: a line
// comes whole in one text unless it is longer than the buffer keeps.
struct HandedOver {
    std::vector<std::string> lines;
    std::vector<bool> whole;  // for each line, whether one text held it all
};

HandedOver ReadLines(const std::string& bytes, std::size_t blockSize = kReadBlockSize) {
    const int fd = FileHolding(bytes);
    auto stream = std::make_unique<InputStream>(fd, blockSize);
    LineReader reader(*stream);
    HandedOver handed;
    bool inLine = false;
    for (LineText text; reader.Next(text);) {
        // A text must say that it continues a line exactly when the one before left its line open.
        EXPECT_EQ(text.continues, inLine);
        std::string_view rest(text.text.data(), text.text.size());
        EXPECT_FALSE(rest.empty());
        while (!rest.empty()) {
            const std::size_t lf = rest.find('\n');
            // A line includes its line feed; without one, the rest of the text is an open line
            // that the next text extends. The texts "a\nbb" and "b\n" give the lines "a\n" and
            // "bbb\n", the second marked as not whole.
            const std::size_t length = lf == std::string_view::npos ? rest.size() : lf + 1;
            if (inLine) {
                handed.lines.back() += rest.substr(0, length);
                handed.whole.back() = false;
            } else {
                handed.lines.emplace_back(rest.substr(0, length));
                handed.whole.push_back(true);
            }
            inLine = lf == std::string_view::npos;
            rest.remove_prefix(length);
        }
        // Only a text that does not end goes on in the next.
        if (text.ends) inLine = false;
    }
    EXPECT_FALSE(stream->Failed());
    ::close(fd);
    return handed;
}

// Blocks from a single byte up: every path across a block boundary. An
// input stream takes the largest as the read block size.
constexpr std::size_t kBlockSizes[] = {1, 7, 64, 4096, kBlockSize, kReadBlockSize, kWriteBlockSize};

std::string Filler(std::size_t size) { return std::string(size, 'x'); }

void ExpectLinesOfTheModel(const std::string& bytes, std::size_t blockSize) {
    const HandedOver handed = ReadLines(bytes, blockSize);
    EXPECT_EQ(handed.lines, varnox_model::Lines(bytes));
    // Up to this length a line must arrive in one text. A longer one may come in pieces, so
    // nothing is asked of it except that the pieces add up to the right line.
    const std::size_t keeps = std::min(blockSize, kReadBlockSize);
    for (std::size_t i = 0; i < handed.lines.size(); ++i)
        if (handed.lines[i].size() <= keeps) {
            EXPECT_TRUE(handed.whole[i]) << "line " << i;
        }
}

TEST(LineReader, BlockBoundaries) {
    const std::size_t edge = kReadBlockSize;  // a boundary of every block size but 7
    // Filler(edge - 1) puts the next byte last in a block, Filler(edge) puts it first in the
    // following one. The literal is split after \x1a because the hex escape would otherwise take
    // "ab" as further digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CR last in a block, LF first in the next", Filler(edge - 1) + "\r\nab\n"},
        {"LF last in a block", Filler(edge - 1) + "\nab\n"},
        {"LF first in the next block", Filler(edge) + "\nab\n"},
        {"Ctrl-Z first in the next block", Filler(edge) + "\x1a" + "ab\n"},
        {"Ctrl-Z last in a block", Filler(edge - 1) + "\x1a" + "ab\n"},
        {"a line across two blocks", Filler(edge - 4000) + "\n" + Filler(25000) + "\n"},
        {"a line as long as the buffer keeps", "a\n" + Filler(edge - 1) + "\nb\n"},
        {"a line one byte longer", "a\n" + Filler(edge) + "\nb\n"},
        {"a line of several blocks", Filler(3 * edge + 5) + "\n" + Filler(3)},
        {"a block of nothing but CRs", std::string(edge * 2, '\r') + "ab\ncd"},
        {"CRs inside a line do not count", "a" + std::string(5000, '\r') + Filler(10000) + "\n"},
        {"no line feed at all", Filler(30000)},
    };
    for (std::size_t blockSize : kBlockSizes) {
        for (const auto& [name, bytes] : cases) {
            SCOPED_TRACE(name + ", blocks of " + std::to_string(blockSize));
            ExpectLinesOfTheModel(bytes, blockSize);
        }
    }
}

TEST(LineReader, RandomTextAgainstTheModel) {
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', ' ', '\0'};
    for (int round = 0; round < 20; ++round) {
        std::string bytes(random() % 300000, 'x');
        for (char& c : bytes) {
            const auto pick = random() % 1000;
            // Of 1000 picks, 990 fall evenly on the six letters of the alphabet, 165 each, so CRs
            // and line feeds are frequent and lines short.
            c = pick < 990 ? alphabet[pick % 6] : pick < 995 ? 'y' : 'z';
            // Ctrl-Z ends the text for the reader, so it has to be rare: at one in 200000 bytes,
            // many rounds are read far into the text or to its end.
            if (random() % 200000 == 0) c = '\x1a';
        }
        // Some very long lines.
        if (round % 3 == 0) bytes.insert(bytes.size() / 2, Filler(23456));
        if (round % 5 == 0) bytes.insert(bytes.size() / 3, Filler(200000));
        // Takes indices 1 to 5 in turn, which leaves out the single-byte blocks and
        // kWriteBlockSize.
        const std::size_t blockSize = kBlockSizes[1 + round % 5];
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        ExpectLinesOfTheModel(bytes, blockSize);
    }
}

std::string WrittenBy(StreamMode mode, const std::vector<std::string>& writes,
                      std::size_t blockSize = kBlockSize) {
    const int fd = FileHolding("");
    auto stream = std::make_unique<OutputStream>(fd, blockSize);
    if (mode == StreamMode::Binary) stream->SetBinaryMode();
    for (const std::string& w : writes) stream->Write(w);
    EXPECT_TRUE(stream->Flush());
    // Room for 1048576 bytes, well above the 400000 of the longest output read back here; the
    // resize then cuts it to what pread found.
    std::string back(1 << 20, '\0');
    back.resize(static_cast<std::size_t>(::pread(fd, back.data(), back.size(), 0)));
    ::close(fd);
    return back;
}

TEST(OutputStream, TextModeWritesCrLf) {
    for (std::size_t blockSize : kBlockSizes) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        // A CR goes before each line feed, even where one stands already, so "b\r\n" becomes
        // "b\r\r\n".
        EXPECT_EQ(WrittenBy(StreamMode::Text, {"a\nb\r\n", "\n", "c"}, blockSize),
                  "a\r\nb\r\r\n\r\nc");
        EXPECT_EQ(WrittenBy(StreamMode::Binary, {"a\nb\r\n", "\n", "c"}, blockSize), "a\nb\r\n\nc");
        const std::string lines(200000, '\n');
        EXPECT_EQ(WrittenBy(StreamMode::Text, {lines}, blockSize).size(), 400000u);
    }
}

std::string Translated(const std::string& bytes) { return varnox_model::TextRead(bytes); }

// Blocks whose CRs and Ctrl-Zs are left to the write to find: whatever the
// block sizes and wherever the marks lie, the blocks handed back, and the
// text written, are those of a plain text-mode read. After the first mark,
// blocks are translated as they are read, and the write finds none.
TEST(Streams, TheTextModeCheckLeftToTheWrite) {
    const std::size_t edge = kReadBlockSize;
    std::string many(300000, 'x');
    // Since 97 leaves 1 when divided by 3, each third mark is a CR: offset 0 is a CR, 97 and 194
    // are line feeds, 291 is a CR again. No CR stands directly before a line feed.
    for (std::size_t at = 0; at < many.size(); at += 97) many[at] = at % 3 ? '\n' : '\r';
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"neither", Filler(edge) + "\n" + Filler(edge + 5) + "\n"},
        {"a CR deep in the second block", Filler(edge + 70000) + "\r\nab\n" + Filler(9)},
        {"Ctrl-Z deep in the first block", Filler(100000) + "\x1a" + Filler(edge)},
        {"Ctrl-Z first", "\x1a" + Filler(10)},
        {"a short text", "ab\ncd\r\nef\rgh\n\x1a" + Filler(10)},
        {"a block of nothing but CRs", std::string(edge * 2, '\r') + "ab\ncd"},
        {"CRs throughout", many},
    };
    for (const std::size_t blockSize : kBlockSizes) {
        for (const auto& [name, bytes] : cases) {
            // Tiny blocks cross every boundary of a short text already.
            if (blockSize < 64 && bytes.size() > 1000) continue;
            for (const StreamMode mode : {StreamMode::Text, StreamMode::Binary}) {
                SCOPED_TRACE(name + ", blocks of " + std::to_string(blockSize));
                const int in = FileHolding(bytes), out = FileHolding("");
                auto input = std::make_unique<InputStream>(in, blockSize);
                auto output = std::make_unique<OutputStream>(out, blockSize);
                if (mode == StreamMode::Binary) output->SetBinaryMode();
                input->LeaveTranslationToCaller();
                LineReader reader(*input);
                std::string blocks;
                for (LineText text; reader.Next(text);) {
                    const std::span<char> lines = text.text;
                    // The count is in bytes of the text, not of the output with its added CRs, as
                    // it serves below as an offset into the text. A count below the size means
                    // that a CR or Ctrl-Z was met.
                    const std::size_t written = output->WriteUpToCrOrCtrlZ(
                        {lines.data(), lines.size()}, OutputStream::CaseChange::None);
                    if (written < lines.size()) {
                        // The bytes before written are already out, so only the rest of the block
                        // is translated and the second write starts at that offset. It must get
                        // through to the end, as no mark may be left.
                        text = reader.TranslateFrom(text, written);
                        ASSERT_EQ(output->WriteUpToCrOrCtrlZ(
                                      {text.text.data() + written, text.text.size() - written},
                                      OutputStream::CaseChange::None),
                                  text.text.size() - written);
                    }
                    // Collected after any translation, so that blocks holds the text as a caller
                    // would see it.
                    blocks.append(text.text.data(), text.text.size());
                }
                EXPECT_TRUE(output->Flush());
                std::string back(1 << 20, '\0');
                back.resize(static_cast<std::size_t>(::pread(out, back.data(), back.size(), 0)));
                EXPECT_EQ(blocks, Translated(bytes));
                EXPECT_EQ(back, mode == StreamMode::Text ? varnox_model::Crlf(blocks) : blocks);
                ::close(in);
                ::close(out);
            }
        }
    }
}

struct Reported {
    std::string message;
};
[[noreturn]] void ThrowReported(std::string_view message) { throw Reported{std::string(message)}; }

TEST(OutputStream, AFailedWriteIsReportedOnceAndStaysFailed) {
    // Opening /dev/full works, but each write to it fails for lack of space.
    const int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "this system has no /dev/full";
    auto stream = std::make_unique<OutputStream>(fd);
    stream->ReportFailuresTo(ThrowReported, "the mode's message");
    stream->Write("small");  // still buffered
    try {
        stream->Flush();
        ADD_FAILURE() << "the failure was not reported";
    } catch (const Reported& reported) {
        EXPECT_EQ(reported.message, "the mode's message");
    }
    EXPECT_TRUE(stream->Failed());
    // From now on everything is dropped, and nothing is reported again.
    stream->Write(std::string(3 * kBlockSize, 'x'));
    // Reserve must still give room that can be written to after the failure, since callers fill it
    // before CommitLine without asking whether the stream failed.
    char* room = stream->Reserve<100>(100);
    std::memset(room, 'y', 100);
    stream->CommitLine(100);
    // This stands outside the try, so a second report would throw out of the test and fail it.
    EXPECT_FALSE(stream->Flush());
    ::close(fd);
}

void Ignore(int) {}

// A timer interrupts every read and write; nothing may be lost.
TEST(Streams, InterruptedCallsAreRetried) {
    struct sigaction action {};
    // A handler has to be installed even though it does nothing: an ignored signal interrupts no
    // call, and the default action of SIGALRM ends the process.
    action.sa_handler = Ignore;  // no SA_RESTART: calls fail with EINTR
    struct sigaction previous {};
    ::sigaction(SIGALRM, &action, &previous);
    itimerval timer{{0, 200}, {0, 200}};
    ::setitimer(ITIMER_REAL, &timer, nullptr);

    int toReader[2], fromWriter[2];
    ASSERT_EQ(::pipe(toReader), 0);
    ASSERT_EQ(::pipe(fromWriter), 0);
    std::string sent;
    // Some 429000 bytes, more than a pipe usually holds, so the reading and writing sides have to
    // wait for each other.
    for (int i = 0; i < 40000; ++i) sent += "line " + std::to_string(i) + "\n";
    // The helper threads block SIGALRM, so the signal goes to the main thread, whose streams are
    // under test, and their own plain calls need no retry. Closing the pipe at the end is what
    // gives the reader its end of input.
    std::thread feeder([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        for (std::size_t at = 0; at < sent.size(); at += 1000) {
            ssize_t ignored = ::write(toReader[1], sent.data() + at,
                                      std::min<std::size_t>(1000, sent.size() - at));
            (void)ignored;
            // The pause of five timer periods lets the pipe run dry, so that the reader waits in a
            // read when the signal comes.
            if (at % 50000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(toReader[1]);
    });
    std::string received;
    std::thread drain([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &block, nullptr);
        char buffer[4096];
        for (ssize_t n; (n = ::read(fromWriter[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
            // Slows the draining now and then, so that the pipe can fill up and the writer has to
            // wait too.
            if (received.size() % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });

    auto in = std::make_unique<InputStream>(toReader[0]);
    auto out = std::make_unique<OutputStream>(fromWriter[1]);
    out->SetBinaryMode();
    LineReader reader(*in);
    for (LineText text; reader.Next(text);) out->Write({text.text.data(), text.text.size()});
    EXPECT_TRUE(out->Flush());
    EXPECT_FALSE(in->Failed());
    ::close(fromWriter[1]);
    // The write end of the second pipe is closed before this, because drain reads until end of
    // file and joining it would otherwise wait forever.
    feeder.join();
    drain.join();

    // The timer stops before the old handler returns; a late SIGALRM could otherwise meet the
    // default action and end the process.
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(toReader[0]);
    ::close(fromWriter[0]);
    // Read only after drain is joined, as that thread fills received. Comparing inside EXPECT_TRUE
    // keeps both long strings out of a failure message.
    EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace varnox
