#include "CharacterStage.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// The plainest setting: drive 2 into a hard clip at 1, with everything else off, so expected
// values can be worked out by hand. Tests switch on single parameters from here.
CharacterParams hardClipParams()
{
    CharacterParams p;
    p.ceiling = 1.0f;
    p.drive = 2.0f;
    p.softness = 0.0f;
    p.morph = 0.0f;
    p.color = 0.0f;
    p.asymmetry = 0.0f;
    p.harmonics = 0.0f;
    p.bias = 0.0f;
    p.chaos = 0.0f;
    return p;
}

// Every parameter is non-zero, and chaos is above 0.5 so that the quantiser runs too. Used where
// two stages must agree whatever is switched on.
CharacterParams busyParams()
{
    CharacterParams p;
    p.ceiling = 0.8f;
    p.drive = 1.7f;
    p.softness = 0.4f;
    p.morph = 0.55f;
    p.color = 0.6f;
    p.asymmetry = 0.3f;
    p.harmonics = 0.7f;
    p.bias = 0.2f;
    p.chaos = 0.9f;
    return p;
}

CharacterStage preparedStage (double rate)
{
    CharacterStage s;
    s.prepare (rate);
    return s;
}

TEST (CharacterStage, SilenceStaysSilentWithoutBias)
{
    auto p = busyParams();
    p.bias = 0.0f;

    for (float chaos : { 0.0f, 0.6f, 1.0f })
    {
        p.chaos = chaos;
        auto stage = preparedStage (44100.0);

        for (int i = 0; i < 20000; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (stage.processSample (ch, 0.0f, p, nullptr), 0.0f) << chaos << " " << i;
            }
    }
}

TEST (CharacterStage, HardClipFirstSample)
{
    auto stage = preparedStage (44100.0);
    const float c = stage.dcCoefficient;
    float driven = 0.0f;

    // d = 2, curve output 1, tracker s = c: o = (1 - c) / (1 + c)
    const float o = stage.processSample (0, 1.0f, hardClipParams(), &driven);
    EXPECT_EQ (driven, 2.0f);
    EXPECT_FLOAT_EQ (o, (1.0f - c) / (1.0f + c));
}

// One sample with chaos and every character setting on, against the chain written out here in
// double precision: the first chaos tick of channel 1 (its phases 2 pi/3 and 2 pi/5, its seed
// 8675309), drive and colour, asymmetry and bias, the Clean/Warm blend, the harmonics shaper, the
// quantiser (only above half amount), the 5 Hz tracker and the scaling into the ceiling.
TEST (CharacterStage, OneSampleWithChaosFollowsTheWrittenOutChain)
{
    constexpr double pi = 3.14159265358979323846;
    const double rate = 96000.0;

    for (const float chaos : { 0.45f, 0.9f })
    {
        SCOPED_TRACE (testing::Message() << "chaos " << chaos);
        CharacterParams p;
        p.ceiling = 0.8f;
        p.drive = 1.5f;
        p.softness = 0.4f;
        p.morph = 0.05f;
        p.color = 0.3f;
        p.asymmetry = 0.2f;
        p.harmonics = 0.35f;
        p.bias = 0.1f;
        p.chaos = chaos;
        const double x = 0.45;

        // chaos, first tick of channel 1
        const double amount = p.chaos;
        const double slow = 2.0 * pi / 3.0 + 2.0 * pi * 0.37 / rate;
        const double fast = 2.0 * pi / 5.0 + 2.0 * pi * 1.9 / rate;
        const uint32_t generator = 8675309u * 1664525u + 1013904223u;
        const double smoothed =
            ((double) (generator >> 16) / 32767.5 - 1.0) * (1.0 - std::exp (-2.0 * pi * 4.0 / rate));
        const double e = 0.55 * std::sin (slow) + 0.25 * std::sin (fast) + 0.2 * smoothed;
        const double driveMultiplier = 1.0 + 0.45 * amount * e;
        const double asymmetryOffset = std::sin (0.5 * slow + 1.1) * 0.35 * amount;
        const double morphOffset = (0.5 * e + 0.5) * 0.3 * amount;
        const double quantiseAmount = std::max ((0.15 * e + 0.85) * 2.0 * (amount - 0.5), 0.0);

        // the stage
        const double t = p.ceiling;
        const double d = (0.8 * (double) p.color + 1.0) * (x * (double) p.drive) * driveMultiplier;
        const double morph = morphOffset + (double) p.morph;
        const double asym = asymmetryOffset + (double) p.asymmetry;
        ASSERT_LT (morph, 1.0 / 3.0); // between Clean and Warm
        double u = d / t;
        u = (u >= 0.0 ? u * (1.0 + 0.6 * asym) : u * (1.0 - 0.6 * asym)) + 0.25 * (double) p.bias;

        const double k = p.softness;
        const double knee = 1.0 - 0.85 * k;
        const double clean =
            std::abs (u) <= knee
                ? u
                : std::copysign (knee + (1.0 - knee) * std::tanh ((std::abs (u) - knee) / (1.0 - knee)), u);
        const double warmDrive = 1.2 * k + 1.3;
        const double warm = std::clamp (std::tanh (warmDrive * u) / std::tanh (warmDrive), -1.0, 1.0);
        const double curve = clean + (warm - clean) * (morph * 3.0);
        const double sign = curve >= 0.0 ? 1.0 : -1.0;
        double y =
            ((0.45 * curve * curve * curve + 0.55 * sign * curve * curve) - curve) * (double) p.harmonics * 0.5 + curve;

        if (quantiseAmount > 0.0)
        {
            const double step = quantiseAmount * quantiseAmount * quantiseAmount * 0.25 + 3.05e-5;
            const double steps = y / step;
            ASSERT_GT (std::abs (steps - std::floor (steps) - 0.5), 0.05) << "not near a rounding boundary";
            y = std::round (steps) * step;
        }

        y = std::clamp (y, -1.0, 1.0);
        const double s = y * (1.0 - std::exp (-2.0 * pi * 5.0 / rate));
        const double o = t * (y - s) / (std::abs (s) + 1.0);

        auto stage = preparedStage (rate);
        float driven = 0.0f;
        const float out = stage.processSample (1, (float) x, p, &driven);

        EXPECT_NEAR (driven, d, 1e-6);
        EXPECT_NEAR (out, o, 1e-6);
        EXPECT_GT (std::abs (d) / std::abs (o), 1.06); // the sample was really shaped
        EXPECT_EQ (stage.dcState[0], 0.0f);
    }
}

TEST (CharacterStage, HalfCeilingScalesTheCurve)
{
    auto stage = preparedStage (44100.0);
    auto p = hardClipParams();
    p.ceiling = 0.5f;
    const float o = stage.processSample (0, 0.25f, p, nullptr); // d = 0.5, u = 1
    EXPECT_NEAR (o, 0.5, 1e-3);
    EXPECT_LE (o, 0.5f);
}

TEST (CharacterStage, ColourRaisesTheDriveByUpTo1Point8)
{
    for (float color : { 0.0f, 0.5f, 1.0f })
    {
        auto stage = preparedStage (48000.0);
        auto p = hardClipParams();
        p.color = color;
        float driven = 0.0f;
        stage.processSample (1, 0.3f, p, &driven);
        EXPECT_FLOAT_EQ (driven, 0.6f * (1.0f + 0.8f * color));
    }
}

TEST (CharacterStage, AsymmetryAndBiasShapeTheHalfWaves)
{
    // With the tracker frozen (coefficient 0) and ceiling 1, the output is the curve output.
    auto p = hardClipParams();
    p.drive = 1.0f;
    p.softness = 1.0f;
    p.asymmetry = 0.5f;
    p.bias = 0.4f;
    auto stage = preparedStage (48000.0);
    stage.dcCoefficient = 0.0f;

    EXPECT_NEAR (stage.processSample (0, 0.1f, p, nullptr),
                 saturationCurve (0.1f * 1.3f + 0.1f, 1.0f, CharacterCurve::Clean), 1e-7);
    EXPECT_NEAR (stage.processSample (0, -0.4f, p, nullptr),
                 saturationCurve (-0.4f * 0.7f + 0.1f, 1.0f, CharacterCurve::Clean), 1e-7);
}

TEST (CharacterStage, QuantisedValuesAreMultiplesOfTheirStep)
{
    // The tracker is frozen at 0 and the ceiling is 1, so the output is the quantised curve
    // output; a twin modulator gives each sample's quantiser amount.
    auto p = busyParams();
    p.ceiling = 1.0f;
    p.bias = 0.0f;
    p.chaos = 1.0f;
    auto stage = preparedStage (8000.0);
    stage.dcCoefficient = 0.0f;
    ChaosModulator twin = stage.chaosModulator;

    const auto x = dsptest::noise (40000, 0.9f, 7u);
    int quantised = 0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const float q = twin.tick (0, p.chaos).quantiseAmount;
        const float y = stage.processSample (0, x[i], p, nullptr);
        ASSERT_GE (q, 0.7f);

        const float step = q * q * q * 0.25f + 3.05e-5f;
        const float steps = y / step;

        if (std::abs (y) < 1.0f)
        {
            ASSERT_NEAR (steps, std::round (steps), 1e-3) << i;
            ++quantised;
        }
    }

    EXPECT_GT (quantised, 10000);
}

// At the quantiser's full amount the step is 0.25003 (1^3 0.25 + 3.05e-5): the modulator is put
// where its mix e is 1 (both sines at their crest, the random walk at 1), so the amount is 1.
TEST (CharacterStage, FullQuantiserAmountUsesTheStep0Point25003)
{
    const double rate = 48000.0;
    auto p = hardClipParams();
    p.drive = 1.0f;
    p.chaos = 1.0f;
    int distinct = 0;
    float previous = -2.0f;

    for (int i = 0; i <= 20; ++i)
    {
        auto stage = preparedStage (rate);
        stage.dcCoefficient = 0.0f; // the output is the quantised curve output
        auto& st = stage.chaosModulator.channels[0];
        st.slowPhase = 1.5707964f - (float) (2.324778563656447 / rate);
        st.fastPhase = 1.5707964f - (float) (11.938052083641214 / rate);
        st.smoothedRandom = st.randomTarget = 1.0f;
        st.holdSamples = 1000;

        ChaosModulator twin = stage.chaosModulator;
        ASSERT_NEAR (twin.tick (0, 1.0f).quantiseAmount, 1.0f, 1e-6f);

        const float y = stage.processSample (0, -0.95f + 0.09f * (float) i, p, nullptr);
        const float steps = y / 0.25003f;

        if (std::abs (y) < 1.0f) // a step of 0.25 alone would be off by 1.2e-4 per step
        {
            EXPECT_NEAR (steps, std::round (steps), 2e-5f) << y;
        }

        distinct += y != previous ? 1 : 0;
        previous = y;
    }

    EXPECT_GE (distinct, 5); // -1, -0.75009, ..., 0.75009 and 1: a coarse grid, really used
}

TEST (CharacterStage, NoQuantiserAtHalfChaos)
{
    auto p = busyParams();
    p.ceiling = 1.0f;
    p.chaos = 0.5f;
    auto stage = preparedStage (8000.0);
    stage.dcCoefficient = 0.0f;
    const auto x = dsptest::noise (4000, 0.5f, 9u);
    int onCoarseGrid = 0;

    for (float v : x)
    {
        const float y = stage.processSample (0, v, p, nullptr);
        const float steps = y / 0.0625f; // finer than any quantiser step with amount above 0.5
        onCoarseGrid += std::abs (y) < 1.0f && std::abs (steps - std::round (steps)) < 1e-4f ? 1 : 0;
    }

    EXPECT_LT (onCoarseGrid, 10);
}

TEST (CharacterStage, DrivenPointerMayBeNull)
{
    auto a = preparedStage (96000.0);
    auto b = preparedStage (96000.0);
    const auto p = busyParams();
    const auto x = dsptest::noise (20000, 1.5f, 3u);

    for (size_t i = 0; i < x.size(); ++i)
    {
        const int ch = (int) (i & 1);
        float driven = 0.0f;
        const float ya = a.processSample (ch, x[i], p, nullptr);
        const float yb = b.processSample (ch, x[i], p, &driven);
        ASSERT_EQ (ya, yb);
        ASSERT_LE (std::abs (ya), p.ceiling);
    }
}

TEST (CharacterStage, ChannelIndexIsClampedToZeroOrOne)
{
    auto a = preparedStage (48000.0);
    auto b = preparedStage (48000.0);
    const auto p = busyParams();
    const auto x = dsptest::noise (5000, 1.2f, 5u);

    for (float v : x)
    {
        ASSERT_EQ (a.processSample (-3, v, p, nullptr), b.processSample (0, v, p, nullptr));
        ASSERT_EQ (a.processSample (7, v, p, nullptr), b.processSample (1, v, p, nullptr));
    }
}

TEST (CharacterStage, BiasOffsetDecaysWithTheDcTracker)
{
    auto p = hardClipParams();
    p.drive = 1.0f;
    p.bias = 0.5f;
    auto stage = preparedStage (44100.0);

    // The curves see 0.125; the first output is t y / (|s| + 1) with s = c y.
    const float c = stage.dcCoefficient;
    const float first = stage.processSample (0, 0.0f, p, nullptr);
    EXPECT_FLOAT_EQ (first, (0.125f - c * 0.125f) / (c * 0.125f + 1.0f));

    float last = first;

    for (int i = 0; i < 44100; ++i)
        last = stage.processSample (0, 0.0f, p, nullptr);

    // In single precision the tracker settles within about 1e-5 of the offset.
    EXPECT_LT (std::abs (last), 1e-5f);
    EXPECT_NEAR (stage.dcState[0], 0.125f, 1e-5f);
    EXPECT_EQ (stage.dcState[1], 0.0f); // channel 1 untouched
}

TEST (CharacterStage, ResetMatchesAFreshPreparation)
{
    const auto p = busyParams();
    const auto x = dsptest::noise (10000, 1.0f, 11u);
    auto used = preparedStage (88200.0);

    for (float v : x)
    {
        used.processSample (0, v, p, nullptr);
        used.processSample (1, -v, p, nullptr);
    }

    used.reset();
    auto fresh = preparedStage (88200.0);

    for (float v : x)
    {
        ASSERT_EQ (used.processSample (1, v, p, nullptr), fresh.processSample (1, v, p, nullptr));
    }
}

TEST (CharacterStage, DcCoefficientFollowsTheRate)
{
    CharacterStage stage;
    stage.prepare (44100.0);
    EXPECT_EQ (stage.dcCoefficient, onePoleCoefficient (5.0f, 44100.0));

    auto p = hardClipParams();
    p.bias = 0.4f;
    stage.processSample (0, 0.0f, p, nullptr);
    const float tracked = stage.dcState[0];
    ASSERT_NE (tracked, 0.0f);

    struct Step
    {
        double rate;
        double expectedRate;
    };

    for (const auto& s :
         { Step { 176400.0, 176400.0 }, Step { 44100.0, 44100.0 }, Step { 705600.0, 705600.0 }, Step { 0.0, 44100.0 },
           Step { -1.0, 44100.0 }, Step { std::numeric_limits<double>::quiet_NaN(), 44100.0 } })
    {
        stage.setSampleRate (s.rate);
        EXPECT_EQ (stage.dcCoefficient, onePoleCoefficient (5.0f, s.expectedRate)) << s.rate;
        EXPECT_EQ (stage.lastSampleRate, s.expectedRate);
        EXPECT_EQ (stage.chaosModulator.sampleRate, s.expectedRate);
    }

    EXPECT_EQ (stage.dcState[0], tracked); // a rate change keeps the state

    // Preparation always computes the coefficient afresh, also at the same rate.
    stage.dcCoefficient = 0.0f;
    stage.prepare (44100.0);
    EXPECT_EQ (stage.dcCoefficient, onePoleCoefficient (5.0f, 44100.0));
    EXPECT_EQ (stage.dcState[0], 0.0f);

    CharacterStage defaulted;
    defaulted.prepare (0.0);
    EXPECT_EQ (defaulted.chaosModulator.sampleRate, 44100.0);
    EXPECT_EQ (defaulted.dcCoefficient, onePoleCoefficient (5.0f, 44100.0));
}

TEST (CharacterStage, NonFiniteInputDoesNotStickInTheTracker)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    CharacterParams settings[] = { hardClipParams(), busyParams(), busyParams() };
    settings[1].chaos = 0.0f;
    settings[2].morph = 1.0f; // Fold: sin(inf) is NaN

    const auto x = dsptest::noise (4000, 0.8f, 13u);

    for (const auto& p : settings)
        for (float b : bad)
        {
            SCOPED_TRACE (testing::Message() << "bad sample " << b << " morph " << p.morph);
            auto stage = preparedStage (48000.0);

            for (size_t i = 0; i < x.size(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float in = i == 100 ? b : x[i];
                    const float y = stage.processSample (ch, in, p, nullptr);

                    if (i != 100) // only the bad sample itself may give a non-finite value
                    {
                        ASSERT_TRUE (std::isfinite (y)) << i;
                    }

                    ASSERT_TRUE (std::isfinite (stage.dcState[ch]));
                }
        }

    // Without chaos a NaN sample leaves no trace at all: the rest equals a run without it.
    auto p = busyParams();
    p.chaos = 0.0f;
    auto withNaN = preparedStage (48000.0);
    auto without = preparedStage (48000.0);

    for (size_t i = 0; i < x.size(); ++i)
    {
        if (i == 50)
            withNaN.processSample (0, std::numeric_limits<float>::quiet_NaN(), p, nullptr);

        ASSERT_EQ (withNaN.processSample (0, x[i], p, nullptr), without.processSample (0, x[i], p, nullptr));
    }
}

// expected is a linear gain, output over input level: level 2 held at ceiling 1 gives 0.5.
struct GainCase
{
    float level;
    float ceiling;
    float morph;
    float softness;
    float harmonics;
    double expected;
};

// The gain is the ceiling times the curve at |level| / ceiling, divided by |level|, then limited
// to 1e-4 to 1. Level 0 has no such quotient and must give 1. The upper limit keeps curves above
// the diagonal from reporting a boost, and the lower one covers outputs that are negative or
// nearly 0.
TEST (ClipGainForLevel, Cases)
{
    // Soft knee row traced: level 0.5 gives 0.15 + 0.85 * tanh(0.35 / 0.85), about 0.4815, and
    // dividing by 0.5 gives a gain of about 0.963.
    const GainCase cases[] = {
        { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0 },
        { 1e-6f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0 },
        { -0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0 },
        { 0.3f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0 },     // Clean at softness 0: no reduction up to the ceiling
        { 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0 },     //
        { 2.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.5 },     // hard clip at 1
        { 8.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.125 },   //
        { 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5 },     // ceiling 0.5
        { 0.4f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0 },     //
        { 0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.69375 }, // harmonics bend the curve: 0.346875 / 0.5
        { 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, (0.15 + 0.85 * std::tanh (0.35 / 0.85)) / 0.5 }, // soft knee
        { 3.0f, 1.0f, 1.0f / 3.0f, 0.0f, 0.0f, 1.0 / 3.0 },                              // Warm, clamped at 1
        { 0.5f, 1.0f, 1.0f / 3.0f, 0.0f, 0.0f, 1.0 },                                    // Warm lies above the diagonal
        { 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1e-4 }, // Fold: sin(1.3 pi) < 0 gives the floor
        { 1.0f, 1.0f, 1.2f, 0.0f, 0.0f, 1e-4 }, // morph clamped to 1
        { 1e4f, 1.0f, 0.0f, 0.0f, 0.0f, 1e-4 }, // never below 1e-4
        { 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-4 }, // ceiling floored at 1e-6: 1e-6 / 2, then the gain floor
        { 2e-6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5 }, //
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level << " ceiling " << c.ceiling << " morph " << c.morph
                                         << " k " << c.softness << " h " << c.harmonics);
        CharacterParams p;
        p.ceiling = c.ceiling;
        p.morph = c.morph;
        p.softness = c.softness;
        p.harmonics = c.harmonics;
        // Drive, colour, asymmetry, bias and chaos do not enter the gain computer.
        p.drive = 3.0f;
        // Strong values make a leak visible: if drive 3 counted, level 0.4 at ceiling 0.5 would
        // reach 1.2 and be reduced instead of giving 1.
        p.color = 1.0f;
        p.asymmetry = 0.9f;
        p.bias = 0.7f;
        p.chaos = 1.0f;
        // The tolerance is far below the 1e-4 floor, so the rows that expect the floor tell it
        // apart from 0.
        EXPECT_NEAR (clipGainForLevel (c.level, p), c.expected, 2e-6);
    }
}
} // namespace
