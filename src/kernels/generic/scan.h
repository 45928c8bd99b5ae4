// Scans and copies over a policy of one register: line copies and
// reversed copies, the CR and Ctrl-Z search, the line-feed places and CR
// removal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/reference.h"

namespace varnox::kernels::generic {

// The first kCopyReach bytes are copied whatever the length, and the next
// as many whatever the length past them: text lines are of lengths no
// branch could learn, so a call that tests them costs more than the stores
// a short line does not need.
template <class Bytes32>
[[gnu::always_inline]] inline void CopyLineWith(const char* in, std::size_t n, char* out) {
    for (std::size_t i = 0; i < kCopyReach; i += 32) Bytes32::Copy(in + i, out + i);
    if (n <= kCopyReach) return;
    for (std::size_t i = kCopyReach; i < 2 * kCopyReach; i += 32) Bytes32::Copy(in + i, out + i);
    for (std::size_t i = 2 * kCopyReach; i < n; i += 32) Bytes32::Copy(in + i, out + i);
}

// Four chunks a step, tested together, since text mostly holds neither;
// the step that holds one is searched a chunk at a time, and the last
// bytes the plain way.
template <class Chunk>
inline const char* FindCrOrCtrlZWith(const char* text, std::size_t n) {
    constexpr std::size_t kStep = 4 * Chunk::kWidth;
    std::size_t i = 0;
    while (i + kStep <= n && !Chunk::AnyOf4(text + i)) i += kStep;
    for (; i + Chunk::kWidth <= n; i += Chunk::kWidth)
        if (const std::uint32_t marks = Chunk::CrOrCtrlZ(text + i))
            return text + i + __builtin_ctz(marks);
    return reference::FindCrOrCtrlZ(text + i, n - i);
}

// The places of the first two LFs of a window are written whatever their
// count, which takes no branch where a window holds two LFs or fewer (of
// text, nearly all do); only the rest, if any, take a loop. The loop over
// the places then runs on with no branch that a line's length decides,
// where finding each LF in turn would branch on whether the line ends in
// the window at hand.
template <class Window>
[[gnu::always_inline]] inline std::size_t LineFeedPlacesWith(const char* text, std::size_t n,
                                                             std::uint16_t* places) {
    std::size_t count = 0;
    for (std::size_t base = 0; base < n; base += 64) {
        std::uint64_t lfs = Window::LineFeeds(text + base);
        if (n - base < 64) lfs &= (std::uint64_t{1} << (n - base)) - 1;
        const std::size_t found = Window::Count(lfs);
        std::uint16_t* const at = places + count;
        // A window with fewer LFs writes the place of bit 63 past those
        // counted, where the next window's places go.
        for (std::size_t k = 0; k < 2; ++k) {
            at[k] =
                static_cast<std::uint16_t>(base + Window::LowestBit(lfs | std::uint64_t{1} << 63));
            lfs &= lfs - 1;
        }
        for (std::size_t k = 2; k < found; ++k) {
            at[k] = static_cast<std::uint16_t>(base + Window::LowestBit(lfs));
            lfs &= lfs - 1;
        }
        count += found;
    }
    return count;
}

// In place, a chunk at a time: each chunk's bytes but its CRs are stored at
// the write position. The stores may reach into the next chunk, so it is
// loaded before they are made. Chunk is the set's register, which holds
// the chunk loaded: its width, load and store, how its kept bytes are
// stored (StoreKeptRuns, or a faster way) and the loop that takes the rest.
template <class Chunk>
inline std::size_t DropCarriageReturnsWith(char* text, std::size_t n) {
    constexpr std::size_t kWidth = Chunk::kWidth;
    if (n < 2 * kWidth) return Chunk::DropInRest(text, n);
    std::size_t kept = 0;
    std::size_t i = 0;
    Chunk chunk;
    chunk.LoadFrom(text);
    for (; i + 2 * kWidth <= n; i += kWidth) {
        Chunk next;
        next.LoadFrom(text + i + kWidth);
        kept += chunk.KeepAllButCrs(text + kept);
        chunk = next;
    }
    // The chunk loaded last and the tail after it: the chunk's bytes from
    // text + i may have been stored over: the register holds them.
    char rest[2 * kWidth];
    const std::size_t left = n - i;  // kWidth to 2 kWidth - 1
    chunk.StoreTo(rest);
    std::memcpy(rest + kWidth, text + i + kWidth, left - kWidth);
    std::memcpy(text + kept, rest, left);
    return kept + Chunk::DropInRest(text + kept, left);
}

// The first kCopyReach bytes of out are stored whatever the length, from
// chunks that end where the input does and may start before it: text lines
// are of lengths no branch could learn. Only a longer line takes the loop.
template <class Chunk>
[[gnu::always_inline]] inline void ReverseCopyReachingWith(const char* in, std::size_t n,
                                                           char* out) {
    constexpr std::size_t kWidth = Chunk::kWidth;
    const char* const end = in + n;
    for (std::size_t done = 0; done < kCopyReach; done += kWidth)
        Chunk::StoreReversed(end - done - kWidth, out + done);
    for (std::size_t done = kCopyReach; done < n; done += kWidth)
        Chunk::StoreReversed(end - done - kWidth, out + done);
}

}  // namespace varnox::kernels::generic
