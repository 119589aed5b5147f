// The vector forms of the curve family (CurveFamily.h): the four curves, the morph between two of
// them (one morph position for all lanes, or one per lane) and the harmonics shaper.

#include "CurveFamily.h"
#include "VectorLoop-inl.h"

#include <hwy/contrib/math/math-inl.h>

// Per-target code (Highway's pattern): included by the instruction-set loop of ClipperKernels.cpp,
// once for each target; the guard below lets each pass through once per target.
#if defined(MERAXTOR_CURVE_FAMILY_INL_H_) == defined(HWY_TARGET_TOGGLE) // NOLINT
#ifdef MERAXTOR_CURVE_FAMILY_INL_H_
#undef MERAXTOR_CURVE_FAMILY_INL_H_
#else
#define MERAXTOR_CURVE_FAMILY_INL_H_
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

    // saturationCurve (x, terms, type) of CurveFamily.h, the same operations in the same order with
    // Highway's tanh and sin (at most 4 and 3 ulp from the exact value).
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

    // harmonicsShaper of CurveFamily.h: y + 0.5 amount (0.45 y^3 + 0.55 sign(y) y^2 - y), where amount > 0.
    HWY_INLINE V harmonicsShaper (D d, V y, float amount)
    {
        if (!(amount > 0.0f))
            return y;

        const V sign = hn::IfThenElse (hn::Ge (y, hn::Zero (d)), hn::Set (d, 1.0f), hn::Set (d, -1.0f));
        const V cube = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.45f), y), y), y);
        const V square = hn::Mul (hn::Mul (hn::Mul (hn::Set (d, 0.55f), sign), y), y);
        const V bend = hn::Mul (hn::Mul (hn::Sub (hn::Add (cube, square), y), hn::Set (d, amount)), hn::Set (d, 0.5f));
        return hn::Add (bend, y);
    }

    // morphSaturate (x, point, terms) of CurveFamily.h. A zero weight on a clamped upper curve
    // (Warm or Analog) adds exactly 0, so that curve is not evaluated then.
    HWY_INLINE V morphSaturate (D d, V x, MorphPoint point, const CurveTerms& terms)
    {
        const V a = curve (d, x, point.index, terms);

        if (point.weight == 0.0f && point.index + 1 != 3)
            return a;

        const V b = curve (d, x, point.index + 1, terms);
        return hn::Add (a, hn::Mul (hn::Sub (b, a), hn::Set (d, point.weight)));
    }

    // The curve of index 0, 1 or 2 in each lane.
    HWY_INLINE V pickCurve (D d, V index, V atZero, V atOne, V atTwo)
    {
        return hn::IfThenElse (hn::Eq (index, hn::Zero (d)), atZero,
                               hn::IfThenElse (hn::Eq (index, hn::Set (d, 1.0f)), atOne, atTwo));
    }

    // morphSaturate (x, morph, softness) of CurveFamily.h with a morph position per lane:
    // m3 = 3 clamp (morph, 0, 1), i = trunc capped at 2, w = m3 - i. Only the curves some lane
    // needs are evaluated: Clean for i = 0, Warm for 0 and 1, Analog for 1 and 2, Fold for 2.
    HWY_INLINE V morphSaturateLanes (D d, V x, V morph, const CurveTerms& terms)
    {
        const V zero = hn::Zero (d);
        const V one = hn::Set (d, 1.0f);
        const V two = hn::Set (d, 2.0f);
        const V m3 = hn::Mul (clampLike (morph, zero, one), hn::Set (d, 3.0f));
        const V index = hn::IfThenElse (hn::Ge (m3, two), two, hn::IfThenElse (hn::Ge (m3, one), one, zero));
        const V weight = hn::Sub (m3, index);

        const bool anyZero = !hn::AllFalse (d, hn::Eq (index, zero));
        const bool anyOne = !hn::AllFalse (d, hn::Eq (index, one));
        const bool anyTwo = !hn::AllFalse (d, hn::Eq (index, two));
        const V clean = anyZero ? curve (d, x, 0, terms) : zero;
        const V warm = anyZero || anyOne ? curve (d, x, 1, terms) : zero;
        const V analog = anyOne || anyTwo ? curve (d, x, 2, terms) : zero;
        const V fold = anyTwo ? curve (d, x, 3, terms) : zero;
        const V a = pickCurve (d, index, clean, warm, analog);
        const V b = pickCurve (d, index, warm, analog, fold);
        return hn::Add (a, hn::Mul (hn::Sub (b, a), weight));
    }

    // The approximations alone, over arrays (for their tests).
    void VectorTanhImpl (const float* x, float* y, int n)
    {
        const float* const in[1] = { x };
        float* const out[1] = { y };
        forEachVector<1, 1> (in, out, n, [] (D dd, const V* v, V* o) { o[0] = hn::Tanh (dd, v[0]); });
    }

    void VectorSinImpl (const float* x, float* y, int n)
    {
        const float* const in[1] = { x };
        float* const out[1] = { y };
        forEachVector<1, 1> (in, out, n, [] (D dd, const V* v, V* o) { o[0] = hn::Sin (dd, v[0]); });
    }
} // namespace HWY_NAMESPACE
} // namespace VectorForms
HWY_AFTER_NAMESPACE();

#endif
