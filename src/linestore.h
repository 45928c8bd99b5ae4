// A line held whole before it is written or compared (reverse, the
// duplicate test, a blank line waiting for the blank test): in memory up to
// a budget, the rest in an unnamed temporary file, so that memory stays
// bounded whatever the line's length. The file is made only when a line
// first outgrows the memory, in $TMPDIR (else /tmp; on Windows the
// temporary folder), and no name of it is left behind however the run
// ends. A failure of the file ends the run with exit code 240.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "buffer.h"

namespace varnox {

class LineStore {
  public:
    // What a line may hold in memory before the rest goes to the file.
    static constexpr std::size_t kDefaultMemory = std::size_t{1} << 20;
    // The most bytes a view handed back by ChunkAt or ChunkBefore holds.
    static constexpr std::size_t kChunk = 32 * 1024;

    explicit LineStore(std::size_t memoryBudget = kDefaultMemory);
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    std::uint64_t Size() const { return size_; }
    // Whether any byte lies in the file.
    bool Spilled() const { return size_ > memoryBudget_; }

    // Empty again; the file, if made, is kept for the next line.
    void Clear() {
        size_ = 0;
        memoryInFile_ = false;
    }
    void Append(std::string_view bytes);
    // Keeps the first size bytes (size at most Size()).
    void Truncate(std::uint64_t size);
    // For a line that went to the file anyway, kept to be read rather than
    // added to: its first bytes go there too, and their memory is given
    // back, so that two long lines held at once take memory for one.
    void MoveToFile();

    // The held bytes from at on: at most most bytes (and at most kChunk),
    // at least one while at < Size(); empty at Size(). The view stays valid
    // until the next call of any member, and has the room of a PaddedBuffer
    // on both sides.
    std::string_view ChunkAt(std::uint64_t at, std::size_t most = kChunk);
    // The same for the bytes that end at end: read back from the end of a
    // line, a chunk at a time.
    std::string_view ChunkBefore(std::uint64_t end, std::size_t most = kChunk);

    // Whether the held bytes from at on begin with bytes (false when fewer
    // are held).
    bool Matches(std::uint64_t at, std::string_view bytes);
    // Whether the held bytes are bytes.
    bool Equals(std::string_view bytes) { return bytes.size() == size_ && Matches(0, bytes); }

  private:
    void GrowMemory();
    void OpenFile();
    void WriteToFile(std::uint64_t at, std::string_view bytes);
    std::string_view ReadFromFile(std::uint64_t at, std::size_t n);
    [[noreturn]] void FileFailed() const;

    // Where the bytes held in memory end: bytes from there on are in the
    // file, each at its own offset.
    std::uint64_t MemoryEnd() const { return memoryInFile_ ? 0 : memoryBudget_; }

    std::size_t memoryBudget_;
    std::uint64_t size_ = 0;
    // The first bytes of the line, up to the budget, unless they were
    // moved to the file.
    PaddedBuffer memory_;
    bool memoryInFile_ = false;
    // The rest, byte i at offset i of the file; bytes read back from the
    // file land in the scratch buffer.
    int fd_ = -1;
    std::string directory_;
    PaddedBuffer scratch_;
};

}  // namespace varnox
