#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

#ifdef _WIN32

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

unsigned Chunk(std::size_t n) { return static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX)); }

}  // namespace

void StartUp() {
    for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
}

long ReadSome(int fd, char* bytes, std::size_t n) { return ::_read(fd, bytes, Chunk(n)); }

long WriteSome(int fd, const char* bytes, std::size_t n) { return ::_write(fd, bytes, Chunk(n)); }

bool IsInterrupted(int error) { return error == EINTR; }
bool IsWouldBlock(int) { return false; }  // Windows handles do not say EAGAIN
bool WaitUntilReady(int, bool) { return false; }

bool IsTerminal(int fd) {
    DWORD mode;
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

void SleepMilliseconds(int milliseconds) {
    timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void ExitNow(int exitCode) { ::_exit(exitCode); }

#endif

}  // namespace varnox::platform
