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
    void SetUp() override { SetExitHandler(Throw); }
    void TearDown() override { SetExitHandler(nullptr); }

    // The strings live in storage_ because pointers_ points into them; both stay until the next
    // Read. The program name goes in before the pointers are taken, since the insert can move the
    // strings.
    Request Read(std::vector<std::string> args) {
        storage_ = std::move(args);
        storage_.insert(storage_.begin(), "varnox");
        pointers_.clear();
        for (std::string& a : storage_) pointers_.push_back(a.data());
        return ReadCommandLine(pointers_);
    }

    // Returns -1 if the command line was read without an exit, a value that none of the expected
    // codes has.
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
    const Request request =
        Read({"/upper", "-LOWER", "/Reverse", "/compress", "/leading", "/RemoveDupLines"});
    // The whole set is compared, so a stray extra flag fails too.
    EXPECT_EQ(request.transforms, kUpperCase | kLowerCase | kReverseLine | kCompressBlanks |
                                      kSkipLeading | kDropDuplicates);
    EXPECT_EQ(request.mode->code, 0);
    EXPECT_EQ(request.listingCode, 0);
    const Request numbered = Read({"/AddLine#:%x", "/AddLine#"});
    EXPECT_EQ(numbered.transforms, kNumberLines);
    EXPECT_EQ(numbered.lineNumberFormat.conversion, 'u');  // the later one wins
}

TEST_F(OptionLoop, BlankLineValues) {
    // The value ends up as 32 unsigned bits, so -1 becomes 4294967295 and -2147483648 becomes
    // 2147483648. Blanks and tabs before the number are skipped, a missing or empty value is 0,
    // and +0012 is decimal 12, not octal 10.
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
        const Request request = Read({argument});
        EXPECT_EQ(request.transforms, kLimitBlankLines);
        EXPECT_EQ(request.blankLimit, limit);
    }
}

TEST_F(OptionLoop, ModeSwitchesEndTheLoopWithTheirValues) {
    // Once /SearchText is read, the rest are texts, even if they look like switches: /Lower sets
    // no flag. The x after the colon is not among the texts, and ignoring case stores them in
    // upper case.
    const Request search = Read({"/Upper", "/SearchText:x", "/Lower", "-y", "MiXed"});
    EXPECT_EQ(search.mode->code, kSearchText);
    EXPECT_TRUE(search.ignoreCase);
    EXPECT_EQ(search.searchTexts, (std::vector<std::string>{"/LOWER", "-Y", "MIXED"}));
    EXPECT_EQ(search.transforms, kUpperCase);  // kept, and of no effect on the mode
    const Request exact = Read({"/SearchTextCS", "MiXed"});
    EXPECT_FALSE(exact.ignoreCase);
    EXPECT_EQ(exact.searchTexts, (std::vector<std::string>{"MiXed"}));

    // A value that is not a single table letter is taken as a file name, with its case kept. The
    // unknown switch after the mode raises no error.
    const Request dump = Read({"-HexDump:C:\\TABLES\\EBC.TBL", "/Bogus"});
    EXPECT_EQ(dump.mode->code, kHexDump);
    EXPECT_EQ(dump.table, TableChoice::File);
    EXPECT_EQ(dump.tableFile, "C:\\TABLES\\EBC.TBL");
    EXPECT_EQ(Read({"-HexDump:e"}).table, TableChoice::Ebcdic);
    EXPECT_EQ(Read({"-HexDump:a"}).table, TableChoice::Ascii);
    EXPECT_TRUE(Read({"-BinToTxt:compact"}).compact);
    EXPECT_FALSE(Read({"-BinToTxt"}).compact);

    const Request listing = Read({"/TxtToBin:E", "/Upper"});
    EXPECT_EQ(listing.mode->code, kTxtToBin);
    EXPECT_EQ(listing.listingCode, 'E');
    EXPECT_EQ(Read({"/TxtToBin", "-Lf2CrLf"}).listingCode, 'A');
}

TEST_F(OptionLoop, ErrorsEndThroughTheExitHandler) {
    EXPECT_EQ(ExitCodeOf({}), 255);
    EXPECT_EQ(ExitCodeOf({"/Up"}), 255);
    EXPECT_EQ(ExitCodeOf({"/AddLine#:%s"}), 255);
    EXPECT_EQ(ExitCodeOf({"-BinToTxt:C"}), 255);
    // The colon alone is an error here, while /BlankLine: accepts it as an empty value.
    EXPECT_EQ(ExitCodeOf({"-Lf2CrLf:"}), 255);
}

}  // namespace
}  // namespace varnox
