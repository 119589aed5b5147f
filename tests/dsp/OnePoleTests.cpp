/*
 * Checks the one-pole coefficient 1 - exp(-2 pi f / fs) over a table of frequencies and sample
 * rates, including those where the frequency is limited first.
 */
#include "OnePole.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

struct CoefficientCase
{
    float frequency;
    double sampleRate;
    // The upper limit is 0.49 fs but at least 2 Hz: 0.49 * 44100 = 21609, while at fs = 2 the
    // product 0.98 gives way to 2.
    double effectiveFrequency; // after the caps
};

TEST (OnePole, CoefficientAndItsCaps)
{
    const CoefficientCase cases[] = {
        { 4.0f, 44100.0, 4.0 },         // 1 - exp(-8 pi / 44100), about 5.698e-4
        { 30000.0f, 44100.0, 21609.0 }, // capped at 0.49 fs
        { 1.0e9f, 48000.0, 23520.0 },   //
        { 0.5f, 44100.0, 1.0 },         // raised to 1 Hz
        { -20.0f, 48000.0, 1.0 },       //
        { 0.0f, 48000.0, 1.0 },         //
        { 1000.0f, 2.0, 2.0 },          // at tiny rates the upper bound is 2 Hz
        { 1000.0f, 1.0, 2.0 },          //
        { 1.5f, 2.0, 1.5 },             //
        { 5.0f, 705600.0, 5.0 },        //
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz at " << c.sampleRate);
        const double expected = 1.0 - std::exp (-2.0 * pi * c.effectiveFrequency / c.sampleRate);
        const float coefficient = onePoleCoefficient (c.frequency, c.sampleRate);
        // The margin is relative, since coefficients here go down to about 4.5e-5 (5 Hz at
        // 705600), where a fixed 1e-6 would be loose.
        EXPECT_NEAR (coefficient, expected, expected * 1e-6);
        EXPECT_GE (coefficient, 0.0f);
        EXPECT_LE (coefficient, 1.0f);
    }

    EXPECT_NEAR (onePoleCoefficient (4.0f, 44100.0), 5.698e-4, 1e-7);
}
} // namespace
