// Streams as real pipelines leave them: non-blocking pipes on both sides
// lose nothing and report nothing, and a live pipe shows each line as soon
// as it comes instead of holding it until the input ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "modes.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

class Streams : public EveryModeTest {};

// Output to a file goes out in larger blocks than to a pipe: every mode
// writes the same bytes either way, over many blocks of both sizes.
TEST_P(Streams, AFileGetsWhatAPipeGets) {
    const std::string input = Repeated(mode().sample, 700000);
    const RunResult piped = RunVarnox(args(), input);
    RunOptions toFile;
    toFile.output = Output::File;
    const RunResult filed = RunVarnox(args(), input, toFile);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(filed.exitCode, piped.exitCode) << filed.err;
    EXPECT_EQ(filed.out.size(), piped.out.size());
    EXPECT_TRUE(filed.out == piped.out);
}

// A parent may leave O_NONBLOCK on a shared pipe: reads and writes then say
// EAGAIN, which is a reason to wait, not to fail.
TEST_P(Streams, NonBlockingPipesLoseNothing) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows handles have no non-blocking state";
    const std::string input = Repeated(mode().sample, 200000);
    const RunResult normal = RunVarnox(args(), input);
    RunOptions options;
    options.nonBlocking = true;
    options.writeSize = 4093;   // the child finds its input empty now and then
    options.slowReader = true;  // and its output full
    const RunResult result = RunVarnox(args(), input, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, normal.exitCode);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == normal.out)
        << result.out.size() << " bytes, not " << normal.out.size();
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Streams, ::testing::ValuesIn(EveryMode()), ModeName);

// What a live pipeline shows: the output of a first piece of input, while
// the input is still open.
struct Live {
    std::vector<std::string> args;
    std::string first;    // written, then the input stays open
    std::string shows;    // what must come out before any more input
    std::string rest;     // written after, then the input ends
    std::string finally;  // everything written by the end
};

// Starts varnox on two pipes; the caller talks to it.
struct Child {
    pid_t pid;
    int in;
    int out;
};

Child Start(const std::vector<std::string>& args) {
    const std::vector<std::string> command = VarnoxCommand(args);
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) ::_exit(125);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    return {pid, in[1], out[0]};
}

// Reads until `wanted` bytes have come or the deadline passes.
std::string ReadFor(int fd, std::size_t wanted, std::chrono::milliseconds patience) {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (seen.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0) throw std::runtime_error("write");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

TEST(LiveStreams, ALivePipeShowsEachLineAsItComes) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string dumpLine =
        "       0: 3031 3233 3435 3637 3839 6162 6364 6566    |0123456789abcdef|\r\n";
    const Live rows[] = {
        {{"/Upper"}, "first\n", "FIRST\r\n", "second\n", "FIRST\r\nSECOND\r\n"},
        {{"/Compress"}, "a  b\n", "a b\r\n", "c\n", "a b\r\nc\r\n"},
        {{"/Reverse"}, "abc\n", "\r\ncba", "d\n", "\r\ncba\r\nd"},
        {{"/AddLine#"}, "x\n", "    1: x\r\n", "y\n", "    1: x\r\n    2: y\r\n"},
        {{"/SearchText", "x"}, "a x\n", "a x\r\n", "b\n", "a x\r\nb\r\n"},
        {{"-Lf2CrLf"}, "a\n", "a\r\n", "b", "a\r\nb"},
        {{"-BinToTxt"}, "A", "\"A\"  ;Hex 41\r\n", "\n", "\"A\"  ;Hex 41\r\n0A\r\n"},
        {{"/TxtToBin"}, "41 42\n", "AB", "43\n", "ABC"},
        {{"-HexDump"}, "0123456789abcdef", dumpLine, "", dumpLine},
    };
    for (const Live& row : rows) {
        SCOPED_TRACE(row.args.front());
        const Child child = Start(row.args);
        WriteAll(child.in, row.first);
        const std::string shown = ReadFor(child.out, row.shows.size(), std::chrono::seconds(10));
        EXPECT_EQ(shown, row.shows);
        if (!row.rest.empty()) WriteAll(child.in, row.rest);
        ::close(child.in);
        const std::string later = ReadFor(child.out, 1 << 20, std::chrono::seconds(10));
        EXPECT_EQ(shown + later, row.finally);
        ::close(child.out);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.args.front() == "/SearchText" ? 1 : 0);
    }
}

}  // namespace
}  // namespace varnox_test
