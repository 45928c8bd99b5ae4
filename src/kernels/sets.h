// Every set this build holds, for a loop that calls a kernel for every line
// (the line transforms, the hex dump): such a loop takes the set's kernels
// as inline functions (each set's InlineKernels) and is compiled once for
// each set, and the run's set picks which one runs.
#pragma once

#include "kernels/kernels.h"
#include "kernels/plain.h"

#if defined(__SSE2__) && !defined(VARNOX_PLAIN_KERNELS)
#define VARNOX_X86_KERNELS 1
#include "kernels/x86_ssse3.h"
#ifndef _WIN32
#define VARNOX_AVX2_KERNELS 1
#include "kernels/x86_avx2.h"
#endif
#endif

#if defined(__aarch64__) && !defined(VARNOX_PLAIN_KERNELS)
#define VARNOX_NEON_KERNELS 1
#include "kernels/arm64_neon.h"
#endif

namespace varnox::kernels {

// loop.Run<Kernels>(args...), with Kernels the run's set's InlineKernels,
// compiled for that set: Run is to be always inlined, so that its loop and
// the kernels it calls are compiled into the set's own way in.
template <class Loop, class... Args>
decltype(auto) WithInlineKernels(Loop& loop, Args... args) {
    switch (Active().name) {
#ifdef VARNOX_AVX2_KERNELS
    case SetName::kAvx2: return avx2::InlineKernels::Enter(loop, args...);
#endif
#ifdef VARNOX_X86_KERNELS
    case SetName::kSsse3: return ssse3::InlineKernels::Enter(loop, args...);
    case SetName::kSse2: return sse2::InlineKernels::Enter(loop, args...);
#endif
#ifdef VARNOX_NEON_KERNELS
    case SetName::kNeon: return neon::InlineKernels::Enter(loop, args...);
#endif
    default: return plain::InlineKernels::Enter(loop, args...);
    }
}

}  // namespace varnox::kernels
