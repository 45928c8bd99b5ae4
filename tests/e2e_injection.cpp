// Every I/O call may fail or wait: each mode runs once normally, counting
// its calls, and then once for every call k of every kind with the k-th
// call failed (EIO, EBADF, ENOSPC), interrupted (EINTR), refused for now
// (EAGAIN) or cut short (one byte), through the LD_PRELOAD library of
// fault_injection.cpp; reads return at most 16411 bytes, so that a failure
// meets the modes in the middle of a line, a token or a dump line. What
// must hold:
//   - EINTR, EAGAIN and short counts change nothing: the same bytes, exit
//     code and report;
//   - a failed read ends with 230 and the mode's message, and the output is
//     exactly the normal output of the input read before it, less the line
//     the failure cut in the modes that read lines (LeftByReadFailure);
//   - a failed write ends with 240 and the mode's message, with no write
//     after the failed one, and the output a prefix of the normal output;
//   - a failed table file ends with 190 before any input is read;
//   - never exit 0 after a failed call, never a crash, never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "modes.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

enum Kind { kRead, kWrite, kPoll, kOpen, kTableRead, kKinds };
constexpr const char* kKindNames[kKinds] = {"read", "write", "poll", "open", "tableread"};

struct Counts {
    long calls[kKinds] = {};
    long long inputBytes = 0;  // returned by the reads of standard input
};

class FaultInjection : public EveryModeTest {
  protected:
    // About 100 KB, so that every mode reads more than one block and most
    // write several.
    FaultInjection() : input_(Repeated(mode().sample, 100000)) {}

    // One run, with the k-th call of kind given the fault (none when kind
    // is empty); the counts of the calls it made come back in counts.
    RunResult Run(std::string_view input, Input from, const std::string& kind, long k,
                  const std::string& fault, Counts& counts) {
        RunOptions options;
        options.input = from;
        options.timeoutSeconds = 20;
        options.environment = {"LD_PRELOAD=" VARNOX_FAULTS_LIB,
                               "VARNOX_FAULT_COUNTS=" + countsPath_,
                               // A sanitizer build is checked without the library first.
                               "ASAN_OPTIONS=verify_asan_link_order=0",
                               // Blocks that end anywhere: in a token, a string, a dump line.
                               "VARNOX_READ_LIMIT=16411"};
        if (!kind.empty()) {
            options.environment.push_back("VARNOX_FAULT_CALL=" + kind);
            options.environment.push_back("VARNOX_FAULT_AT=" + std::to_string(k));
            options.environment.push_back("VARNOX_FAULT=" + fault);
        }
        const RunResult result = RunVarnox(args(), input, options);
        std::istringstream text(ReadFile(countsPath_));
        counts = {};
        for (long& n : counts.calls) text >> n;
        text >> counts.inputBytes;
        ++runs_;
        return result;
    }

    // What a run that fails a read after `size` bytes of the input must
    // write: the normal output, without faults, of what the mode keeps of
    // those bytes. Kept by size, since many faults share one.
    const std::string& ExpectedAfterReadFailure(std::size_t size) {
        const auto known = prefixOutputs_.find(size);
        if (known != prefixOutputs_.end()) return known->second;
        Counts counts;
        const std::string_view handled =
            LeftByReadFailure(mode(), std::string_view(input_).substr(0, size));
        return prefixOutputs_[size] = Run(handled, Input::File, "", 0, "", counts).out;
    }

    TempDir countsDir_;
    const std::string countsPath_ = countsDir_.path() + "/counts";
    const std::string input_;
    std::map<std::size_t, std::string> prefixOutputs_;
    std::size_t runs_ = 0;
};

bool IsPrefix(const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

TEST_P(FaultInjection, EveryCallMayFailOrWait) {
    if (HasLauncher()) GTEST_SKIP() << "varnox runs in an emulator here: nothing to preload into";
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> waits = {"EINTR", "EAGAIN", "short"};
    Counts normalCounts;
    const RunResult normal = Run(input_, Input::File, "", 0, "", normalCounts);
    ASSERT_FALSE(normal.timedOut);
    ASSERT_EQ(normal.signal, 0);
    ASSERT_GT(normalCounts.calls[kRead], 1);  // more than one block, and the end
    ASSERT_GE(normalCounts.calls[kWrite], 1);
    ASSERT_EQ(normalCounts.inputBytes, static_cast<long long>(input_.size()));

    for (int kind : {kRead, kWrite, kOpen, kTableRead}) {
        const std::vector<std::string> failures =
            kind == kRead    ? std::vector<std::string>{"EIO", "EBADF"}
            : kind == kWrite ? std::vector<std::string>{"ENOSPC", "EIO", "EBADF"}
            : kind == kOpen  ? std::vector<std::string>{"ENOENT", "EIO"}
                             : std::vector<std::string>{"EIO"};
        std::vector<std::string> faults = failures;
        for (const std::string& wait : waits)
            if (kind != kOpen && !(kind == kTableRead && wait == "EAGAIN")) faults.push_back(wait);
        if (kind == kOpen) faults.push_back("EINTR");
        for (long k = 1; k <= normalCounts.calls[kind]; ++k) {
            for (const std::string& fault : faults) {
                SCOPED_TRACE(std::string(kKindNames[kind]) + " #" + std::to_string(k) + " " +
                             fault);
                Counts counts;
                const RunResult result =
                    Run(input_, Input::File, kKindNames[kind], k, fault, counts);
                ASSERT_FALSE(result.timedOut);
                ASSERT_EQ(result.signal, 0);
                const bool failed =
                    std::find(failures.begin(), failures.end(), fault) != failures.end();
                if (!failed) {
                    EXPECT_TRUE(result.out == normal.out);
                    EXPECT_EQ(result.exitCode, normal.exitCode);
                    EXPECT_EQ(result.err, normal.err);
                } else if (kind == kRead) {
                    EXPECT_EQ(result.exitCode, 230);
                    EXPECT_EQ(result.err, FatalText(mode().readError));
                    const std::string& expected =
                        ExpectedAfterReadFailure(static_cast<std::size_t>(counts.inputBytes));
                    EXPECT_TRUE(result.out == expected)
                        << "after " << counts.inputBytes << " bytes read: " << result.out.size()
                        << " bytes written, not " << expected.size();
                } else if (kind == kWrite) {
                    EXPECT_EQ(result.exitCode, 240);
                    EXPECT_EQ(result.err, FatalText(mode().writeError));
                    EXPECT_TRUE(IsPrefix(result.out, normal.out));
                    EXPECT_EQ(counts.calls[kWrite], k);  // nothing written after it
                } else {
                    EXPECT_EQ(result.exitCode, 190);
                    EXPECT_EQ(result.err,
                              FatalText("Can't find the Table \"" + tablePath() + "\""));
                    EXPECT_EQ(result.inputOffset, 0);  // before any input is read
                    EXPECT_EQ(result.out, "");
                }
                if (failed) {
                    EXPECT_NE(result.exitCode, 0);
                }
            }
        }
    }

    // Input from a pipe polls before each read (whether to flush): a
    // failed or interrupted poll changes nothing. How many polls a run
    // makes depends on timing; k goes up to the normal run's count.
    Counts pipeCounts;
    const RunResult piped = Run(input_, Input::Pipe, "", 0, "", pipeCounts);
    ASSERT_GT(pipeCounts.calls[kPoll], 0);
    for (long k = 1; k <= pipeCounts.calls[kPoll]; ++k) {
        for (const std::string fault : {"EINTR", "ENOMEM"}) {
            SCOPED_TRACE("poll #" + std::to_string(k) + " " + fault);
            Counts counts;
            const RunResult result = Run(input_, Input::Pipe, "poll", k, fault, counts);
            ASSERT_FALSE(result.timedOut);
            EXPECT_TRUE(result.out == piped.out);
            EXPECT_EQ(result.exitCode, piped.exitCode);
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::printf("%s: %zu runs (with a fault, and without on a prefix) in %.1f s\n",
                Describe(mode()).c_str(), runs_, seconds.count());
}

// One test per mode, so that they can run side by side.
INSTANTIATE_TEST_SUITE_P(EveryMode, FaultInjection, ::testing::ValuesIn(EveryMode()), ModeName);

}  // namespace
}  // namespace varnox_test
