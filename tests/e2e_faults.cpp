// Every mode against failing streams: a full disk, a closed standard output,
// an unreadable standard input, a reader that goes away, and a slow writer.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <set>

#include "modes.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

// The switch word of an argument, in small letters ("/BlankLine:1" gives
// "blankline"); empty for a search text.
std::string SwitchWord(const std::string& arg) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) return "";
    std::string word = arg.substr(1);
    word = word.substr(0, word.find(':'));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// A switch left out of the table of modes would escape every test of
// failing streams.
TEST(ModeTable, HoldsEverySwitchOfTheUsageText) {
    std::set<std::string> inTable;
    for (const Mode& mode : EveryMode())
        for (const std::string& arg : mode.args) inTable.insert(SwitchWord(arg));
    const std::set<std::string> usage = UsageSwitches();
    ASSERT_FALSE(usage.empty());
    for (const std::string& word : usage)
        EXPECT_TRUE(inTable.contains(SwitchWord("/" + word))) << "no mode runs /" << word;
}

class Faults : public EveryModeTest {};

TEST_P(Faults, UnreadableInputEndsWith230) {
    RunOptions options;
    options.input = Input::Directory;
    const RunResult result = RunVarnox(args(), "", options);
    EXPECT_EQ(result.exitCode, 230);
    EXPECT_EQ(result.err, FatalText(mode().readError));
}

TEST_P(Faults, FullDiskEndsWith240) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full";
    RunOptions options;
    options.output = Output::DevFull;
    // A tiny output fails only at the final flush.
    RunResult result = RunVarnox(args(), mode().sample, options);
    EXPECT_EQ(result.exitCode, 240);
    EXPECT_EQ(result.err, FatalText(mode().writeError));
    // Endless input stops at the first failing block.
    options.endless = true;
    options.timeoutSeconds = 20;
    result = RunVarnox(args(), mode().sample, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 240);
    EXPECT_EQ(result.err, FatalText(mode().writeError));
}

TEST_P(Faults, ClosedOutputEndsWith240) {
    RunOptions options;
    options.output = Output::Closed;
    const RunResult result = RunVarnox(args(), mode().sample, options);
    EXPECT_EQ(result.exitCode, 240);
    EXPECT_EQ(result.err, FatalText(mode().writeError));
}

TEST_P(Faults, ReaderGoingAwayEndsTheRun) {
    RunOptions options;
    options.endless = true;
    options.closeOutputAfter = 1000;
    options.timeoutSeconds = 20;
    RunResult result = RunVarnox(args(), mode().sample, options);
    EXPECT_FALSE(result.timedOut);
    if (TestsWindowsPort()) {
        // Windows has no SIGPIPE: the failed write is reported instead.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, FatalText(mode().writeError));
    } else {
        EXPECT_EQ(result.signal, SIGPIPE);
    }
    options.ignoreSigpipe = true;
    result = RunVarnox(args(), mode().sample, options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 240);
    EXPECT_EQ(result.err, FatalText(mode().writeError));
}

TEST_P(Faults, SlowWriterLosesNoByte) {
    const std::string input = Repeated(mode().sample, 1500);
    const RunResult fast = RunVarnox(args(), input);
    RunOptions options;
    options.slowWriter = true;
    const RunResult slow = RunVarnox(args(), input, options);
    EXPECT_EQ(fast.exitCode, slow.exitCode);
    EXPECT_FALSE(fast.out.empty());
    EXPECT_TRUE(fast.out == slow.out);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Faults, ::testing::ValuesIn(EveryMode()), ModeName);

}  // namespace
}  // namespace varnox_test
