// The command line end to end: every command-line error with its banner,
// usage text and message, and the switches that end option processing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "run_varnox.h"

namespace varnox_test {
namespace {

// Each row is a command line and the one message it must produce. Standard error is compared
// whole, so a missing banner, a second message or a stray byte fails the row just as a wrong
// message does.
TEST(CommandLine, EverySyntaxErrorReportsAndExits255) {
    struct Row {
        std::vector<std::string> args;
        // The message alone, without banner or usage text; SyntaxText supplies those when the row
        // is checked.
        std::string message;
    };
    // The rows pin where a switch's name ends: at the first colon, so "-Uppers:1" is reported as
    // "Uppers" and "/:x" as an empty name, while the unused-parameters message quotes the argument
    // whole. The two long BlankLine numbers lie just out of range: 4294967296 is 2^32, one more
    // than 32 unsigned bits hold, and -2147483649 is one below the least signed 32-bit value.
    const Row rows[] = {
        {{}, "Must have at least one parameter"},
        {{"Upper"}, "Must specify \"/\" or \"-\" on all switches"},
        {{""}, "Must specify \"/\" or \"-\" on all switches"},
        {{"/Upper", "x"}, "Must specify \"/\" or \"-\" on all switches"},
        {{"/Up"}, "Unknown option of \"Up\""},
        {{"/"}, "Unknown option of \"\""},
        {{"/:x"}, "Unknown option of \"\""},
        {{"-Uppers:1"}, "Unknown option of \"Uppers\""},
        {{"/Upper:"}, "Unused parameters on command /Upper:"},
        {{"-RemoveDupLines:x:y"}, "Unused parameters on command -RemoveDupLines:x:y"},
        {{"/BlankLine:2x"}, "Invalid number of lines specified on \"/BlankLine:2x\""},
        {{"/BlankLine:+"}, "Invalid number of lines specified on \"/BlankLine:+\""},
        {{"/BlankLine: "}, "Invalid number of lines specified on \"/BlankLine: \""},
        {{"/BlankLine:4294967296"},
         "Invalid number of lines specified on \"/BlankLine:4294967296\""},
        {{"/BlankLine:-2147483649"},
         "Invalid number of lines specified on \"/BlankLine:-2147483649\""},
        {{"/TxtToBin:a"}, "Invalid text type of \"a\" specified want ASCII or EBCDIC"},
        {{"/TxtToBin:ebcdic"}, "Invalid text type of \"ebcdic\" specified want ASCII or EBCDIC"},
        {{"/TxtToBin:"}, "Invalid text type of \"\" specified want ASCII or EBCDIC"},
        {{"/AddLine#:%s"}, "Invalid line number format of \"%s\""},
        {{"/AddLine#:%n%d"}, "Invalid line number format of \"%n%d\""},
        {{"/AddLine#:%d%d"}, "Invalid line number format of \"%d%d\""},
        {{"/AddLine#:50%"}, "Invalid line number format of \"50%\""},
        {{"-Lf2CrLf:"}, "The parameter \"\" is unknown (none expected)"},
        {{"-Lf2CrLf:x", "/Upper"}, "The parameter \"x\" is unknown (none expected)"},
        {{"-BinToTxt:C"}, "Unknown suboption of \"C\""},
        {{"/Upper", "-BinToTxt:"}, "Unknown suboption of \"\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        RunOptions options;
        // A file keeps a read position that can be checked after the run, which is what gives
        // inputOffset its meaning below.
        options.input = Input::File;
        const RunResult result = RunVarnox(row.args, "some input\n", options);
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, SyntaxText(row.message));
        // A command-line error never consumes input.
        EXPECT_EQ(result.inputOffset, 0);
    }
}

// Help and version are answers, not errors: on standard output, exit 0, no
// input read; only the first argument asks, and only exactly so.
TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    // The last two rows show that a first argument asking for help or version settles the run:
    // "-Bogus" after it is not reported, though it would be an error by itself.
    const Row rows[] = {
        {{"--help"}, Banner() + Usage()},
        {{"-?"}, Banner() + Usage()},
        {{"/?"}, Banner() + Usage()},
        {{"--version"}, Banner()},
        {{"--help", "/Upper", "anything"}, Banner() + Usage()},
        {{"--version", "-Bogus"}, Banner()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.front());
        RunOptions options;
        options.input = Input::File;
        const RunResult result = RunVarnox(row.args, "some input\n", options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.inputOffset, 0);
    }
    // Anywhere else, or written otherwise, it is the unknown option it was.
    const std::pair<std::vector<std::string>, std::string> errors[] = {
        {{"/Upper", "--help"}, "Unknown option of \"-help\""},
        {{"--HELP"}, "Unknown option of \"-HELP\""},
        {{"-help"}, "Unknown option of \"help\""},
        {{"--version:1"}, "Unknown option of \"-version\""},
    };
    // One prefix character is removed before the name is looked up, so "--HELP" is reported with
    // its second dash; a value after a colon is left out, as in "--version:1".
    for (const auto& [args, message] : errors) {
        SCOPED_TRACE(message);
        const RunResult result = RunVarnox(args, "", {});
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, SyntaxText(message));
    }
}

// Only a person at a terminal gets the tones and the pause; every other test
// captures standard error and checks it holds no BEL and costs no wait.
TEST(CommandLine, AtATerminalAnErrorBeepsAndPauses) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows: the tones and the pause need a console";
    // The master side of a pseudo-terminal stands in for the person's screen. O_NOCTTY keeps it
    // from becoming the controlling terminal of the test process.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    // The other side can be opened by name only after grantpt and unlockpt have succeeded, so both
    // come before the fork.
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string name = ::ptsname(terminal);
    // argv below points into these strings, so the vector must stay alive and unchanged until the
    // child has called execvp.
    const std::vector<std::string> command = VarnoxCommand({"/Up"});
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork, so that the measured time covers the child's whole life and the lower
    // bound at the end holds.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int err = ::open(name.c_str(), O_RDWR);
        const int null = ::open("/dev/null", O_RDWR);
        // Only standard error becomes the terminal; input and output go to /dev/null. A failed
        // setup leaves with 125 and a failed exec with 127, and neither can pass for the expected
        // 255. _exit skips the exit handlers and buffered output inherited from the test process.
        if (err < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // Read what reaches the terminal, never waiting more than 10 seconds.
    std::string seen;
    char buffer[4096];
    const auto deadline = start + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{terminal, POLLIN, 0};
        // The short timeout brings the loop back to its deadline check even when the child writes
        // nothing.
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        // End of file or a read error, which is how Linux reports that the child's side has been
        // closed, ends the reading.
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
        // The message can arrive in several reads, so finding its start is not enough; the line
        // feed shows that its line is complete. The tones precede the message, so they are in seen
        // by then.
        if (seen.find("Unknown option of") != std::string::npos && seen.back() == '\n') break;
    }
    int status = 0;
    // WNOHANG gives 0 while the child still runs. Any other result skips the waiting, since a
    // child already reaped has left its status here.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        // The pause is two seconds; a child still there after ten is hung.
        while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the loop above reaped the child, this call returns -1 and leaves status alone, so the
        // kill is reached only when the child is still running.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "varnox did not end within 10 seconds";
        }
    }
    // Measured once the child is reaped, not when its message appeared, because the pause comes
    // after the message.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ::close(terminal);
    // A child killed above fails here, before its status could be misread as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\a'), 3);
    // Only a lower bound: a busy machine may stretch the run but cannot shorten it.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2000 + 160));
}

TEST(CommandLine, ArgumentsOfAnyLengthAreReportedWhole) {
    // Long enough to show up a fixed-size message buffer that cuts the argument short.
    const std::string word(5000, 'q');
    const RunResult result = RunVarnox({"/" + word}, "");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, SyntaxText("Unknown option of \"" + word + "\""));
}

TEST(CommandLine, SwitchesAndTheirEffects) {
    // Order matters in many rows: a repeated setting takes its last value, and what follows a mode
    // switch is no longer read as an option, so "/Lower" after "-HexDump" has no effect. Crlf
    // marks expected text whose line ends are converted; the last row goes without it because an
    // earlier TxtToBin makes the dump's output binary.
    const Case rows[] = {
        {"switch words are case-blind, either prefix",
         {"/upper", "-UPPER", "/Upper"},
         "abc\n",
         "ABC\r\n"},
        {"the later AddLine# wins", {"/AddLine#:A%d ", "/AddLine#:B%d "}, "x\n", "B1 x\r\n"},
        {"a value may hold further colons", {"/AddLine#:%d:: "}, "x\n", "1:: x\r\n"},
        {"a mode switch ends option processing",
         {"/Upper", "-HexDump", "/Lower"},
         "ab",
         Crlf("       0: 6162                                       |ab              |\n")},
        {"search texts may look like switches",
         {"/SearchText", "/x", "-y"},
         "a -y b\n",
         "a -y b\r\n",
         2},
        {"Lf2CrLf never looks at what follows", {"-Lf2CrLf", "bogus"}, "a\n", "a\r\n"},
        {"BinToTxt never looks at what follows",
         {"-BinToTxt", "/Bogus"},
         "A",
         Crlf("\"A\"  ;Hex 41\n")},
        {"TxtToBin selects ASCII by its first letter", {"/TxtToBin:Ascii"}, "'ab'\n", "ab"},
        {"TxtToBin:EBCDIC", {"/TxtToBin:EBCDIC"}, "'ab'\n", "\x81\x82"},
        {"the later TxtToBin wins", {"/TxtToBin:E", "/TxtToBin"}, "'ab'\n", "ab"},
        {"TxtToBin before a mode leaves its output binary",
         {"/TxtToBin", "-HexDump"},
         "a",
         "       0: 61                                         |a               |\n"},
    };
    for (const Case& row : rows) ExpectCase(row);
}

// VARNOX_KERNELS forces a set of kernels: each the build names writes the
// same bytes; a name it lacks ends the run before any input is read.
TEST(CommandLine, VarnoxKernelsForcesASetOrRefuses) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows takes the environment of Wine's own";
    RunOptions options;
    options.input = Input::File;
    // A name that no set has, used to make the program list the sets it does have.
    options.environment = {"VARNOX_KERNELS=any"};
    RunResult result = RunVarnox({"/Upper"}, "abc\n", options);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.inputOffset, 0);
    const std::string message = "VARNOX_KERNELS names no set of kernels: \"any\" (this build has ";
    // rfind with position 0 matches only at the very start. It must hold before going on, since
    // the next step cuts the list out by the length of this prefix.
    ASSERT_EQ(result.err.rfind(Banner() + message, 0), 0u) << result.err;
    // Every set the message names: runnable here, or refused as such.
    std::string held = result.err.substr(Banner().size() + message.size());
    held = held.substr(0, held.find(')'));
    // Every transform has something to do: letters to capitalize, two blanks and a tab that each
    // shrink to one blank, and an empty line that a limit of 0 removes. The final 0x1A byte adds
    // nothing to the expected output.
    const std::string input = "Ab  c\tD\n\n\x1a";
    for (std::size_t at = 0; at < held.size();) {
        // The last name has no separator after it, so find gives npos and min turns that into the
        // end of the list. With "a, b" the first pass takes 0 to 1 and moves to 3, the second
        // takes 3 to 4 and moves to 6, past the end.
        const std::size_t end = std::min(held.find(", ", at), held.size());
        const std::string set = held.substr(at, end - at);
        at = end + 2;
        SCOPED_TRACE(set);
        options.environment = {"VARNOX_KERNELS=" + set};
        result = RunVarnox({"/Upper", "/Compress", "/BlankLine:0"}, input, options);
        // A refusal is accepted only with this exact report, so any other failure with exit code
        // 255 still fails the test.
        if (result.exitCode == 255) {
            EXPECT_EQ(
                result.err,
                FatalText("VARNOX_KERNELS names a set this processor cannot run: \"" + set + "\""));
            continue;
        }
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "AB C D\r\n");
    }
}

}  // namespace
}  // namespace varnox_test
