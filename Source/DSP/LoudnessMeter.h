#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** Direct Form I biquad in double precision, a0 normalised to 1. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Loudness after ITU-R BS.1770: K-weighting per channel, 100 ms sub-blocks, 400 ms gating blocks
    every 100 ms, absolute gate -70 LUFS and relative gate -10 LU for the integrated value (from a
    histogram in 0.1 LU bins, -70..+5 LUFS), 3 s window for the short-term value. -200 = no value. */
struct LoudnessMeter
{
    static constexpr int ringSize = 30;
    static constexpr int numBins = 751;

    Biquad shelfFilters[2];
    Biquad highPassFilters[2];
    std::vector<double> channelSumSquares;
    std::vector<double> subBlockRing;
    int32_t ringIndex = 0;
    int32_t subBlockLength = 0;
    int32_t samplesInSubBlock = 0;
    int32_t subBlocksSeen = 0;
    std::array<int32_t, numBins> histogram {};
    double gatedEnergySum = 0.0;
    int32_t gatedBlockCount = 0;
    int32_t numChannels = 2;
    double sampleRate = 48000.0;

    /** Designs the K-weighting filters for the rate (not positive counts as 48000), sizes the
        vectors (allocates) and resets. */
    void prepare (double newSampleRate);

    /** Restarts the measurement; coefficients, sub-block length and rate stay. */
    void reset() noexcept;

    /** Feeds the first min(channels, 2) channels. A non-finite sample is measured as silence,
        so it cannot stay in the filters. */
    void process (const juce::AudioBuffer<float>& buffer) noexcept;

    float getIntegratedLoudness() const noexcept;
    float getShortTermLoudness() const noexcept;
};
