// The operating system's calls, as the stream layer, the table loader and
// the line store's temporary file need them: POSIX everywhere but Windows,
// where the standard streams are switched to binary at start-up so that
// VARNOX's own text mode is the only translation and every platform writes
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnox::platform {

// Before anything is read or written.
void StartUp();

// Up to n bytes; the count, 0 at the end of input, -1 on failure (errno).
long ReadSome(int fd, char* bytes, std::size_t n);
// Up to n bytes; the count, or -1 on failure (errno).
long WriteSome(int fd, const char* bytes, std::size_t n);

bool IsInterrupted(int error);  // retry at once
bool IsWouldBlock(int error);   // wait until ready, then retry
// Waits until fd, which said EAGAIN, can be read (or written); false when it
// cannot be waited on.
bool WaitUntilReady(int fd, bool forWriting);

// A terminal (POSIX) or a console (Windows): a person may be reading.
bool IsTerminal(int fd);
bool IsRegularFile(int fd);
// A pipe, a FIFO or (POSIX) a socket.
bool IsPipe(int fd);
// True when a read of fd would wait now; when in doubt, true.
bool NothingReady(int fd);

// A file opened to be read as bytes, not passed on; -1 on failure.
int OpenForReading(const char* path);
void Close(int fd);

// The value of an environment variable; nullptr when it is unset or empty.
const char* EnvironmentValue(const char* name);

// Where a temporary file goes: $TMPDIR when set and not empty, else /tmp;
// on Windows the user's temporary folder.
std::string TemporaryDirectory();
// A new file in directory, open to read and write, that has no name left
// once it is made (or, on Windows, loses it when closed, however the
// process ends); -1 on failure.
int OpenTemporaryFile(const std::string& directory);
// All n bytes at offset, or false.
bool WriteAt(int fd, std::uint64_t offset, const char* bytes, std::size_t n);
// All n bytes from offset, or false: fewer is a failure too.
bool ReadAt(int fd, std::uint64_t offset, char* bytes, std::size_t n);

void SleepMilliseconds(int milliseconds);
[[noreturn]] void ExitNow(int exitCode);

}  // namespace varnox::platform
