/*
 * Checks the saturation curves, the morph between them and the harmonics shaper against formulas
 * worked out in double precision. The curve table drives one test, which compares a result exactly
 * where its tolerance is zero and within a margin elsewhere. The morph test then takes the single
 * curves as its own reference, so a failure there means little until the table test passes. The
 * remaining tests cover bounds, unknown curve values and inputs that must pass through unchanged.
 * The tests keep no shared state and can run in any order.
 */
#include "CurveFamily.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

struct CurveCase
{
    CharacterCurve type;
    float softness;
    float x;
    // Kept in double so the formula's own rounding stays far below the 1e-6 margin. An entry
    // written as 0.15f is widened without loss, so casting it back for an exact comparison
    // restores the same float.
    double expected;
    double tolerance; // 0 = bit for bit
};

// Each curve at softness 0 and 1 (and one point between), against the closed form in double.
const CurveCase curveCases[] = {
    // Clean: exact hard clip at softness 0, knee at 0.15 at softness 1
    { CharacterCurve::Clean, 0.0f, 0.5f, 0.5, 0.0 },
    { CharacterCurve::Clean, 0.0f, 1.0f, 1.0, 0.0 },
    { CharacterCurve::Clean, 0.0f, 1.5f, 1.0, 0.0 },
    { CharacterCurve::Clean, 0.0f, -3.0f, -1.0, 0.0 },
    { CharacterCurve::Clean, 1.0f, 0.15f, 0.15f, 0.0 },
    { CharacterCurve::Clean, 1.0f, -0.1f, -0.1f, 0.0 },
    { CharacterCurve::Clean, 1.0f, 0.5f, 0.15 + 0.85 * std::tanh (0.35 / 0.85), 1e-6 },
    { CharacterCurve::Clean, 1.0f, -0.5f, -(0.15 + 0.85 * std::tanh (0.35 / 0.85)), 1e-6 },
    { CharacterCurve::Clean, 0.5f, 0.9f, 0.575 + 0.425 * std::tanh (0.325 / 0.425), 1e-6 },
    // Warm: tanh(d x)/tanh(d), d = 1.3 .. 2.5
    { CharacterCurve::Warm, 0.0f, 1.0f, 1.0, 0.0 },
    { CharacterCurve::Warm, 0.0f, -1.0f, -1.0, 0.0 },
    { CharacterCurve::Warm, 1.0f, 0.0f, 0.0, 0.0 },
    { CharacterCurve::Warm, 0.0f, 0.5f, std::tanh (0.65) / std::tanh (1.3), 1e-6 },
    { CharacterCurve::Warm, 1.0f, -0.3f, -std::tanh (0.75) / std::tanh (2.5), 1e-6 },
    { CharacterCurve::Warm, 1.0f, 4.0f, 1.0, 0.0 },
    // Analog: slopes 1.15 / 0.85, d = 1.6 .. 3.0
    { CharacterCurve::Analog, 0.0f, 1.0f, 1.0, 0.0 },
    { CharacterCurve::Analog, 0.0f, -1.0f, std::tanh (-1.36) / std::tanh (1.6), 1e-6 },
    { CharacterCurve::Analog, 0.0f, 0.5f, std::tanh (0.92) / std::tanh (1.6), 1e-6 },
    { CharacterCurve::Analog, 1.0f, -0.5f, std::tanh (-1.275) / std::tanh (3.0), 1e-6 },
    { CharacterCurve::Analog, 1.0f, 0.3f, std::tanh (1.035) / std::tanh (3.0), 1e-6 },
    // Fold: sin(((1 - k) 1.6 + 1) x pi/2), unclamped
    { CharacterCurve::Fold, 1.0f, 1.0f, 1.0, 0.0 },
    { CharacterCurve::Fold, 1.0f, 2.0f, 0.0, 1e-6 },
    { CharacterCurve::Fold, 1.0f, 0.5f, std::sin (pi / 4.0), 1e-6 },
    { CharacterCurve::Fold, 0.0f, 1.0f, std::sin (1.3 * pi), 1e-6 },
    { CharacterCurve::Fold, 0.0f, -0.25f, std::sin (-0.325 * pi), 1e-6 },
    { CharacterCurve::Fold, 0.5f, 0.4f, std::sin (1.8 * 0.4 * pi / 2.0), 1e-6 },
};

TEST (CurveFamily, CurvesMatchTheirClosedForms)
{
    for (const auto& c : curveCases)
    {
        // Names the failing row, as a failure inside the loop would otherwise show only the shared
        // line of the check.
        SCOPED_TRACE (testing::Message() << "type " << (int) c.type << " k " << c.softness << " x " << c.x);
        const float y = saturationCurve (c.x, c.softness, c.type);

        // Zero works as a switch here: the expected value is rounded to float first, because a
        // double such as tanh(0.65) / tanh(1.3) could hardly equal a float result.
        if (c.tolerance == 0.0)
            EXPECT_EQ (y, (float) c.expected);
        else
            EXPECT_NEAR (y, c.expected, c.tolerance);
    }
}

TEST (CurveFamily, UnknownTypeEvaluatesAsFold)
{
    // The inputs have both signs and go beyond 1, so falling back to another curve would show up
    // as a different value.
    for (float x : { -1.3f, -0.2f, 0.7f, 1.9f })
        for (int type : { 4, 7, -1 })
            EXPECT_EQ (saturationCurve (x, 0.3f, static_cast<CharacterCurve> (type)),
                       saturationCurve (x, 0.3f, CharacterCurve::Fold));
}

TEST (CurveFamily, CleanAndWarmAndAnalogNeverLeaveFullScale)
{
    for (auto type : { CharacterCurve::Clean, CharacterCurve::Warm, CharacterCurve::Analog })
        for (float k : { 0.0f, 0.3f, 1.0f })
            for (int i = -4000; i <= 4000; ++i)
            {
                // Sweeps -20 to 20 in steps of 0.005. Scaling the integer avoids the drift that
                // repeated adding would bring, and ASSERT stops at the first point out of range
                // instead of reporting thousands.
                const float x = (float) i * 0.005f;
                ASSERT_LE (std::abs (saturationCurve (x, k, type)), 1.0f) << (int) type << " " << k << " " << x;
            }
}

TEST (CurveFamily, MorphSelectsAndBlendsNeighbours)
{
    for (float k : { 0.0f, 0.6f, 1.0f })
        for (float x : { -1.7f, -0.6f, 0.0f, 0.45f, 0.95f, 2.2f })
        {
            SCOPED_TRACE (testing::Message() << "k " << k << " x " << x);
            // Widening a float to double is exact, so these references still allow EXPECT_EQ,
            // while the blends below are summed in double.
            const double clean = saturationCurve (x, k, CharacterCurve::Clean);
            const double warm = saturationCurve (x, k, CharacterCurve::Warm);
            const double analog = saturationCurve (x, k, CharacterCurve::Analog);
            const double fold = saturationCurve (x, k, CharacterCurve::Fold);

            EXPECT_EQ (morphSaturate (x, 0.0f, k), clean);
            EXPECT_EQ (morphSaturate (x, 1.0f / 3.0f, k), warm);
            EXPECT_NEAR (morphSaturate (x, 2.0f / 3.0f, k), analog, 1e-6);
            EXPECT_NEAR (morphSaturate (x, 1.0f, k), fold, 1e-6);
            // The four curves sit at 0, 1/3, 2/3 and 1, so three times the position gives segment
            // and weight: 0.5 gives 1.5, halfway from Warm to Analog, and 0.75 gives 2.25, a
            // quarter of the way from Analog to Fold.
            EXPECT_NEAR (morphSaturate (x, 0.5f, k), 0.5 * (warm + analog), 1e-6);
            EXPECT_NEAR (morphSaturate (x, 1.0f / 6.0f, k), 0.5 * (clean + warm), 1e-6);
            EXPECT_NEAR (morphSaturate (x, 0.75f, k), 0.75 * analog + 0.25 * fold, 1e-6);

            // Outside 0..1 the morph position is clamped.
            EXPECT_EQ (morphSaturate (x, -0.4f, k), morphSaturate (x, 0.0f, k));
            EXPECT_EQ (morphSaturate (x, 1.7f, k), morphSaturate (x, 1.0f, k));
        }
}

TEST (CurveFamily, HarmonicsShaper)
{
    // amount <= 0: the input bit for bit, whatever it is
    for (float amount : { 0.0f, -0.5f, -std::numeric_limits<float>::infinity() })
        for (float x : { 0.3f, -0.0f, 1e-40f, -7.5f, std::numeric_limits<float>::quiet_NaN() })
            EXPECT_TRUE (sameBits (harmonicsShaper (x, amount), x)) << amount << " " << x;

    // 0 and +-1 stay where they are at any amount
    for (float amount : { 0.1f, 0.5f, 1.0f })
    {
        // At +-1 the added term is 0.45 + 0.55 - 1 = 0, and at 0 each part of it vanishes, so the
        // amount has nothing to scale.
        EXPECT_EQ (harmonicsShaper (0.0f, amount), 0.0f);
        EXPECT_EQ (harmonicsShaper (1.0f, amount), 1.0f);
        EXPECT_EQ (harmonicsShaper (-1.0f, amount), -1.0f);
    }

    // x + (0.45 x^3 + 0.55 sgn(x) x^2 - x) amount / 2: odd-symmetric, and halfway at amount 1
    EXPECT_NEAR (harmonicsShaper (0.5f, 1.0f), 0.346875, 1e-6);
    // By hand for 0.5: 0.45 * 0.125 + 0.55 * 0.25 - 0.5 = -0.30625, half of that is -0.153125,
    // which leaves 0.346875.
    EXPECT_NEAR (harmonicsShaper (-0.5f, 1.0f), -0.346875, 1e-6);
    EXPECT_NEAR (harmonicsShaper (0.8f, 0.5f), 0.8 + (0.45 * 0.512 + 0.55 * 0.64 - 0.8) * 0.25, 1e-6);
    // Input above full scale is not clamped but grows, here from 1.5 to 2.128125.
    EXPECT_NEAR (harmonicsShaper (1.5f, 1.0f), 1.5 + (0.45 * 3.375 + 0.55 * 2.25 - 1.5) * 0.5, 1e-5);
}
} // namespace
