// Every set of kernels this build holds and this processor runs, after the
// byte-at-a-time reference, for the tests and the fuzz target that hold
// each set to the reference's bytes.
#pragma once

#include <vector>

#include "kernels/kernels.h"

namespace varnox::testing {

using kernels::KernelSet;

inline std::vector<KernelSet> KernelSets() {
    std::vector<KernelSet> sets{kernels::ReferenceSet()};
    for (const kernels::SetEntry& entry : kernels::Sets())
        if (entry.runs) sets.push_back(*entry.set);
    return sets;
}

}  // namespace varnox::testing
