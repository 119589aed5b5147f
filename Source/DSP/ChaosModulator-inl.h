// The vector form of the chaos modulator's sines (ChaosModulator::processRun): the C library's
// sinf bit for bit, from a sine in double precision.

#include <cmath>

// Per-target code (Highway's pattern): included by the instruction-set loop of ClipperKernels.cpp,
// once for each target; the guard below lets each pass through once per target.
#if defined(MERAXTOR_CHAOS_MODULATOR_INL_H_) == defined(HWY_TARGET_TOGGLE) // NOLINT
#ifdef MERAXTOR_CHAOS_MODULATOR_INL_H_
#undef MERAXTOR_CHAOS_MODULATOR_INL_H_
#else
#define MERAXTOR_CHAOS_MODULATOR_INL_H_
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
    // float of 0..8.5 (measured over all of them).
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
} // namespace VectorForms
HWY_AFTER_NAMESPACE();

#endif
