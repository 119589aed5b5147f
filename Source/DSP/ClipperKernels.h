#pragma once

// The entry points of the clipper's vector passes. Each pass sits beside the per-sample form of
// its block, in a per-target header: the curves in CurveFamily-inl.h, the stage's passes in
// CharacterStage-inl.h, the chaos modulator's sines in ChaosModulator-inl.h, the link and the
// peaks in ClipperCore-inl.h. ClipperKernels.cpp compiles them once for each of several
// instruction sets, and the widest one this CPU has is chosen at run time (plain 128-bit code on
// any x86-64). Apart from tanh and sin, every operation is the one of the per-sample form in the
// same order, without fused multiply-adds.
//
// tanh and sin are vector approximations, at most 4 ulp (tanh, every float) and 3 ulp (sin, for
// |x| <= 39000) from the exact value; see vectorTanh and vectorSin. The curve outputs are at
// most 1 in magnitude, so they stay within 5e-7 of the per-sample form.

#include "CurveFamily.h"

struct StageSettings;

/** Samples per run of the vector passes: the run form of the character stage and the chaos
    modulator, and the clipper core's loop, work in runs of at most this many samples. */
inline constexpr int vectorRunLength = 128;

namespace ClipperKernels
{
/** Largest |d/t| and |u| the fast curve pass takes: the sine arguments then stay within
    the approximation's range. Beyond it (or for a non-finite value) the caller runs the
    per-sample form. */
inline constexpr float maxCurveInput = 9000.0f;

/** driven[j] = colorGain (input[j] drive[j]); shaped[j] = clamp (harmonics (morph (u)), -1, 1)
    with u = driven / t after asymmetry and bias; inputPeak = the largest |u|. Returns false (and
    the outputs are not to be used) when some |driven / t| or |u| is above maxCurveInput or not
    finite. */
bool shape (const float* input,
            const float* drive,
            float* driven,
            float* shaped,
            int numSamples,
            const StageSettings& settings,
            float& inputPeak) noexcept;

/** A run's chaos modulation for the curve pass: per sample the drive multiplier and the
    offsets of the asymmetry and the morph position. */
struct ChaosShaping
{
    const float* driveMultiplier;
    const float* asymmetryOffset;
    const float* morphOffset;
};

/** shape with the chaos modulation of each sample: driven = colorGain (input drive) times the
    drive multiplier, the asymmetry and morph position moved by their offsets. shaped is the
    curve output before the quantiser and the clamp. */
bool shapeModulated (const float* input,
                     const float* drive,
                     const ChaosShaping& chaos,
                     float* driven,
                     float* shaped,
                     int numSamples,
                     const StageSettings& settings,
                     float& inputPeak) noexcept;

/** output[j] = t (shaped[j] - dc[j]) / (|dc[j]| + 1). */
void finish (const float* shaped, const float* dc, float* output, int numSamples, float ceiling) noexcept;

/** The largest |values[j]|, NaN left out (0 for no samples), as std::max (peak, |values[j]|) in
    order gives it. */
float largestMagnitude (const float* values, int numSamples) noexcept;

/** The stereo link at linkAmount (> 0): each channel's output and curve output (shaped) times
    its link factor. */
void link (const float* drivenLeft,
           const float* drivenRight,
           float* left,
           float* right,
           float* shapedLeft,
           float* shapedRight,
           int numSamples,
           const StageSettings& settings,
           float linkAmount) noexcept;

/** The approximations used by the passes, over arrays (for their tests). */
void vectorTanh (const float* input, float* output, int numSamples) noexcept;
void vectorSin (const float* input, float* output, int numSamples) noexcept;

/** output[j] = std::sin (input[j]) (the C library's sinf) bit for bit, from a vector sine in
    double precision rounded to float; the lanes whose double lies within 0.07 ulp of the
    midpoint between two floats (and |x| > 8, NaN) call sinf itself, about 14 % of them. This
    rests on the library's sinf being within 0.5 + 0.07 ulp of the exact sine: glibc's is within
    0.5 + 0.061 (measured on every float of 0..8.5, where this also gives sinf's bits on every
    float of either sign); a library with a larger error would show in the match tests. */
void sinLikeC (const float* input, float* output, int numSamples) noexcept;

/** The chaos quantiser and the clamp over a run: y = clamp (round (y / q) q, -1, 1) with
    q = quantiserStep (amount) where amount > 0 (halves away from zero, as std::round), else
    clamp (y, -1, 1). The indices of the quantised samples whose |y / q| lies within guard / q of
    a rounding boundary go to recheck (room for numSamples + 16); returns their count. */
int quantise (float* y, const float* amount, int numSamples, float guard, int* recheck) noexcept;

/** Makes the run-time choice of the instruction set now (it happens at the first call
    otherwise); called from prepare so that the audio thread never makes it. */
void chooseTarget() noexcept;
} // namespace ClipperKernels

namespace ClipperKernels
{
/** For tests: the instruction sets compiled in that this CPU has (names as "AVX2"; count and
    name them while no target is forced), and running every pass on one of them alone;
    restoreTargets goes back to the run-time choice. */
int numTargets();
const char* targetName (int index);
void useOnlyTarget (int index);
void restoreTargets();
} // namespace ClipperKernels
