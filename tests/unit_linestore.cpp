// The line store on budgets from nothing to the default: what goes in comes
// back, forwards and backwards, across the boundary between memory and the
// temporary file, line after line; and a file that cannot be made ends the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linestore.h"

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "varnox.h"
#endif

namespace varnox {
namespace {

constexpr std::size_t kChunk = LineStore::kChunk;
constexpr std::size_t kBudgets[] = {0, 1, 4, LineStore::kDefaultMemory};

// Bytes that differ from line to line (salt) and along a line, so that a
// byte read from the wrong place, or left over from an earlier line, shows.
std::string Pattern(std::size_t size, unsigned salt = 0) {
    std::string bytes(size, '\0');
    // The factor 131 is odd, so i * 131 takes all 256 values before it repeats, and i / 251 keeps
    // later rounds from being copies of the first: with salt 0, byte 0 is 0 and byte 256 is 1.
    // Lines whose salts differ by one differ at every position, by 17.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251 + salt * 17) % 256);
    return bytes;
}

// Appends of every kind: single bytes, line-piece sizes, spans above a chunk.
constexpr std::size_t kPieces[] = {1, 2, 7, 4096, 9999, 70000};

// firstPiece is an index into kPieces, not a size, and the sizes go round from there. Ten bytes
// from index 0 go in as 1, 2 and 7; from index 3 they go in as one piece. Empty bytes make no
// Append call.
void AppendInPieces(LineStore& store, std::string_view bytes, std::size_t firstPiece = 0) {
    for (std::size_t i = firstPiece; !bytes.empty(); ++i) {
        const std::size_t n = std::min(bytes.size(), kPieces[i % std::size(kPieces)]);
        store.Append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
}

// Reports sizes and a position, since the strings can be several chunks long. The mismatch stops
// at the end of the shorter string, so a result cut short differs at its own length: "ab" against
// "abc" differs at 2.
testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
    if (got == expected) return testing::AssertionSuccess();
    const auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    return testing::AssertionFailure()
           << got.size() << " bytes where " << expected.size()
           << " were expected, the first difference at " << (diff.first - got.begin());
}

std::string Forwards(LineStore& store, std::size_t most) {
    std::string bytes;
    for (std::uint64_t at = 0; at < store.Size();) {
        const std::string_view chunk = store.ChunkAt(at, most);
        // An empty view has to end the loop, not just fail: at would stand still and the loop
        // would never finish.
        if (chunk.empty() || chunk.size() > std::min(most, kChunk)) {
            ADD_FAILURE() << "a view of " << chunk.size() << " bytes at " << at;
            break;
        }
        bytes.append(chunk);
        at += chunk.size();
    }
    EXPECT_TRUE(store.ChunkAt(store.Size(), most).empty());
    return bytes;
}

std::string Backwards(LineStore& store, std::size_t most) {
    // The views arrive last first, so they are copied and joined in reverse: "bc" and then "a"
    // make "abc".
    std::vector<std::string> chunks;
    for (std::uint64_t end = store.Size(); end > 0;) {
        const std::string_view chunk = store.ChunkBefore(end, most);
        if (chunk.empty() || chunk.size() > std::min(most, kChunk)) {
            ADD_FAILURE() << "a view of " << chunk.size() << " bytes before " << end;
            break;
        }
        chunks.emplace_back(chunk);
        end -= chunk.size();
    }
    EXPECT_TRUE(store.ChunkBefore(0, most).empty());
    std::string bytes;
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) bytes += *chunk;
    return bytes;
}

// Everything a reader can see of the store, in views of several sizes (the
// smallest only on short lines, where they stay quick).
void ExpectHolds(LineStore& store, const std::string& expected) {
    EXPECT_EQ(store.Size(), expected.size());
    EXPECT_TRUE(store.Equals(expected));
    for (const std::size_t most :
         {std::size_t{1}, std::size_t{3}, std::size_t{1000}, kChunk, std::string_view::npos}) {
        if (most < 1000 && expected.size() > 4096) continue;
        SCOPED_TRACE("views of at most " + std::to_string(most));
        EXPECT_TRUE(SameBytes(Forwards(store, most), expected));
        EXPECT_TRUE(SameBytes(Backwards(store, most), expected));
    }
}

TEST(LineStore, GivesBackWhatWasAppended) {
    for (const std::size_t budget : kBudgets) {
        // For budget 4 the first five sizes are 0, 1, 4, 5 and 23. For budget 0 some sizes come
        // twice, which only repeats a check.
        const std::size_t sizes[] = {
            0, 1, budget, budget + 1, 5 * budget + 3, budget + 2 * kChunk + 5,
        };
        for (const std::size_t size : sizes) {
            // With budget 4 and a longer line, index 0 puts 1 and 2 bytes in memory before the
            // piece of 7 runs over the boundary; from index 3 the very first append runs over it.
            for (const std::size_t firstPiece : {std::size_t{0}, std::size_t{3}}) {
                SCOPED_TRACE("budget " + std::to_string(budget) + ", " + std::to_string(size) +
                             " bytes, pieces from " + std::to_string(firstPiece));
                LineStore store(budget);
                const std::string line = Pattern(size);
                AppendInPieces(store, line, firstPiece);
                // The comparison is strict: a line of exactly the budget stays in memory, and an
                // empty line is not spilled even with budget 0.
                EXPECT_EQ(store.Spilled(), size > budget);
                ExpectHolds(store, line);
            }
        }
    }
}

TEST(LineStore, ALineAfterClearShowsNothingOfTheOneBefore) {
    for (const std::size_t budget : kBudgets) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        // One store serves all the sizes, so that whatever a line leaves behind can show in the
        // next; a fresh store per size would leave Clear untested.
        LineStore store(budget);
        const std::size_t sizes[] = {
            budget + 3 * kChunk,      // the file's first bytes
            budget + kChunk / 2 + 1,  // shorter: the rest of the file is stale
            budget + 5 * kChunk + 9,  // longer than any before
            budget / 2,               // in memory only
            0,
            budget + 1,
        };
        unsigned salt = 1;
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + " bytes");
            store.Clear();
            const std::string line = Pattern(size, salt++);
            AppendInPieces(store, line);
            ExpectHolds(store, line);
            // Moved to the file whole, as the last line passed on is, the
            // line reads the same; the next one takes memory again.
            store.MoveToFile();
            ExpectHolds(store, line);
        }
    }
}

TEST(LineStore, TruncateKeepsTheFirstBytesAndAppendsGoOnFromThere) {
    for (const std::size_t budget : {std::size_t{0}, std::size_t{4}, LineStore::kDefaultMemory}) {
        const std::string line = Pattern(budget + 2 * kChunk + 9, 1);
        // The tail has a salt of its own, so bytes of the old line that outlive the cut cannot
        // pass for it. Being longer than a chunk, it takes several views to read.
        const std::string tail = Pattern(kChunk + 7, 2);
        const std::size_t sizes[] = {
            line.size(),          // nothing cut
            budget + kChunk + 3,  // inside the file part
            budget + 1,
            budget,
            budget / 2,  // inside the memory part
            0,
        };
        for (const std::size_t size : sizes) {
            SCOPED_TRACE("budget " + std::to_string(budget) + ", truncated to " +
                         std::to_string(size));
            LineStore store(budget);
            AppendInPieces(store, line);
            store.Truncate(size);
            // Reading between the cut and the next append is part of the test: the appends must go
            // on at the cut, not where the last read stopped.
            ExpectHolds(store, line.substr(0, size));
            // Index 2 starts with a piece of 7 bytes. With budget 4 and a cut to 2 bytes, that
            // piece alone runs from memory into the file.
            AppendInPieces(store, tail, 2);
            ExpectHolds(store, line.substr(0, size) + tail);
        }
    }
}

TEST(LineStore, MatchesAcrossTheBoundaryAndNeverPastTheEnd) {
    // Four bytes of memory in the smallest budget, then the file: three
    // chunks and a bit.
    const std::string line = Pattern(4 + 3 * kChunk + 10);
    const std::size_t end = line.size();
    std::string changedInMemory = line.substr(1, 6);
    changedInMemory[1] ^= 1;
    std::string changedInTheLastChunk = line;
    changedInTheLastChunk[end - 2] ^= 1;
    // This piece starts at offset 4, where the file part begins with budget 4, so index kChunk is
    // the first byte of the file's second chunk. A comparison that stopped after one chunk would
    // miss it.
    std::string changedAtAChunkEdge = line.substr(4);
    changedAtAChunkEdge[kChunk] ^= 1;
    // The offsets are chosen for budget 4: bytes 2 to 6 cross the boundary, and bytes 4 to 6 start
    // right on it. An empty text matches at end but not at end + 1, so the position counts even
    // when there is nothing to compare.
    const struct {
        std::uint64_t at;
        std::string bytes;
        bool matches;
    } cases[] = {
        {0, "", true},
        {0, line.substr(0, 4), true},
        {2, line.substr(2, 5), true},
        {4, line.substr(4, 3), true},
        {0, line, true},
        {end - 1, line.substr(end - 1), true},
        {end, "", true},
        {1, changedInMemory, false},
        {0, changedInTheLastChunk, false},
        {4, changedAtAChunkEdge, false},
        {end - 2, line.substr(end - 2) + line[0], false},
        {end, line.substr(0, 1), false},
        {end + 1, "", false},
    };
    for (const std::size_t budget : kBudgets) {
        LineStore store(budget);
        AppendInPieces(store, line);
        for (const auto& [at, bytes, matches] : cases) {
            SCOPED_TRACE("budget " + std::to_string(budget) + ", " + std::to_string(bytes.size()) +
                         " bytes at " + std::to_string(at));
            EXPECT_EQ(store.Matches(at, bytes), matches);
        }
        EXPECT_TRUE(store.Equals(line));
        EXPECT_FALSE(store.Equals(line.substr(0, end - 1)));
        EXPECT_FALSE(store.Equals(line + line[0]));
        EXPECT_FALSE(store.Equals(changedInTheLastChunk));
    }
}

TEST(LineStore, AnEmptyStoreHoldsNothing) {
    for (const std::size_t budget : kBudgets) {
        LineStore store(budget);
        EXPECT_FALSE(store.Spilled());
        EXPECT_TRUE(store.ChunkAt(0).empty());
        EXPECT_TRUE(store.ChunkBefore(0).empty());
        EXPECT_TRUE(store.Equals(""));
        EXPECT_FALSE(store.Matches(0, "a"));
    }
}

#ifndef _WIN32

struct Ended {
    int exitCode;
};

[[noreturn]] void Throw(int exitCode) { throw Ended{exitCode}; }

// Writing leaves the offset behind the last byte, so it is wound back first. Both the 0 at the end
// of the file and the -1 of an error end the loop.
std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Each test gets a fresh directory of its own as $TMPDIR, and the old
// $TMPDIR back afterwards.
class LineStoreFile : public testing::Test {
  protected:
    // This only makes the directory; the tests set TMPDIR themselves, as one of them needs a path
    // that does not exist. oldTmpdir_ stays empty if TMPDIR was unset, so that TearDown unsets it
    // again.
    void SetUp() override {
        if (const char* old = std::getenv("TMPDIR")) oldTmpdir_ = old;
        std::string pattern = testing::TempDir() + "/linestore-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
    }
    void TearDown() override {
        if (oldTmpdir_)
            ::setenv("TMPDIR", oldTmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        // rmdir refuses a directory that is not empty, so this also checks that the test left no
        // file behind.
        EXPECT_EQ(::rmdir(directory_.c_str()), 0) << "something was left in " << directory_;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        DIR* dir = ::opendir(directory_.c_str());
        // The error becomes an entry, so that a test expecting no names fails instead of passing
        // on an unreadable directory.
        if (dir == nullptr) return {"(the directory cannot be read)"};
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(dir);
        return names;
    }

    std::string directory_;
    std::optional<std::string> oldTmpdir_;
};

TEST_F(LineStoreFile, TheFileHasNoNameWhileItIsInUse) {
    ::setenv("TMPDIR", directory_.c_str(), 1);
    LineStore store(4);
    const std::string line = Pattern(4 + kChunk + 1);
    AppendInPieces(store, line);
    // Without a spill there would be no file, and an empty directory would prove nothing.
    ASSERT_TRUE(store.Spilled());
    EXPECT_EQ(Names(), std::vector<std::string>{});
    EXPECT_TRUE(store.Equals(line));
}

TEST_F(LineStoreFile, AFileThatCannotBeMadeEndsTheRun) {
    const std::string missing = directory_ + "/missing";
    ::setenv("TMPDIR", missing.c_str(), 1);
    FILE* scratch = std::tmpfile();
    ASSERT_NE(scratch, nullptr);
    // The duplicate keeps the file open after fclose, so the report can be written to it and read
    // back.
    const int err = ::dup(fileno(scratch));
    std::fclose(scratch);
    StdErr = OutputStream(err);
    SetExitHandler(Throw);

    LineStore store(4);
    // Stays -1 if Append returns normally, although the fifth byte is one more than memory may
    // take.
    int exitCode = -1;
    try {
        store.Append("12345");
    } catch (const Ended& ended) {
        exitCode = ended.exitCode;
    }
    // The report may still be in the stream's buffer, where ReadAll would not find it.
    StdErr.Flush();
    const std::string report = ReadAll(err);
    SetExitHandler(nullptr);
    StdErr = OutputStream(2);
    ::close(err);

    EXPECT_EQ(exitCode, 240);
    EXPECT_NE(report.find("Write error to temporary file in \"" + missing + "\"."),
              std::string::npos)
        << report;
}

#endif

}  // namespace
}  // namespace varnox
