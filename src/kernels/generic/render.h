// The line-end render over a policy of 32-byte moves (Bytes32): copies,
// the LFs and blanks among them, and the marks text mode looks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/reference.h"

namespace varnox::kernels::generic {

// The run of blanks at place run of a chunk left out: the input after it
// stored once more, as many bytes further back. others marks the bytes
// that end a run, the chunk's end among them.
template <class Bytes32>
inline char* DropRunOfBlanks(const char* chunk, std::uint32_t run, std::uint64_t others,
                             char* shifted) {
    const auto length = static_cast<std::uint32_t>(__builtin_ctzll(others >> run));
    shifted -= length;
    Bytes32::Copy(chunk + run + length, shifted + run + length);
    return shifted;
}

// A chunk whose lines start with blanks. Each LF gets its CR as on the
// fast path below; each run of leading blanks is left out by storing the
// input after it once more, as many bytes further back. A run goes on to
// the chunk's end at most. starts marks where the runs begin; returns where
// the next chunk goes, and sets carried: whether the chunk ends in a line
// start.
template <class Bytes32>
inline char* RenderChunkDroppingLeading(const char* chunk, std::uint32_t lfs, std::uint32_t blanks,
                                        std::uint64_t starts, char* at, std::uint32_t& carried) {
    const std::uint64_t others = ~std::uint64_t{blanks};  // the chunk's end ends a run
    carried = static_cast<std::uint32_t>(((lfs | (blanks & ~(blanks + starts))) >> 31) & 1);
    char* shifted = at;
    if (starts & 1) shifted = DropRunOfBlanks<Bytes32>(chunk, 0, others, shifted);
    while (lfs != 0) {
        const auto p = static_cast<std::uint32_t>(__builtin_ctz(lfs));
        shifted[p] = '\r';
        ++shifted;
        Bytes32::Copy(chunk + p, shifted + p);
        if (starts >> (p + 1) & 1)
            shifted = DropRunOfBlanks<Bytes32>(chunk, p + 1, others, shifted);
        lfs &= lfs - 1;
    }
    return shifted + 32;
}

// One chunk of the render below, written at at; returns where the next
// one goes.
template <class Bytes32, bool DropLeading, bool Check>
[[gnu::always_inline]] inline char* RenderChunk(const char* chunk, char* at, std::uint32_t& carried,
                                                typename Bytes32::Marks& marks) {
    if constexpr (Check) Bytes32::GatherMarks(chunk, marks);
    std::uint32_t lfs = Bytes32::CopyFindingLineFeeds(chunk, at);
    if constexpr (DropLeading) {
        const std::uint32_t blanks = Bytes32::Blanks(chunk);
        const std::uint64_t starts = (std::uint64_t{lfs} << 1 | carried) & blanks;
        carried = lfs >> 31;
        if (starts != 0)
            return RenderChunkDroppingLeading<Bytes32>(chunk, lfs, blanks, starts, at, carried);
    }
    const auto has = static_cast<std::size_t>((std::uint64_t{lfs} + 0xFFFFFFFF) >> 32);
    const auto first = static_cast<std::size_t>(__builtin_ctzll(std::uint64_t{lfs} | 0x80000000u));
    at[first] = '\r';
    Bytes32::Copy(chunk + first, at + first + has);
    char* shifted = at + has;
    lfs &= lfs - 1;
    while (lfs != 0) {
        const auto p = static_cast<std::size_t>(__builtin_ctzll(lfs));
        shifted[p] = '\r';
        ++shifted;
        Bytes32::Copy(chunk + p, shifted + p);
        lfs &= lfs - 1;
    }
    return shifted + 32;
}

// Thirty-two bytes a step, the input at a fixed stride: each chunk is
// stored whole, then for each LF in it a CR is put in its place and the
// input from that LF on is stored once more a byte further along, so later
// stores correct earlier ones and no load waits for a line end. Those loads
// reach into the next chunk, at most to its end, so the last 32 to 63 bytes
// take the plain loop. Text lines hold one LF in a chunk or none, at no
// pattern a branch could learn, so the first LF is taken without a branch:
// in a chunk with none, the CR put at byte 31 is stored over with the input
// from there. Two chunks a turn of the loop, which then costs half as much
// a chunk. Where leading blanks are dropped too, the few chunks that hold
// some take the loop above. Where Check says so, the render also looks for
// CRs and Ctrl-Zs in the same pass, and returns kMarked if it finds any.
template <class Bytes32, bool DropLeading, bool Check = false>
inline std::size_t RenderLinesWith(const char* in, std::size_t n, char* out,
                                   unsigned& atLineStart) {
    char* at = out;
    const char* chunk = in;
    std::uint32_t carried = atLineStart;
    typename Bytes32::Marks marks{};
    if (n >= 96) {
        for (const char* const last = in + n - 96; chunk <= last; chunk += 64) {
            at = RenderChunk<Bytes32, DropLeading, Check>(chunk, at, carried, marks);
            at = RenderChunk<Bytes32, DropLeading, Check>(chunk + 32, at, carried, marks);
        }
    }
    if (chunk + 64 <= in + n) {
        at = RenderChunk<Bytes32, DropLeading, Check>(chunk, at, carried, marks);
        chunk += 32;
    }
    const auto done = static_cast<std::size_t>(chunk - in);
    const auto written = static_cast<std::size_t>(at - out);
    if constexpr (Check) {
        if (Bytes32::AnyMarks(marks) || reference::FindCrOrCtrlZ(chunk, n - done) != nullptr)
            return kMarked;
    }
    if constexpr (!DropLeading) return written + Bytes32::RenderPlainly(chunk, n - done, at);
    atLineStart = carried;
    return written + reference::RenderLineEndsDroppingLeading(chunk, n - done, at, atLineStart);
}

template <class Bytes32, bool Check = false>
inline std::size_t RenderLineEndsWith(const char* in, std::size_t n, char* out) {
    unsigned unused = 0;
    return RenderLinesWith<Bytes32, false, Check>(in, n, out, unused);
}

}  // namespace varnox::kernels::generic
