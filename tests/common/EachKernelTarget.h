#pragma once

// Runs a test body once for each instruction set the clipper's kernels have on this CPU, with
// that one forced, and restores the automatic choice afterwards.

#include "ClipperKernels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerneltest
{
template <typename Body>
void forEachTarget (Body&& body)
{
    // Named while none is forced: a forced choice lists only itself.
    std::vector<std::string> names;

    for (int i = 0; i < ClipperKernels::numTargets(); ++i)
        names.push_back (ClipperKernels::targetName (i));

    ASSERT_FALSE (names.empty());

    for (size_t i = 0; i < names.size(); ++i)
    {
        ClipperKernels::useOnlyTarget ((int) i);
        SCOPED_TRACE (names[i]);
        body();
    }

    ClipperKernels::restoreTargets();
}
} // namespace kerneltest
