// Shared by the fuzz targets: a mode run in-process over scratch files with
// streams of any block size, its request made by the option loop itself,
// and an exit handler that throws, so that one run can report an error and
// the next one can start afresh.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Block sizes from a single byte to the largest, picked by a byte of input.
inline constexpr std::size_t kBlockSizes[] = {
    1, 7, 64, 4096, varnox::kBlockSize, varnox::kReadBlockSize, varnox::kWriteBlockSize};
inline std::size_t BlockSize(std::uint8_t choice) {
    return kBlockSizes[choice % std::size(kBlockSizes)];
}

// What a long line held whole keeps in memory before the rest goes to the
// temporary file, picked by the same byte: mostly a few bytes, so that the
// file is used.
inline std::size_t StoreMemory(std::uint8_t choice) {
    constexpr std::size_t kMemories[] = {0, 1, 5, 64, 4096, varnox::LineStore::kDefaultMemory};
    return kMemories[choice / std::size(kBlockSizes) % std::size(kMemories)];
}

// The option loop's request for an argument vector (without the program's
// name); a command-line error throws Ended.
inline varnox::Request RequestFor(std::vector<std::string> args) {
    varnox::SetExitHandler(ThrowEnded);
    args.insert(args.begin(), "varnox");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return varnox::ReadCommandLine(argv);
}

struct Outcome {
    std::string out;   // everything written to standard output
    int exitCode = 0;  // the mode's result, or the code of the error that ended it
    std::string err;   // the error report, if any
};

// Runs the request's mode over input, both streams in blocks of blockSize,
// as the program would: an error ends the run with its report, and what was
// buffered before it is still written.
inline Outcome RunModeOver(const varnox::Request& request, std::string_view input,
                           std::size_t blockSize,
                           std::size_t storeMemory = varnox::LineStore::kDefaultMemory) {
    const int in = ScratchFile(input);
    const int out = ScratchFile();
    const int err = ScratchFile();
    varnox::SetExitHandler(ThrowEnded);
    varnox::StdErr = varnox::OutputStream(err);
    auto inStream = std::make_unique<varnox::InputStream>(in, blockSize);
    auto outStream = std::make_unique<varnox::OutputStream>(out, blockSize);
    Outcome outcome;
    try {
        outcome.exitCode = varnox::RunMode(request, *inStream, *outStream, storeMemory);
    } catch (const Ended& ended) {
        outcome.exitCode = ended.exitCode;
        outStream->ReportFailuresTo(nullptr, {});
        outStream->Flush();
    }
    varnox::StdErr.Flush();
    outcome.out = ReadBack(out);
    outcome.err = ReadBack(err);
    ::close(in);
    ::close(out);
    ::close(err);
    return outcome;
}

}  // namespace varnox_fuzz
