// Every buffer the byte loops read or write: on the heap (a thread's stack
// may be as small as 1 MiB), on a cache line, and with room on both sides
// for what a loop may touch beyond the bytes it is given.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernels/kernels.h"

namespace varnox {

// How far a byte loop may reach past either end of the bytes it is given:
// the vector loops' stores past their output (kSlack), the line copy's
// reads and writes after a line and the reversed copy's reads before one
// (kCopyReach), the line-feed scan's reads past its text (63 bytes), the
// blank test's (15) and a text-mode line end's CR (1).
inline constexpr std::size_t kBufferReach = 192;
static_assert(kBufferReach >= kernels::kCopyReach + 16 && kBufferReach >= kernels::kSlack + 16 &&
              kBufferReach >= 64 && kBufferReach % 64 == 0);

// Where in a page the input block and the output buffer start. A loop that
// reads one and writes the other keeps the two about the same distance
// apart; where that distance is a multiple of 4096, its loads wait on
// stores they only seem to depend on (their addresses agree in their low 12
// bits), which took 4 to 8% off some jobs. 384 bytes apart is the distance
// the buffers had when they were static, measured to suit every job.
inline constexpr std::size_t kInputPageOffset = 384;
inline constexpr std::size_t kOutputPageOffset = 0;

class PaddedBuffer {
  public:
    PaddedBuffer() = default;
    // pageOffset, when given, is where in a page the first byte lies (a
    // multiple of 64): see kInputPageOffset.
    explicit PaddedBuffer(std::size_t size, std::size_t pageOffset = kAnyPlace) : size_(size) {
        // Only the room on both sides is set (a loop may read it; what it
        // reads there never counts): the bytes themselves stay untouched
        // until they are written, so memory not used is never taken.
        const std::size_t total = size + 2 * kBufferReach + kPage;
        storage_ = std::make_unique_for_overwrite<char[]>(total);
        const auto first = reinterpret_cast<std::uintptr_t>(storage_.get()) + kBufferReach;
        // On a cache line at least: a read copies into it fastest there.
        const std::size_t skip = pageOffset == kAnyPlace
                                     ? (64 - first % 64) % 64
                                     : (kPage + pageOffset - first % kPage) % kPage;
        bytes_ = storage_.get() + kBufferReach + skip;
        std::fill(storage_.get(), bytes_, '\0');
        std::fill(bytes_ + size, storage_.get() + total, '\0');
    }

    char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kAnyPlace = ~std::size_t{0};

    std::unique_ptr<char[]> storage_;
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace varnox
