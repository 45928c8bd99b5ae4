// The one choice of kernels: every set this build holds, whether this
// processor runs it, and the set the run uses, chosen once at start-up.
#include <array>

#include "kernels/sets.h"

namespace varnox::kernels {

namespace {

// A set's kernels, by the names every set gives them.
#define VARNOX_KERNEL_SET(set, setName)                                                           \
    KernelSet {                                                                                   \
        setName, #set, set::RenderLineEnds, set::RenderLineEndsChecked,                           \
            set::RenderLineEndsUpperChecked, set::RenderLineEndsLowerChecked,                     \
            set::RenderLineEndsDroppingLeadingChecked, set::ToUpper, set::ToLower,                \
            set::ReverseCopy, set::CopyLine, set::IsBlankLine, set::Squeeze, set::SqueezeChecked, \
            set::HexDigitsOf16, set::DropCarriageReturns, set::FindLineFeed,                      \
            set::FindLastLineFeed, set::FindCrOrCtrlZ, set::LineFeedPlaces, set::ShowRangeOf16,   \
            set::FindText, set::MayHoldText, set::PrintableMask16, set::QuoteMask16,              \
            set::ConvertListingLines, set::WriteCompactChunk, set::WriteCompactRun                \
    }

constexpr KernelSet kPlain = VARNOX_KERNEL_SET(plain, SetName::kPlain);
constexpr KernelSet kReference = VARNOX_KERNEL_SET(reference, SetName::kPlain);
#ifdef VARNOX_X86_KERNELS
constexpr KernelSet kSse2 = VARNOX_KERNEL_SET(sse2, SetName::kSse2);
constexpr KernelSet kSsse3 = VARNOX_KERNEL_SET(ssse3, SetName::kSsse3);
#endif
#ifdef VARNOX_NEON_KERNELS
constexpr KernelSet kNeon = VARNOX_KERNEL_SET(neon, SetName::kNeon);
#endif
#ifdef VARNOX_AVX2_KERNELS
constexpr KernelSet kAvx2 = VARNOX_KERNEL_SET(avx2, SetName::kAvx2);
#endif

#undef VARNOX_KERNEL_SET

// What this processor runs, asked once.
const auto kSets = [] {
#ifdef VARNOX_X86_KERNELS
    // Before any constructor may have asked for it.
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("ssse3");
#endif
#ifdef VARNOX_AVX2_KERNELS
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                      __builtin_cpu_supports("bmi");
#endif
    return std::array{
        SetEntry{&kPlain, true},
#ifdef VARNOX_X86_KERNELS
        SetEntry{&kSse2, true},  // every x86-64 has SSE2
        SetEntry{&kSsse3, ssse3},
#endif
#ifdef VARNOX_AVX2_KERNELS
        SetEntry{&kAvx2, avx2},
#endif
#ifdef VARNOX_NEON_KERNELS
        SetEntry{&kNeon, true},  // every AArch64 processor has NEON
#endif
    };
}();

const KernelSet* Widest() {
    const KernelSet* widest = &kPlain;
    for (const SetEntry& entry : kSets)
        if (entry.runs) widest = entry.set;
    return widest;
}

}  // namespace

const KernelSet* chosen::set = Widest();

std::span<const SetEntry> Sets() { return kSets; }

const SetEntry* FindSet(std::string_view label) {
    for (const SetEntry& entry : kSets)
        if (label == entry.set->label) return &entry;
    return nullptr;
}

void Use(const KernelSet& set) { chosen::set = &set; }

const KernelSet& ReferenceSet() { return kReference; }

}  // namespace varnox::kernels
