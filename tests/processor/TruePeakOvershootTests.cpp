// What the limiter promises and what it does not: its last step clamps every output *sample* to
// the ceiling, so the sample peak never passes it; the level between the samples (the true peak,
// as a converter reconstructs it) can. This measures that overshoot on hard material at a ceiling
// of -1 dB with the true-peak detector on, for the whole chain at 4x and for the limiter alone,
// with libebur128's true-peak meter and a 32x windowed-sinc reference, and prints the figures
// (the README quotes them). The bound asserted on the true peak is deliberately loose: it is there
// to catch a limiter that stops limiting, not to pin the figures.

#include "DSP/TruePeakLimiter.h"
#include "ProcessorTestKit.h"
#include "common/TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace testkit;

namespace
{
constexpr double fs = 48000.0;
constexpr double pi = 3.141592653589793238462643383279502884;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int length = 12000; // 0.25 s: the sanitizer builds check the code, the figures come from the plain build
#else
constexpr int length = 72000; // 1.5 s
#endif

double toDb (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1e-12));
}

// The largest magnitude of the band-limited signal through the samples, evaluated at 32 points
// per sample: a Kaiser-windowed sinc (beta 12) over 128 samples, each phase normalised to unit
// gain (flat within 0.2 % up to 20 kHz at 48 kHz, see the test below).
double referenceTruePeak (const std::vector<float>& x)
{
    constexpr int phases = 32, half = 64, width = 2 * half;
    constexpr double beta = 12.0;
    const auto bessel0 = [] (double v)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 60; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }

        return sum;
    };

    // The point i + p/32 is the sum over m of taps[m][p] x[i + m - (half - 1)]; its distance from
    // that sample is t. Phase 0 is the sample itself.
    std::vector<double> taps ((size_t) (width * phases));

    for (int p = 0; p < phases; ++p)
    {
        double sum = 0.0;

        for (int m = 0; m < width; ++m)
        {
            const double t = (double) (half - 1 - m) + (double) p / phases;
            const double r = t / half;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double h = sinc * bessel0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / bessel0 (beta);
            taps[(size_t) (m * phases + p)] = h;
            sum += h;
        }

        for (int m = 0; m < width; ++m)
            taps[(size_t) (m * phases + p)] /= sum;
    }

    std::vector<double> padded (x.size() + (size_t) width, 0.0);

    for (size_t i = 0; i < x.size(); ++i)
        padded[i + (size_t) (half - 1)] = x[i];

    double peak = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        double y[phases] = {};

        for (int m = 0; m < width; ++m)
        {
            const double v = padded[i + (size_t) m];
            const double* row = taps.data() + m * phases;

            for (int p = 0; p < phases; ++p) // independent sums: the compiler may vectorise this
                y[p] += row[p] * v;
        }

        for (double v : y)
            peak = std::max (peak, std::abs (v));
    }

    return peak;
}

// Raised-cosine fades over the given number of samples at both ends, then 2048 samples of silence, so
// that neither the start nor the cut at the end is a step of its own (the bursts keep their
// steps inside). The silence lets the limiter's look-ahead empty.
std::vector<float> faded (std::vector<float> v, int fadeIn)
{
    const int n = (int) v.size(), fadeOut = 480;

    for (int i = 0; i < fadeIn && i < n; ++i)
        v[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (pi * i / fadeIn));

    for (int i = 0; i < fadeOut && i < n; ++i)
        v[(size_t) (n - 1 - i)] *= (float) (0.5 - 0.5 * std::cos (pi * i / fadeOut));

    v.resize (v.size() + 2048, 0.0f);
    return v;
}

double libebur128TruePeak (const std::vector<float>& left, const std::vector<float>& right)
{
    ebur128_state* meter = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (2 * left.size());

    for (size_t i = 0; i < left.size(); ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }

    ebur128_add_frames_float (meter, interleaved.data(), left.size());
    double peaks[2] = { 0.0, 0.0 };
    ebur128_true_peak (meter, 0, &peaks[0]);
    ebur128_true_peak (meter, 1, &peaks[1]);
    ebur128_destroy (&meter);
    return std::max (peaks[0], peaks[1]);
}

struct HardSignal
{
    std::string name;
    Signal samples;
};

// Hard material for a sample-peak clamp, each with a sample peak of about +6 dBFS.
std::vector<HardSignal> hardSignals()
{
    std::vector<HardSignal> signals;
    const auto stereo = [] (const std::vector<float>& mono, int fadeIn = 480) {
        return Signal { faded (mono, fadeIn), faded (mono, fadeIn) };
    };
    const auto scaledToPeak = [] (std::vector<float> v, double peak)
    {
        float largest = 0.0f;

        for (float x : v)
            largest = std::max (largest, std::abs (x));

        for (auto& x : v)
            x = (float) ((double) x * peak / (double) largest);

        return v;
    };

    signals.push_back ({ "sweep 5-20 kHz", stereo (testsignals::logSweep (length, fs, 5000.0, 20000.0, 2.0f)) });

    // pink noise, different in the two channels
    Signal pink;

    for (uint32_t c = 0; c < 2; ++c)
        pink.push_back (faded (scaledToPeak (testsignals::pinkNoiseUnscaled (length, 1234u + c), 2.0), 480));

    signals.push_back ({ "pink noise", pink });

    std::vector<float> square ((size_t) length);

    for (int i = 0; i < length; ++i)
        square[(size_t) i] = (i % 16) < 8 ? 2.0f : -2.0f; // 3 kHz at 48 kHz

    signals.push_back ({ "square 3 kHz", stereo (square) });

    std::vector<float> bursts ((size_t) length);
    std::mt19937 rng (99u);
    std::uniform_real_distribution<double> white (-1.0, 1.0);

    for (int i = 0; i < length; ++i)
        bursts[(size_t) i] = (float) (white (rng) * std::exp (-(i % 7200) / (0.02 * fs)));

    signals.push_back ({ "decaying noise bursts", stereo (scaledToPeak (bursts, 2.0), 1) });

    std::vector<float> quarter ((size_t) length);

    for (int i = 0; i < length; ++i)
        quarter[(size_t) i] = (float) (2.0 * std::sin (pi / 2.0 * i + pi / 4.0)); // samples at 45 degrees

    signals.push_back ({ "sine fs/4 at 45 degrees", stereo (quarter) });
    return signals;
}

struct Measurement
{
    double samplePeakDb, libTruePeakDb, referenceTruePeakDb;
};

Measurement measure (const Signal& out)
{
    double samplePeak = 0.0, reference = 0.0;

    for (const auto& channel : out)
    {
        for (float x : channel)
            samplePeak = std::max (samplePeak, (double) std::abs (x));

        reference = std::max (reference, referenceTruePeak (channel));
    }

    return { toDb (samplePeak), toDb (libebur128TruePeak (out[0], out[1])), toDb (reference) };
}
} // namespace

// The reference interpolator itself: a sine at a quarter of the rate sampled at 45 degrees has
// samples at 0.707 of its crest, and a sine well below Nyquist gives its own amplitude.
TEST (TruePeakOvershoot, TheReferenceFindsTheCrestBetweenTheSamples)
{
    std::vector<float> quarter (4000), slow (4000), bright (4000);

    for (int i = 0; i < 4000; ++i)
    {
        quarter[(size_t) i] = (float) (0.5 * std::sin (pi / 2.0 * i + pi / 4.0));
        slow[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * 997.0 / fs * i + 0.3));
        bright[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * 20000.0 / fs * i + 0.3));
    }

    EXPECT_NEAR (referenceTruePeak (faded (quarter, 480)), 0.5, 0.5 * 0.002);
    EXPECT_NEAR (referenceTruePeak (faded (slow, 480)), 0.5, 0.5 * 0.002);
    EXPECT_NEAR (referenceTruePeak (faded (bright, 480)), 0.5, 0.5 * 0.002);
    EXPECT_LT (*std::max_element (quarter.begin(), quarter.end()), 0.36f); // the samples miss the crest
}

// Ceiling -1 dB, true peak on: the sample peak holds, the true peak may pass the ceiling.
TEST (TruePeakOvershoot, SamplePeaksHoldTheCeilingTruePeaksMayPassIt)
{
    const double ceilingDb = -1.0;
    const float ceiling = std::pow (10.0f, (float) ceilingDb / 20.0f);
    // Loose on purpose (see the top of the file): well above anything measured, below what a
    // limiter that had stopped working would let through (the input is +7 dB over the ceiling).
    // The chain's clipper takes the onsets first; the limiter alone meets them with its attack.
    const double chainBoundDb = 2.0, limiterBoundDb = 5.5;
    double worst = -100.0;

    std::printf ("\n  %-26s %-10s %12s %14s %14s\n", "signal", "path", "sample peak", "true peak lib", "true peak 32x");

    for (const auto& signal : hardSignals())
    {
        SCOPED_TRACE (signal.name);

        // the whole chain: defaults, oversampling 4x, ceiling -1 dB
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::oversampling, 2.0f);
        setParam (*p, Params::truePeak, 1.0f);
        setParam (*p, Params::clipCeiling, (float) ceilingDb);
        p->prepareToPlay (fs, 512);
        auto chain = signal.samples;
        render (*p, chain, 512);

        // the limiter alone, linked, 120 ms release
        TruePeakLimiter limiter;
        limiter.prepare (fs, 512);
        auto alone = signal.samples;

        const int total = (int) alone[0].size();

        for (int start = 0; start < total; start += 512)
        {
            float* channels[2] = { alone[0].data() + start, alone[1].data() + start };
            juce::AudioBuffer<float> block (channels, 2, std::min (512, total - start));
            limiter.process (block, ceiling, 120.0f, true, 1.0f);
        }

        for (const auto& [path, out, boundDb] :
             { std::tuple<const char*, const Signal&, double> { "chain 4x", chain, chainBoundDb },
               std::tuple<const char*, const Signal&, double> { "limiter", alone, limiterBoundDb } })
        {
            const auto m = measure (out);
            std::printf ("  %-26s %-10s %9.2f dB %11.2f dB %11.2f dB   (over the ceiling: %+.2f / %+.2f dB)\n",
                         signal.name.c_str(), path, m.samplePeakDb, m.libTruePeakDb, m.referenceTruePeakDb,
                         m.libTruePeakDb - ceilingDb, m.referenceTruePeakDb - ceilingDb);

            // the promise: no output sample above the ceiling
            EXPECT_LE (m.samplePeakDb, ceilingDb + 1e-4) << path;
            // no promise, only a loose guard
            EXPECT_LT (m.referenceTruePeakDb, ceilingDb + boundDb) << path;
            EXPECT_LT (m.libTruePeakDb, ceilingDb + boundDb) << path;
            worst = std::max ({ worst, m.libTruePeakDb - ceilingDb, m.referenceTruePeakDb - ceilingDb });
        }
    }

    std::printf ("  largest true peak over the ceiling: %+.2f dB\n\n", worst);
    ::testing::Test::RecordProperty ("largestTruePeakOvershootDb", std::to_string (worst));
}
