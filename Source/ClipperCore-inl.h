// The vector forms of the clipper core's own formulas (ClipperCore.h): the stereo link and the
// peaks of the gain-reduction reading.

#include "CharacterStage-inl.h"
#include "VectorLoop-inl.h"

// Per-target code (Highway's pattern): included by the instruction-set loop of ClipperKernels.cpp,
// once for each target; the guard below lets each pass through once per target.
#if defined(MERAXTOR_CLIPPER_CORE_INL_H_) == defined(HWY_TARGET_TOGGLE) // NOLINT
#ifdef MERAXTOR_CLIPPER_CORE_INL_H_
#undef MERAXTOR_CLIPPER_CORE_INL_H_
#else
#define MERAXTOR_CLIPPER_CORE_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace VectorForms
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;
    using D = hn::ScalableTag<float>;
    using V = hn::Vec<D>;

    // The stereo link of ClipperCore.h's per-sample form: each channel's output and curve output
    // times f = clamp ((gm / g - 1) k + 1, 0, 1), g the curve gain of its driven level and gm that of
    // the louder one.
    void LinkImpl (const float* drivenLeft,
                   const float* drivenRight,
                   float* left,
                   float* right,
                   float* shapedLeft,
                   float* shapedRight,
                   int n,
                   const StageSettings& s,
                   float k)
    {
        const D d;
        const V amount = hn::Set (d, k);
        const V one = hn::Set (d, 1.0f);

        const float* const in[6] = { drivenLeft, drivenRight, left, right, shapedLeft, shapedRight };
        float* const out[4] = { left, right, shapedLeft, shapedRight };

        forEachVector<6, 4> (
            in, out, n,
            [&] (D dd, const V* v, V* o)
            {
                const V aL = hn::Abs (v[0]);
                const V aR = hn::Abs (v[1]);
                const V aMax = hn::IfThenElse (hn::Lt (aL, aR), aR, aL); // std::max (aL, aR)
                const auto leftIsMax = hn::Eq (aL, aMax);
                const auto rightIsMax = hn::Eq (aR, aMax);
                const V gm = curveGain (dd, aMax, s);

                // The quieter channel's gain; where both are the loudest it is not needed.
                const V other = hn::IfThenElse (leftIsMax, aR, aL);
                const V go = hn::AllTrue (dd, hn::And (leftIsMax, rightIsMax)) ? gm : curveGain (dd, other, s);
                const V gL = hn::IfThenElse (leftIsMax, gm, go);
                const V gR = hn::IfThenElse (rightIsMax, gm, go);
                const V fL =
                    clampLike (hn::Add (hn::Mul (hn::Sub (hn::Div (gm, gL), one), amount), one), hn::Zero (dd), one);
                const V fR =
                    clampLike (hn::Add (hn::Mul (hn::Sub (hn::Div (gm, gR), one), amount), one), hn::Zero (dd), one);
                o[0] = hn::Mul (v[2], fL);
                o[1] = hn::Mul (v[3], fR);
                o[2] = hn::Mul (v[4], fL);
                o[3] = hn::Mul (v[5], fR);
            });
    }

    // The largest |x|; a NaN lane never replaces the running maximum (as std::max (peak, NaN)).
    float LargestMagnitudeImpl (const float* x, int n)
    {
        const D d;
        const int lanes = (int) hn::Lanes (d);
        V largest = hn::Zero (d);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
            largest = raisePeak (largest, hn::LoadU (d, x + j));

        float peak = hn::GetLane (hn::MaxOfLanes (d, largest));

        for (; j < n; ++j)
            peak = std::max (peak, std::abs (x[j]));

        return peak;
    }
} // namespace HWY_NAMESPACE
} // namespace VectorForms
HWY_AFTER_NAMESPACE();

#endif
