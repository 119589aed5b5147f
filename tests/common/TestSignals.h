#pragma once

// Deterministic music-like test material, shared by the unit tests, the direct render, the host
// tests and the benchmarks: drum-like bursts, pink noise, a logarithmic sweep, a quiet struck tone
// and the noise-and-bursts programme. Plain C++ only (no JUCE), so the host tests can use it
// without any of the plug-in's code. Every generator is a pure function of its arguments.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace testsignals
{
constexpr double pi = 3.141592653589793238462643383279502884;

/** A mono signal; a stereo one is two of them. */
using Mono = std::vector<float>;

inline float dbToGain (double db)
{
    return (float) std::pow (10.0, db / 20.0);
}

inline float peakOf (const Mono& x)
{
    float p = 0.0f;

    for (float v : x)
        p = std::max (p, std::abs (v));

    return p;
}

inline float rmsOf (const Mono& x)
{
    double sum = 0.0;

    for (float v : x)
        sum += (double) v * (double) v;

    return x.empty() ? 0.0f : (float) std::sqrt (sum / (double) x.size());
}

/** The signal scaled so that its sample peak is the given linear level. */
inline Mono withPeak (Mono x, float peak)
{
    const float p = peakOf (x);

    if (p > 0.0f)
        for (auto& v : x)
            v *= peak / p;

    return x;
}

/** Deterministic white noise, uniform in -amplitude..amplitude. */
inline Mono whiteNoise (int numSamples, float amplitude, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Mono v ((size_t) numSamples);

    for (auto& x : v)
        x = dist (rng);

    return v;
}

/** Pink noise (-3 dB per octave, Paul Kellet's filter on white noise uniform in -1..1) at the
    filter's own level. */
inline Mono pinkNoiseUnscaled (int numSamples, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    Mono v ((size_t) numSamples);

    for (auto& x : v)
    {
        const double w = dist (rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }

    return v;
}

/** Pink noise (pinkNoiseUnscaled) at the given RMS level. */
inline Mono pinkNoise (int numSamples, float rms, uint32_t seed)
{
    Mono v = pinkNoiseUnscaled (numSamples, seed);
    const float r = rmsOf (v);

    for (auto& x : v)
        x *= rms / r;

    return v;
}

/** A drum-like pattern at the given sample peak: a kick (a sine falling from 140 to 50 Hz) on
    every beat at 120 bpm, a snare (noise and a 190 Hz tone) on the off-beats and a closed hi-hat
    (short noise) on every eighth, each with its own exponential decay; silence between the hits. */
inline Mono drumBursts (int numSamples, double sampleRate, float peak, uint32_t seed)
{
    const double beat = 0.5;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    Mono v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);
        const double inHalf = std::fmod (t, beat * 0.5);
        const double inEighth = std::fmod (t, beat * 0.25);
        const bool offBeat = std::fmod (t, 2.0 * beat) >= beat;
        const double noise = dist (rng);

        const double kickPhase = 2.0 * pi * (50.0 * inBeat + (90.0 / 30.0) * (1.0 - std::exp (-30.0 * inBeat)));
        const double kick = std::exp (-9.0 * inBeat) * std::sin (kickPhase);
        const double snare =
            offBeat && inBeat < beat * 0.5
                ? std::exp (-22.0 * inHalf) * (0.6 * noise + 0.4 * std::sin (2.0 * pi * 190.0 * inHalf))
                : 0.0;
        const double hat = 0.25 * std::exp (-180.0 * inEighth) * noise;
        v[(size_t) i] = (float) (kick + snare + hat);
    }

    return withPeak (std::move (v), peak);
}

/** A sine whose frequency rises exponentially from f0 to f1 Hz over the signal. */
inline Mono logSweep (int numSamples, double sampleRate, double f0, double f1, float amplitude)
{
    const double duration = numSamples / sampleRate;
    const double k = std::log (f1 / f0);
    Mono v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double phase = 2.0 * pi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
        v[(size_t) i] = (float) ((double) amplitude * std::sin (phase));
    }

    return v;
}

/** A struck, piano-like tone at the given sample peak: a fundamental with four decaying
    partials, struck again every second. */
inline Mono quietTone (int numSamples, double sampleRate, double frequency, float peak)
{
    Mono v ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const double inNote = std::fmod (t, 1.0);
        const double attack = std::min (inNote / 0.004, 1.0);
        double x = 0.0;

        for (int h = 1; h <= 5; ++h)
            x += std::exp (-(1.5 + 0.8 * h) * inNote) / h * std::sin (2.0 * pi * frequency * h * t + 0.3 * h);

        v[(size_t) i] = (float) (attack * x);
    }

    return withPeak (std::move (v), peak);
}

/** Settings of noiseAndBursts. */
struct NoiseAndBursts
{
    float gain = 1.2f;             // overall gain
    double toneAmplitude = 0.4;    // of each channel's tone
    double toneFrequency = 200.0;  // of channel 0, in Hz
    double toneSpacing = 90.0;     // the tone of channel c is toneFrequency + c toneSpacing
    float burstAmplitude = 1.0f;   // of the decaying burst
    double burstPeriod = 0.1;      // seconds between bursts
    double burstDecay = 50.0;      // per second
    double burstFrequency = 150.0; // in Hz
    float noiseAmplitude = 0.1f;   // peak to peak of the noise
    uint32_t seed = 777u;          // of the noise's generator
};

/** A programme of a tone per channel, a decaying burst every period and a little noise (the same
    noise on both channels), the stereo material of the direct render and of the benchmarks. */
inline std::vector<Mono> noiseAndBursts (int numSamples, double sampleRate, const NoiseAndBursts& s = {})
{
    std::vector<Mono> out (2, Mono ((size_t) numSamples));
    uint32_t state = s.seed;

    for (int i = 0; i < numSamples; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float noise = ((float) (state >> 8) / 16777216.0f - 0.5f) * s.noiseAmplitude;
        const double t = i / sampleRate;
        const auto burst = (float) (std::exp (-std::fmod (t, s.burstPeriod) * s.burstDecay) *
                                    std::sin (2.0 * 3.14159265358979 * s.burstFrequency * t));

        for (size_t c = 0; c < 2; ++c)
        {
            const auto tone = (float) (s.toneAmplitude * std::sin (2.0 * 3.14159265358979 *
                                                                   (s.toneFrequency + s.toneSpacing * (double) c) * t));
            out[c][(size_t) i] = s.gain * (tone + s.burstAmplitude * burst + noise);
        }
    }

    return out;
}
} // namespace testsignals
