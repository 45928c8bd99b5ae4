// Every mode against failing streams: a full disk, a closed standard output,
// an unreadable standard input, a reader that goes away, and a slow writer.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "run_varnox.h"

namespace varnox_test {
namespace {

struct Mode {
    std::vector<std::string> args;
    std::string input;  // a valid input for the mode that produces output
    std::string readError;
    std::string writeError;
};

const std::string kLinesRead = "Read error from stdin";
const std::string kLinesWrite = "Write error to stdout";
const std::string kBinaryRead = "Error reading from stdin";
const std::string kBinaryWrite = "Error writing to stdout";

std::vector<Mode> EveryMode() {
    std::vector<Mode> modes;
    for (const char* line : {"/Upper", "/Lower", "/Reverse", "/Compress", "/Leading",
                             "/RemoveDupLines", "/BlankLine:1", "/AddLine#"})
        modes.push_back({{line}, "Some  text\n\n x\n", kLinesRead, kLinesWrite});
    modes.push_back({{"/SearchText", "x"}, "a x\n", kLinesRead, kLinesWrite});
    modes.push_back({{"/SearchTextCS", "x"}, "a x\n", kLinesRead, kLinesWrite});
    modes.push_back({{"-Lf2CrLf"}, "a\nb\n", kBinaryRead, kBinaryWrite});
    modes.push_back({{"-BinToTxt"}, "ab\n", kBinaryRead, kBinaryWrite});
    modes.push_back({{"-BinToTxt:Compact"}, "ab\n", kBinaryRead, kBinaryWrite});
    modes.push_back({{"/TxtToBin"}, "'ab' 0A\n", kLinesRead, kLinesWrite});
    modes.push_back({{"/TxtToBin:E"}, "'ab' 0A\n", kLinesRead, kLinesWrite});
    modes.push_back({{"-HexDump"}, "ab\n", kBinaryRead, kBinaryWrite});
    return modes;
}

std::string Name(const Mode& mode) {
    std::string name;
    for (const std::string& a : mode.args) name += a + " ";
    return name;
}

TEST(Faults, UnreadableInputEndsWith230) {
    for (const Mode& mode : EveryMode()) {
        SCOPED_TRACE(Name(mode));
        RunOptions options;
        options.input = Input::Directory;
        const RunResult result = RunVarnox(mode.args, "", options);
        EXPECT_EQ(result.exitCode, 230);
        EXPECT_EQ(result.err, FatalText(mode.readError));
    }
}

TEST(Faults, FullDiskEndsWith240) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    for (const Mode& mode : EveryMode()) {
        SCOPED_TRACE(Name(mode));
        RunOptions options;
        options.output = Output::DevFull;
        // A tiny output fails only at the final flush.
        RunResult result = RunVarnox(mode.args, mode.input, options);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, FatalText(mode.writeError));
        // Endless input stops at the first failing block.
        options.endless = true;
        options.timeoutSeconds = 20;
        result = RunVarnox(mode.args, mode.input, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, FatalText(mode.writeError));
    }
}

TEST(Faults, ClosedOutputEndsWith240) {
    for (const Mode& mode : EveryMode()) {
        SCOPED_TRACE(Name(mode));
        RunOptions options;
        options.output = Output::Closed;
        const RunResult result = RunVarnox(mode.args, mode.input, options);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, FatalText(mode.writeError));
    }
}

TEST(Faults, ReaderGoingAwayEndsTheRun) {
    for (const Mode& mode : EveryMode()) {
        SCOPED_TRACE(Name(mode));
        RunOptions options;
        options.endless = true;
        options.closeOutputAfter = 1000;
        options.timeoutSeconds = 20;
        RunResult result = RunVarnox(mode.args, mode.input, options);
        EXPECT_FALSE(result.timedOut);
        if (TestsWindowsPort()) {
            // Windows has no SIGPIPE: the failed write is reported instead.
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exitCode, 240);
            EXPECT_EQ(result.err, FatalText(mode.writeError));
        } else {
            EXPECT_EQ(result.signal, SIGPIPE);
        }
        options.ignoreSigpipe = true;
        result = RunVarnox(mode.args, mode.input, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, FatalText(mode.writeError));
    }
}

TEST(Faults, SlowWriterLosesNoByte) {
    for (const Mode& mode : EveryMode()) {
        SCOPED_TRACE(Name(mode));
        std::string input;
        while (input.size() < 1500) input += mode.input;
        const RunResult fast = RunVarnox(mode.args, input);
        RunOptions options;
        options.slowWriter = true;
        const RunResult slow = RunVarnox(mode.args, input, options);
        EXPECT_EQ(fast.exitCode, slow.exitCode);
        EXPECT_FALSE(fast.out.empty());
        EXPECT_TRUE(fast.out == slow.out);
    }
}

}  // namespace
}  // namespace varnox_test
