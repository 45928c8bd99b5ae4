// Every mode varnox has, once: the tests of failing, waiting and live
// streams all run over this table, so that a mode added here is covered by
// each of them, and a switch left out of it is caught (see the test that
// holds it against the usage text).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "run_varnox.h"

namespace varnox_test {

// What a failed read leaves of the input that arrived before it: the
// output is then exactly the normal output of that much input.
enum class AfterReadFailure {
    WholeLines,  // the line the failure cut is dropped: the bytes up to the last line feed
    EveryByte,   // all of them: a short dump line, a pending string, every byte
};

struct Mode {
    std::string name;  // names the mode's tests: letters, digits and '_'
    std::vector<std::string> args;
    // A short input that makes the mode produce output; tests repeat it to
    // the size they need.
    std::string sample;
    std::string readError;
    std::string writeError;
    AfterReadFailure afterReadFailure;
    // The last argument is completed by the path of a display table file,
    // which the test supplies (EveryModeTest does).
    bool readsTable = false;
};

std::vector<Mode> EveryMode();

// The part of `arrived`, the input read before a failed read, whose normal
// output the run leaves.
std::string_view LeftByReadFailure(const Mode& mode, std::string_view arrived);

// The sample repeated until it holds at least `size` bytes.
std::string Repeated(std::string_view sample, std::size_t size);

// A display table for -HexDump:file: printable ASCII as itself, '#' for
// the rest.
std::string DisplayTable();

// Mode rows print as their arguments, not as their bytes.
void PrintTo(const Mode& mode, std::ostream* out);
std::string Describe(const Mode& mode);
std::string ModeName(const ::testing::TestParamInfo<Mode>& info);

// A test run once for every mode:
//   INSTANTIATE_TEST_SUITE_P(EveryMode, Suite, ::testing::ValuesIn(EveryMode()), ModeName);
// a mode that reads a table file is given one of its own.
class EveryModeTest : public ::testing::TestWithParam<Mode> {
  protected:
    EveryModeTest();
    const Mode& mode() const { return GetParam(); }
    // The mode's arguments, with the table file's path where it reads one.
    const std::vector<std::string>& args() const { return args_; }
    const std::string& tablePath() const { return tablePath_; }

  private:
    TempDir dir_;
    std::string tablePath_;
    std::vector<std::string> args_;
};

}  // namespace varnox_test
