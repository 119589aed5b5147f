// The clipper's vector passes, compiled once per instruction set (see ClipperKernels.h); the
// passes themselves are in the per-target headers beside each block's per-sample form.

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each instruction set, so the name has to
// match this file. The -inl headers below are compiled on each of those passes, while the block
// under HWY_ONCE is compiled a single time.
#define HWY_TARGET_INCLUDE "ClipperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "CharacterStage.h"
#include "ClipperKernels.h"

#include "ChaosModulator-inl.h"
#include "CharacterStage-inl.h"
#include "ClipperCore-inl.h"
#include "CurveFamily-inl.h"

#if HWY_ONCE
namespace VectorForms
{
// Each export makes a table with one function pointer per target. A new pass needs an entry here
// as well as a wrapper below that dispatches through it.
HWY_EXPORT (ShapeImpl);
HWY_EXPORT (ShapeModulatedImpl);
HWY_EXPORT (FinishImpl);
HWY_EXPORT (LargestMagnitudeImpl);
HWY_EXPORT (LinkImpl);
HWY_EXPORT (VectorTanhImpl);
HWY_EXPORT (VectorSinImpl);
HWY_EXPORT (SinLikeCImpl);
HWY_EXPORT (QuantiseImpl);
} // namespace VectorForms

namespace ClipperKernels
{
bool shape (const float* input,
            const float* drive,
            float* driven,
            float* shaped,
            int numSamples,
            const StageSettings& settings,
            float& inputPeak) noexcept
{
    // A false result makes processRun start the run again from channels[c]; that works because
    // this pass writes to driven and shaped and leaves input as it was.
    return HWY_DYNAMIC_DISPATCH (VectorForms::ShapeImpl) (input, drive, driven, shaped, numSamples, settings,
                                                          inputPeak);
}

bool shapeModulated (const float* input,
                     const float* drive,
                     const ChaosShaping& chaos,
                     float* driven,
                     float* shaped,
                     int numSamples,
                     const StageSettings& settings,
                     float& inputPeak) noexcept
{
    return HWY_DYNAMIC_DISPATCH (VectorForms::ShapeModulatedImpl) (input, drive, chaos, driven, shaped, numSamples,
                                                                   settings, inputPeak);
}

// processRun calls this only once every channel's curve pass has returned true, because output
// overwrites the input samples the per-sample fallback would read.
void finish (const float* shaped, const float* dc, float* output, int numSamples, float ceiling) noexcept
{
    HWY_DYNAMIC_DISPATCH (VectorForms::FinishImpl) (shaped, dc, output, numSamples, ceiling);
}

float largestMagnitude (const float* values, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (VectorForms::LargestMagnitudeImpl) (values, numSamples);
}

void link (const float* drivenLeft,
           const float* drivenRight,
           float* left,
           float* right,
           float* shapedLeft,
           float* shapedRight,
           int numSamples,
           const StageSettings& settings,
           float linkAmount) noexcept
{
    HWY_DYNAMIC_DISPATCH (VectorForms::LinkImpl)
    (drivenLeft, drivenRight, left, right, shapedLeft, shapedRight, numSamples, settings, linkAmount);
}

void vectorTanh (const float* input, float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (VectorForms::VectorTanhImpl) (input, output, numSamples);
}

void vectorSin (const float* input, float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (VectorForms::VectorSinImpl) (input, output, numSamples);
}

void sinLikeC (const float* input, float* output, int numSamples) noexcept
{
    HWY_DYNAMIC_DISPATCH (VectorForms::SinLikeCImpl) (input, output, numSamples);
}

// Example: amount 1 gives q = 0.2500305, so y = 0.3 has y / q of about 1.2 and becomes 0.2500305.
// y is overwritten in place, so quantiseRun reshapes a listed sample from its driven value.
int quantise (float* y, const float* amount, int numSamples, float guard, int* recheck) noexcept
{
    return HWY_DYNAMIC_DISPATCH (VectorForms::QuantiseImpl) (y, amount, numSamples, guard, recheck);
}

void chooseTarget() noexcept
{
    // One throwaway sample is enough: Highway keeps a single chosen target for all the tables, so
    // this call settles it for the other passes too.
    float x = 0.0f, y = 0.0f;
    vectorTanh (&x, &y, 1);
}

int numTargets()
{
    return (int) hwy::SupportedAndGeneratedTargets().size();
}

// index must lie in 0..numTargets() - 1.
const char* targetName (int index)
{
    return hwy::TargetName (hwy::SupportedAndGeneratedTargets()[(size_t) index]);
}

void useOnlyTarget (int index)
{
    // Lifts any earlier restriction first, so that index counts through the full list; with one
    // target still forced, the list would hold just that entry.
    hwy::SetSupportedTargetsForTest (0);
    hwy::SetSupportedTargetsForTest (hwy::SupportedAndGeneratedTargets()[(size_t) index]);
}

void restoreTargets()
{
    // Zero removes the restriction; the next dispatched call then chooses the target again.
    hwy::SetSupportedTargetsForTest (0);
}
} // namespace ClipperKernels
#endif
