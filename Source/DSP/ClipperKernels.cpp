// The clipper's vector passes, compiled once per instruction set (see ClipperKernels.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ClipperKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "ClipperKernels.h"

#include <algorithm>
#include <cmath>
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

    // harmonicsShaper: y + 0.5 amount (0.45 y^3 + 0.55 sign(y) y^2 - y), where amount > 0.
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

    // The curve input u of relative = d / t: times the positive or negative asymmetry factor, plus
    // the bias offset. Lanes where |relative| or |u| is above the limit, or not finite, set
    // outOfRange (the caller drops the whole result) and are evaluated at 0.
    HWY_INLINE V curveInput (D d, V relative, V positiveFactor, V negativeFactor, V bias, V limit, bool& outOfRange)
    {
        const V u = hn::Add (hn::IfThenElse (hn::Ge (relative, hn::Zero (d)), hn::Mul (relative, positiveFactor),
                                             hn::Mul (relative, negativeFactor)),
                             bias);

        // |.| <= limit is false for NaN too.
        const auto inRange = hn::And (hn::Le (hn::Abs (relative), limit), hn::Le (hn::Abs (u), limit));
        outOfRange = outOfRange || !hn::AllTrue (d, inRange);
        return hn::IfThenElseZero (inRange, u);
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

        return harmonicsShaper (d, y, s.harmonics);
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

    // largest = the larger of largest and |u|, as std::max (largest, |u|).
    HWY_INLINE V raisePeak (V largest, V u)
    {
        const V a = hn::Abs (u);
        return hn::IfThenElse (hn::Lt (largest, a), a, largest);
    }

    bool ShapeImpl (const float* x,
                    const float* drive,
                    float* driven,
                    float* shaped,
                    int n,
                    const ShapeSettings& s,
                    float& inputPeak)
    {
        const D d;
        bool outOfRange = false;
        V largest = hn::Zero (d);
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
                                 const V u = curveInput (dd, hn::Div (dv, t), asymPositive, asymNegative, bias, limit,
                                                         outOfRange);
                                 largest = raisePeak (largest, u);
                                 o[0] = dv;
                                 o[1] = clampLike (shapeCurves (dd, u, s), hn::Set (dd, -1.0f), hn::Set (dd, 1.0f));
                             });

        inputPeak = hn::GetLane (hn::MaxOfLanes (d, largest));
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
                             const ClipperKernels::ChaosShaping& chaos,
                             float* driven,
                             float* shaped,
                             int n,
                             const ShapeSettings& s,
                             float& inputPeak)
    {
        bool outOfRange = false;
        const D d0;
        V largest = hn::Zero (d0);
        const V limit = hn::Set (d0, ClipperKernels::maxCurveInput);
        const V color = hn::Set (d0, s.colorGain);
        const V t = hn::Set (d0, s.ceiling);
        const V bias = hn::Set (d0, s.biasOffset);
        const V baseMorph = hn::Set (d0, chaos.morph);
        const V baseAsymmetry = hn::Set (d0, chaos.asymmetry);

        const float* const in[5] = { x, drive, chaos.driveMultiplier, chaos.asymmetryOffset, chaos.morphOffset };
        float* const out[2] = { driven, shaped };

        forEachVector<5, 2> (in, out, n,
                             [&] (D d, const V* v, V* o)
                             {
                                 const V zero = hn::Zero (d);
                                 const V one = hn::Set (d, 1.0f);
                                 const V two = hn::Set (d, 2.0f);
                                 const V dv = hn::Mul (hn::Mul (color, hn::Mul (v[0], v[1])), v[2]);
                                 const V m = clampLike (hn::Add (v[4], baseMorph), zero, one);
                                 const V asym = clampLike (hn::Add (v[3], baseAsymmetry), hn::Set (d, -1.0f), one);
                                 const V factor = hn::Mul (hn::Set (d, 0.6f), asym);
                                 const V u = curveInput (d, hn::Div (dv, t), hn::Add (one, factor),
                                                         hn::Sub (one, factor), bias, limit, outOfRange);
                                 largest = raisePeak (largest, u);

                                 // morphSaturate per lane: m3 = 3 clamp (morph, 0, 1), i = trunc capped at 2, w = m3 -
                                 // i.
                                 const V m3 = hn::Mul (clampLike (m, zero, one), hn::Set (d, 3.0f));
                                 const V index = hn::IfThenElse (hn::Ge (m3, two), two,
                                                                 hn::IfThenElse (hn::Ge (m3, one), one, zero));
                                 const V weight = hn::Sub (m3, index);

                                 // Only the curves some lane needs: Clean for i = 0, Warm for 0 and 1, Analog for 1 and
                                 // 2, Fold for 2.
                                 const bool anyZero = !hn::AllFalse (d, hn::Eq (index, zero));
                                 const bool anyOne = !hn::AllFalse (d, hn::Eq (index, one));
                                 const bool anyTwo = !hn::AllFalse (d, hn::Eq (index, two));
                                 const V clean = anyZero ? curve (d, u, 0, s.terms) : zero;
                                 const V warm = anyZero || anyOne ? curve (d, u, 1, s.terms) : zero;
                                 const V analog = anyOne || anyTwo ? curve (d, u, 2, s.terms) : zero;
                                 const V fold = anyTwo ? curve (d, u, 3, s.terms) : zero;
                                 const V a = pickCurve (d, index, clean, warm, analog);
                                 const V b = pickCurve (d, index, warm, analog, fold);

                                 o[0] = dv;
                                 o[1] = harmonicsShaper (d, hn::Add (a, hn::Mul (hn::Sub (b, a), weight)), s.harmonics);
                             });

        inputPeak = hn::GetLane (hn::MaxOfLanes (d0, largest));
        return !outOfRange;
    }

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

    // The largest |x|; a NaN lane never replaces the running maximum (as std::max (peak, NaN)).
    float LargestMagnitudeImpl (const float* x, int n)
    {
        const D d;
        const int lanes = (int) hn::Lanes (d);
        V largest = hn::Zero (d);
        int j = 0;

        for (; j + lanes <= n; j += lanes)
        {
            const V a = hn::Abs (hn::LoadU (d, x + j));
            largest = hn::IfThenElse (hn::Lt (largest, a), a, largest);
        }

        float peak = hn::GetLane (hn::MaxOfLanes (d, largest));

        for (; j < n; ++j)
            peak = std::max (peak, std::abs (x[j]));

        return peak;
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
                   float* shapedLeft,
                   float* shapedRight,
                   int n,
                   const ShapeSettings& s,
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

    // The quantiser, y = round (y / q) q with halves away from zero where the amount is above 0
    // (q = amount^3 0.25 + 3.05e-5), then the clamp to -1..1. Samples whose y / q lies within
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
            const V q = hn::Add (hn::Mul (hn::Mul (hn::Mul (a, a), a), hn::Set (d, 0.25f)), hn::Set (d, 3.05e-5f));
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

    // sin in double precision for |x| <= 8, from x as a double (exact): k = round(x 2/pi),
    // r = x - k pi/2 with pi/2 in two parts (k c1 is exact and x - k c1 too, by Sterbenz), then
    // sin r or cos r by their Taylor series to r^11 and r^12 (|r| <= pi/4 + 1e-9). The result is
    // within 1e-11 |sin x| + 1e-300 of sin x (the first omitted terms, r^13/13! and r^14/14!,
    // bound it), below 2e-4 of a float's ulp (2^-24 |sin x|).
    template <class DD>
    HWY_INLINE hn::Vec<DD> sinDouble (DD dd, hn::Vec<DD> x)
    {
        using VD = hn::Vec<DD>;
        const VD k = hn::Round (hn::Mul (x, hn::Set (dd, 0.63661977236758138)));
        const VD c1 = hn::Set (dd, 1.5707963267341256);     // pi/2 to 33 bits
        const VD c2 = hn::Set (dd, 6.0771005065061922e-11); // pi/2 - c1
        const VD r = hn::Sub (hn::Sub (x, hn::Mul (k, c1)), hn::Mul (k, c2));
        const VD r2 = hn::Mul (r, r);

        // sin r = r + r^3 (-1/3! + r^2 (1/5! + ...)), cos r = 1 + r^2 (-1/2! + r^2 (1/4! + ...)).
        VD s = hn::Set (dd, -1.0 / 39916800.0);
        s = hn::MulAdd (s, r2, hn::Set (dd, 1.0 / 362880.0));
        s = hn::MulAdd (s, r2, hn::Set (dd, -1.0 / 5040.0));
        s = hn::MulAdd (s, r2, hn::Set (dd, 1.0 / 120.0));
        s = hn::MulAdd (s, r2, hn::Set (dd, -1.0 / 6.0));
        s = hn::MulAdd (hn::Mul (s, r2), r, r);

        VD c = hn::Set (dd, 1.0 / 479001600.0);
        c = hn::MulAdd (c, r2, hn::Set (dd, -1.0 / 3628800.0));
        c = hn::MulAdd (c, r2, hn::Set (dd, 1.0 / 40320.0));
        c = hn::MulAdd (c, r2, hn::Set (dd, -1.0 / 720.0));
        c = hn::MulAdd (c, r2, hn::Set (dd, 1.0 / 24.0));
        c = hn::MulAdd (c, r2, hn::Set (dd, -0.5));
        c = hn::MulAdd (c, r2, hn::Set (dd, 1.0));

        // Quadrant k mod 4: sin r, cos r, -sin r, -cos r.
        const hn::RebindToSigned<DD> di;
        const auto quadrant = hn::ConvertTo (di, k);
        const auto odd = hn::RebindMask (dd, hn::Eq (hn::And (quadrant, hn::Set (di, 1)), hn::Set (di, 1)));
        const auto negative = hn::RebindMask (dd, hn::Eq (hn::And (quadrant, hn::Set (di, 2)), hn::Set (di, 2)));
        const VD v = hn::IfThenElse (odd, c, s);
        return hn::IfThenElse (hn::Eq (x, hn::Zero (dd)), x, hn::IfThenElse (negative, hn::Neg (v), v)); // sin -0 = -0
    }

    // sinf as the C library computes it: sinDouble rounded to float, except where that double
    // lies within 0.07 float ulp of the midpoint between two floats, or |x| > 8, or x is not
    // finite; those lanes take the C library's sinf. Elsewhere a sinf within 0.5 + 0.07 ulp of the
    // exact value must return the same nearest float; glibc's is within 0.5 + 0.061 ulp on every
    // float of 0..7.5 (measured over all of them).
    void SinLikeCImpl (const float* x, float* y, int n)
    {
        const hn::ScalableTag<double> dd;
        const hn::Rebind<float, decltype (dd)> df;
        using VD = hn::Vec<decltype (dd)>;
        const hn::RebindToUnsigned<decltype (dd)> du;
        const int lanes = (int) hn::Lanes (dd);
        const VD bound = hn::Set (dd, 8.0);
        const VD guard = hn::Set (dd, 0.43 * 0x1p-23); // (0.5 - 0.07) ulp of a float in the binade 1
        const auto exponentMask = hn::Set (du, 0x7ff0000000000000ull);
        int j = 0;

        HWY_ALIGN double pending[64 * 8];
        int numPending = 0;

        const auto takeC = [&]
        {
            for (int i = 0; i < numPending; ++i)
            {
                const int k = (int) pending[i];
                y[k] = std::sin (x[k]);
            }

            numPending = 0;
        };

        for (; j + lanes <= n; j += lanes)
        {
            const VD xd = hn::PromoteTo (dd, hn::LoadU (df, x + j));
            const auto inRange = hn::Le (hn::Abs (xd), bound); // false for NaN
            const VD sd = sinDouble (dd, hn::IfThenElseZero (inRange, xd));
            const auto rounded = hn::DemoteTo (df, sd);
            const VD binade = hn::BitCast (dd, hn::And (hn::BitCast (du, sd), exponentMask));
            const VD distance = hn::Abs (hn::Sub (sd, hn::PromoteTo (dd, rounded)));
            const auto fallback = hn::Or (hn::Not (inRange), hn::Gt (distance, hn::Mul (binade, guard)));
            hn::StoreU (rounded, df, y + j);

            // The indices of those lanes, gathered without a branch per lane.
            numPending += (int) hn::CompressStore (hn::Iota (dd, (double) j), fallback, dd, pending + numPending);

            if (numPending > 63 * 8)
                takeC();
        }

        takeC();

        for (; j < n; ++j)
            y[j] = std::sin (x[j]);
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
HWY_EXPORT (LargestMagnitudeImpl);
HWY_EXPORT (LinkImpl);
HWY_EXPORT (TanhImpl);
HWY_EXPORT (SinImpl);
HWY_EXPORT (SinLikeCImpl);
HWY_EXPORT (QuantiseImpl);
} // namespace ClipperKernelsImpl

namespace ClipperKernels
{
bool shape (const float* x,
            const float* drive,
            float* driven,
            float* shaped,
            int n,
            const ShapeSettings& s,
            float& inputPeak) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::ShapeImpl) (x, drive, driven, shaped, n, s, inputPeak);
}

bool shapeModulated (const float* x,
                     const float* drive,
                     const ClipperKernels::ChaosShaping& chaos,
                     float* driven,
                     float* shaped,
                     int n,
                     const ShapeSettings& s,
                     float& inputPeak) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::ShapeModulatedImpl) (x, drive, chaos, driven, shaped, n, s,
                                                                          inputPeak);
}

void finish (const float* shaped, const float* dc, float* out, int n, float ceiling) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::FinishImpl) (shaped, dc, out, n, ceiling);
}

float largestMagnitude (const float* x, int n) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::LargestMagnitudeImpl) (x, n);
}

void link (const float* drivenLeft,
           const float* drivenRight,
           float* left,
           float* right,
           float* shapedLeft,
           float* shapedRight,
           int n,
           const ShapeSettings& s,
           float k) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::LinkImpl)
    (drivenLeft, drivenRight, left, right, shapedLeft, shapedRight, n, s, k);
}

void tanh (const float* x, float* y, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::TanhImpl) (x, y, n);
}

void sin (const float* x, float* y, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::SinImpl) (x, y, n);
}

void sinLikeC (const float* x, float* y, int n) noexcept
{
    HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::SinLikeCImpl) (x, y, n);
}

int quantise (float* y, const float* amount, int n, float guard, int* recheck) noexcept
{
    return HWY_DYNAMIC_DISPATCH (ClipperKernelsImpl::QuantiseImpl) (y, amount, n, guard, recheck);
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
