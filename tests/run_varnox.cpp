/*
 * Runs varnox as a child process under chosen stream conditions and holds its output, messages and
 * exit code to what a test expects. ExpectCase and ExpectCaseInPieces go through ExpectResult to
 * RunVarnox, which calls RunOnce and repeats it when the launcher itself failed. RunOnce sets up
 * the streams, has StartChild spawn the command, then moves input and output in one poll loop
 * until both output pipes end, and only then collects the exit status. The expected banner, usage
 * and error texts are built here too, with CR LF line ends. Scratch files live in a TempDir that
 * is removed with its owner.
 */
#include "run_varnox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "model.h"

// POSIX leaves it to the program to declare this variable; StartChild copies the child's
// environment from it.
extern char** environ;

namespace varnox_test {

namespace {

// For calls that report through errno, which must still be that of the failed call on entry. A
// failure throws, so a broken harness is not taken for a wrong result of varnox.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

int OpenInput(Input kind, const std::string& file) {
    switch (kind) {
    case Input::File: return ::open(file.c_str(), O_RDONLY);
    // A directory opens without error but read() on it fails with EISDIR, which gives the child a
    // read error on its first read.
    case Input::Directory: return ::open("/", O_RDONLY | O_DIRECTORY);
    case Input::Zeros: return ::open("/dev/zero", O_RDONLY);
    case Input::Pipe: break;
    }
    // A pipe has no path to open; RunOnce makes it itself and does not call this function for one.
    return -1;
}

// Starts varnox with its streams on in, out and err. posix_spawn copies
// nothing of this process (a sanitizer build's is huge) and says when the
// child could not be set up, so that no run of the harness is mistaken for
// one of varnox's.
pid_t StartChild(const std::vector<std::string>& args, const RunOptions& options, int in, int out,
                 int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    if (options.output == Output::DevFull) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else if (options.output == Output::Closed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // Closes the child's copies of the harness's pipe ends. If it kept the write end of its own
    // stdin pipe, it would never see the end of its input.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The harness ignores SIGPIPE itself; the child gets the default unless
    // the run says otherwise.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE must be reset explicitly. With
    // ignoreSigpipe the set stays empty and the child inherits the harness's SIG_IGN.
    if (!options.ignoreSigpipe) sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> command = options.wrapper;
    for (std::string& word : VarnoxCommand(args)) command.push_back(std::move(word));
    // argv points into the strings of command, so command must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The run's own variables take the place of the harness's.
    const auto overridden = [&options](std::string_view variable) {
        // The name keeps its '=', so that only whole names match: an entry "PATH=/x" displaces the
        // harness's "PATH=..." but not "PATHEXT=...".
        const std::string_view name = variable.substr(0, variable.find('=') + 1);
        return std::any_of(options.environment.begin(), options.environment.end(),
                           [name](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.push_back(*e);
    for (const std::string& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    // The spawn functions return the error number instead of setting errno, which is why this
    // result does not go through Check.
    const int failed =
        ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        throw std::runtime_error("could not start " + command[0] + ": " + std::strerror(failed));
    return pid;
}

}  // namespace

bool HasLauncher() { return std::string_view(VARNOX_LAUNCHER).size() > 0; }

bool TestsWindowsPort() { return std::string_view(VARNOX_PATH).ends_with(".exe"); }

// The launcher is split at whitespace without regard to quotes, so none of its words can hold a
// blank. An empty launcher adds no words and the program's path comes first.
std::vector<std::string> VarnoxCommand(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    std::istringstream launcher(VARNOX_LAUNCHER);
    for (std::string word; launcher >> word;) command.push_back(word);
    command.push_back(VARNOX_PATH);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

namespace {

RunResult RunOnce(const std::vector<std::string>& args, std::string_view input,
                  const RunOptions& options);

// The emulator's own loader, not varnox, failed as the process ended (seen
// under Wine now and then): such a run says nothing about varnox.
bool LauncherFailed(const RunResult& result) {
    // All three conditions are needed: 127 from a direct run, or without the loader's message,
    // counts as varnox's own result.
    return HasLauncher() && result.exitCode == 127 &&
           result.err.find("Inconsistency detected by ld.so") != std::string::npos;
}

}  // namespace

RunResult RunVarnox(const std::vector<std::string>& args, std::string_view input,
                    const RunOptions& options) {
    // At most three runs, each with the same input and a fresh directory. If the launcher fails in
    // the third as well, that result is returned as it is.
    RunResult result = RunOnce(args, input, options);
    for (int retry = 0; retry < 2 && LauncherFailed(result); ++retry)
        result = RunOnce(args, input, options);
    return result;
}

namespace {

RunResult RunOnce(const std::vector<std::string>& args, std::string_view input,
                  const RunOptions& options) {
    // A child that stops reading must not kill the harness.
    ::signal(SIGPIPE, SIG_IGN);
    // Must outlive the loop below, since input becomes a view of it. Whole copies are joined up to
    // at least 65536 bytes, so a 10-byte input becomes 65540 bytes and short samples do not cost a
    // write each.
    std::string repeated;
    if (options.endless && !input.empty()) {
        while (repeated.size() < 65536) repeated += input;
        input = repeated;
    }
    TempDir dir;
    std::string file;
    if (options.input == Input::File) file = dir.Write("stdin", input);

    int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
    int in = -1;
    if (options.input == Input::Pipe) {
        Check(::pipe(inPipe) == 0, "pipe");
        in = inPipe[0];
    } else {
        in = OpenInput(options.input, file);
        Check(in >= 0, "open input");
    }
    Check(::pipe(outPipe) == 0 && ::pipe(errPipe) == 0, "pipe");
    if (options.nonBlocking) {
        // The child's ends: a pipe's two ends share nothing, so these flags
        // reach the child alone.
        if (inPipe[0] >= 0) Check(::fcntl(inPipe[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
        Check(::fcntl(outPipe[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
    }

    const std::string outFile = dir.path() + "/stdout";
    const int out = options.output == Output::File
                        ? ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                        : outPipe[1];
    Check(out >= 0, "open output");
    const pid_t pid = StartChild(args, options, in, out, errPipe[1]);
    if (out != outPipe[1]) ::close(out);

    const int inputFile = options.input == Input::File ? in : -1;
    // The harness drops its copies of the child's ends: an open write end would keep the output
    // pipes from ever reaching their end, and an open read end would hide that the child stopped
    // reading. A file stays open so that its offset can be read after the run.
    if (inputFile < 0) ::close(in);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    int toChild = inPipe[1];
    // A blocking write of a large input could wait on a child that is itself waiting for its full
    // output pipe to be drained. Non-blocking, the write takes what fits and the loop goes on
    // reading.
    if (toChild >= 0) ::fcntl(toChild, F_SETFL, O_NONBLOCK);
    int fromOut = outPipe[0], fromErr = errPipe[0];

    RunResult result;
    std::size_t sent = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    // With nothing to send, closing the pipe at once gives the child its end of input.
    if (toChild >= 0 && input.empty()) {
        ::close(toChild);
        toChild = -1;
    }
    // Ends when both outputs have, whether or not all input was sent: a child may exit without
    // reading the rest.
    while (fromOut >= 0 || fromErr >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (fromOut >= 0) fds[count++] = {fromOut, POLLIN, 0};
        if (fromErr >= 0) fds[count++] = {fromErr, POLLIN, 0};
        if (toChild >= 0) fds[count++] = {toChild, POLLOUT, 0};
        // The 100 ms limit brings the loop back to the deadline check even when no stream moves.
        // After an interrupted poll the revents are still the zeros set above, so the pass does
        // nothing.
        if (::poll(fds, count, 100) < 0 && errno != EINTR) Check(false, "poll");
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            const int fd = fds[i].fd;
            if (fd == toChild) {
                // slowWriter takes precedence over writeSize. The last piece is cut to what
                // remains: 20 bytes with slowWriter go out as 7, 7 and 6.
                std::size_t piece = options.slowWriter      ? 7
                                    : options.writeSize > 0 ? options.writeSize
                                                            : input.size() - sent;
                piece = std::min(piece, input.size() - sent);
                const ssize_t n = ::write(toChild, input.data() + sent, piece);
                if (n > 0) sent += static_cast<std::size_t>(n);
                // Starting over before the end test below keeps an endless input from being seen
                // as finished; it stops when a write fails or the loop ends.
                if (options.endless && sent == input.size()) sent = 0;
                if (options.slowWriter) std::this_thread::sleep_for(std::chrono::microseconds(300));
                if (options.writeSize > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                // EAGAIN only means the pipe is full, so the piece is tried again later. Other
                // errors, such as EPIPE once the child has closed its stdin, end the sending
                // without failing the run.
                if ((n < 0 && errno != EAGAIN) || sent == input.size()) {
                    ::close(toChild);
                    toChild = -1;
                }
                continue;
            }
            char buffer[65536];
            const bool slow = options.slowReader && fd == fromOut;
            // Small reads with pauses let the pipe fill up, so that the child meets a reader that
            // lags behind.
            const ssize_t n = ::read(fd, buffer, slow ? 512 : sizeof buffer);
            if (slow) std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (n > 0) {
                std::string& sink = fd == fromOut ? result.out : result.err;
                sink.append(buffer, static_cast<std::size_t>(n));
                // The whole read is kept before the check, so out can exceed the limit: with a
                // limit of 1 and a first read of 300 bytes it holds 300. Further writes by the
                // child then find no reader.
                if (fd == fromOut && result.out.size() >= options.closeOutputAfter) {
                    ::close(fromOut);
                    fromOut = -1;
                }
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                (fd == fromOut ? fromOut : fromErr) = -1;
            }
        }
    }
    // Closed before the wait, so that a child still reading its input gets to the end of it.
    if (toChild >= 0) ::close(toChild);
    if (fromOut >= 0) ::close(fromOut);
    if (fromErr >= 0) ::close(fromErr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (inputFile >= 0) {
        // The child's stdin is a duplicate of this descriptor and shares its offset, so after the
        // child's exit this tells how far it read.
        result.inputOffset = ::lseek(inputFile, 0, SEEK_CUR);
        ::close(inputFile);
    }
    // Nothing came through the pipe in this case; the file must be read before dir is destroyed on
    // return.
    if (options.output == Output::File) result.out = ReadFile(outFile);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

namespace {

void ExpectResult(const Case& row, const RunOptions& options, const std::string& how) {
    SCOPED_TRACE(row.name + " (stdin from " + how + ")");
    const RunResult result = RunVarnox(row.args, row.input, options);
    // Long outputs are compared without printing them.
    if (row.out.size() > 1000) {
        EXPECT_TRUE(result.out == row.out) << result.out.size() << " bytes, not " << row.out.size();
    } else {
        EXPECT_EQ(result.out, row.out);
    }
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.err, row.err);
}

}  // namespace

// Both sources must give the same result, though reads from a pipe can come back short where a
// file would fill the buffer.
void ExpectCase(const Case& row) {
    RunOptions options;
    options.input = Input::File;
    ExpectResult(row, options, "a file");
    options.input = Input::Pipe;
    ExpectResult(row, options, "a pipe");
}

// Adds a third run to the two of ExpectCase. With pieceSize 4, a 10-byte input is written as 4, 4
// and 2 bytes with a pause after each, so the child is likely to see them apart.
void ExpectCaseInPieces(const Case& row, std::size_t pieceSize) {
    ExpectCase(row);
    RunOptions options;
    options.writeSize = pieceSize;
    ExpectResult(row, options, "a pipe, " + std::to_string(pieceSize) + " bytes a write");
}

std::string Crlf(std::string_view text) { return varnox_model::Crlf(std::string(text)); }

std::string Banner() {
    return Crlf(
        "[]---------------------------------------------------------------[]\n"
        "| VARNOX.EXE OS/2 version 95.309                                  |\n"
        "[]---------------------------------------------------------------[]\n"
        "\n");
}

std::string Usage() {
    return Crlf(
        "CORRECT SYNTAX:\n"
        "    (1) Command | VARNOX[.EXE] /Option [...]          [>FileOut] OR\n"
        "    (2) VARNOX[.EXE] -Option | /Option [...] < FileIn [>FileOut]\n"
        "    (3) VARNOX[.EXE] /SearchText|/SearchTextCS SearchForText1 ...\n"
        "OPTIONS:\n"
        "    /Upper             : Convert to upper case.\n"
        "    /Lower             : Convert to lower case.\n"
        "    /Reverse           : Reverse chars in lines.\n"
        "    /Compress          : Compress whitespace to 1 character.\n"
        "    /Leading           : Remove leading whitespace.\n"
        "    /AddLine#[:Fmt]    : Add line # Info (default format = \"%5lu: \").\n"
        "    /BlankLine[:Num]   : Specify max blank lines (default = 0).\n"
        "    /RemoveDupLines    : Remove duplicated lines (case sensitive).\n"
        "    /TxtToBin[:A|E]    : Create binary file from stdin (default ASCII)!\n"
        "    /SearchText[CS]    : Return error level if text found (case sensitive?).\n"
        "    -BinToTxt[:Compact]: Allows binary file patching with a text editor or\n"
        "                         file compare with resyncronisation after mismatch!\n"
        "    -HexDump[:A|E|file]: Dump a file using inbuilt or external table.\n"
        "    -Lf2CrLf           : Converts unix text file to DOS or OS/2 format.\n");
}

// The full stop and line end are added here, so callers pass the bare message: "Write error to
// stdout" ends the text as "Write error to stdout." and CR LF.
std::string FatalText(std::string_view message) {
    return Banner() + std::string(message) + ".\r\n";
}

std::string SyntaxText(std::string_view message) {
    return Banner() + Usage() + "SYNTAX ERROR:\r\n    " + std::string(message) + ".\r\n";
}

// Takes the switches from what the program prints when run without arguments, not from Usage()
// above.
std::set<std::string> UsageSwitches() {
    const std::string usage = RunVarnox({}, "").err;
    std::set<std::string> switches;
    // Exactly four blanks must precede the switch, which passes over the deeper-indented
    // continuation lines. The name stops at the first other character: "/AddLine#[:Fmt]" gives
    // "AddLine#", and "/SearchText[CS]" gives both "SearchText" and "SearchTextCS".
    const std::regex option(R"(\n    [/-]([A-Za-z0-9#]+)(\[CS\])?)");
    // Throws std::out_of_range if the heading is absent, so a run without usage text does not pass
    // for an empty set. The iterators refer to this string, so it has to be a named variable.
    const std::string options = usage.substr(usage.find("OPTIONS:"));
    for (std::sregex_iterator it(options.begin(), options.end(), option), end; it != end; ++it) {
        switches.insert((*it)[1]);
        if ((*it)[2].matched) switches.insert((*it)[1].str() + "CS");
    }
    return switches;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnox-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    Check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
    const std::string file = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is handed to a reader.
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// Binary mode keeps CRs and other bytes as they are; a file that cannot be opened reads as an
// empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace varnox_test
