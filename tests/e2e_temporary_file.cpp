// A line held whole past its memory goes to a temporary file: a line of up
// to 1 MiB never touches it, it has no name while it is used and none is
// left however the run ends, and a directory where it cannot be made or
// written ends the run with 240, after the output made before it.
#include <gtest/gtest.h>

#include <filesystem>

#include "model.h"
#include "run_varnox.h"

namespace varnox_test {
namespace {

const std::string kFirst = "a first line\n";
constexpr std::size_t kMemory = 1 << 20;

std::string LineOf(std::size_t length, char c = 'x') { return std::string(length - 1, c) + "\n"; }

std::string Reversed(std::string text) { return {text.rbegin(), text.rend()}; }

// Whether this system lets a test mount a file system of its own, in a
// mount namespace of its own.
bool CanMountTmpfs() {
    RunOptions options;
    options.wrapper = {"unshare",
                       "--user",
                       "--map-root-user",
                       "--mount",
                       "sh",
                       "-c",
                       "mount -t tmpfs none /mnt && exit 0; exit 1"};
    return RunVarnox({}, "", options).exitCode == 0;
}

// Runs varnox with a small tmpfs of its own mounted at dir (options: the
// mount's), and dir as TMPDIR.
RunOptions InTmpfs(const std::string& dir, const std::string& mountOptions) {
    RunOptions options;
    options.environment = {"TMPDIR=" + dir};
    options.wrapper = {"unshare",
                       "--user",
                       "--map-root-user",
                       "--mount",
                       "sh",
                       "-c",
                       "mount -t tmpfs -o " + mountOptions + " none \"$TMPDIR\" && exec \"$@\"",
                       "sh"};
    return options;
}

TEST(TemporaryFile, ALineOfUpTo1MiBNeverTouchesIt) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows takes its own temporary folder";
    // Held twice over: reversed, and the line passed on with the next one.
    const std::string line = LineOf(kMemory, 'a');
    const std::string blank = std::string(kMemory - 1, ' ') + "\n";
    const std::string input = kFirst + line + line + blank + blank + "z\n";
    RunOptions options;
    options.environment = {"TMPDIR=/nonexistent/varnox"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/Reverse", "/RemoveDupLines", "/BlankLine:0"},
          std::vector<std::string>{"/RemoveDupLines", "/BlankLine:1"}}) {
        SCOPED_TRACE(args.front());
        const varnox_model::LineSettings settings{
            false, false, args.size() == 3, false, false, true, true, args.size() == 3 ? 0u : 1u};
        const RunResult result = RunVarnox(args, input, options);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(result.out == varnox_model::TransformLines(input, settings, nullptr));
    }
}

TEST(TemporaryFile, AFileThatFailsEndsTheRunWith240) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows takes its own temporary folder";
    struct Place {
        std::string name;
        RunOptions options;
        std::string directory;
    };
    std::vector<Place> places;
    RunOptions missing;
    missing.environment = {"TMPDIR=/nonexistent/varnox"};
    places.push_back({"a directory that does not exist", missing, "/nonexistent/varnox"});
    TempDir dir;
    if (CanMountTmpfs()) {
        places.push_back({"a full directory", InTmpfs(dir.path(), "size=256k"), dir.path()});
        places.push_back({"a read-only directory", InTmpfs(dir.path(), "ro"), dir.path()});
    } else {
        std::printf("this system lets no test mount a tmpfs: only a missing directory is tried\n");
    }
    const std::string input = kFirst + LineOf(3 * kMemory) + "last\n";
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const std::string message =
            FatalText("Write error to temporary file in \"" + place.directory + "\"");
        // Reverse holds the whole line: what comes before it is all there is.
        RunResult result = RunVarnox({"/Reverse"}, input, place.options);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(result.out, Crlf(Reversed(kFirst)));
        // The duplicate test keeps the line it writes: what came before the
        // failure is written.
        result = RunVarnox({"/RemoveDupLines"}, input, place.options);
        EXPECT_EQ(result.exitCode, 240);
        EXPECT_EQ(result.err, message);
        const std::string all = Crlf(input);
        EXPECT_TRUE(result.out.size() >= Crlf(kFirst).size() && result.out.size() < all.size() &&
                    all.compare(0, result.out.size(), result.out) == 0)
            << result.out.size() << " bytes";
    }
}

// The file in use has no name in its directory, and none is left after a
// normal end or a SIGKILL in the middle of a line.
TEST(TemporaryFile, NoNameIsLeftBehind) {
    if (TestsWindowsPort()) GTEST_SKIP() << "Windows deletes its file on close";
    TempDir dir;
    RunOptions options;
    options.environment = {"TMPDIR=" + dir.path()};
    const std::string line = LineOf(3 * kMemory);
    RunResult result = RunVarnox({"/Reverse"}, line, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out == Crlf(Reversed(line)));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // A line without end, a little at a time: once varnox holds a file
    // open in the directory, the directory is listed, and varnox killed.
    options.endless = true;
    options.writeSize = 4096;
    options.wrapper = {"sh", "-c",
                       "exec 3<&0; \"$@\" <&3 3<&- & p=$!; "
                       "for i in $(seq 100); do "
                       "  ls -l /proc/$p/fd 2>/dev/null | grep -q \"$TMPDIR\" && break; sleep 0.1; "
                       "done; "
                       "ls -l /proc/$p/fd | grep -c \"$TMPDIR\"; ls -A \"$TMPDIR\"; "
                       "kill -9 $p; wait $p; echo killed; ls -A \"$TMPDIR\"",
                       "sh"};
    result = RunVarnox({"/Reverse"}, "x", options);
    EXPECT_EQ(result.out, "1\nkilled\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace varnox_test
