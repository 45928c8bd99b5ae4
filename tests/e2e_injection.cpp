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
//     a prefix of the normal output;
//   - a failed write ends with 240 and the mode's message, with no write
//     after the failed one, and the output a prefix of the normal output;
//   - a failed table file ends with 190 before any input is read;
//   - never exit 0 after a failed call, never a crash, never a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "run_varnox.h"

namespace varnox_test {
namespace {

enum Kind { kRead, kWrite, kPoll, kOpen, kTableRead, kKinds };
constexpr const char* kKindNames[kKinds] = {"read", "write", "poll", "open", "tableread"};

struct Counts {
    long calls[kKinds] = {};
};

struct Mode {
    std::vector<std::string> args;
    const std::string* input;
    std::string readError;
    std::string writeError;
    bool readsTable = false;
};

const std::string kLinesRead = "Read error from stdin";
const std::string kLinesWrite = "Write error to stdout";
const std::string kBinaryRead = "Error reading from stdin";
const std::string kBinaryWrite = "Error writing to stdout";

// About 100 KB each, so that every mode reads more than one block and
// most write several.
std::string Repeated(std::string_view unit, std::size_t size = 100000) {
    std::string text;
    while (text.size() < size) text += unit;
    return text;
}

const std::string kText =
    Repeated("The  quick brown\tfox\n\n\n  jumps over\n  jumps over\nthe lazy dog\n");
const std::string kListing = Repeated("'Hello, World' 21 0D 0A ; greeting\n\"x\"  ;Hex 78\n41\n");
const std::string kBinary = [] {
    std::string bytes;
    while (bytes.size() < 100000)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}();

class FaultInjection : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        std::string table(257, '\0');
        for (int b = 0x20; b < 0x7F; ++b) table[b] = static_cast<char>(b);
        table[256] = '#';
        tablePath_ = dir_.Write("table", table);
        countsPath_ = dir_.path() + "/counts";
    }

    std::vector<Mode> EveryMode() const {
        std::vector<Mode> modes;
        for (const char* line : {"/Upper", "/Lower", "/Reverse", "/Compress", "/Leading",
                                 "/RemoveDupLines", "/BlankLine:1", "/AddLine#"})
            modes.push_back({{line}, &kText, kLinesRead, kLinesWrite});
        modes.push_back({{"/Upper", "/Lower", "/Reverse", "/Compress", "/Leading",
                          "/RemoveDupLines", "/BlankLine:1", "/AddLine#"},
                         &kText,
                         kLinesRead,
                         kLinesWrite});
        modes.push_back({{"/SearchText", "lazy", "QUICK"}, &kText, kLinesRead, kLinesWrite});
        modes.push_back({{"/SearchTextCS", "lazy", "QUICK"}, &kText, kLinesRead, kLinesWrite});
        modes.push_back({{"-Lf2CrLf"}, &kText, kBinaryRead, kBinaryWrite});
        modes.push_back({{"-BinToTxt"}, &kBinary, kBinaryRead, kBinaryWrite});
        modes.push_back({{"-BinToTxt:Compact"}, &kBinary, kBinaryRead, kBinaryWrite});
        modes.push_back({{"/TxtToBin"}, &kListing, kLinesRead, kLinesWrite});
        modes.push_back({{"/TxtToBin:E"}, &kListing, kLinesRead, kLinesWrite});
        modes.push_back({{"-HexDump"}, &kBinary, kBinaryRead, kBinaryWrite});
        modes.push_back({{"-HexDump:E"}, &kBinary, kBinaryRead, kBinaryWrite});
        modes.push_back({{"-HexDump:" + tablePath_}, &kBinary, kBinaryRead, kBinaryWrite, true});
        return modes;
    }

    // One run, with the k-th call of kind given the fault (none when kind
    // is empty); the counts of the calls it made come back in counts.
    RunResult Run(const Mode& mode, Input input, const std::string& kind, long k,
                  const std::string& fault, Counts& counts) {
        RunOptions options;
        options.input = input;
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
        const RunResult result = RunVarnox(mode.args, *mode.input, options);
        std::istringstream text(ReadFile(countsPath_));
        counts = {};
        for (long& n : counts.calls) text >> n;
        ++runs_;
        return result;
    }

    TempDir dir_;
    std::string tablePath_;
    std::string countsPath_;
    std::size_t runs_ = 0;
};

std::string Describe(const Mode& mode) {
    std::string text;
    for (const std::string& a : mode.args) text += a + " ";
    return text;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
    return whole.compare(0, part.size(), part) == 0 && part.size() <= whole.size();
}

// One test per mode, so that they can run side by side.
constexpr std::size_t kModes = 19;

TEST_P(FaultInjection, EveryCallMayFailOrWait) {
    if (HasLauncher()) GTEST_SKIP() << "varnox runs in an emulator here: nothing to preload into";
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> waits = {"EINTR", "EAGAIN", "short"};
    const std::vector<Mode> modes = EveryMode();
    ASSERT_EQ(modes.size(), kModes);
    {
        const Mode& mode = modes[GetParam()];
        SCOPED_TRACE(Describe(mode));
        Counts normalCounts;
        const RunResult normal = Run(mode, Input::File, "", 0, "", normalCounts);
        ASSERT_FALSE(normal.timedOut);
        ASSERT_EQ(normal.signal, 0);
        ASSERT_GT(normalCounts.calls[kRead], 1);  // more than one block, and the end
        ASSERT_GE(normalCounts.calls[kWrite], 1);

        for (int kind : {kRead, kWrite, kOpen, kTableRead}) {
            const std::vector<std::string> failures =
                kind == kRead    ? std::vector<std::string>{"EIO", "EBADF"}
                : kind == kWrite ? std::vector<std::string>{"ENOSPC", "EIO", "EBADF"}
                : kind == kOpen  ? std::vector<std::string>{"ENOENT", "EIO"}
                                 : std::vector<std::string>{"EIO"};
            std::vector<std::string> faults = failures;
            for (const std::string& wait : waits)
                if (kind != kOpen && !(kind == kTableRead && wait == "EAGAIN"))
                    faults.push_back(wait);
            if (kind == kOpen) faults.push_back("EINTR");
            for (long k = 1; k <= normalCounts.calls[kind]; ++k) {
                for (const std::string& fault : faults) {
                    SCOPED_TRACE(std::string(kKindNames[kind]) + " #" + std::to_string(k) + " " +
                                 fault);
                    Counts counts;
                    const RunResult result =
                        Run(mode, Input::File, kKindNames[kind], k, fault, counts);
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
                        EXPECT_EQ(result.err, FatalText(mode.readError));
                        EXPECT_TRUE(IsPrefix(result.out, normal.out));
                    } else if (kind == kWrite) {
                        EXPECT_EQ(result.exitCode, 240);
                        EXPECT_EQ(result.err, FatalText(mode.writeError));
                        EXPECT_TRUE(IsPrefix(result.out, normal.out));
                        EXPECT_EQ(counts.calls[kWrite], k);  // nothing written after it
                    } else {
                        EXPECT_EQ(result.exitCode, 190);
                        EXPECT_EQ(result.err,
                                  FatalText("Can't find the Table \"" + tablePath_ + "\""));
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
        const RunResult piped = Run(mode, Input::Pipe, "", 0, "", pipeCounts);
        ASSERT_GT(pipeCounts.calls[kPoll], 0);
        for (long k = 1; k <= pipeCounts.calls[kPoll]; ++k) {
            for (const std::string fault : {"EINTR", "ENOMEM"}) {
                SCOPED_TRACE("poll #" + std::to_string(k) + " " + fault);
                Counts counts;
                const RunResult result = Run(mode, Input::Pipe, "poll", k, fault, counts);
                ASSERT_FALSE(result.timedOut);
                EXPECT_TRUE(result.out == piped.out);
                EXPECT_EQ(result.exitCode, piped.exitCode);
            }
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    std::printf("%s: %zu runs (call, fault) in %.1f s\n", Describe(modes[GetParam()]).c_str(),
                runs_, seconds.count());
}

INSTANTIATE_TEST_SUITE_P(EveryMode, FaultInjection, ::testing::Range<std::size_t>(0, kModes));

}  // namespace
}  // namespace varnox_test
