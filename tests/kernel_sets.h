// Every set of byte kernels this build holds and this processor can run,
// the plain reference first, for the tests and the fuzz target that hold
// each vector set to the plain set's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels.h"

namespace varnox::testing {

struct KernelSet {
    const char* name;
    std::size_t (*renderLineEnds)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsUpperChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsLowerChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsDroppingLeadingChecked)(const char*, std::size_t, char*, unsigned&);
    void (*toUpper)(char*, std::size_t);
    void (*toLower)(char*, std::size_t);
    void (*reverseCopy)(const char*, std::size_t, char*);
    void (*copyLine)(const char*, std::size_t, char*);
    bool (*isBlankLine)(const char*, std::size_t);
    std::size_t (*squeeze)(const char*, std::size_t, char*, unsigned, kernels::SqueezeState&);
    std::size_t (*squeezeChecked)(const char*, std::size_t, char*, unsigned,
                                  kernels::SqueezeState&);
    void (*hexDigitsOf16)(const unsigned char*, char*);
    std::size_t (*dropCarriageReturns)(char*, std::size_t);
    const char* (*findLineFeed)(const char*, std::size_t);
    const char* (*findCrOrCtrlZ)(const char*, std::size_t);
    std::size_t (*lineFeedPlaces)(const char*, std::size_t, std::uint16_t*);
    void (*showRangeOf16)(const unsigned char*, unsigned char, unsigned char, char, char*);
    std::size_t (*findText)(const char*, std::size_t, const char*, std::size_t);
    bool (*mayHoldText)(const char*, std::size_t, const char*, std::size_t, bool);
    unsigned (*printableMask16)(const unsigned char*);
    unsigned (*quoteMask16)(const unsigned char*);
    kernels::ListingLines (*convertListingLines)(const char*, std::size_t, char*);
    std::size_t (*writeCompactChunk)(const unsigned char*, unsigned, bool, char*, std::size_t&);
    kernels::CompactRun (*writeCompactRun)(const unsigned char*, std::size_t, kernels::CompactString&,
                                           std::size_t, bool, char*, std::size_t&);
};

// clang-format off
#define VARNOX_KERNEL_SET(set)                                                              \
    KernelSet {                                                                             \
        #set, kernels::set::RenderLineEnds, kernels::set::RenderLineEndsChecked,            \
            kernels::set::RenderLineEndsUpperChecked, kernels::set::RenderLineEndsLowerChecked, \
            kernels::set::RenderLineEndsDroppingLeadingChecked, kernels::set::ToUpper,      \
            kernels::set::ToLower, kernels::set::ReverseCopy, kernels::set::CopyLine,      \
            kernels::set::IsBlankLine, kernels::set::Squeeze, kernels::set::SqueezeChecked, \
            kernels::set::HexDigitsOf16,                                                    \
            kernels::set::DropCarriageReturns, kernels::set::FindLineFeed,                  \
            kernels::set::FindCrOrCtrlZ, kernels::set::LineFeedPlaces,                      \
            kernels::set::ShowRangeOf16, kernels::set::FindText, kernels::set::MayHoldText, \
            kernels::set::PrintableMask16, kernels::set::QuoteMask16,                       \
            kernels::set::ConvertListingLines, kernels::set::WriteCompactChunk,             \
            kernels::set::WriteCompactRun                                                   \
    }
// clang-format on

inline std::vector<KernelSet> KernelSets() {
    std::vector<KernelSet> sets{VARNOX_KERNEL_SET(plain)};
#ifdef VARNOX_SSE2_KERNELS
    sets.push_back(VARNOX_KERNEL_SET(sse2));
    if (kernels::best::HaveSsse3()) sets.push_back(VARNOX_KERNEL_SET(ssse3));
    if (kernels::best::HaveAvx2()) sets.push_back(VARNOX_KERNEL_SET(avx2));
#endif
    sets.push_back(VARNOX_KERNEL_SET(active));
    return sets;
}

#undef VARNOX_KERNEL_SET

}  // namespace varnox::testing
