/*
 * Keeps one line of bytes in a single offset space split at MemoryEnd(): lower offsets lie in
 * memory_, the rest in the file at the same offset. Append fills the memory side first, and the
 * readers choose a side by comparing their offset with MemoryEnd(). Views of file bytes all point
 * into scratch_, so each file read overwrites the one before.
 */
#include "linestore.h"

#include <algorithm>
#include <cstring>

#include "platform.h"
#include "varnox.h"

namespace varnox {

namespace {

// An empty view still has room on both sides: a kernel may read there
// whatever the length.
alignas(64) constexpr char kNothing[2 * kBufferReach] = {};

std::string_view Nothing() { return {kNothing + kBufferReach, 0}; }

}  // namespace

LineStore::LineStore(std::size_t memoryBudget) : memoryBudget_(memoryBudget) {}

LineStore::~LineStore() {
    if (fd_ >= 0) platform::Close(fd_);
}

void LineStore::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    // With a budget of 10 and 8 bytes held, appending 5 puts 2 in memory and 3 in the file at
    // offset 10. After MoveToFile, MemoryEnd() is 0 and this branch is skipped.
    if (size_ < MemoryEnd()) {
        const auto held = static_cast<std::size_t>(size_);
        const std::size_t taken = std::min(bytes.size(), memoryBudget_ - held);
        if (memory_.data() == nullptr) GrowMemory();
        std::memcpy(memory_.data() + held, bytes.data(), taken);
        size_ += taken;
        bytes.remove_prefix(taken);
        if (bytes.empty()) return;
    }
    // Straight from the caller's bytes: a long line's parts are copied once.
    WriteToFile(size_, bytes);
    size_ += bytes.size();
}

// Bytes past the new size stay in the file until a later Append overwrites them at size_.
void LineStore::Truncate(std::uint64_t size) { size_ = std::min(size_, size); }

void LineStore::MoveToFile() {
    // Spilled() implies the memory is full, so exactly memoryBudget_ bytes are written below.
    if (!Spilled() || MemoryEnd() == 0) return;
    WriteToFile(0, {memory_.data(), memoryBudget_});
    memory_ = PaddedBuffer();
    memoryInFile_ = true;
}

std::string_view LineStore::ChunkAt(std::uint64_t at, std::size_t most) {
    if (at >= size_) return Nothing();
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(size_ - at, std::min(most, kChunk)));
    if (at >= MemoryEnd()) return ReadFromFile(at, n);
    const auto start = static_cast<std::size_t>(at);
    // Stops at the budget, since a view cannot span both sides: the caller's next call continues
    // in the file.
    return {memory_.data() + start, std::min(n, memoryBudget_ - start)};
}

std::string_view LineStore::ChunkBefore(std::uint64_t end, std::size_t most) {
    end = std::min(end, size_);
    if (end == 0) return Nothing();
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end, std::min(most, kChunk)));
    if (end <= MemoryEnd()) return {memory_.data() + (static_cast<std::size_t>(end) - n), n};
    // Stays on the file side: with a budget of 100, end 130 and n 50, it reads the 30 bytes from
    // 100 on.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - MemoryEnd()));
    return ReadFromFile(end - n, n);
}

bool LineStore::Matches(std::uint64_t at, std::string_view bytes) {
    // Testing at first keeps the subtraction from wrapping.
    if (at > size_ || bytes.size() > size_ - at) return false;
    if (at < MemoryEnd()) {
        const auto start = static_cast<std::size_t>(at);
        const std::size_t n = std::min(bytes.size(), memoryBudget_ - start);
        if (n > 0 && std::memcmp(memory_.data() + start, bytes.data(), n) != 0) return false;
        bytes.remove_prefix(n);
        at += n;
    }
    while (!bytes.empty()) {
        const std::string_view held = ReadFromFile(at, std::min(bytes.size(), kChunk));
        if (std::memcmp(held.data(), bytes.data(), held.size()) != 0) return false;
        bytes.remove_prefix(held.size());
        at += held.size();
    }
    return true;
}

// The whole budget at once: its pages are taken only as bytes are written
// to them, so a short line costs no more than its length, and a long one
// is never copied to a larger buffer.
void LineStore::GrowMemory() { memory_ = PaddedBuffer(memoryBudget_); }

void LineStore::OpenFile() {
    directory_ = platform::TemporaryDirectory();
    fd_ = platform::OpenTemporaryFile(directory_);
    if (fd_ < 0) FileFailed();
}

void LineStore::WriteToFile(std::uint64_t at, std::string_view bytes) {
    if (fd_ < 0) OpenFile();
    if (!platform::WriteAt(fd_, at, bytes.data(), bytes.size())) FileFailed();
}

// n must not exceed kChunk, the size of scratch_.
std::string_view LineStore::ReadFromFile(std::uint64_t at, std::size_t n) {
    if (scratch_.data() == nullptr) scratch_ = PaddedBuffer(kChunk);
    if (!platform::ReadAt(fd_, at, scratch_.data(), n)) FileFailed();
    return {scratch_.data(), n};
}

void LineStore::FileFailed() const {
    FatalError(kExitWriteError, "Write error to temporary file in \"%s\"", directory_);
}

}  // namespace varnox
