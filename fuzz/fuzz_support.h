// Shared by the fuzz targets: the process-wide streams pointed at scratch
// files, and an exit handler that throws, so that one run can report an
// error and the next one can start afresh.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "varnox.h"

namespace varnox_fuzz {

struct Ended {
    int exitCode;
};

[[noreturn]] inline void ThrowEnded(int exitCode) { throw Ended{exitCode}; }

// A scratch file holding bytes, with its offset at the start.
inline int ScratchFile(std::string_view bytes = {}) {
    FILE* file = std::tmpfile();
    if (file == nullptr) __builtin_trap();
    const int fd = ::dup(fileno(file));
    std::fclose(file);
    if (!bytes.empty() &&
        ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

inline std::string ReadBack(int fd) {
    std::string bytes;
    char buffer[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Fresh settings, line state and streams for one run; diagnostics go to err
// (nowhere when it is not given), and errors throw Ended.
inline void StartRun(int in, int out, int err = -1) {
    static const int nowhere = ::open("/dev/null", O_WRONLY);
    varnox::SetExitHandler(ThrowEnded);
    varnox::lineOptions = {};
    varnox::lineState.lineNumber = 0;
    varnox::lineState.blankRun = 0;
    varnox::lineState.havePrevious = false;
    varnox::StdIn = varnox::InputStream(in);
    varnox::StdOut = varnox::OutputStream(out);
    varnox::StdErr = varnox::OutputStream(err >= 0 ? err : nowhere);
}

}  // namespace varnox_fuzz
