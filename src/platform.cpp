/*
 * Gives the rest of the program one set of calls over int descriptors and errno, with one body
 * built for Windows and another for POSIX, so a change in behaviour usually has to be made in both
 * halves. ReadSome and WriteSome make a single system call and leave retries to the caller, which
 * passes errno to IsInterrupted and IsWouldBlock and may then call WaitUntilReady. ReadAt and
 * WriteAt instead loop until the whole range is moved. A directory from TemporaryDirectory can go
 * straight to OpenTemporaryFile, whose descriptor suits both of them.
 */
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// Arguments reach the program as they were typed: no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace varnox::platform {

// The pointer refers to the environment's own storage: don't free it, and copy the text if the
// environment may change.
const char* EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

#ifdef _WIN32

namespace {

// The descriptor keeps ownership of the handle, so it is closed through Close and not by
// CloseHandle.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// The runtime's _read and _write return an int and take no count above INT_MAX. A request for
// 3221225472 bytes becomes 2147483647, and the caller's loop asks for the rest.
unsigned Chunk(std::size_t n) { return static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace

void StartUp() {
    for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
}

long ReadSome(int fd, char* bytes, std::size_t n) { return ::_read(fd, bytes, Chunk(n)); }

long WriteSome(int fd, const char* bytes, std::size_t n) { return ::_write(fd, bytes, Chunk(n)); }

bool IsInterrupted(int error) { return error == EINTR; }
bool IsWouldBlock(int) { return false; }  // Windows handles do not say EAGAIN
// IsWouldBlock is false for every error here, so a caller that tests it first never gets this far.
bool WaitUntilReady(int, bool) { return false; }

bool IsTerminal(int fd) {
    DWORD mode;
    // The call succeeds just for console handles; the mode it fills in is not used.
    return ::GetConsoleMode(HandleOf(fd), &mode) != 0;
}

bool IsRegularFile(int fd) { return ::GetFileType(HandleOf(fd)) == FILE_TYPE_DISK; }

bool IsPipe(int fd) { return ::GetFileType(HandleOf(fd)) == FILE_TYPE_PIPE; }

bool NothingReady(int fd) {
    const HANDLE handle = HandleOf(fd);
    if (::GetFileType(handle) != FILE_TYPE_PIPE) return true;
    DWORD available = 0;
    // A pipe that cannot be peeked may still wait: flushing costs little.
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available == 0;
}

int OpenForReading(const char* path) {
    int fd;
    do {
        fd = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Close(int fd) { ::_close(fd); }

std::string TemporaryDirectory() {
    char path[MAX_PATH + 1];
    const DWORD n = ::GetTempPathA(sizeof path, path);
    // On success n leaves out the terminator; when the buffer is too small it is the size needed,
    // so n >= sizeof path means no path was stored. The empty result makes OpenTemporaryFile
    // return -1.
    if (n == 0 || n >= sizeof path) return {};
    // "C:\Temp\" becomes "C:\Temp", while "C:\" stays whole because a colon precedes its
    // separator.
    std::string directory(path, n);
    // Shown in messages without its closing separator, unless it is a root.
    if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
        directory[directory.size() - 2] != ':')
        directory.pop_back();
    return directory;
}

// A name of its own (the process, the time, a count), tried again while
// another file has it. The file goes when its last handle closes, and the
// system closes that however the process ends.
int OpenTemporaryFile(const std::string& directory) {
    // Must come before back(), which is undefined on an empty string.
    if (directory.empty()) return -1;
    const bool hasSeparator = directory.back() == '\\' || directory.back() == '/';
    const std::string stem = directory + (hasSeparator ? "" : "\\") + "varnox-" +
                             std::to_string(::GetCurrentProcessId()) + "-";
    // Static, so two calls within the same clock tick still get different names.
    static unsigned count = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name =
            stem + std::to_string(::GetTickCount64()) + "-" + std::to_string(count++) + ".tmp";
        const int fd = ::_open(
            name.c_str(),
            _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED | _O_NOINHERIT,
            _S_IREAD | _S_IWRITE);
        if (fd >= 0) return fd;
        // Another name helps only when this one is taken; a missing directory or denied access
        // would fail again.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool WriteAt(int fd, std::uint64_t offset, const char* bytes, std::size_t n) {
    // A larger offset would turn negative in the cast to __int64.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    // Seeking moves the position that ReadAt and WriteAt share on this descriptor, so calls on one
    // descriptor must not overlap.
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    while (n > 0) {
        const int written = ::_write(fd, bytes, Chunk(n));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAt(int fd, std::uint64_t offset, char* bytes, std::size_t n) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<__int64>::max())) return false;
    if (::_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    while (n > 0) {
        const int got = ::_read(fd, bytes, Chunk(n));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before n bytes were read.
        if (got <= 0) return false;
        bytes += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

void SleepMilliseconds(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

void ExitNow(int exitCode) { ::_exit(exitCode); }

#else

void StartUp() {}

long ReadSome(int fd, char* bytes, std::size_t n) { return ::read(fd, bytes, n); }

long WriteSome(int fd, const char* bytes, std::size_t n) { return ::write(fd, bytes, n); }

bool IsInterrupted(int error) { return error == EINTR; }
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

bool WaitUntilReady(int fd, bool forWriting) {
    pollfd ready{fd, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    for (;;) {
        // No timeout. An error or hang-up also counts as ready: the caller's next read or write
        // then reports it.
        if (::poll(&ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsRegularFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool IsPipe(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// A poll that fails says "would wait" too: the read then tells.
bool NothingReady(int fd) {
    pollfd ready{fd, POLLIN, 0};
    // Zero is nothing ready and -1 a failure. End of input counts as ready, since a read would
    // return at once.
    return ::poll(&ready, 1, 0) != 1;
}

int OpenForReading(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Close(int fd) { ::close(fd); }

std::string TemporaryDirectory() {
    const char* directory = EnvironmentValue("TMPDIR");
    return directory != nullptr ? directory : "/tmp";
}

int OpenTemporaryFile(const std::string& directory) {
    int fd;
#ifdef O_TMPFILE
    // A file that never has a name. A file system without such files refuses
    // it; there the file gets a name and loses it at once.
    do {
        // O_TMPFILE takes the directory itself as the path, not a file name in it.
        fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
#endif
    std::string name = directory + "/varnox-XXXXXX";
    // mkstemp overwrites the six X's in place, so name must be writable and afterwards holds the
    // real path for unlink.
    fd = ::mkstemp(name.data());
    if (fd < 0) return -1;
    // mkstemp does not set close-on-exec, so it is added here to match the O_CLOEXEC open above.
    if (::unlink(name.c_str()) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Whether n bytes at offset lie where a file offset reaches.
bool Reachable(std::uint64_t offset, std::size_t n) {
    constexpr auto kLast = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // Subtracting avoids the wrap that offset + n could have, and testing n first keeps kLast - n
    // from going below zero. At offset kLast - 10, n = 10 passes and n = 11 fails.
    return n <= kLast && offset <= kLast - n;
}

// All n bytes by one positioned call after another: transfer(bytes, n,
// offset) is pread or pwrite.
template <class Bytes, class Transfer>
bool WholeAt(Transfer transfer, std::uint64_t offset, Bytes* bytes, std::size_t n) {
    if (!Reachable(offset, n)) return false;
    while (n > 0) {
        const ssize_t done =
            transfer(bytes, std::min<std::size_t>(n, SSIZE_MAX), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        n -= static_cast<std::size_t>(done);
        // Positioned calls leave the descriptor's own position alone, so the offset advances by
        // hand: if 60 of 100 bytes at 4096 are done, the next call asks for 40 at 4156.
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace

bool WriteAt(int fd, std::uint64_t offset, const char* bytes, std::size_t n) {
    return WholeAt([fd](const char* at, std::size_t count,
                        off_t where) { return ::pwrite(fd, at, count, where); },
                   offset, bytes, n);
}

bool ReadAt(int fd, std::uint64_t offset, char* bytes, std::size_t n) {
    return WholeAt(
        [fd](char* at, std::size_t count, off_t where) { return ::pread(fd, at, count, where); },
        offset, bytes, n);
}

void SleepMilliseconds(int milliseconds) {
    // 1500 gives 1 second and 500000000 nanoseconds; the nanosecond part has to stay below one
    // second.
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in wait, so the next
    // round sleeps only the remainder.
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Skips exit handlers, static destructors and stdio flushing, so output still held in a buffer is
// lost unless flushed first.
void ExitNow(int exitCode) { ::_exit(exitCode); }

#endif

}  // namespace varnox::platform
