/*
 * Ticks the modulator sample by sample and compares its state and outputs with fixed values, with
 * limits, and with a second implementation in double precision. The tests start from
 * freshModulator, advance one or both channels through tick, then read the public channel states
 * directly. State that must match exactly is compared with EXPECT_EQ or byte by byte, while
 * outputs checked against the recipe get a tolerance that grows with the length and coarseness of
 * the run. ChaosRecipe has to be ticked in step with the modulator, channel by channel, or the two
 * fall apart.
 */
#include "ChaosModulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Compares the raw bytes of both channels' states, so even a zero that changed its sign counts as
// a change. The sample rate is not part of the comparison.
bool sameState (const ChaosModulator& a, const ChaosModulator& b)
{
    return std::memcmp (a.channels, b.channels, sizeof (a.channels)) == 0;
}

ChaosModulator freshModulator (double sampleRate)
{
    ChaosModulator m;
    m.sampleRate = sampleRate;
    m.reset();
    return m;
}

TEST (ChaosModulator, StartState)
{
    const auto m = freshModulator (48000.0);
    EXPECT_EQ (m.channels[0].slowPhase, 0.0f);
    EXPECT_EQ (m.channels[0].fastPhase, 0.0f);
    // 2 pi / 3 and 2 pi / 5 rounded to float, the same offsets that ChaosRecipe::start gives
    // channel 1.
    EXPECT_EQ (m.channels[1].slowPhase, 2.0943952f);
    EXPECT_EQ (m.channels[1].fastPhase, 1.2566371f);
    EXPECT_EQ (m.channels[0].generatorState, 22222u);
    EXPECT_EQ (m.channels[1].generatorState, 8675309u);

    for (const auto& ch : m.channels)
    {
        EXPECT_EQ (ch.smoothedRandom, 0.0f);
        EXPECT_EQ (ch.randomTarget, 0.0f);
        // With the hold at zero the very first tick draws a random target, which
        // FirstTickDrawsFromEachChannelsSeed relies on.
        EXPECT_EQ (ch.holdSamples, 0);
    }
}

TEST (ChaosModulator, FrozenAndNeutralWhileAmountIsNotPositive)
{
    auto m = freshModulator (44100.0);

    // Move the state away from the start first, so "unchanged" is not just "still at reset".
    for (int i = 0; i < 1000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            m.tick (ch, 0.8f);

    const auto before = m;

    // Negative zero carries a sign bit but is not greater than zero, so it has to freeze the state
    // like plain zero.
    for (float amount : { 0.0f, -0.0f, -0.3f })
        for (int i = 0; i < 5000; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto mod = m.tick (ch, amount);
                ASSERT_EQ (mod.driveMultiplier, 1.0f);
                ASSERT_EQ (mod.asymmetryOffset, 0.0f);
                ASSERT_EQ (mod.morphOffset, 0.0f);
                ASSERT_EQ (mod.quantiseAmount, 0.0f);
            }

    EXPECT_TRUE (sameState (m, before));
}

// The integer results of one generator step. For channel 0, 22222 * 1664525 + 1013904223 leaves
// 3643240405 modulo 2^32; its bits 8..15 are 111, so the hold is (111 * 0.8 / 255 + 0.4) * 44100 =
// 32997.2, truncated to 32997.
struct FirstDrawCase
{
    int channel;
    double sampleRate;
    uint32_t generatorState; // seed * 1664525 + 1013904223 mod 2^32
    float randomTarget;      // (state >> 16) / 32767.5 - 1
    int32_t holdSamples;     // ((bits 8..15) * 0.8 / 255 + 0.4) * rate, truncated
};

TEST (ChaosModulator, FirstTickDrawsFromEachChannelsSeed)
{
    // The rate changes the hold but neither the generator nor the target. Truncation comes after
    // the multiplication by the rate, so channel 1 holds 105978 samples at four times the rate,
    // not 4 * 26494 = 105976.
    const FirstDrawCase cases[] = {
        { 0, 44100.0, 3643240405u, 0.696528554f, 32997 },
        { 0, 176400.0, 3643240405u, 0.696528554f, 131988 },
        { 1, 44100.0, 1602568296u, -0.253742278f, 26494 },
        { 1, 176400.0, 1602568296u, -0.253742278f, 105978 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel << " at " << c.sampleRate);
        auto m = freshModulator (c.sampleRate);
        m.tick (c.channel, 0.5f);
        // A reference, so the checks after the later ticks see the live state; the hold is copied
        // before the loop because those ticks count it down.
        const auto& st = m.channels[c.channel];

        EXPECT_EQ (st.generatorState, c.generatorState);
        EXPECT_EQ (st.randomTarget, c.randomTarget);
        EXPECT_EQ (st.holdSamples, c.holdSamples);
        EXPECT_GE (st.holdSamples, (int32_t) (0.4 * c.sampleRate));
        EXPECT_LE (st.holdSamples, (int32_t) (1.2 * c.sampleRate));

        // The other channel has not moved.
        const auto untouched = freshModulator (c.sampleRate);
        EXPECT_EQ (
            std::memcmp (&m.channels[1 - c.channel], &untouched.channels[1 - c.channel], sizeof (ChaosChannelState)),
            0);

        // The next target is drawn after exactly holdSamples further ticks.
        const int32_t hold = st.holdSamples;

        // Brings the counter from hold down to 1 without a draw; the tick after the loop takes it
        // to 0 and draws.
        for (int32_t i = 0; i < hold - 1; ++i)
            m.tick (c.channel, 0.5f);

        EXPECT_EQ (st.generatorState, c.generatorState);
        m.tick (c.channel, 0.5f);
        EXPECT_EQ (st.generatorState, c.generatorState * 1664525u + 1013904223u);
    }
}

// Limits that follow from a mixed modulation within -1..1: the drive is 1 +- 0.45 * amount, and
// the quantiser lies between 0.7 q and q with q = 2 * (amount - 0.5). Amount 0.75 gives q = 0.5,
// hence 0.35..0.5.
struct RangeCase
{
    float amount;
    float driveLow, driveHigh;
    float quantiseLow, quantiseHigh;
};

TEST (ChaosModulator, OutputsStayInTheirRanges)
{
    // A low rate lets a few hundred thousand ticks cover many oscillator cycles and random draws.
    const RangeCase cases[] = {
        { 0.25f, 1.0f - 0.1125f, 1.0f + 0.1125f, 0.0f, 0.0f },
        { 0.5f, 1.0f - 0.225f, 1.0f + 0.225f, 0.0f, 0.0f },
        { 0.75f, 1.0f - 0.3375f, 1.0f + 0.3375f, 0.35f, 0.5f },
        { 1.0f, 0.55f, 1.45f, 0.7f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount);
        auto m = freshModulator (2000.0);
        float driveMin = 10.0f, driveMax = -10.0f, morphMax = 0.0f, asymMax = 0.0f;

        // 200 seconds at 2000 Hz: 74 cycles of the slow sine, 380 of the fast one and at least 166
        // draws per channel.
        for (int i = 0; i < 400000; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto mod = m.tick (ch, c.amount);
                ASSERT_GE (mod.driveMultiplier, c.driveLow);
                ASSERT_LE (mod.driveMultiplier, c.driveHigh);
                ASSERT_GE (mod.morphOffset, 0.0f);
                ASSERT_LE (mod.morphOffset, 0.3f * c.amount);
                ASSERT_LE (std::abs (mod.asymmetryOffset), 0.35f * c.amount);
                ASSERT_GE (mod.quantiseAmount, c.quantiseLow);
                ASSERT_LE (mod.quantiseAmount, c.quantiseHigh);

                if (c.amount <= 0.5f)
                {
                    ASSERT_EQ (mod.quantiseAmount, 0.0f);
                }

                driveMin = std::min (driveMin, mod.driveMultiplier);
                driveMax = std::max (driveMax, mod.driveMultiplier);
                morphMax = std::max (morphMax, mod.morphOffset);
                asymMax = std::max (asymMax, std::abs (mod.asymmetryOffset));

                ASSERT_GE (m.channels[ch].slowPhase, 0.0f);
                // The limit itself is allowed, because a phase wraps only once it exceeds this
                // value.
                ASSERT_LE (m.channels[ch].slowPhase, 6.2831855f);
                ASSERT_GE (m.channels[ch].fastPhase, 0.0f);
                ASSERT_LE (m.channels[ch].fastPhase, 6.2831855f);
            }

        // The modulator really moves through most of its range.
        EXPECT_LT (driveMin, 1.0f - 0.3f * c.amount);
        EXPECT_GT (driveMax, 1.0f + 0.3f * c.amount);
        EXPECT_GT (morphMax, 0.25f * c.amount);
        // The asymmetry follows a single sine that passes its peak, so it comes closer to its
        // limit of 0.35 * amount than the mixed outputs have to.
        EXPECT_GT (asymMax, 0.34f * c.amount);
    }
}

// The modulator's recipe written out once more, in double precision: two sines at 0.37 Hz and
// 1.9 Hz, a random target from the 32-bit LCG held for 0.4..1.2 s and smoothed at 4 Hz, mixed
// with the weights 0.55, 0.25 and 0.2, then the four outputs.
struct ChaosRecipe
{
    double slowPhase = 0.0, fastPhase = 0.0, smoothed = 0.0, target = 0.0;
    int64_t hold = 0;
    uint32_t generator = 0;

    static ChaosRecipe start (int channel)
    {
        ChaosRecipe c;
        c.slowPhase = channel == 0 ? 0.0 : 2.0 * kPi / 3.0;
        c.fastPhase = channel == 0 ? 0.0 : 2.0 * kPi / 5.0;
        c.generator = channel == 0 ? 22222u : 8675309u;
        return c;
    }

    static constexpr double kPi = 3.14159265358979323846;

    // The order matters: phases advance and wrap, a due target is drawn, the smoother moves, and
    // only then are the outputs formed. The first tick therefore already uses advanced phases and
    // a fresh target.
    ChaosModulation tick (double amount, double rate)
    {
        // The float value of 2 pi, widened. It is about 1.7e-7 above the exact one, a difference
        // that would add up with each wrap.
        const double wrap = (double) 6.2831855f;
        slowPhase += 2.0 * kPi * 0.37 / rate;
        fastPhase += 2.0 * kPi * 1.9 / rate;
        slowPhase -= slowPhase > wrap ? wrap : 0.0;
        fastPhase -= fastPhase > wrap ? wrap : 0.0;

        // Decrements before testing, so a hold of N lasts N ticks, and the initial 0 draws at
        // once.
        if (--hold <= 0)
        {
            generator = generator * 1664525u + 1013904223u;
            // The top 16 bits map 0 to -1 and 65535 to 1.
            target = (double) (generator >> 16) / 32767.5 - 1.0;
            hold = (int64_t) ((((generator >> 8) & 0xffu) * 0.8 / 255.0 + 0.4) * rate);
        }

        smoothed += (target - smoothed) * (1.0 - std::exp (-2.0 * kPi * 4.0 / rate));
        // The weights add up to 1 and each term stays within -1..1, so e does too.
        const double e = 0.55 * std::sin (slowPhase) + 0.25 * std::sin (fastPhase) + 0.2 * smoothed;
        const double q = 2.0 * (amount - 0.5);

        ChaosModulation m;
        m.driveMultiplier = (float) std::clamp (1.0 + 0.45 * amount * e, 0.4, 1.8);
        // Half the slow phase makes this output depend on the wrap: the sine's argument runs from
        // 1.1 to 1.1 + pi, and a phase left unwrapped would give other values.
        m.asymmetryOffset = (float) std::clamp (std::sin (0.5 * slowPhase + 1.1) * 0.35 * amount, -0.5, 0.5);
        m.morphOffset = (float) std::clamp ((0.5 * e + 0.5) * 0.3 * amount, 0.0, 0.4);
        m.quantiseAmount = q > 0.0 ? (float) std::clamp ((0.15 * e + 0.85) * q, 0.0, 1.0) : 0.0f;
        return m;
    }
};

void expectModulation (const ChaosModulation& actual, const ChaosModulation& expected, double tolerance)
{
    EXPECT_NEAR (actual.driveMultiplier, expected.driveMultiplier, tolerance);
    EXPECT_NEAR (actual.asymmetryOffset, expected.asymmetryOffset, tolerance);
    EXPECT_NEAR (actual.morphOffset, expected.morphOffset, tolerance);
    EXPECT_NEAR (actual.quantiseAmount, expected.quantiseAmount, tolerance);
}

// The first ticks of both channels, one value written out by hand and the rest by the recipe.
TEST (ChaosModulator, FirstTicksFollowTheRecipe)
{
    constexpr double rate = 44100.0;
    auto m = freshModulator (rate);
    ChaosRecipe recipe[2] = { ChaosRecipe::start (0), ChaosRecipe::start (1) };

    // Channel 0, first tick at amount 0.8: the target 3643240405 >> 16 = 55591 gives
    // 55591 / 32767.5 - 1, smoothed once by c = 1 - exp(-8 pi / 44100).
    const double c = 1.0 - std::exp (-8.0 * ChaosRecipe::kPi / rate);
    const double slow = 2.0 * ChaosRecipe::kPi * 0.37 / rate, fast = 2.0 * ChaosRecipe::kPi * 1.9 / rate;
    const double e = 0.55 * std::sin (slow) + 0.25 * std::sin (fast) + 0.2 * (55591.0 / 32767.5 - 1.0) * c;
    const auto first = m.tick (0, 0.8f);
    EXPECT_NEAR (first.driveMultiplier, 1.0 + 0.45 * 0.8 * e, 1e-7);
    EXPECT_NEAR (first.asymmetryOffset, std::sin (0.5 * slow + 1.1) * 0.35 * 0.8, 1e-7);
    EXPECT_NEAR (first.morphOffset, (0.5 * e + 0.5) * 0.3 * 0.8, 1e-7);
    EXPECT_NEAR (first.quantiseAmount, (0.15 * e + 0.85) * 0.6, 1e-7);
    // The result is dropped; the call only keeps the recipe level with the tick channel 0 has
    // already made above.
    recipe[0].tick (0.8, rate);

    for (int i = 0; i < 8; ++i)
        for (int ch : { 1, 0 })
        {
            SCOPED_TRACE (testing::Message() << "tick " << i << " channel " << ch);
            const float amount = ch == 0 ? 0.8f : 0.3f; // channel 1 below half: no quantiser
            expectModulation (m.tick (ch, amount), recipe[ch].tick ((double) amount, rate), 1e-6);
        }
}

// Long enough at a low rate for both phases to wrap many times and for many redraws.
TEST (ChaosModulator, WrapsAndRedrawsFollowTheRecipe)
{
    constexpr double rate = 100.0;
    auto m = freshModulator (rate);
    ChaosRecipe recipe[2] = { ChaosRecipe::start (0), ChaosRecipe::start (1) };
    int draws = 0;

    // 30 seconds at 100 Hz, so with holds of 0.4..1.2 s each channel draws about 25 to 75 times.
    for (int i = 0; i < 3000; ++i)
        for (int ch : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << "tick " << i << " channel " << ch);
            const auto generator = recipe[ch].generator;
            // Looser than in the short test, since rounding in the modulator's float phases builds
            // up over thousands of coarse steps.
            expectModulation (m.tick (ch, 0.9f), recipe[ch].tick (0.9, rate), 2e-4);
            ASSERT_EQ (m.channels[ch].generatorState, recipe[ch].generator);
            ASSERT_EQ (m.channels[ch].holdSamples, recipe[ch].hold);
            draws += generator != recipe[ch].generator ? 1 : 0;

            // The EXPECT_NEAR checks in expectModulation do not end the test, so this stops at the
            // first deviating tick instead of reporting each one that follows.
            if (::testing::Test::HasFailure())
                return;
        }

    EXPECT_GT (draws, 60);
}

TEST (ChaosModulator, OnlyTheLowestBitOfTheChannelCounts)
{
    auto low = freshModulator (48000.0);
    auto high = freshModulator (48000.0);
    bool channelsDiffer = false;

    for (int i = 0; i < 100000; ++i)
    {
        const auto a0 = low.tick (0, 0.9f);
        const auto a1 = low.tick (1, 0.9f);
        const auto b0 = high.tick (2, 0.9f);
        const auto b1 = high.tick (3, 0.9f);
        // Channel 2 must act as channel 0 and channel 3 as channel 1, to the last bit of each
        // output.
        ASSERT_EQ (std::memcmp (&a0, &b0, sizeof (a0)), 0) << i;
        ASSERT_EQ (std::memcmp (&a1, &b1, sizeof (a1)), 0) << i;

        if (i == 0)
            channelsDiffer = a0.driveMultiplier != a1.driveMultiplier && a0.asymmetryOffset != a1.asymmetryOffset;
    }

    EXPECT_TRUE (channelsDiffer); // channels 0 and 1 differ from the first tick on
}

TEST (ChaosModulator, RateChangeKeepsThePhases)
{
    auto m = freshModulator (48000.0);

    for (int i = 0; i < 777; ++i)
        m.tick (0, 1.0f);

    const float slow = m.channels[0].slowPhase;
    m.sampleRate = 192000.0;
    m.tick (0, 1.0f);
    // 2.3247... is 2 pi * 0.37, so the first tick after the change already steps at the new rate
    // from the old phase. After 777 ticks at 48 kHz the phase is only about 0.04, far from a wrap.
    // The step is rounded to float before the addition, which the exact comparison depends on.
    EXPECT_EQ (m.channels[0].slowPhase, slow + (float) (2.324778563656447 / 192000.0));
}
} // namespace
