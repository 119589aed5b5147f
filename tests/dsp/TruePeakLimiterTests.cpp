// GCC sees juce::AudioBuffer's unchecked malloc through inlining here and warns about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif

#include "OnePole.h"
#include "TruePeakLimiter.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using dsptest::identical;
using dsptest::noise;
using dsptest::toBuffer;

/** Runs the limiter over the whole buffer in blocks of blockSize samples. */
void processInBlocks (TruePeakLimiter& limiter,
                      juce::AudioBuffer<float>& buffer,
                      int blockSize,
                      float ceiling,
                      float releaseMs,
                      bool truePeak,
                      float link)
{
    // The last block is shorter when the length is no multiple of blockSize. State carries over
    // from block to block inside the limiter, so the caller decides when to reset it.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, buffer.getNumSamples() - start);
        // This constructor refers to the existing samples instead of copying them, so the limiter
        // writes its result straight into the caller's buffer.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        limiter.process (block, ceiling, releaseMs, truePeak, link);
    }
}

/** Two channels of noise with a few louder bursts. */
juce::AudioBuffer<float> hotStereo (int numSamples, float amplitude, uint32_t seed)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
    {
        // A different seed per channel keeps the two from being copies of each other, which would
        // hide mistakes in linking.
        const auto n = noise (numSamples, amplitude, seed + (uint32_t) ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // Samples 3000 to 5999 of every 9000 are 2.5 times louder, so the gain has to fall and
            // recover repeatedly. An amplitude of 3 thus reaches up to 7.5.
            const float burst = (i / 3000) % 3 == 1 ? 2.5f : 1.0f;
            b.setSample (ch, i, n[(size_t) i] * burst);
        }
    }

    return b;
}

struct DelayCase
{
    double sampleRate;
    // Look-ahead of 1.5 ms plus 60 samples of oversampler latency: 66 + 60 at 44.1 kHz, 72 + 60 at
    // 48 kHz and 144 + 60 at 96 kHz.
    int expectedDelay;
};

// Each rate runs with true peak off and on, and both expect the same delay: switching the
// detection must not shift the audio.
class LimiterDelay : public testing::TestWithParam<std::tuple<DelayCase, bool>>
{
};

TEST_P (LimiterDelay, ImpulseComesOutAfterTheLookAhead)
{
    const auto [c, truePeak] = GetParam();
    TruePeakLimiter limiter;
    limiter.prepare (c.sampleRate, 512);
    // An assertion, because the checks below use this delay as the position of the impulse.
    ASSERT_EQ (limiter.delaySamples, c.expectedDelay);

    // Below the ceiling the gain stays exactly 1: the impulse comes out unchanged.
    juce::AudioBuffer<float> b (2, 2048);
    // A new AudioBuffer holds undefined samples until it is cleared.
    b.clear();
    b.setSample (0, 0, 0.5f);
    b.setSample (1, 0, -0.5f);
    processInBlocks (limiter, b, 512, 1.0f, 120.0f, truePeak, 0.0f);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        ASSERT_EQ (b.getSample (0, i), i == c.expectedDelay ? 0.5f : 0.0f) << i;
        ASSERT_EQ (b.getSample (1, i), i == c.expectedDelay ? -0.5f : 0.0f) << i;
    }

    // A full-scale impulse into a ceiling of 0.5 comes out at the same place, at 0.5 or below.
    limiter.reset();
    // The buffer holds the output of the first pass, so it has to be cleared along with the
    // limiter's state.
    b.clear();
    b.setSample (0, 0, 1.0f);
    processInBlocks (limiter, b, 512, 0.5f, 120.0f, truePeak, 0.0f);
    int peakAt = 0;

    // The strict comparison keeps the earliest of equal peaks.
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, peakAt)))
            peakAt = i;

    EXPECT_EQ (peakAt, c.expectedDelay);
    EXPECT_LE (b.getMagnitude (0, 0, b.getNumSamples()), 0.5f);
    // The lower bound keeps a limiter that mutes the impulse, or turns it down far too much, from
    // passing.
    EXPECT_GT (b.getSample (0, peakAt), 0.25f);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          LimiterDelay,
                          testing::Combine (testing::Values (DelayCase { 44100.0, 126 },
                                                             DelayCase { 48000.0, 132 },
                                                             DelayCase { 96000.0, 204 }),
                                            testing::Bool()));

struct HotCase
{
    float ceiling;
    bool truePeak;
    float link;
};

TEST (TruePeakLimiter, EveryOutputSampleWithinTheCeiling)
{
    const HotCase cases[] = {
        { 1.0f, false, 0.0f },        { 1.0f, true, 0.0f }, { 1.0f, true, 1.0f },
        { 0.5f, false, 1.0f },        { 0.5f, true, 0.5f }, { 0.25118864f, true, 1.0f }, // -12 dB
        { 0.25118864f, false, 0.0f },
    };

    // Made once and copied for each case, as processing overwrites its buffer.
    const auto input = hotStereo (48000, 3.0f, 21u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ceiling " << c.ceiling << " tp " << c.truePeak << " link " << c.link);
        TruePeakLimiter limiter;
        limiter.prepare (48000.0, 512);
        auto b = input;
        processInBlocks (limiter, b, 512, c.ceiling, 50.0f, c.truePeak, c.link);

        int atCeiling = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const float v = std::abs (b.getSample (ch, i));
                ASSERT_LE (v, c.ceiling) << ch << " " << i;
                // Landing exactly on the ceiling is taken as a sign of the clamp, since a product
                // with a smoothed gain seldom hits that very float.
                atCeiling += v == c.ceiling ? 1 : 0;
            }

        // The gain does the limiting; the final clamp only catches the rest.
        EXPECT_LT (atCeiling, b.getNumSamples() / 50);
        // The RMS covers 40000 samples from 5000 on. Without this check a silent output would pass
        // everything above.
        EXPECT_GT (b.getRMSLevel (0, 5000, 40000), 0.2f * c.ceiling);
    }
}

struct LinkCase
{
    float link;
    // Equals 1 + (0.5 - 1) * link with link held to 0..1, so 0.25 gives 0.875. A link of -1 acts
    // as 0, 2 acts as 1, and NaN acts as unlinked.
    float expectedRightGain; // left needs 0.5, right needs 1
};

TEST (TruePeakLimiter, LinkMovesTheQuietChannelTowardsTheLoudOne)
{
    const LinkCase cases[] = {
        { 0.0f, 1.0f },
        { 0.25f, 0.875f },
        { 0.5f, 0.75f },
        { 1.0f, 0.5f },
        { -1.0f, 1.0f },
        { 2.0f, 0.5f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "link " << c.link);
        TruePeakLimiter limiter;
        limiter.prepare (48000.0, 480);
        juce::AudioBuffer<float> b (2, 48000);
        // A constant 2 against a ceiling of 1 needs a gain of 0.5 throughout, while 0.1 needs
        // none. Steady levels let the gain settle, so it can be compared with an exact target.
        juce::FloatVectorOperations::fill (b.getWritePointer (0), 2.0f, b.getNumSamples());
        juce::FloatVectorOperations::fill (b.getWritePointer (1), 0.1f, b.getNumSamples());
        processInBlocks (limiter, b, 480, 1.0f, 100.0f, false, c.link);

        EXPECT_NEAR (limiter.smoothedGain[0], 0.5f, 1e-5f);
        EXPECT_NEAR (limiter.smoothedGain[1], c.expectedRightGain, 1e-5f);
        // The last sample is far beyond the delay, so it carries the settled gain.
        EXPECT_NEAR (b.getSample (1, 47999), 0.1f * c.expectedRightGain, 1e-5f);
    }
}

TEST (TruePeakLimiter, LinkedQuietChannelFollowsTheLoudOneSampleBySample)
{
    auto input = hotStereo (20000, 2.0f, 5u);
    // Makes the second channel a copy of the first at a hundredth. It peaks near 0.05, so any
    // reduction on it can only come from the link.
    juce::FloatVectorOperations::copyWithMultiply (input.getWritePointer (1), input.getReadPointer (0), 0.01f,
                                                   input.getNumSamples());

    for (float link : { 0.0f, 1.0f })
    {
        TruePeakLimiter limiter;
        limiter.prepare (44100.0, 256);
        auto b = input;
        processInBlocks (limiter, b, 256, 1.0f, 80.0f, true, link);
        const int d = limiter.delaySamples;

        // Earlier output is still the delay line's initial silence and has no matching input
        // sample.
        for (int i = d; i < b.getNumSamples(); ++i)
        {
            if (link == 0.0f) // the quiet channel needs nothing and is only delayed
            {
                ASSERT_EQ (b.getSample (1, i), input.getSample (1, i - d)) << i;
            }
            else if (std::abs (b.getSample (0, i)) < 1.0f) // the same gain as the loud channel (before its clamp)
            {
                ASSERT_NEAR (b.getSample (1, i), 0.01f * b.getSample (0, i), 1e-6f) << i;
            }
        }
    }
}

TEST (TruePeakLimiter, MonoEqualsTheFirstChannelOfUnlinkedStereo)
{
    const auto stereo = hotStereo (30000, 2.0f, 9u);

    for (bool truePeak : { false, true })
    {
        TruePeakLimiter a, m;
        a.prepare (48000.0, 512);
        m.prepare (48000.0, 512);
        auto s = stereo;
        juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
        mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());

        processInBlocks (a, s, 512, 0.7f, 60.0f, truePeak, 0.0f);
        // The link differs from the stereo run on purpose: with one channel the lower of the needs
        // is that channel's own, so full linking changes nothing.
        processInBlocks (m, mono, 512, 0.7f, 60.0f, truePeak, 1.0f); // link has no partner in mono

        for (int i = 0; i < mono.getNumSamples(); ++i)
            ASSERT_EQ (mono.getSample (0, i), s.getSample (0, i)) << truePeak << " " << i;

        // The second gain was not used in mono and keeps its starting value.
        EXPECT_EQ (m.smoothedGain[1], 1.0f);
        // A peak over two channels cannot be below the peak over the first one alone.
        EXPECT_LE (m.blockPeak, a.blockPeak);
        EXPECT_GT (m.blockPeak, 0.0f);
    }
}

TEST (TruePeakLimiter, ReleaseBelowOneMillisecondCountsAsOne)
{
    const auto input = hotStereo (20000, 2.0f, 17u);

    // Builds a new limiter for each call, so no run inherits gain or delayed audio from the one
    // before.
    auto run = [&] (float releaseMs)
    {
        TruePeakLimiter limiter;
        limiter.prepare (44100.0, 512);
        auto b = input;
        processInBlocks (limiter, b, 512, 0.9f, releaseMs, false, 0.5f);
        return b;
    };

    const auto oneMs = run (1.0f);

    for (float r : { 0.0f, 0.5f, -10.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (identical (run (r), oneMs)) << r;

    // Shows that the release time does change the output, as the equalities above would also hold
    // if it were ignored.
    EXPECT_FALSE (identical (run (100.0f), oneMs));
}

TEST (TruePeakLimiter, UnpreparedOrEmptyLeavesEverythingUntouched)
{
    const auto input = hotStereo (1000, 2.0f, 1u);

    TruePeakLimiter unprepared;
    auto b = input;
    // With a ceiling of 0.1 a prepared limiter would change this input clearly, so unchanged
    // samples show that the call did nothing.
    unprepared.process (b, 0.1f, 10.0f, true, 1.0f);
    EXPECT_TRUE (identical (b, input));
    EXPECT_EQ (unprepared.blockPeak, 0.0f);

    // Empty buffers leave the delay position and every other state alone.
    TruePeakLimiter used, reference;
    // Both limiters get the same audio, and only one of them also gets the empty buffers. Any
    // state these moved shows up in the second pass.
    used.prepare (48000.0, 256);
    reference.prepare (48000.0, 256);
    auto first = input, firstRef = input;
    processInBlocks (used, first, 256, 0.5f, 10.0f, true, 1.0f);
    processInBlocks (reference, firstRef, 256, 0.5f, 10.0f, true, 1.0f);

    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    used.process (noSamples, 0.5f, 10.0f, true, 1.0f);
    used.process (noChannels, 0.5f, 10.0f, true, 1.0f);

    // Continues without a reset, because the second pass has to start from the state the first one
    // left.
    auto second = input, secondRef = input;
    processInBlocks (used, second, 256, 0.5f, 10.0f, true, 1.0f);
    processInBlocks (reference, secondRef, 256, 0.5f, 10.0f, true, 1.0f);
    EXPECT_TRUE (identical (second, secondRef));
}

TEST (TruePeakLimiter, LongBlocksMatchBlocksOfThePreparedSize)
{
    const auto input = hotStereo (5000, 2.5f, 33u);

    for (bool truePeak : { false, true })
    {
        // Prepared for 64, given one block of 5000 (pieces of 64 inside) ...
        TruePeakLimiter small;
        small.prepare (48000.0, 64);
        auto a = input;
        // 5000 samples make 78 pieces of 64 and one of 8, so the short remainder is covered too.
        small.process (a, 0.8f, 40.0f, truePeak, 1.0f);

        // ... the same as blocks of 64, and as a limiter prepared for the whole length.
        TruePeakLimiter stepped, large;
        stepped.prepare (48000.0, 64);
        large.prepare (48000.0, 5000);
        auto b = input, c = input;
        processInBlocks (stepped, b, 64, 0.8f, 40.0f, truePeak, 1.0f);
        large.process (c, 0.8f, 40.0f, truePeak, 1.0f);

        EXPECT_TRUE (identical (a, b)) << truePeak;
        EXPECT_TRUE (identical (a, c)) << truePeak;
        // Both took the input in a single call, so equal values mean the peak is gathered over all
        // the pieces and not just the last.
        EXPECT_EQ (small.blockPeak, large.blockPeak);
    }
}

TEST (TruePeakLimiter, HugeCeilingOnlyDelays)
{
    const auto input = hotStereo (4000, 1.0f, 44u);
    TruePeakLimiter limiter;
    limiter.prepare (44100.0, 512);
    auto b = input;
    // No sample comes near this ceiling, so the gain stays exactly 1 and the output can be
    // compared without a margin.
    processInBlocks (limiter, b, 512, 1000000.0f, 120.0f, false, 1.0f);
    const int d = limiter.delaySamples;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), i < d ? 0.0f : input.getSample (ch, i - d)) << i;
}

TEST (TruePeakLimiter, ResetGivesSilenceAndMatchesAFreshPreparation)
{
    const auto input = hotStereo (6000, 2.0f, 3u);
    TruePeakLimiter used, fresh;
    used.prepare (48000.0, 512);
    auto b = input;
    processInBlocks (used, b, 512, 0.6f, 30.0f, true, 0.3f);
    // Makes sure there is a peak to clear, or the zero after the reset would prove nothing.
    ASSERT_GT (used.blockPeak, 1.0f);

    used.reset();
    EXPECT_EQ (used.blockPeak, 0.0f);
    juce::AudioBuffer<float> silence (2, 1024);
    silence.clear();
    // 1024 samples exceed the delay of 132, so audio left in the delay line would come out within
    // this block.
    used.process (silence, 0.6f, 30.0f, true, 0.3f);
    EXPECT_EQ (silence.getMagnitude (0, 1024), 0.0f);
    EXPECT_EQ (used.blockPeak, 0.0f);

    // The silent block advanced the state again, and the comparison with a fresh limiter needs
    // both at the start.
    used.reset();
    fresh.prepare (48000.0, 512);
    auto x = input, y = input;
    processInBlocks (used, x, 512, 0.6f, 30.0f, true, 0.3f);
    processInBlocks (fresh, y, 512, 0.6f, 30.0f, true, 0.3f);
    EXPECT_TRUE (identical (x, y));
}

TEST (TruePeakLimiter, TruePeakSeesBetweenTheSamples)
{
    // fs/4 at 45 degrees: every sample is at 0.707 of the crest.
    auto b = toBuffer (dsptest::sine (4800, 12000.0, 48000.0, 1.0, dsptest::pi / 4.0), 2);
    // About 0.707, although the sine itself reaches 1.
    const float samplePeak = b.getMagnitude (0, 0, b.getNumSamples());

    TruePeakLimiter limiter;
    limiter.prepare (48000.0, 512);
    // The first pass works on a copy, so the second still finds the unprocessed sine.
    auto off = b;
    processInBlocks (limiter, off, 512, 1000000.0f, 100.0f, false, 0.0f);
    EXPECT_EQ (limiter.blockPeak, samplePeak);

    limiter.reset();
    // Only the true peak switch differs from the first pass. The oversampled detection should now
    // report close to 1.
    processInBlocks (limiter, b, 512, 1000000.0f, 100.0f, true, 0.0f);
    EXPECT_NEAR (limiter.blockPeak, 1.0f, 0.05f);
}

TEST (TruePeakLimiter, NonFiniteSampleLeavesNoTrace)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (bool truePeak : { false, true })
        {
            SCOPED_TRACE (testing::Message() << bad << " tp " << truePeak);
            TruePeakLimiter limiter;
            limiter.prepare (48000.0, 512);
            auto b = hotStereo (48000, 1.5f, 8u);
            // Placed in the first channel only. With full linking a spoiled gain would reach the
            // second channel as well.
            b.setSample (0, 1000, bad);
            processInBlocks (limiter, b, 512, 0.9f, 20.0f, truePeak, 1.0f);

            // Only the bad sample itself may come out non-finite.
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // At 48 kHz this is sample 1132. The delay line passes the bad value on, but gain
                // and detection must not spread it to its neighbours.
                if (i != 1000 + limiter.delaySamples)
                {
                    ASSERT_TRUE (std::isfinite (b.getSample (0, i)) && std::isfinite (b.getSample (1, i))) << i;
                }
            }

            EXPECT_FALSE (std::isnan (limiter.blockPeak));
            EXPECT_TRUE (std::isfinite (limiter.smoothedGain[0]) && std::isfinite (limiter.smoothedGain[1]));
            // An infinite peak would ask for 0.9 / inf = 0. The loudest noise, 3.75, needs 0.24,
            // so a gain below 0.1 would mean it is still stuck low.
            EXPECT_GT (limiter.smoothedGain[0], 0.1f); // released again
        }
}
} // namespace

namespace
{
/** The limiter written out plainly, one sample at a time, with the need taken as the minimum of
    the whole ring every sample. The real limiter (sliding minimum, pieces) must match it bit for bit. */
struct PlainLimiter
{
    // The second 2 is an exponent: two doubling stages give four times the sample rate. The last
    // argument leaves the latency as it is, possibly fractional.
    juce::dsp::Oversampling<float> oversampler { 2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                 true, false };
    std::vector<float> line[2], ring[2];
    // One pair of positions serves both channels, so their entries stay aligned in time.
    int writePos = 0, ringPos = 0, window = 0, delay = 0;
    float gain[2] = { 1.0f, 1.0f };
    double rate = 0.0;

    PlainLimiter (double sampleRate, int maxBlock) : rate (sampleRate)
    {
        // Sets the largest block the oversampler can take, so process must not be given more than
        // maxBlock samples.
        oversampler.initProcessing ((size_t) maxBlock);
        // 1.5 ms, or 72 samples at 48 kHz. The lower limit of 1 keeps the ring from being empty
        // and the divisions by window valid.
        window = std::max (1, (int) std::round (rate * 1.5 * 0.001));
        // Rounded up because the delay line moves in whole samples. The latency is included even
        // when true peak is off, so both modes delay alike.
        delay = (int) std::ceil (oversampler.getLatencyInSamples()) + window;

        for (int ch = 0; ch < 2; ++ch)
        {
            // One slot more than the delay, so the slot being read and the slot being written
            // differ.
            line[ch].assign ((size_t) delay + 1, 0.0f);
            // A need of 1 means no reduction, so the still unused entries don't affect the
            // minimum.
            ring[ch].assign ((size_t) window, 1.0f);
        }
    }

    void process (juce::AudioBuffer<float>& b, float ceiling, float releaseMs, bool truePeak, float link)
    {
        // Channels beyond the second are left as they are. At least one is expected, since need[n
        // - 1] is read below.
        const int n = std::min (b.getNumChannels(), 2), N = b.getNumSamples();
        // Keeps the limits of the final clamp in order, which std::clamp requires, and the needed
        // gain above zero for finite peaks.
        const float c = std::max (ceiling, 1e-6f);
        // Turns the release time into a frequency: 50 ms gives 20 Hz, and anything below 1 ms
        // counts as 1000 Hz.
        const float r = onePoleCoefficient (1000.0f / std::max (releaseMs, 1.0f), rate);
        const float k = std::clamp (link, 0.0f, 1.0f);
        std::vector<float> detected[2];

        for (int ch = 0; ch < n; ++ch)
        {
            detected[ch].assign ((size_t) N, 0.0f);

            if (!truePeak)
                for (int i = 0; i < N; ++i)
                    detected[ch][(size_t) i] = std::abs (b.getSample (ch, i));
        }

        if (truePeak)
        {
            juce::AudioBuffer<float> copy (n, N);

            for (int ch = 0; ch < n; ++ch)
                copy.copyFrom (ch, 0, b, ch, 0, N);

            juce::dsp::AudioBlock<float> block (copy);
            // The returned block refers to the oversampler's own memory, so it is read out before
            // the next call.
            const auto up = oversampler.processSamplesUp (block);

            // Input sample i owns the upsampled values 4i to 4i + 3, and the largest magnitude
            // counts. These lag the input by the filter latency, which the delay includes.
            for (int ch = 0; ch < n; ++ch)
                for (int i = 0; i < N; ++i)
                    for (int j = 0; j < 4; ++j)
                        detected[ch][(size_t) i] =
                            std::max (detected[ch][(size_t) i], std::abs (up.getSample (ch, 4 * i + j)));
        }

        const int L = delay + 1;

        for (int i = 0; i < N; ++i)
        {
            for (int ch = 0; ch < n; ++ch)
            {
                // This is the oldest slot: with a delay of 132, L is 133, and writing at 5 reads
                // from 6.
                const float delayed = line[ch][(size_t) ((writePos + L - delay) % L)];
                // Has to store the input before setSample below overwrites it in the buffer.
                line[ch][(size_t) writePos] = b.getSample (ch, i);
                b.setSample (ch, i, delayed);
            }

            writePos = (writePos + 1) % L;
            // An absent second channel keeps a need of 1.
            float need[2] = { 1.0f, 1.0f };

            for (int ch = 0; ch < n; ++ch)
            {
                const float p = detected[ch][(size_t) i];
                // A peak of 2 under a ceiling of 0.5 needs 0.25. The comparison also keeps zero
                // out of the division, and is false for a NaN, which then counts as needing
                // nothing.
                ring[ch][(size_t) ringPos] = p > c ? c / p : 1.0f;
                need[ch] = std::min (*std::min_element (ring[ch].begin(), ring[ch].end()), 1.0f);
            }

            ringPos = (ringPos + 1) % window;
            // The stricter need of the two. In mono both arguments are the same entry, so linking
            // has no effect.
            const float m = std::min (need[0], need[n - 1]);

            for (int ch = 0; ch < n; ++ch)
            {
                // Needs of 0.5 and 1 with a link of 0.25 give the second channel 1 - 0.5 * 0.25 =
                // 0.875, while the first stays at 0.5.
                const float target = need[ch] + (m - need[ch]) * k;
                float s = gain[ch];
                // Falling covers 1 / window of the remaining distance per sample, and max stops
                // rounding from carrying it below the target. Rising uses the slower or faster
                // release coefficient. The order of operations matters for a match down to the
                // last bit.
                s = s > target ? std::max (s + (target - s) / (float) window, target) : s + (target - s) * r;
                gain[ch] = s;
                b.setSample (ch, i, b.getSample (ch, i) * s);
            }
        }

        // Catches what the gain leaves above the ceiling, since it only approaches its target
        // gradually.
        for (int ch = 0; ch < n; ++ch)
            for (int i = 0; i < N; ++i)
                b.setSample (ch, i, std::clamp (b.getSample (ch, i), -c, c));
    }
};

struct PlainCase
{
    double rate;
    int channels;
    bool truePeak;
    float ceiling, releaseMs, link;
    int blockSize;
};

TEST (TruePeakLimiter, SlidingMinimumMatchesThePlainFormBitForBit)
{
    // The rows mix rates, mono and stereo, both detection modes and uneven block sizes, down to
    // single samples.
    const PlainCase cases[] = {
        { 44100.0, 2, false, 0.5f, 120.0f, 1.0f, 512 }, { 48000.0, 2, true, 0.9f, 30.0f, 0.5f, 480 },
        { 96000.0, 2, true, 0.25f, 1.0f, 0.0f, 256 },   { 48000.0, 1, false, 0.7f, 300.0f, 1.0f, 333 },
        { 44100.0, 1, true, 1.0f, 5.0f, 0.0f, 64 },     { 48000.0, 2, false, 0.3f, 2.0f, 0.8f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.channels << " ch, tp " << c.truePeak << ", ceiling "
                                         << c.ceiling << ", block " << c.blockSize);
        // Ten seconds of noise in bursts of changing level, so the ring minimum keeps moving.
        auto stereo = hotStereo ((int) (10 * c.rate), 2.0f, 77u);
        juce::AudioBuffer<float> input (c.channels, stereo.getNumSamples());

        for (int ch = 0; ch < c.channels; ++ch)
            input.copyFrom (ch, 0, stereo, ch, 0, stereo.getNumSamples());

        TruePeakLimiter limiter;
        limiter.prepare (c.rate, c.blockSize);
        PlainLimiter plain (c.rate, c.blockSize);
        auto a = input, b = input;
        processInBlocks (limiter, a, c.blockSize, c.ceiling, c.releaseMs, c.truePeak, c.link);

        for (int start = 0; start < b.getNumSamples(); start += c.blockSize)
        {
            // The plain form works on a copy of each block that is written back afterwards. Block
            // boundaries are the same as for the limiter.
            juce::AudioBuffer<float> block (c.channels, std::min (c.blockSize, b.getNumSamples() - start));

            for (int ch = 0; ch < c.channels; ++ch)
                block.copyFrom (ch, 0, b, ch, start, block.getNumSamples());

            plain.process (block, c.ceiling, c.releaseMs, c.truePeak, c.link);

            for (int ch = 0; ch < c.channels; ++ch)
                b.copyFrom (ch, start, block, ch, 0, block.getNumSamples());
        }

        // Compared separately, because a different delay would also make the buffers differ and
        // hide the cause.
        EXPECT_EQ (limiter.delaySamples, plain.delay);
        EXPECT_TRUE (identical (a, b));
    }
}

TEST (TruePeakLimiter, ChannelCountChangesMatchThePlainForm)
{
    // Some blocks carry only the first channel: meanwhile the second channel's ring keeps its
    // old entries, and afterwards its need is still the minimum of that whole ring.
    for (bool truePeak : { false, true })
    {
        SCOPED_TRACE (testing::Message() << "tp " << truePeak);
        const double rate = 48000.0;
        // Shorter than the 72-entry ring at 48 kHz, so a single one-channel block passes over only
        // part of the second channel's entries.
        const int blockSize = 40;
        const auto input = hotStereo ((int) (4 * rate), 2.0f, 91u);
        auto a = input, b = input;
        TruePeakLimiter limiter;
        limiter.prepare (rate, blockSize);
        PlainLimiter plain (rate, blockSize);
        int block = 0;

        for (int start = 0; start < input.getNumSamples(); start += blockSize, ++block)
        {
            const int n = std::min (blockSize, input.getNumSamples() - start);
            // Blocks 2, 7, 12 and 3, 10, 17 and so on are mono. The two patterns meet at times, as
            // in blocks 2 and 3, giving a gap of 80 samples, longer than the ring.
            const int channels = block % 5 == 2 || block % 7 == 3 ? 1 : 2;
            // In mono blocks the view leaves out the second channel, whose samples stay raw input
            // in both buffers and therefore still compare equal.
            juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), channels, start, n);
            juce::AudioBuffer<float> viewB (b.getArrayOfWritePointers(), channels, start, n);
            limiter.process (viewA, 0.6f, 30.0f, truePeak, 0.7f);
            plain.process (viewB, 0.6f, 30.0f, truePeak, 0.7f);
        }

        EXPECT_TRUE (identical (a, b));
    }
}
} // namespace
