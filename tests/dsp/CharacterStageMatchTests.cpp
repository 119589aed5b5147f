// The vector curves against the per-sample curves, the vector approximations of tanh and sin
// against double-precision values, the sine of the chaos modulator's run form against sinf and
// the quantiser's pass, on every instruction set this CPU runs.

#include "CharacterStage.h"
#include "ClipperKernels.h"
#include "common/EachKernelTarget.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

bool sameValue (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

// Inputs across the curves' whole domain: a dense ramp through the knees, powers of two up to
// the largest float, and the non-finite values.
std::vector<float> curveInputs()
{
    std::vector<float> x;

    for (int i = -6000; i <= 6000; ++i)
        x.push_back ((float) i * 0.001f);

    for (float p = 1e-7f; p < 3e38f; p *= 3.7f)
    {
        x.push_back (p);
        x.push_back (-p);
    }

    for (float v :
         { 0.0f, -0.0f, inf, -inf, notANumber, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
        x.push_back (v);

    return x;
}

// Every 2^11-th bit pattern of the positive and negative floats, and the special values.
std::vector<float> floatSweep()
{
    std::vector<float> x;

    for (uint64_t bits = 0; bits < 0x7f800000u; bits += 2048u)
        for (uint32_t sign : { 0u, 0x80000000u })
        {
            const auto pattern = (uint32_t) bits | sign;
            float v;
            std::memcpy (&v, &pattern, sizeof v);
            x.push_back (v);
        }

    for (float v : { inf, -inf, notANumber, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() })
        x.push_back (v);

    return x;
}

// Distance in units in the last place between a float and the exact value held in a double.
double ulpError (float approx, double exact)
{
    const float rounded = (float) exact;
    const double ulp = (double) std::nextafter (std::abs (rounded), inf) - (double) std::abs (rounded);
    return std::abs ((double) approx - exact) / std::max (ulp, (double) std::numeric_limits<float>::denorm_min());
}
} // namespace

// Only constants moved out: the prepared curves and morph give the same bits.
// The vector curves (the curve pass at unit drive and ceiling, no colour, asymmetry or bias)
// against the per-sample curves, morph and harmonics shaper: within 5e-7 over the curves' domain
// up to the pass's limit, and the pass refuses (the per-sample form takes over) beyond it and
// for non-finite inputs.
TEST (CharacterStageMatch, VectorCurvesStayWithinTheirBoundOfThePerSampleCurves)
{
    std::vector<float> inputs;

    for (float x : curveInputs())
        if (std::abs (x) <= ClipperKernels::maxCurveInput)
            inputs.push_back (x);

    float largestInput = 0.0f;

    for (float x : inputs)
        largestInput = std::max (largestInput, std::abs (x));

    const std::vector<float> drive (inputs.size(), 1.0f);
    std::vector<float> driven (inputs.size()), shaped (inputs.size());

    kerneltest::forEachTarget (
        [&]
        {
            for (float softness : { 0.0f, 0.25f, 0.6f, 1.0f })
                for (float morph : { 0.0f, 0.1f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f, 0.83f, 1.0f })
                    for (float harmonics : { 0.0f, 0.7f })
                    {
                        CharacterParams p;
                        p.softness = softness;
                        p.morph = morph;
                        p.harmonics = harmonics;
                        const StageSettings settings = makeStageSettings (p);
                        float peak = 0.0f;
                        ASSERT_TRUE (ClipperKernels::shape (inputs.data(), drive.data(), driven.data(), shaped.data(),
                                                            (int) inputs.size(), settings, peak));
                        EXPECT_EQ (peak, largestInput); // u = x exactly here

                        for (size_t i = 0; i < inputs.size(); ++i)
                        {
                            const float y = std::clamp (
                                harmonicsShaper (morphSaturate (inputs[i], morph, softness), harmonics), -1.0f, 1.0f);
                            ASSERT_NEAR (shaped[i], y, 5e-7f)
                                << "softness " << softness << " morph " << morph << " x " << inputs[i];
                        }

                        for (float bad : { inf, -inf, notANumber, 2.0f * ClipperKernels::maxCurveInput })
                        {
                            const float x[1] = { bad }, one[1] = { 1.0f };
                            float d[1], y[1];
                            EXPECT_FALSE (ClipperKernels::shape (x, one, d, y, 1, settings, peak)) << bad;
                        }
                    }
        });
}

// tanh: at most 4 ulp from the exact value for every float, +-1 at +-inf and for huge inputs,
// NaN for NaN.
TEST (CharacterStageMatch, VectorTanhStaysWithinItsBoundOverEveryFloat)
{
    const auto x = floatSweep();
    std::vector<float> y (x.size());

    kerneltest::forEachTarget (
        [&]
        {
            ClipperKernels::vectorTanh (x.data(), y.data(), (int) x.size());
            double worst = 0.0;

            for (size_t i = 0; i < x.size(); ++i)
            {
                if (std::isnan (x[i]))
                {
                    EXPECT_TRUE (std::isnan (y[i]));
                    continue;
                }

                const double e = ulpError (y[i], std::tanh ((double) x[i]));
                worst = std::max (worst, e);
                ASSERT_LE (e, 4.0) << "x " << x[i] << " gives " << y[i];
            }

            EXPECT_EQ (y[y.size() - 5], 1.0f);  // +inf
            EXPECT_EQ (y[y.size() - 4], -1.0f); // -inf
            EXPECT_EQ (y[y.size() - 2], 1.0f);  // largest float
            RecordProperty ("worstTanhUlp", std::to_string (worst));
        });
}

// sin: within 3 ulp of the sine's magnitude scale (an absolute 3 * 2^-24 where |sin| < 1)
// for |x| <= 39000, the range the curve pass keeps to.
TEST (CharacterStageMatch, VectorSinStaysWithinItsBoundOverItsRange)
{
    std::vector<float> x;

    for (float v : floatSweep())
        if (std::abs (v) <= 39000.0f)
            x.push_back (v);

    // The curve pass's own range: fold arguments up to 2.6 pi/2 times maxCurveInput.
    for (int i = 0; i <= 200000; ++i)
        x.push_back (-39000.0f + 0.39f * (float) i);

    std::vector<float> y (x.size());

    kerneltest::forEachTarget (
        [&]
        {
            ClipperKernels::vectorSin (x.data(), y.data(), (int) x.size());

            for (size_t i = 0; i < x.size(); ++i)
            {
                const double exact = std::sin ((double) x[i]);
                const double bound = 3.0 * std::max (std::abs (exact), 0.5) * 0x1p-23;
                ASSERT_LE (std::abs ((double) y[i] - exact), bound) << "x " << x[i] << " gives " << y[i];
            }
        });
}

// sinLikeC is the C library's sinf bit for bit: on every 2^11-th float (both signs, up to the
// largest, so the phases' whole range 0..2 pi and the arguments that go to sinf), a dense run
// of every float around the phase wrap and around pi (where the result is small and its
// rounding most sensitive), +-0, +-inf and NaN. Lengths that are not a multiple of the vector
// width take the scalar rest.
TEST (CharacterStageMatch, SinLikeCIsTheLibrarySinfBitForBit)
{
    auto x = floatSweep();

    for (float centre : { 0.0f, 3.1415927f, 6.2831855f, 1.1f, 4.2415924f })
    {
        float v = centre;

        for (int i = 0; i < 20000; ++i)
            v = std::nextafter (v, inf);

        for (int i = 0; i < 40000; ++i)
        {
            x.push_back (v);
            v = std::nextafter (v, -inf);
        }
    }

    for (float v : { 0.0f, -0.0f, 8.0f, -8.0f, 8.000001f, 1e30f })
        x.push_back (v);

    std::vector<float> y (x.size());

    kerneltest::forEachTarget (
        [&]
        {
            for (int n : { (int) x.size(), 13 })
            {
                ClipperKernels::sinLikeC (x.data(), y.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    const float expected = std::sin (x[(size_t) i]);
                    ASSERT_TRUE (std::memcmp (&expected, &y[(size_t) i], sizeof expected) == 0 ||
                                 (std::isnan (expected) && std::isnan (y[(size_t) i])))
                        << "x " << x[(size_t) i] << " gives " << y[(size_t) i] << ", sinf " << expected;
                }
            }
        });
}

// The chaos quantiser against std::round (halves away from zero) and std::clamp: values at and
// beside the halves, above the clamp, zero and negative amounts (no quantiser), NaN and +-inf;
// the samples listed for a recheck are exactly those within the guard of a rounding boundary.
TEST (CharacterStageMatch, QuantiserIsRoundAndClampWithItsRecheckList)
{
    std::vector<float> y, amount;
    const float amounts[] = { 0.0f, -0.5f, 0.3f, 0.7f, 1.0f };

    for (float a : amounts)
    {
        const float q = a * a * a * 0.25f + 3.05e-5f;

        for (int k = -40; k <= 40; ++k)
            for (float offset : { 0.0f, 1e-6f, -1e-6f, 0.25f, 3e-5f })
            {
                y.push_back ((0.5f + (float) k) * q + offset);
                amount.push_back (a);
            }

        for (float v : { 0.0f, -0.0f, 1.7f, -1.3f, inf, -inf, notANumber })
        {
            y.push_back (v);
            amount.push_back (a);
        }
    }

    constexpr float guard = 4e-6f;

    kerneltest::forEachTarget (
        [&]
        {
            std::vector<float> out = y;
            std::vector<int> recheck (y.size() + 16);
            const int numRecheck =
                ClipperKernels::quantise (out.data(), amount.data(), (int) out.size(), guard, recheck.data());
            std::vector<bool> listed (y.size(), false);

            for (int i = 0; i < numRecheck; ++i)
                listed[(size_t) recheck[(size_t) i]] = true;

            for (size_t j = 0; j < y.size(); ++j)
            {
                float v = y[j];
                bool near = false;

                if (amount[j] > 0.0f)
                {
                    const float q = amount[j] * amount[j] * amount[j] * 0.25f + 3.05e-5f;
                    const float r = std::abs (v / q);
                    near = std::abs (r - std::floor (r) - 0.5f) * q < guard;
                    v = std::round (v / q) * q;
                }

                v = std::clamp (v, -1.0f, 1.0f);
                ASSERT_TRUE (sameValue (out[j], v) && std::signbit (out[j]) == std::signbit (v))
                    << "y " << y[j] << " amount " << amount[j] << " gives " << out[j] << ", expected " << v;
                ASSERT_EQ (listed[j], near) << "y " << y[j] << " amount " << amount[j];
            }
        });
}
