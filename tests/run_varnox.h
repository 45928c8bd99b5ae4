// Runs the built varnox as a real process: bytes in on standard input, the
// exact bytes of standard output and standard error and the exit code out.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace varnox_test {

enum class Input {
    Pipe,       // the bytes written through a pipe, in small and large pieces
    File,       // the bytes in a regular file
    Directory,  // a directory: every read fails
    Zeros,      // /dev/zero: endless input
};

enum class Output {
    Pipe,     // collected
    DevFull,  // /dev/full: every write fails
    Closed,   // file descriptor 1 closed
    File,     // a regular file, read back
};

struct RunOptions {
    Input input = Input::Pipe;
    Output output = Output::Pipe;
    // The reader closes standard output after this many bytes.
    std::size_t closeOutputAfter = std::string::npos;
    bool ignoreSigpipe = false;
    // Pipe input only: write it a few bytes at a time, with pauses.
    bool slowWriter = false;
    // Pipe input only: write at most this many bytes at a time, with a short
    // pause after each, so that reads end where the writes do (0: write as
    // much as the pipe takes).
    std::size_t writeSize = 0;
    // Pipe input only: repeat the bytes without end.
    bool endless = false;
    // The child's standard input and output pipes are non-blocking, as a
    // parent may leave them; with slowReader the output is read a little at
    // a time, so that the child's writes find the pipe full.
    bool nonBlocking = false;
    bool slowReader = false;
    // Added to the child's environment, NAME=value each.
    std::vector<std::string> environment;
    // A command that runs varnox, the words of varnox's own command added
    // after it (a shell script gets them as "$@").
    std::vector<std::string> wrapper;
    int timeoutSeconds = 60;
};

struct RunResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    // File input: how far varnox read into the file.
    long long inputOffset = -1;
};

RunResult RunVarnox(const std::vector<std::string>& args, std::string_view input,
                    const RunOptions& options = {});

// The command that runs varnox with args: the build's launcher first (the
// emulator of a cross build), when it has one.
std::vector<std::string> VarnoxCommand(const std::vector<std::string>& args);
bool HasLauncher();
// The program under test is the Windows port (varnox.exe, under Wine).
bool TestsWindowsPort();

// One row of a case table: arguments and standard input in; standard
// output, exit code and standard error out.
struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
    int exitCode = 0;
    std::string err = {};
};

// Runs the row with standard input from a file and from a pipe.
void ExpectCase(const Case& row);

// As ExpectCase, and from a pipe that delivers the input in pieces of
// pieceSize bytes, so that reads end at other places than a file's.
void ExpectCaseInPieces(const Case& row, std::size_t pieceSize);

// What varnox writes to standard error, in text mode (CR LF line ends).
std::string Crlf(std::string_view text);
std::string Banner();
std::string Usage();
std::string FatalText(std::string_view message);
std::string SyntaxText(std::string_view message);
// The switch words of the usage text varnox writes when run without
// arguments: "Upper", "AddLine#", "SearchText" and "SearchTextCS"...
std::set<std::string> UsageSwitches();

// A file in a fresh temporary directory, removed with the directory.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Write(const std::string& name, std::string_view bytes) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace varnox_test
