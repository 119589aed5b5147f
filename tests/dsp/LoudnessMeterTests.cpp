/*
 * Feeds tones, noise and silence to a LoudnessMeter and checks its filter coefficients, gating,
 * windows and handling of odd input. The usual path is preparedMeter, then feed in blocks, then
 * the integrated and short-term getters, where -200 stands for no reading yet. Several tests
 * compare two meters for exact equality, so they depend on the measurement being deterministic
 * down to the last bit.
 */
#include "LoudnessMeter.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using dsptest::dbToGain;
using dsptest::sine;
using dsptest::toBuffer;

// blockSize must be positive, or the loop would not advance. The last block is shorter when the
// length is not a multiple.
void feed (LoudnessMeter& meter, const juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // This constructor refers to the existing samples instead of copying them. It wants
        // non-const pointers, hence the cast; the block itself is const, so the meter gets read
        // access.
        const juce::AudioBuffer<float> block (const_cast<float* const*> (buffer.getArrayOfReadPointers()),
                                              buffer.getNumChannels(), start, n);
        meter.process (block);
    }
}

LoudnessMeter preparedMeter (double rate)
{
    LoudnessMeter m;
    m.prepare (rate);
    return m;
}

/** A 1 kHz tone in both channels, each segment at its peak level in dBFS (below -150: silence). */
juce::AudioBuffer<float>
toneSegments (std::initializer_list<std::pair<double, double>> secondsAndDb, double rate, int numChannels = 2)
{
    std::vector<float> v;

    for (const auto& [seconds, db] : secondsAndDb)
    {
        // Rounds instead of truncating, so a product that lands just under a whole number does not
        // lose a sample.
        const auto n = (int) std::lround (seconds * rate);
        const auto s = sine (n, 1000.0, rate, db < -150.0 ? 0.0 : (double) dbToGain (db));
        v.insert (v.end(), s.begin(), s.end());
    }

    return toBuffer (v, numChannels);
}

// The tolerance of 1e-12 requires the coefficients to be derived and stored in double. The
// high-pass numerator is exactly 1, -2, 1, without gain normalisation.
TEST (LoudnessMeter, KWeightingAt48kMatchesThePublishedCoefficients)
{
    const auto m = preparedMeter (48000.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& s = m.shelfFilters[ch];
        EXPECT_NEAR (s.b0, 1.53512485958697, 1e-12);
        EXPECT_NEAR (s.b1, -2.69169618940638, 1e-12);
        EXPECT_NEAR (s.b2, 1.19839281085285, 1e-12);
        EXPECT_NEAR (s.a1, -1.69065929318241, 1e-12);
        EXPECT_NEAR (s.a2, 0.73248077421585, 1e-12);

        const auto& h = m.highPassFilters[ch];
        EXPECT_EQ (h.b0, 1.0);
        EXPECT_EQ (h.b1, -2.0);
        EXPECT_EQ (h.b2, 1.0);
        EXPECT_NEAR (h.a1, -1.99004745483398, 1e-12);
        EXPECT_NEAR (h.a2, 0.99007225036621, 1e-12);
    }

    // A sub-block lasts 100 ms, so its length follows the sample rate.
    EXPECT_EQ (m.subBlockLength, 4800);
    EXPECT_EQ (preparedMeter (44100.0).subBlockLength, 4410);

    // A rate that is not positive counts as 48000.
    const auto d = preparedMeter (0.0);
    EXPECT_EQ (d.sampleRate, 48000.0);
    EXPECT_EQ (d.subBlockLength, 4800);
    EXPECT_EQ (d.shelfFilters[0].b0, m.shelfFilters[0].b0);
}

struct SineCase
{
    const char* name;
    int bufferChannels;
    bool secondChannelSilent;
    double expected;
};

// A full-scale sine has a mean square of 0.5 per channel. Two channels add up to 1, which reads 0,
// while a single one reads 10 log10(0.5) = -3.01. If the third channel were counted, that case
// would read about +1.76.
TEST (LoudnessMeter, FullScale997HzSine)
{
    const SineCase cases[] = {
        { "stereo", 2, false, 0.0 },
        { "left only", 2, true, -3.01 },
        { "mono buffer", 1, false, -3.01 },
        { "third channel ignored", 3, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto b = toBuffer (sine (48000 * 5, 997.0, 48000.0, 1.0), c.bufferChannels);

        if (c.secondChannelSilent)
            b.clear (1, 0, b.getNumSamples());

        auto m = preparedMeter (48000.0);
        feed (m, b, 512);
        EXPECT_NEAR (m.getShortTermLoudness(), c.expected, 0.02);
        EXPECT_NEAR (m.getIntegratedLoudness(), c.expected, 0.06); // 0.1 LU bins
    }
}

struct GateCase
{
    const char* name;
    juce::AudioBuffer<float> signal;
    double integrated; // -200 = none, NaN = not checked
    double shortTerm;  // -200 = none
    double tolerance;
};

// Tones at the same level in both channels read their peak dBFS directly, which is why levels and
// expectations share numbers. In the relative gate case the ungated mean of -10 and -40 is about
// -13, so the gate sits near -23 and drops the quiet half. A window half filled with silence loses
// 3.0103 dB, as in both short-term cases.
TEST (LoudnessMeter, GatesAndWindows)
{
    const double rate = 48000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GateCase cases[] = {
        { "silence", toneSegments ({ { 5.0, -300.0 } }, rate), -200.0, -200.0, 0.0 },
        { "below the absolute gate", toneSegments ({ { 5.0, -80.0 } }, rate), -200.0, -80.0, 0.05 },
        { "just above the absolute gate", toneSegments ({ { 5.0, -69.0 } }, rate), -69.0, -69.0, 0.06 },
        { "relative gate drops the quiet half", toneSegments ({ { 20.0, -10.0 }, { 20.0, -40.0 } }, rate), -10.0, -40.0,
          0.06 },
        { "shorter than one gating block", toneSegments ({ { 0.3, -20.0 } }, rate), -200.0, -20.0, 0.05 },
        { "exactly one gating block", toneSegments ({ { 0.4, -20.0 } }, rate), -20.0, -20.0, 0.06 },
        { "short-term before 3 s uses what was seen", toneSegments ({ { 1.0, -300.0 }, { 1.0, -20.0 } }, rate), nan,
          -20.0 - 3.0103, 0.06 },
        { "short-term window is 3 s", toneSegments ({ { 3.0, -20.0 }, { 1.5, -300.0 } }, rate), nan, -20.0 - 3.0103,
          0.06 },
        { "blocks above +5 LUFS count as +5", toneSegments ({ { 2.0, 8.0 } }, rate), 5.0, 8.0, 0.06 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto m = preparedMeter (rate);
        // 1000 does not divide the 4800-sample sub-block, so sub-blocks end in the middle of a
        // call.
        feed (m, c.signal, 1000);

        // NaN fails this comparison and is then skipped by the isnan test, so a case without an
        // integrated expectation is not checked.
        if (c.integrated <= -200.0)
        {
            EXPECT_EQ (m.getIntegratedLoudness(), -200.0f);
        }
        else if (!std::isnan (c.integrated))
        {
            EXPECT_NEAR (m.getIntegratedLoudness(), c.integrated, c.tolerance);
        }

        if (c.shortTerm <= -200.0)
        {
            EXPECT_EQ (m.getShortTermLoudness(), -200.0f);
        }
        else
        {
            EXPECT_NEAR (m.getShortTermLoudness(), c.shortTerm, c.tolerance);
        }
    }
}

// The first call stops one sample short of the 4800-sample sub-block and the second delivers just
// that sample. Integrated loudness stays undefined because it needs a 400 ms gating block.
TEST (LoudnessMeter, ShortTermIsDefinedFromTheFirstCompleteSubBlock)
{
    auto m = preparedMeter (48000.0);
    const auto tone = toneSegments ({ { 0.2, -20.0 } }, 48000.0);
    const juce::AudioBuffer<float> first (const_cast<float* const*> (tone.getArrayOfReadPointers()), 2, 0, 4799);
    const juce::AudioBuffer<float> second (const_cast<float* const*> (tone.getArrayOfReadPointers()), 2, 4799, 1);

    m.process (first);
    EXPECT_EQ (m.getShortTermLoudness(), -200.0f);
    m.process (second);
    EXPECT_GT (m.getShortTermLoudness(), -25.0f); // the filters are still settling, so roughly
    EXPECT_EQ (m.getIntegratedLoudness(), -200.0f);
}

TEST (LoudnessMeter, BlockSizeDoesNotChangeTheResult)
{
    // 12 s at 44.1 kHz of tone and noise with changing level, different per channel.
    const double rate = 44100.0;
    juce::AudioBuffer<float> b (2, (int) (12 * rate));
    const auto n0 = dsptest::noise (b.getNumSamples(), 0.3f, 2u);
    const auto n1 = dsptest::noise (b.getNumSamples(), 0.2f, 3u);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // Stretches of 30000 samples, about 0.68 s; the first of every four is 26 dB quieter, so
        // level changes fall at varying places within the sub-blocks.
        const float env = (i / 30000) % 4 == 0 ? 0.05f : 1.0f;
        b.setSample (0, i, env * (n0[(size_t) i] + 0.3f * std::sin (0.05f * (float) i)));
        b.setSample (1, i, env * n1[(size_t) i]);
    }

    auto reference = preparedMeter (rate);
    reference.process (b);
    const float integrated = reference.getIntegratedLoudness();
    const float shortTerm = reference.getShortTermLoudness();
    // Without this guard, meters that all returned -200 would pass the comparisons below.
    ASSERT_GT (integrated, -30.0f);

    // 4410 matches the sub-block at this rate, 5000 crosses at least one boundary per full call,
    // and 1 is the smallest possible block. Exact equality means sums may not be rounded
    // differently depending on how the samples are split.
    for (int blockSize : { 1, 64, 5000, 4410, 77 })
    {
        auto m = preparedMeter (rate);
        feed (m, b, blockSize);
        EXPECT_EQ (m.getIntegratedLoudness(), integrated) << blockSize;
        EXPECT_EQ (m.getShortTermLoudness(), shortTerm) << blockSize;
    }
}

TEST (LoudnessMeter, UnpreparedAndResetMeters)
{
    const auto tone = toneSegments ({ { 2.0, -20.0 } }, 48000.0);

    LoudnessMeter unprepared;
    unprepared.process (tone);
    EXPECT_EQ (unprepared.getIntegratedLoudness(), -200.0f);
    EXPECT_EQ (unprepared.getShortTermLoudness(), -200.0f);

    auto used = preparedMeter (48000.0);
    // Louder than the later tone, so leftovers of this signal would raise the readings after the
    // reset.
    used.process (toneSegments ({ { 2.0, -5.0 } }, 48000.0));
    // No prepare follows, so reset has to clear the measurement but keep the coefficients and
    // rate.
    used.reset();
    EXPECT_EQ (used.getIntegratedLoudness(), -200.0f);
    EXPECT_EQ (used.getShortTermLoudness(), -200.0f);

    auto fresh = preparedMeter (48000.0);
    used.process (tone);
    fresh.process (tone);
    EXPECT_EQ (used.getIntegratedLoudness(), fresh.getIntegratedLoudness());
    EXPECT_EQ (used.getShortTermLoudness(), fresh.getShortTermLoudness());

    // Empty buffers change nothing.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 100);
    used.process (noSamples);
    used.process (noChannels);
    EXPECT_EQ (used.getShortTermLoudness(), fresh.getShortTermLoudness());
}

// The filters are recursive, so one NaN reaching them would stay in their state for good. The bad
// sample lies in the first sub-block of a 6 s signal, far outside the final 3 s window; a finite
// short-term reading therefore shows that the state was never contaminated.
TEST (LoudnessMeter, NonFiniteSampleIsMeasuredAsSilence)
{
    const auto tone = toneSegments ({ { 6.0, -20.0 } }, 48000.0);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        auto withBad = tone;
        auto withZero = tone;
        withBad.setSample (0, 1234, bad);
        withZero.setSample (0, 1234, 0.0f);

        auto a = preparedMeter (48000.0);
        auto b = preparedMeter (48000.0);
        feed (a, withBad, 512);
        feed (b, withZero, 512);

        EXPECT_TRUE (std::isfinite (a.getShortTermLoudness())) << bad;
        EXPECT_EQ (a.getShortTermLoudness(), b.getShortTermLoudness()) << bad;
        EXPECT_EQ (a.getIntegratedLoudness(), b.getIntegratedLoudness()) << bad;
        EXPECT_NEAR (a.getShortTermLoudness(), -20.0f, 0.05f);
    }
}
} // namespace
