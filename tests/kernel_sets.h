// Every set of kernels this build holds and this processor runs, the plain
// reference first, for the tests and the fuzz target that hold each vector
// set to the plain set's bytes.
#pragma once

#include <vector>

#include "kernels/kernels.h"

namespace varnox::testing {

using kernels::KernelSet;

inline std::vector<KernelSet> KernelSets() {
    std::vector<KernelSet> sets;
    for (const kernels::SetEntry& entry : kernels::Sets())
        if (entry.runs) sets.push_back(*entry.set);
    return sets;
}

}  // namespace varnox::testing
