// The clipper's vector passes, compiled once per instruction set (see ClipperKernels.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ClipperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "ClipperKernels.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace ClipperKernelsImpl
{
namespace HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;
    using D = hn::ScalableTag<float>;
    using V = hn::Vec<D>;

    // std::clamp (v, lo, hi) is v < lo ? lo : (hi < v ? hi : v); written with the same comparisons
    // so that a NaN passes as it does there (vector min/max would replace it).
    HWY_INLINE V clampLike (V v, V lo, V hi)
    {
        return hn::IfThenElse (hn::Lt (v, lo), lo, hn::IfThenElse (hn::Lt (hi, v), hi, v));
    }

    HWY_INLINE V curve (D d, V x, int type, const CurveTerms& c)
    {
        const V one = hn::Set (d, 1.0f);
        const V minusOne = hn::Set (d, -1.0f);

        switch (type)
        {
            case 0:
            {
                // Clean: x where |x| <= a, else a + (1 - a) tanh((|x| - a) / max(1 - a, 1e-6)) with x's sign.
                const V knee = hn::Set (d, c.cleanKnee);
                const V ax = hn::Abs (x);
                const auto inside = hn::Le (ax, knee);

                if (hn::AllTrue (d, inside))
                    return x;

                const V t = hn::Tanh (d, hn::Div (hn::Sub (ax, knee), hn::Set (d, c.cleanDivisor)));
                const V y = hn::Add (knee, hn::Mul (hn::Set (d, c.cleanSpan), t));
                const V signedY = hn::IfThenElse (hn::Lt (x, hn::Zero (d)), hn::Neg (y), y);
                return hn::IfThenElse (inside, x, signedY);
            }

            case 1:
                return clampLike (
                    hn::Div (hn::Tanh (d, hn::Mul (hn::Set (d, c.warmDrive), x)), hn::Set (d, c.warmNorm)), minusOne,
                    one);

            case 2:
            {
                const V slope = hn::IfThenElse (hn::Ge (x, hn::Zero (d)), hn::Set (d, c.analogPositive),
                                                hn::Set (d, c.analogNegative));
                return clampLike (hn::Div (hn::Tanh (d, hn::Mul (slope, x)), hn::Set (d, c.analogNorm)), minusOne, one);
            }

            default:
                return hn::Sin (d, hn::Mul (hn::Mul (hn::Set (d, c.foldFactor), x), hn::Set (d, 1.5707964f)));
        }
    }

    // morphSaturate then harmonicsShaper, in the order of the per-sample form. A zero weight on a
    // clamped upper curve (Warm or Analog) adds exactly 0, so that curve is not evaluated then.
    HWY_INLINE V shapeCurves (D d, V u, const ShapeSettings& s)
    {
        const V a = curve (d, u, s.point.index, s.terms);
        V y = a;

        if (s.point.weight != 0.0f || s.point.index + 1 == 3)
        {
            const V b = curve (d, u, s.point.index + 1, s.terms);
            y = hn::Add (a, hn::Mul (hn::Sub (b, a), hn::Set (d, s.point.weight)));
        }

        if (s.harmonics > 0.0f)
        {
            const V sign = hn::IfThenElse (hn::Ge (y, hn::Zero (d)), hn::Set (d, 1.0f), hn::Set (d, -1.0f));
            const V cube = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.45f), y), y), y);
            const V square = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.55f), sign), y), y);
            const V bend =
                hn::Mul (hn::Mul (hn::Sub (hn::Add (cube, square), y), hn::Set (d, s.harmonics)), hn::Set (d, 0.5f));
            y = hn::Add (bend, y);
        }

        return y;
    }

    // The loops run over whole vectors; a shorter rest goes through zero-padded copies.
    template <int numIn, int numOut, typename Body>
    HWY_INLINE void forEachVector (const float* const (&in)[numIn], float* const (&out)[numOut], int n, Body&& body)
    {
        const D d;
        const int lanes = (int) hn::Lanes (d);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
        {
            V vin[numIn];
            for (int k = 0; k < numIn; ++k)
                vin[k] = hn::LoadU (d, in[k] + j);

            V vout[numOut];
            body (d, vin, vout);

            for (int k = 0; k < numOut; ++k)
                hn::StoreU (vout[k], d, out[k] + j);
        }

        if (j < n)
        {
            const int rest = n - j;
            HWY_ALIGN float pad[numIn > numOut ? numIn : numOut][HWY_LANES (float)] = {};
            V vin[numIn];

            for (int k = 0; k < numIn; ++k)
            {
                std::memcpy (pad[k], in[k] + j, sizeof (float) * (size_t) rest);
                vin[k] = hn::Load (d, pad[k]);
            }

            V vout[numOut];
            body (d, vin, vout);

            for (int k = 0; k < numOut; ++k)
            {
                hn::Store (vout[k], d, pad[k]);
                std::memcpy (out[k] + j, pad[k], sizeof (float) * (size_t) rest);
            }
        }
    }

    bool ShapeImpl (const float* x, const float* drive, float* driven, float* shaped, int n, const ShapeSettings& s)
    {
        const D d;
        bool outOfRange = false;
        const V limit = hn::Set (d, ClipperKernels::maxCurveInput);
        const V color = hn::Set (d, s.colorGain);
        const V t = hn::Set (d, s.ceiling);
        const V asymPositive = hn::Set (d, s.asymPositive);
        const V asymNegative = hn::Set (d, s.asymNegative);
        const V bias = hn::Set (d, s.biasOffset);

        const float* const in[2] = { x, drive };
        float* const out[2] = { driven, shaped };

        forEachVector<2, 2> (in, out, n,
                             [&] (D dd, const V* v, V* o)
                             {
                                 const V dv = hn::Mul (color, hn::Mul (v[0], v[1]));
                                 const V relative = hn::Div (dv, t);
                                 V u =
                                     hn::IfThenElse (hn::Ge (relative, hn::Zero (dd)), hn::Mul (relative, asymPositive),
                                                     hn::Mul (relative, asymNegative));
                                 u = hn::Add (u, bias);

                                 // |.| <= limit is false for NaN too.
                                 const auto inRange =
                                     hn::And (hn::Le (hn::Abs (relative), limit), hn::Le (hn::Abs (u), limit));
                                 outOfRange = outOfRange || !hn::AllTrue (dd, inRange);

                                 // Out-of-range lanes are evaluated at 0 and the whole result is dropped by the caller.
                                 u = hn::IfThenElseZero (inRange, u);
                                 o[0] = dv;
                                 o[1] = clampLike (shapeCurves (dd, u, s), hn::Set (dd, -1.0f), hn::Set (dd, 1.0f));
                             });

        return !outOfRange;
    }

    // The chaos form of the curve pass: drive multiplier, asymmetry and morph offsets per sample,
    // so each lane has its own pair of curves. shaped is the curve output before the quantiser and
    // the clamp, which the caller applies per sample.
    HWY_INLINE V pickCurve (D d, V index, V atZero, V atOne, V atTwo)
    {
        return hn::IfThenElse (hn::Eq (index, hn::Zero (d)), atZero,
                               hn::IfThenElse (hn::Eq (index, hn::Set (d, 1.0f)), atOne, atTwo));
    }

    bool ShapeModulatedImpl (const float* x,
                             const float* drive,
                             const float* driveMultiplier,
                             const float* asymmetryOffset,
                             const float* morphOffset,
                             float* driven,
                             float* shaped,
                             int n,
                             const ShapeSettings& s,
                             float morph,
                             float asymmetry)
    {
        bool outOfRange = false;
        const D d0;
        const V limit = hn::Set (d0, ClipperKernels::maxCurveInput);
        const V color = hn::Set (d0, s.colorGain);
        const V t = hn::Set (d0, s.ceiling);
        const V bias = hn::Set (d0, s.biasOffset);
        const V baseMorph = hn::Set (d0, morph);
        const V baseAsymmetry = hn::Set (d0, asymmetry);

        const float* const in[5] = { x, drive, driveMultiplier, asymmetryOffset, morphOffset };
        float* const out[2] = { driven, shaped };

        forEachVector<5, 2> (
            in, out, n,
            [&] (D d, const V* v, V* o)
            {
                const V zero = hn::Zero (d);
                const V one = hn::Set (d, 1.0f);
                const V two = hn::Set (d, 2.0f);
                const V dv = hn::Mul (hn::Mul (color, hn::Mul (v[0], v[1])), v[2]);
                const V m = clampLike (hn::Add (v[4], baseMorph), zero, one);
                const V asym = clampLike (hn::Add (v[3], baseAsymmetry), hn::Set (d, -1.0f), one);
                const V relative = hn::Div (dv, t);
                const V factor = hn::Mul (hn::Set (d, 0.6f), asym);
                V u = hn::IfThenElse (hn::Ge (relative, zero), hn::Mul (relative, hn::Add (one, factor)),
                                      hn::Mul (relative, hn::Sub (one, factor)));
                u = hn::Add (u, bias);

                const auto inRange = hn::And (hn::Le (hn::Abs (relative), limit), hn::Le (hn::Abs (u), limit));
                outOfRange = outOfRange || !hn::AllTrue (d, inRange);
                u = hn::IfThenElseZero (inRange, u);

                // morphSaturate per lane: m3 = 3 clamp (morph, 0, 1), i = trunc capped at 2, w = m3 - i.
                const V m3 = hn::Mul (clampLike (m, zero, one), hn::Set (d, 3.0f));
                const V index = hn::IfThenElse (hn::Ge (m3, two), two, hn::IfThenElse (hn::Ge (m3, one), one, zero));
                const V weight = hn::Sub (m3, index);

                // Only the curves some lane needs: Clean for i = 0, Warm for 0 and 1, Analog for 1 and 2,
                // Fold for 2.
                const bool anyZero = !hn::AllFalse (d, hn::Eq (index, zero));
                const bool anyOne = !hn::AllFalse (d, hn::Eq (index, one));
                const bool anyTwo = !hn::AllFalse (d, hn::Eq (index, two));
                const V clean = anyZero ? curve (d, u, 0, s.terms) : zero;
                const V warm = anyZero || anyOne ? curve (d, u, 1, s.terms) : zero;
                const V analog = anyOne || anyTwo ? curve (d, u, 2, s.terms) : zero;
                const V fold = anyTwo ? curve (d, u, 3, s.terms) : zero;
                const V a = pickCurve (d, index, clean, warm, analog);
                const V b = pickCurve (d, index, warm, analog, fold);
                V y = hn::Add (a, hn::Mul (hn::Sub (b, a), weight));

                if (s.harmonics > 0.0f)
                {
                    const V sign = hn::IfThenElse (hn::Ge (y, zero), one, hn::Set (d, -1.0f));
                    const V cube = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.45f), y), y), y);
                    const V square = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.55f), sign), y), y);
                    const V bend = hn::Mul (hn::Mul (hn::Sub (hn::Add (cube, square), y), hn::Set (d, s.harmonics)),
                                            hn::Set (d, 0.5f));
                    y = hn::Add (bend, y);
                }

                o[0] = dv;
                o[1] = y;
            });

        return !outOfRange;
    }

    float
    FinishImpl (const float* shaped, const float* dc, const float* driven, float* outSamples, int n, float ceiling)
    {
        const D d;
        const V t = hn::Set (d, ceiling);
        const V one = hn::Set (d, 1.0f);
        const V floor = hn::Set (d, 1e-7f);
        V largest = hn::Zero (d);

        const float* const in[3] = { shaped, dc, driven };
        float* const out[1] = { outSamples };

        forEachVector<3, 1> (in, out, n,
                             [&] (D dd, const V* v, V* o)
                             {
                                 const V value =
                                     hn::Div (hn::Mul (t, hn::Sub (v[0], v[1])), hn::Add (hn::Abs (v[1]), one));
                                 const V ad = hn::Abs (v[2]);
                                 const V ao = hn::Abs (value);
                                 const auto reduces = hn::And (hn::Gt (ad, ao), hn::Gt (ao, floor));
                                 const V ratio =
                                     hn::IfThenElseZero (reduces, hn::Div (ad, hn::IfThenElse (reduces, ao, one)));
                                 largest = hn::IfThenElse (hn::Lt (largest, ratio), ratio, largest);
                                 o[0] = value;
                                 (void) dd;
                             });

        return hn::GetLane (hn::MaxOfLanes (d, largest));
    }

    // clipGainForLevel over a vector of levels (never negative here).
    HWY_INLINE V curveGain (D d, V level, const ShapeSettings& s)
    {
        const V t = hn::Set (d, s.ceiling);
        const V one = hn::Set (d, 1.0f);
        const V y = shapeCurves (d, hn::Div (level, t), s);
        const V g = hn::Div (hn::Mul (t, clampLike (y, hn::Zero (d), one)), level);
        const V gain = clampLike (g, hn::Set (d, 1e-4f), one);
        return hn::IfThenElse (hn::Le (level, hn::Set (d, 1e-6f)), one, gain);
    }

    void LinkImpl (const float* drivenLeft,
                   const float* drivenRight,
                   float* left,
                   float* right,
                   int n,
                   const ShapeSettings& s,
                   float k)
    {
        const D d;
        const V amount = hn::Set (d, k);
        const V one = hn::Set (d, 1.0f);

        const float* const in[4] = { drivenLeft, drivenRight, left, right };
        float* const out[2] = { left, right };

        forEachVector<4, 2> (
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
            });
    }

    void TanhImpl (const float* x, float* y, int n)
    {
        const float* const in[1] = { x };
        float* const out[1] = { y };
        forEachVector<1, 1> (in, out, n, [] (D dd, const V* v, V* o) { o[0] = hn::Tanh (dd, v[0]); });
    }

    void SinImpl (const float* x, float* y, int n)
    {
        const float* const in[1] = { x };
        float* const out[1] = { y };
        forEachVector<1, 1> (in, out, n, [] (D dd, const V* v, V* o) { o[0] = hn::Sin (dd, v[0]); });
    }
} // namespace HWY_NAMESPACE
} // namespace ClipperKernelsImpl
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ClipperKernelsImpl
{
HWY_EXPORT (ShapeImpl);
HWY_EXPORT (ShapeModulatedImpl);
HWY_EXPORT (FinishImpl);
HWY_EXPORT (LinkImpl);
HWY_EXPORT (TanhImpl);
HWY_EXPORT (SinImpl);
} // namespace ClipperKernelsImpl

namespace ClipperKernels
{
bool shape (const float* x, const float* drive, float* driven, float* shaped, int n, const ShapeSettings& s) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::ShapeImpl) (x, drive, driven, shaped, n, s);
}

bool shapeModulated (const float* x,
                     const float* drive,
                     const float* driveMultiplier,
                     const float* asymmetryOffset,
                     const float* morphOffset,
                     float* driven,
                     float* shaped,
                     int n,
                     const ShapeSettings& s,
                     float morph,
                     float asymmetry) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::ShapeModulatedImpl) (
        x, drive, driveMultiplier, asymmetryOffset, morphOffset, driven, shaped, n, s, morph, asymmetry);
}

float finish (const float* shaped, const float* dc, const float* driven, float* out, int n, float ceiling) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::FinishImpl) (shaped, dc, driven, out, n, ceiling);
}

void link (const float* drivenLeft,
           const float* drivenRight,
           float* left,
           float* right,
           int n,
           const ShapeSettings& s,
           float k) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::LinkImpl) (drivenLeft, drivenRight, left, right, n, s, k);
}

void tanh (const float* x, float* y, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::TanhImpl) (x, y, n);
}

void sin (const float* x, float* y, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::SinImpl) (x, y, n);
}

void chooseTarget() noexcept
{
    float x = 0.0f, y = 0.0f;
    tanh (&x, &y, 1);
}

int numTargets()
{
    return (int) hwy::SupportedAndGeneratedTargets().size();
}

const char* targetName (int index)
{
    return hwy::TargetName (hwy::SupportedAndGeneratedTargets()[(size_t) index]);
}

void useOnlyTarget (int index)
{
    hwy::SetSupportedTargetsForTest (0);
    hwy::SetSupportedTargetsForTest (hwy::SupportedAndGeneratedTargets()[(size_t) index]);
}

void restoreTargets()
{
    hwy::SetSupportedTargetsForTest (0);
}
} // namespace ClipperKernels
#endif
