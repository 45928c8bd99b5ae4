// The option loop in-process: what each switch records, driven through an
// exit handler that throws instead of ending the process.
#include <gtest/gtest.h>

#include "varnox.h"

namespace varnox {
namespace {

struct Ended {
    int exitCode;
};

[[noreturn]] void Throw(int exitCode) { throw Ended{exitCode}; }

class OptionLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        lineOptions = {};
        SetExitHandler(Throw);
    }
    void TearDown() override { SetExitHandler(nullptr); }

    std::optional<ModeRequest> Read(std::vector<std::string> args) {
        storage_ = std::move(args);
        storage_.insert(storage_.begin(), "varnox");
        pointers_.clear();
        for (std::string& a : storage_) pointers_.push_back(a.data());
        return ReadCommandLine(pointers_);
    }

    int ExitCodeOf(std::vector<std::string> args) {
        try {
            Read(std::move(args));
        } catch (const Ended& ended) {
            return ended.exitCode;
        }
        return -1;
    }

  private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

TEST_F(OptionLoop, FlagsAndValues) {
    EXPECT_FALSE(
        Read({"/upper", "-LOWER", "/Reverse", "/compress", "/leading", "/RemoveDupLines"}));
    const LineOptions& o = lineOptions;
    EXPECT_TRUE(o.upper && o.lower && o.reverse && o.compress && o.leading && o.removeDuplicates);
    EXPECT_FALSE(o.blankLimitOn);
    EXPECT_FALSE(o.lineNumberFormat);
    EXPECT_EQ(o.listingCode, 0);
}

TEST_F(OptionLoop, BlankLineValues) {
    const std::pair<std::string, std::uint32_t> rows[] = {
        {"/BlankLine", 0},
        {"/BlankLine:", 0},
        {"/BlankLine:7", 7},
        {"/BlankLine: \t-1", 4294967295u},
        {"/BlankLine:-2147483648", 2147483648u},
        {"/BlankLine:4294967295", 4294967295u},
        {"/BlankLine:+0012", 12},
    };
    for (const auto& [argument, limit] : rows) {
        SCOPED_TRACE(argument);
        lineOptions = {};
        Read({argument});
        EXPECT_TRUE(lineOptions.blankLimitOn);
        EXPECT_EQ(lineOptions.blankLimit, limit);
    }
}

TEST_F(OptionLoop, ModeSwitchesEndTheLoop) {
    const std::optional<ModeRequest> search = Read({"/Upper", "/SearchText:x", "/Lower", "-y"});
    ASSERT_TRUE(search);
    EXPECT_EQ(search->code, kSearchText);
    EXPECT_EQ(search->value, "x");
    ASSERT_EQ(search->rest.size(), 2u);
    EXPECT_STREQ(search->rest[0], "/Lower");
    EXPECT_FALSE(lineOptions.lower);

    const std::optional<ModeRequest> dump = Read({"-HexDump:C:\\TABLES\\EBC.TBL", "/Bogus"});
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->code, kHexDump);
    EXPECT_EQ(dump->value, "C:\\TABLES\\EBC.TBL");
    EXPECT_FALSE(Read({"/TxtToBin:E"}));
    EXPECT_EQ(lineOptions.listingCode, 'E');
}

TEST_F(OptionLoop, ErrorsEndThroughTheExitHandler) {
    EXPECT_EQ(ExitCodeOf({}), 255);
    EXPECT_EQ(ExitCodeOf({"/Up"}), 255);
    EXPECT_EQ(ExitCodeOf({"/AddLine#:%s"}), 255);
}

}  // namespace
}  // namespace varnox
