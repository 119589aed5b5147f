/*
 * Small helpers for audio tests: they generate repeatable signals, put them into JUCE buffers and
 * judge the buffers afterwards. Signals are built as plain vectors first, and toBuffer turns one
 * into a buffer with the same samples in its channels.
 */
#pragma once

#include "common/TestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace dsptest
{
constexpr double pi = 3.141592653589793238462643383279502884;

inline float dbToGain (double db)
{
    // Amplitude scale, so 20 dB is a factor of 10 and -12 dB is about 0.251.
    return (float) std::pow (10.0, db / 20.0);
}

/** Deterministic white noise in -amplitude..amplitude (the shared helper's). */
inline std::vector<float> noise (int numSamples, float amplitude, uint32_t seed)
{
    return testsignals::whiteNoise (numSamples, amplitude, seed);
}

inline std::vector<float>
sine (int numSamples, double frequency, double sampleRate, double amplitude, double phaseRadians = 0.0)
{
    std::vector<float> v ((size_t) numSamples);

    // The phase is computed anew from the index, so rounding errors don't build up over long
    // signals.
    for (int i = 0; i < numSamples; ++i)
        v[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phaseRadians));

    return v;
}

/** A buffer whose every channel holds a copy of the given samples. */
inline juce::AudioBuffer<float> toBuffer (const std::vector<float>& samples, int numChannels)
{
    juce::AudioBuffer<float> b (numChannels, (int) samples.size());

    for (int ch = 0; ch < numChannels; ++ch)
        b.copyFrom (ch, 0, samples.data(), (int) samples.size());

    return b;
}

inline bool allFinite (const juce::AudioBuffer<float>& b, int fromSample = 0)
{
    // A later start lets a caller leave out the first samples.
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = fromSample; i < b.getNumSamples(); ++i)
            if (!std::isfinite (b.getSample (ch, i)))
                return false;

    return true;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Differing sizes count as different, which also keeps the reads below in range.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    // Compared by value: 0.0 equals -0.0, but a NaN makes even a buffer and its own copy differ.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}
} // namespace dsptest
