#include "DSP/PunchMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct PunchFixture
{
    PunchMemory punch;
    std::vector<float> detector[2], clipped[2];

    explicit PunchFixture (int length)
    {
        punch.sampleRate = 48000.0;
        punch.reset();

        for (int c = 0; c < 2; ++c)
        {
            detector[c].assign ((size_t) length, 0.0f);
            clipped[c].assign ((size_t) length, 0.0f);
        }
    }

    // The third fixed argument moves the threshold; 3 and 120 are attack and release. The default
    // focus of 20 Hz keeps the detector full band.
    PunchSettings settings (bool on, float amount, bool monitor, float focusHz = 20.0f) const
    {
        return punch.makeSettings (on, amount, 50.0f, 3.0f, 120.0f, focusHz, monitor);
    }

    void run (const PunchSettings& s, int channels = 2)
    {
        const float* det[2] = { detector[0].data(), detector[1].data() };
        float* out[2] = { clipped[0].data(), clipped[1].data() };
        punch.process (det, out, channels, (int) detector[0].size(), s);
    }

    // A transient every 50 ms that the "clipper" flattened to a fixed 0.1.
    void fillTransients()
    {
        for (size_t i = 0; i < detector[0].size(); ++i)
        {
            // 2400 samples are 50 ms at 48 kHz. The burst falls by a factor e per 100 samples, so
            // it is practically gone before the next one.
            const float burst = std::exp (-(float) (i % 2400) / 100.0f) * (float) std::sin (0.07 * (double) i);
            for (int c = 0; c < 2; ++c)
            {
                // The 0.02 sine lies below the 0.1 ceiling, so between bursts both buffers carry
                // the same samples.
                detector[c][i] = 0.02f * (float) std::sin (0.01 * (double) i) + 3.0f * burst;
                clipped[c][i] = std::max (-0.1f, std::min (0.1f, detector[c][i]));
            }
        }
    }
};
} // namespace

// Compared exactly, without a tolerance: a gain merely close to 1 would fail.
TEST (Punch, AmountZeroIsExactlyTransparent)
{
    PunchFixture f (20000);
    f.fillTransients();
    const auto before = f.clipped[0];
    f.run (f.settings (true, 0.0f, false));

    EXPECT_EQ (f.clipped[0], before);
    EXPECT_EQ (f.punch.channels[0].gain, 1.0f);
    EXPECT_EQ (f.punch.channels[1].gain, 1.0f);
}

TEST (Punch, MonitorAtAmountZeroIsSilent)
{
    PunchFixture f (20000);
    f.fillTransients();
    f.run (f.settings (true, 0.0f, true));

    for (float x : f.clipped[0])
        ASSERT_EQ (x, 0.0f);
}

// Switching the stage off already clears amount and monitor in the settings, although 100 and true
// are asked for.
TEST (Punch, MonitorNeedsTheStageOn)
{
    PunchFixture f (20000);
    f.fillTransients();
    const auto before = f.clipped[1];
    const auto s = f.settings (false, 100.0f, true);
    EXPECT_FALSE (s.monitor);
    EXPECT_EQ (s.amount, 0.0f);
    f.run (s);
    EXPECT_EQ (f.clipped[1], before);
}

// Full amount on transients flattened by far more than 12 dB: the gain rises, but never above 4.
TEST (Punch, GainIsCappedAtFour)
{
    PunchFixture f (48000);
    f.fillTransients();

    for (int c = 0; c < 2; ++c)
        for (auto& x : f.clipped[c])
            x = std::max (-0.01f, std::min (0.01f, x));

    const auto before = f.clipped[0];
    float largestGain = 0.0f;

    // Sample by sample, to watch the gain.
    const auto s = f.settings (true, 100.0f, false);

    // Blocks of one sample work because the envelopes and gain carry over between calls.
    for (size_t i = 0; i < before.size(); ++i)
    {
        const float* det[2] = { &f.detector[0][i], &f.detector[1][i] };
        float* out[2] = { &f.clipped[0][i], &f.clipped[1][i] };
        f.punch.process (det, out, 2, 1, s);
        largestGain = std::max (largestGain, f.punch.channels[0].gain);
        ASSERT_LE (std::abs (f.clipped[0][i]), 4.0f * std::abs (before[i]) + 1e-7f);
    }

    EXPECT_LE (largestGain, 4.0f);
    // Without this lower bound a gain stuck at 1 would pass the cap test.
    EXPECT_GT (largestGain, 3.5f);
}

// At 21 Hz or below the detector is full band; above, it sees x minus its low-passed copy, so a
// constant input leaves the fast envelope near 0.
TEST (Punch, FocusSwitchesTheDetectorAbove21Hz)
{
    for (const float focus : { 20.0f, 21.0f, 22.0f, 1000.0f })
    {
        PunchFixture f (48000);

        for (auto& x : f.detector[0])
            x = 0.5f;

        // One second of constant input lets the filter and envelope settle before the reading.
        f.run (f.settings (true, 50.0f, false, focus), 1);
        const float envelope = f.punch.channels[0].fastEnvelope;

        if (focus <= 21.0f)
            EXPECT_NEAR (envelope, 0.5f, 1e-3f) << focus;
        else
            EXPECT_LT (envelope, 1e-3f) << focus;
    }
}

// The gain law for a step, against the recipe written out here in double precision: after some
// silence the detector jumps to a level A and the clipped signal to a lower B. The fast envelope
// rises at the attack rate, the slow one at 12 Hz, the output envelope at the attack rate;
// z = ((fast / slow) - threshold) / 1.2 with threshold 1.6 - 0.5 sensitivity; the target is
// 1 + amount z (fast / output - 1) in 1..4; the gain moves at the attack rate towards a higher
// target and at the release rate otherwise. Early on z is 1 and the gain rises; once the slow
// envelope has caught up, z falls to 0 and the gain releases back to 1.
TEST (Punch, StepResponseFollowsTheGainLaw)
{
    struct Case
    {
        const char* name;
        double amountPercent, sensitivityPercent, attackMs, releaseMs;
        double stepLevel, clippedLevel;
        bool monitor;
        double highestGain; // at least, to show the case reaches the part of the law it is about
    };

    const Case cases[] = {
        { "half amount, default sensitivity", 50.0, 50.0, 3.0, 120.0, 1.0, 0.25, false, 1.5 },
        { "full amount, high sensitivity, fast attack: the target stops at 4", 100.0, 100.0, 0.5, 40.0, 2.0, 0.1, false,
          3.9 },
        { "low sensitivity, slow attack, monitor", 80.0, 0.0, 20.0, 300.0, 0.8, 0.4, true, 1.1 },
    };

    constexpr double rate = 48000.0, twoPi = 6.283185307179586;
    const auto coefficient = [&] (double hz) { return 1.0 - std::exp (-twoPi * hz / rate); };
    constexpr int silence = 64, length = 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PunchFixture f (length);

        for (int i = silence; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                f.detector[ch][(size_t) i] = (float) c.stepLevel;
                f.clipped[ch][(size_t) i] = (float) c.clippedLevel;
            }

        f.run (f.punch.makeSettings (true, (float) c.amountPercent, (float) c.sensitivityPercent, (float) c.attackMs,
                                     (float) c.releaseMs, 20.0f, c.monitor));

        const double amount = c.amountPercent / 100.0;
        const double threshold = 1.6 - 0.5 * c.sensitivityPercent / 100.0;
        const double attack = coefficient (1000.0 / c.attackMs), release = coefficient (1000.0 / c.releaseMs);
        const double fall = coefficient (30.0), slowRate = coefficient (12.0);
        double fast = 0.0, slow = 0.0, output = 0.0, gain = 1.0, highest = 1.0;
        bool released = false;

        for (int i = 0; i < length; ++i)
        {
            const double d = i < silence ? 0.0 : c.stepLevel, o = i < silence ? 0.0 : c.clippedLevel;
            fast += (d - fast) * (d > fast ? attack : fall);
            slow += (d - slow) * slowRate;
            output += (o - output) * (o > output ? attack : fall);
            const double z = std::clamp ((fast / std::max (slow, 1e-6) - threshold) / 1.2, 0.0, 1.0);
            const double target = std::clamp (1.0 + amount * z * (fast / std::max (output, 1e-6) - 1.0), 1.0, 4.0);
            gain += (target - gain) * (target > gain ? attack : release);
            highest = std::max (highest, gain);
            released = released || (z == 0.0 && gain < highest);

            const double expected = o * (c.monitor ? gain - 1.0 : gain);
            ASSERT_NEAR (f.clipped[0][(size_t) i], expected, 1e-4 * std::max (1.0, std::abs (expected))) << i;
            ASSERT_EQ (f.clipped[1][(size_t) i], f.clipped[0][(size_t) i]) << i;
        }

        EXPECT_GT (highest, c.highestGain);
        EXPECT_TRUE (released);
        // back near 1 by the end; in single precision a slow release stalls where a step would be
        // below half a unit in the last place (with 300 ms at 48 kHz, 1.4e-4 above 1)
        EXPECT_NEAR (f.punch.channels[0].gain, gain, 2e-4);
        EXPECT_LT (gain, 1.0 + 0.01 * (highest - 1.0));
    }
}

TEST (Punch, AttackAndReleaseFloors)
{
    PunchMemory p;
    p.sampleRate = 48000.0;
    // Times of 0 must give the same rates as 0.05 and 1, the smallest values that take effect.
    const auto low = p.makeSettings (true, 50.0f, 50.0f, 0.0f, 0.0f, 20.0f, false);
    const auto floor = p.makeSettings (true, 50.0f, 50.0f, 0.05f, 1.0f, 20.0f, false);
    EXPECT_EQ (low.attackRate, floor.attackRate);
    EXPECT_EQ (low.releaseRate, floor.releaseRate);
    EXPECT_FLOAT_EQ (p.makeSettings (true, 0.0f, 0.0f, 3.0f, 120.0f, 20.0f, false).threshold, 1.6f);
    EXPECT_FLOAT_EQ (p.makeSettings (true, 0.0f, 100.0f, 3.0f, 120.0f, 20.0f, false).threshold, 1.1f);
}

TEST (Punch, MonoLeavesChannelOneAlone)
{
    PunchFixture f (10000);
    f.fillTransients();
    f.run (f.settings (true, 100.0f, false), 1);
    EXPECT_GT (f.punch.channels[0].fastEnvelope, 0.0f);
    EXPECT_EQ (f.punch.channels[1].fastEnvelope, 0.0f);
    EXPECT_EQ (f.punch.channels[1].gain, 1.0f);
}

TEST (Punch, NonFiniteSamplesStayOutOfTheState)
{
    PunchFixture f (4800);
    f.fillTransients();
    f.detector[0][100] = std::numeric_limits<float>::quiet_NaN();
    f.clipped[0][200] = std::numeric_limits<float>::infinity();
    // A focus of 500 Hz keeps the low-pass running, so its state is exposed to the NaN too.
    f.run (f.settings (true, 100.0f, false, 500.0f));

    const auto& s = f.punch.channels[0];

    for (float v : { s.focusLowpass, s.fastEnvelope, s.slowEnvelope, s.outputEnvelope, s.gain })
        EXPECT_TRUE (std::isfinite (v));

    EXPECT_TRUE (std::isfinite (f.clipped[0].back()));
}
