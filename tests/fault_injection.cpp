// Loaded into varnox with LD_PRELOAD by the fault-injection test: passes
// every I/O call through, counts the calls by kind, and makes the k-th call
// of one kind fail with a chosen errno or come back short (one byte).
//
//   VARNOX_FAULT_CALL    read (standard input), write (standard output),
//                        poll, open, tableread (reads of any other file)
//   VARNOX_FAULT_AT      k, counting from 1
//   VARNOX_FAULT         an errno name (EIO ENOSPC EBADF EINTR EAGAIN ENOMEM
//                        ENOENT) or "short"
//   VARNOX_FAULT_COUNTS  a file that holds the count of every kind so far,
//                        and the bytes the reads of standard input returned:
//                        "read write poll open tableread bytes", after every
//                        call
//   VARNOX_READ_LIMIT    reads of standard input return at most this many
//                        bytes, so that blocks end at odd places
//
// Writes to standard error pass uncounted: they carry the report the test
// checks.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kRead, kWrite, kPoll, kOpen, kTableRead, kKinds };
constexpr const char* kKindNames[kKinds] = {"read", "write", "poll", "open", "tableread"};

struct Errno {
    const char* name;
    int value;
};
constexpr Errno kErrnos[] = {{"EIO", EIO},      {"ENOSPC", ENOSPC}, {"EBADF", EBADF},
                             {"EINTR", EINTR},  {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},
                             {"ENOENT", ENOENT}};

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using ReadCall = ssize_t (*)(int, void*, size_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PollCall = int (*)(pollfd*, nfds_t, int);
using OpenCall = int (*)(const char*, int, ...);

struct Plan {
    int kind = -1;
    long at = 0;
    int error = 0;
    bool shortCall = false;
    int countsFd = -1;
    size_t readLimit = 0;
};

Plan ReadPlan() {
    Plan plan;
    const char* call = std::getenv("VARNOX_FAULT_CALL");
    const char* at = std::getenv("VARNOX_FAULT_AT");
    const char* fault = std::getenv("VARNOX_FAULT");
    for (int kind = 0; call != nullptr && kind < kKinds; ++kind)
        if (std::strcmp(call, kKindNames[kind]) == 0) plan.kind = kind;
    if (at != nullptr) plan.at = std::atol(at);
    if (fault != nullptr && std::strcmp(fault, "short") == 0) plan.shortCall = true;
    for (const Errno& e : kErrnos)
        if (fault != nullptr && std::strcmp(fault, e.name) == 0) plan.error = e.value;
    if (const char* limit = std::getenv("VARNOX_READ_LIMIT"))
        plan.readLimit = static_cast<size_t>(std::atol(limit));
    if (const char* counts = std::getenv("VARNOX_FAULT_COUNTS"))
        plan.countsFd = Real<OpenCall>("open")(counts, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return plan;
}

Plan& ThePlan() {
    static Plan plan = ReadPlan();
    return plan;
}

long counts[kKinds];
long long inputBytes;

// Writes the counts so far to the counts file, which the test reads once
// the run has ended.
void Record() {
    const int fd = ThePlan().countsFd;
    if (fd < 0) return;
    const int saved = errno;
    char text[160];
    const int length =
        std::snprintf(text, sizeof text, "%ld %ld %ld %ld %ld %lld\n", counts[kRead],
                      counts[kWrite], counts[kPoll], counts[kOpen], counts[kTableRead], inputBytes);
    if (::pwrite(fd, text, static_cast<size_t>(length), 0) < 0) std::abort();
    errno = saved;
}

enum class Fate { Pass, Fail, Short };

// Counts the call, records the counts, and says what becomes of it.
Fate Next(Kind kind) {
    const Plan& plan = ThePlan();
    ++counts[kind];
    Record();
    if (plan.kind != kind || counts[kind] != plan.at) return Fate::Pass;
    return plan.shortCall ? Fate::Short : Fate::Fail;
}

int OpenWithFaults(const char* name, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    if (Next(kOpen) == Fate::Fail) {
        errno = ThePlan().error;
        return -1;
    }
    return Real<OpenCall>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* bytes, size_t n) {
    static const ReadCall real = Real<ReadCall>("read");
    if (fd == 0 && ThePlan().readLimit > 0 && n > ThePlan().readLimit) n = ThePlan().readLimit;
    switch (Next(fd == 0 ? kRead : kTableRead)) {
    case Fate::Fail: errno = ThePlan().error; return -1;
    case Fate::Short: n = n > 0 ? 1 : 0; break;
    case Fate::Pass: break;
    }
    const ssize_t got = real(fd, bytes, n);
    if (fd == 0 && got > 0) {
        inputBytes += got;
        Record();
    }
    return got;
}

ssize_t write(int fd, const void* bytes, size_t n) {
    static const WriteCall real = Real<WriteCall>("write");
    if (fd != 1) return real(fd, bytes, n);
    switch (Next(kWrite)) {
    case Fate::Fail: errno = ThePlan().error; return -1;
    case Fate::Short: n = n > 0 ? 1 : 0; break;
    case Fate::Pass: break;
    }
    return real(fd, bytes, n);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
    static const PollCall real = Real<PollCall>("poll");
    if (Next(kPoll) == Fate::Fail) {
        errno = ThePlan().error;
        return -1;
    }
    return real(fds, count, timeout);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenWithFaults("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = OpenWithFaults("open64", path, flags, args);
    va_end(args);
    return fd;
}

}  // extern "C"
