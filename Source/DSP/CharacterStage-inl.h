// The vector passes of the character stage's run form (CharacterStage::processRun), each the
// per-sample formula of CharacterStage.h in the same order: the curve input with asymmetry and
// bias, the curve pass with and without chaos, the quantiser, the output after the DC tracker,
// and clipGainForLevel for the stereo link.

#include "CharacterStage.h"
#include "CurveFamily-inl.h"
#include "VectorLoop-inl.h"

#include <algorithm>

// Per-target code (Highway's pattern): included by the instruction-set loop of ClipperKernels.cpp,
// once for each target; the guard below lets each pass through once per target.
#if defined(MERAXTOR_CHARACTER_STAGE_INL_H_) == defined(HWY_TARGET_TOGGLE) // NOLINT
#ifdef MERAXTOR_CHARACTER_STAGE_INL_H_
#undef MERAXTOR_CHARACTER_STAGE_INL_H_
#else
#define MERAXTOR_CHARACTER_STAGE_INL_H_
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

    // curveInputOf of CharacterStage.h: u = d / t times 1 + 0.6 asym (u >= 0) or 1 - 0.6 asym, plus
    // the bias offset. Lanes where |d / t| or |u| is above the limit, or not finite, set outOfRange
    // (the caller drops the whole result) and are evaluated at 0.
    HWY_INLINE V curveInput (D d, V relative, V asym, V bias, V limit, bool& outOfRange)
    {
        const V one = hn::Set (d, 1.0f);
        const V factor = hn::Mul (hn::Set (d, 0.6f), asym);
        const V u = hn::Add (hn::IfThenElse (hn::Ge (relative, hn::Zero (d)), hn::Mul (relative, hn::Add (one, factor)),
                                             hn::Mul (relative, hn::Sub (one, factor))),
                             bias);

        // |.| <= limit is false for NaN too.
        const auto inRange = hn::And (hn::Le (hn::Abs (relative), limit), hn::Le (hn::Abs (u), limit));
        outOfRange = outOfRange || !hn::AllTrue (d, inRange);
        return hn::IfThenElseZero (inRange, u);
    }

    // quantiserStep of CharacterStage.h: amount^3 0.25 + 3.05e-5.
    HWY_INLINE V quantiserStep (D d, V amount)
    {
        return hn::Add (hn::Mul (hn::Mul (hn::Mul (amount, amount), amount), hn::Set (d, 0.25f)),
                        hn::Set (d, 3.05e-5f));
    }

    // The block's curves and harmonics shaper at one morph position, in the per-sample order.
    HWY_INLINE V shapeCurves (D d, V u, const StageSettings& s)
    {
        return harmonicsShaper (d, morphSaturate (d, u, s.point, s.terms), s.harmonics);
    }

    // largest = the larger of largest and |u|, as std::max (largest, |u|).
    HWY_INLINE V raisePeak (V largest, V u)
    {
        const V a = hn::Abs (u);
        return hn::IfThenElse (hn::Lt (largest, a), a, largest);
    }

    // The curve pass without chaos: driven = colorGain (x drive), shaped = clamp (curves (u), -1, 1).
    bool ShapeImpl (const float* x,
                    const float* drive,
                    float* driven,
                    float* shaped,
                    int n,
                    const StageSettings& s,
                    float& inputPeak)
    {
        const D d;
        bool outOfRange = false;
        V largest = hn::Zero (d);
        const V limit = hn::Set (d, ClipperKernels::maxCurveInput);
        const V color = hn::Set (d, s.colorGain);
        const V t = hn::Set (d, s.ceiling);
        const V asym = hn::Set (d, std::clamp (0.0f + s.asymmetry, -1.0f, 1.0f));
        const V bias = hn::Set (d, s.biasOffset);

        const float* const in[2] = { x, drive };
        float* const out[2] = { driven, shaped };

        forEachVector<2, 2> (in, out, n,
                             [&] (D dd, const V* v, V* o)
                             {
                                 const V dv = hn::Mul (color, hn::Mul (v[0], v[1]));
                                 const V u = curveInput (dd, hn::Div (dv, t), asym, bias, limit, outOfRange);
                                 largest = raisePeak (largest, u);
                                 o[0] = dv;
                                 o[1] = clampLike (shapeCurves (dd, u, s), hn::Set (dd, -1.0f), hn::Set (dd, 1.0f));
                             });

        inputPeak = hn::GetLane (hn::MaxOfLanes (d, largest));
        return !outOfRange;
    }

    // The chaos form of the curve pass: drive multiplier, asymmetry and morph offsets per sample,
    // so each lane has its own pair of curves. shaped is the curve output before the quantiser and
    // the clamp, which the caller applies.
    bool ShapeModulatedImpl (const float* x,
                             const float* drive,
                             const ClipperKernels::ChaosShaping& chaos,
                             float* driven,
                             float* shaped,
                             int n,
                             const StageSettings& s,
                             float& inputPeak)
    {
        bool outOfRange = false;
        const D d0;
        V largest = hn::Zero (d0);
        const V limit = hn::Set (d0, ClipperKernels::maxCurveInput);
        const V color = hn::Set (d0, s.colorGain);
        const V t = hn::Set (d0, s.ceiling);
        const V bias = hn::Set (d0, s.biasOffset);
        const V baseMorph = hn::Set (d0, s.morph);
        const V baseAsymmetry = hn::Set (d0, s.asymmetry);

        const float* const in[5] = { x, drive, chaos.driveMultiplier, chaos.asymmetryOffset, chaos.morphOffset };
        float* const out[2] = { driven, shaped };

        forEachVector<5, 2> (in, out, n,
                             [&] (D d, const V* v, V* o)
                             {
                                 const V one = hn::Set (d, 1.0f);
                                 const V dv = hn::Mul (hn::Mul (color, hn::Mul (v[0], v[1])), v[2]);
                                 const V m = clampLike (hn::Add (v[4], baseMorph), hn::Zero (d), one);
                                 const V asym = clampLike (hn::Add (v[3], baseAsymmetry), hn::Set (d, -1.0f), one);
                                 const V u = curveInput (d, hn::Div (dv, t), asym, bias, limit, outOfRange);
                                 largest = raisePeak (largest, u);
                                 o[0] = dv;
                                 o[1] = harmonicsShaper (d, morphSaturateLanes (d, u, m, s.terms), s.harmonics);
                             });

        inputPeak = hn::GetLane (hn::MaxOfLanes (d0, largest));
        return !outOfRange;
    }

    // The quantiser, y = round (y / q) q with halves away from zero where the amount is above 0
    // (q = quantiserStep (amount)), then the clamp to -1..1. Samples whose y / q lies within
    // guard / q of a rounding boundary are listed in recheck (the caller quantises them again
    // from the per-sample curve value); the count is returned.
    int QuantiseImpl (float* y, const float* amount, int n, float guard, int* recheck)
    {
        const D d;
        const V zero = hn::Zero (d);
        const V one = hn::Set (d, 1.0f);
        const V half = hn::Set (d, 0.5f);
        const V guardV = hn::Set (d, guard);
        const hn::RebindToSigned<D> di;
        int numRecheck = 0;
        int j = 0;

        const auto pass = [&] (V v, V a, int start, const hn::Mask<D> valid)
        {
            const auto on = hn::Gt (a, zero);
            const V q = quantiserStep (d, a);
            const V x = hn::Div (v, q);
            const V r = hn::Abs (x);
            const auto near = hn::Lt (hn::Mul (hn::Abs (hn::Sub (hn::Sub (r, hn::Floor (r)), half)), q), guardV);
            const auto listed = hn::RebindMask (di, hn::And (valid, hn::And (on, near)));
            hn::StoreU (hn::Compress (hn::Iota (di, start), listed), di, recheck + numRecheck);
            numRecheck += (int) hn::CountTrue (di, listed);

            // std::round: the truncation, one further from zero where the rest is at least a half.
            const V t = hn::Trunc (x);
            const V rounded =
                hn::IfThenElse (hn::Ge (hn::Abs (hn::Sub (x, t)), half), hn::Add (t, hn::CopySign (one, x)), t);
            const V quantised = hn::IfThenElse (on, hn::Mul (rounded, q), v);
            return clampLike (quantised, hn::Set (d, -1.0f), one);
        };

        const int lanes = (int) hn::Lanes (d);

        for (; j + lanes <= n; j += lanes)
            hn::StoreU (pass (hn::LoadU (d, y + j), hn::LoadU (d, amount + j), j, hn::FirstN (d, (size_t) lanes)), d,
                        y + j);

        if (j < n)
        {
            const size_t rest = (size_t) (n - j);
            HWY_ALIGN float v[HWY_LANES (float)] = {}, a[HWY_LANES (float)] = {};
            std::memcpy (v, y + j, sizeof (float) * rest);
            std::memcpy (a, amount + j, sizeof (float) * rest);
            hn::Store (pass (hn::Load (d, v), hn::Load (d, a), j, hn::FirstN (d, rest)), d, v);
            std::memcpy (y + j, v, sizeof (float) * rest);
        }

        return numRecheck;
    }

    // The output: t (y - s) / (|s| + 1) of the curve output y and the DC tracker's s.
    void FinishImpl (const float* shaped, const float* dc, float* outSamples, int n, float ceiling)
    {
        const D d;
        const V t = hn::Set (d, ceiling);
        const V one = hn::Set (d, 1.0f);

        const float* const in[2] = { shaped, dc };
        float* const out[1] = { outSamples };

        forEachVector<2, 1> (in, out, n,
                             [&] (D, const V* v, V* o)
                             { o[0] = hn::Div (hn::Mul (t, hn::Sub (v[0], v[1])), hn::Add (hn::Abs (v[1]), one)); });
    }

    // clipGainForLevel over a vector of levels (never negative here).
    HWY_INLINE V curveGain (D d, V level, const StageSettings& s)
    {
        const V t = hn::Set (d, s.ceiling);
        const V one = hn::Set (d, 1.0f);
        const V y = shapeCurves (d, hn::Div (level, t), s);
        const V g = hn::Div (hn::Mul (t, clampLike (y, hn::Zero (d), one)), level);
        const V gain = clampLike (g, hn::Set (d, 1e-4f), one);
        return hn::IfThenElse (hn::Le (level, hn::Set (d, 1e-6f)), one, gain);
    }
} // namespace HWY_NAMESPACE
} // namespace VectorForms
HWY_AFTER_NAMESPACE();

#endif
