// Generated EBU Tech 3341 cases, measured by our loudness meter, by libebur128 as an independent
// implementation, and by the limiter's true-peak detector; each is checked against the EBU
// expectation and the two implementations against each other. Set MERAXTOR_PRINT_ORACLE=1 to
// print the comparison table.

// GCC sees juce::AudioBuffer's unchecked malloc through inlining here and warns about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif

#include "LoudnessMeter.h"
#include "TruePeakLimiter.h"
#include "dsp/DspTestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int subBlock = 4800; // 100 ms: both meters are read at the same instants
constexpr double silence = -1000.0;

// The variable's presence decides, not its value: setting it to 0 prints the table as well.
bool printTable()
{
    return std::getenv ("MERAXTOR_PRINT_ORACLE") != nullptr;
}

void printRow (const std::string& what, double ours, double lib, const std::string& expectation)
{
    if (printTable())
        std::printf ("| %-28s | %8.3f | %8.3f | %-16s |\n", what.c_str(), ours, lib, expectation.c_str());
}

// A run of segments describes a whole test signal; a segment of zero seconds adds no samples.
struct Segment
{
    double seconds;
    double dbfs; // peak level of the 1 kHz tone in each channel; `silence` for none
};

/** 1 kHz tone, in phase on both channels, at 48 kHz; phase runs on across segments. */
std::vector<float> render (const std::vector<Segment>& segments)
{
    std::vector<float> v;
    // Counts samples over the whole signal, through silent segments too, so the tone does not
    // restart its phase at a level change.
    long n = 0;

    for (const auto& s : segments)
    {
        // Durations such as 1.34 s have no exact binary form, so the product is rounded to keep
        // segment lengths exact to the sample.
        const long count = std::lround (s.seconds * fs);
        const double a = s.dbfs <= silence ? 0.0 : std::pow (10.0, s.dbfs / 20.0);

        for (long i = 0; i < count; ++i, ++n)
            v.push_back ((float) (a * std::sin (2.0 * dsptest::pi * 1000.0 * (double) n / fs)));
    }

    return v;
}

// Entry k of the short-term lists is read after (k + 1) * 100 ms, so entry 29 is the first with a
// full 3 s behind it. The tests index by this rule.
struct Readings
{
    double integrated = 0.0, integratedLib = 0.0;
    std::vector<double> shortTerm, shortTermLib; // after every 100 ms
};

/** Feeds the same stereo signal to both meters 100 ms at a time. */
Readings measure (const std::vector<float>& mono)
{
    Readings r;
    LoudnessMeter meter;
    meter.prepare (fs);
    // The integrated and short-term modes must be requested here for the two queries below to
    // work. The state belongs to this function until ebur128_destroy.
    ebur128_state* lib = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_I | EBUR128_MODE_S);
    std::vector<float> interleaved (2 * subBlock);
    juce::AudioBuffer<float> block (2, subBlock);

    // Whole 100 ms steps only: a shorter tail reaches neither meter, which keeps the two
    // comparable. A signal under 100 ms gives empty lists, on which back() or a dereferenced
    // max_element would be invalid.
    for (size_t start = 0; start + subBlock <= mono.size(); start += subBlock)
    {
        block.copyFrom (0, 0, mono.data() + start, subBlock);
        block.copyFrom (1, 0, mono.data() + start, subBlock);
        meter.process (block);

        // libebur128 takes interleaved frames, while the JUCE buffer holds one array per channel.
        for (int i = 0; i < subBlock; ++i)
            interleaved[(size_t) (2 * i)] = interleaved[(size_t) (2 * i + 1)] = mono[start + (size_t) i];

        // The count is in frames: 4800 frames are 9600 floats.
        ebur128_add_frames_float (lib, interleaved.data(), subBlock);

        double s = 0.0;
        ebur128_loudness_shortterm (lib, &s);
        r.shortTerm.push_back (meter.getShortTermLoudness());
        r.shortTermLib.push_back (s);
    }

    // The integrated value covers the whole signal, so it is read once after the loop and before
    // the state is destroyed.
    ebur128_loudness_global (lib, &r.integratedLib);
    r.integrated = meter.getIntegratedLoudness();
    ebur128_destroy (&lib);
    return r;
}

struct IntegratedCase
{
    const char* name;
    std::vector<Segment> segments;
    double expected;
};

// Case 3 shows what the gate does: ungated, 60 s at -23 and 20 s at -36 average about -24.2,
// outside the tolerance. The relative gate then lies near -34.2 and removes the -36 parts, leaving
// -23. In case 5 nothing is gated; 40 s at -26 and 20.1 s at -20 average to -23.
TEST (LoudnessOracle, IntegratedLoudnessTech3341Cases1To5)
{
    const IntegratedCase cases[] = {
        { "3341-1  -23 dBFS 20 s", { { 20.0, -23.0 } }, -23.0 },
        { "3341-2  -33 dBFS 20 s", { { 20.0, -33.0 } }, -33.0 },
        { "3341-3  relative gate", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, -23.0 },
        { "3341-4  absolute gate",
          { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          -23.0 },
        { "3341-5  -26/-20/-26", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, -23.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = measure (render (c.segments));
        printRow (std::string (c.name) + " I", r.integrated, r.integratedLib,
                  "I " + std::to_string ((int) c.expected) + " +-0.1");
        EXPECT_NEAR (r.integrated, c.expected, 0.1);
        EXPECT_NEAR (r.integratedLib, c.expected, 0.1);    // the generated signal is right
        EXPECT_NEAR (r.integrated, r.integratedLib, 0.06); // our bins are 0.1 LU wide

        if (c.segments.size() == 1) // steady cases: short-term at the end as well
        {
            printRow (std::string (c.name) + " S", r.shortTerm.back(), r.shortTermLib.back(),
                      "S " + std::to_string ((int) c.expected) + " +-0.1");
            EXPECT_NEAR (r.shortTerm.back(), c.expected, 0.1);
            EXPECT_NEAR (r.shortTerm.back(), r.shortTermLib.back(), 0.01);
        }
    }
}

// One pair of segments lasts 3 s, so a 3 s window holds 1.34 s at -20 and 1.66 s at -30 wherever
// it starts. The mean power is (1.34 * 0.01 + 1.66 * 0.001) / 3 = 0.00502, or -23.
TEST (LoudnessOracle, ShortTermTech3341Case9)
{
    std::vector<Segment> segments;

    for (int i = 0; i < 5; ++i)
    {
        segments.push_back ({ 1.34, -20.0 });
        segments.push_back ({ 1.66, -30.0 });
    }

    const auto r = measure (render (segments));
    // Starting values outside the expected readings, so the first one replaces both.
    double lo = 0.0, hi = -300.0;

    for (size_t k = 29; k < r.shortTerm.size(); ++k) // from 3 s on
    {
        EXPECT_NEAR (r.shortTerm[k], -23.0, 0.1) << k;
        EXPECT_NEAR (r.shortTerm[k], r.shortTermLib[k], 0.01) << k;
        lo = std::min (lo, r.shortTerm[k]);
        hi = std::max (hi, r.shortTerm[k]);
    }

    // Skips the same 29 entries as the loop, otherwise the partly filled windows at the start
    // would enter the library's extremes.
    printRow ("3341-9  S min after 3 s", lo, *std::min_element (r.shortTermLib.begin() + 29, r.shortTermLib.end()),
              "S -23 +-0.1");
    printRow ("3341-9  S max after 3 s", hi, *std::max_element (r.shortTermLib.begin() + 29, r.shortTermLib.end()),
              "S -23 +-0.1");
}

// The leading silence grows by 150 ms, so the tone starts alternately on the 100 ms reading grid
// and 50 ms off it. Off the grid the best window holds 2.95 s of tone and reads about 0.07 dB low,
// still inside the 0.1 tolerance.
TEST (LoudnessOracle, ShortTermTech3341Case10)
{
    // An error is at least 0, so starting from -1 makes the first pass fill the values to print.
    double worst = 0.0, worstLib = 0.0, worstError = -1.0;

    for (int i = 0; i < 20; ++i)
    {
        const auto r = measure (render ({ { 0.15 * i, silence }, { 3.0, -23.0 }, { 1.0, silence } }));
        const double ours = *std::max_element (r.shortTerm.begin(), r.shortTerm.end());
        const double lib = *std::max_element (r.shortTermLib.begin(), r.shortTermLib.end());
        EXPECT_NEAR (ours, -23.0, 0.1) << i;
        EXPECT_NEAR (ours, lib, 0.01) << i;

        if (std::abs (ours + 23.0) > worstError)
        {
            worstError = std::abs (ours + 23.0);
            worst = ours;
            worstLib = lib;
        }
    }

    printRow ("3341-10 max S, worst of 20", worst, worstLib, "S -23 +-0.1");
}

// Levels climb by 1 dB every 3 s, from -38 to -19. Of the 30 readings that end in a segment, the
// last has its window entirely inside it; from the second segment on, earlier ones still include
// quieter tone. The maximum is therefore the segment's own level.
TEST (LoudnessOracle, ShortTermTech3341Case11)
{
    std::vector<Segment> segments;

    for (int i = 0; i < 20; ++i)
        segments.push_back ({ 3.0, -38.0 + i });

    const auto r = measure (render (segments));
    double worstError = 0.0, worstOurs = 0.0, worstLib = 0.0;

    for (int i = 0; i < 20; ++i)
    {
        // the readings that end inside segment i
        const auto from = r.shortTerm.begin() + 30 * i, to = r.shortTerm.begin() + 30 * (i + 1);
        const auto fromLib = r.shortTermLib.begin() + 30 * i, toLib = r.shortTermLib.begin() + 30 * (i + 1);
        const double ours = *std::max_element (from, to);
        const double lib = *std::max_element (fromLib, toLib);
        EXPECT_NEAR (ours, -38.0 + i, 0.1) << i;
        EXPECT_NEAR (ours, lib, 0.01) << i;

        // With >= the printed row is filled even if the first error is exactly 0.
        if (std::abs (ours - (-38.0 + i)) >= worstError)
        {
            worstError = std::abs (ours - (-38.0 + i));
            worstOurs = ours - (-38.0 + i);
            worstLib = lib - (-38.0 + i);
        }
    }

    printRow ("3341-11 max S - (-38+i), worst", worstOurs, worstLib, "0 +-0.1");
}

// ---------------------------------------------------------------------------------------------
// True peak, cases 15 to 23

std::vector<float> fadedSine (double frequency, double phaseDegrees, double amplitude)
{
    // One second of tone. The phase decides where samples fall on the wave: at fs/4 and 45 degrees
    // they hit 0.707 of the peak, so amplitude 0.5 shows samples of about -9 dB although the true
    // peak is -6. Reading sample values alone would miss the expectation.
    auto v = dsptest::sine ((int) fs, frequency, fs, amplitude, phaseDegrees * dsptest::pi / 180.0);
    const int fade = (int) (0.01 * fs);

    // Ramps 480 samples at both ends, since an abrupt start or stop could overshoot between
    // samples and raise the measured peak.
    for (int i = 0; i < fade; ++i)
    {
        const float g = (float) i / (float) fade;
        v[(size_t) i] *= g;
        v[v.size() - 1 - (size_t) i] *= g;
    }

    return v;
}

/** fs/6 at 0.5 with one fs/4 period at 1.0 spliced in, made at 4 fs, low-passed at 20 kHz,
    scaled so that its peak at 4 fs is full scale, and decimated by 4 at the offsets 0 to 3. */
std::vector<std::vector<float>> splicedBursts()
{
    const double fs4 = 4.0 * fs;
    const int n = (int) fs4;
    // At 192 kHz the 8 kHz tone takes 24 samples per period, so a multiple of 24 starts the splice
    // at a zero. The inserted 12 kHz period takes 16 samples and also ends at a zero, so the
    // waveform has no jump at either join.
    const int splice = n / 2 - (n / 2) % 24; // a rising zero crossing of the 8 kHz tone
    std::vector<double> x ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        if (i < splice)
            x[(size_t) i] = 0.5 * std::sin (2.0 * dsptest::pi * i / 24.0);
        else if (i < splice + 16)
            x[(size_t) i] = std::sin (2.0 * dsptest::pi * (i - splice) / 16.0);
        else
            x[(size_t) i] = 0.5 * std::sin (2.0 * dsptest::pi * (i - splice - 16) / 24.0);
    }

    const int fade = (int) (0.01 * fs4);

    for (int i = 0; i < fade; ++i)
    {
        x[(size_t) i] *= (double) i / fade;
        x[(size_t) (n - 1 - i)] *= (double) i / fade;
    }

    // Windowed-sinc low-pass (Blackman), 20 kHz at 192 kHz.
    const int taps = 511, half = taps / 2;
    const double fc = 20000.0 / fs4;
    std::vector<double> h ((size_t) taps);

    for (int k = 0; k < taps; ++k)
    {
        const int m = k - half;
        // The centre tap uses the limit of the sinc, as the formula would divide 0 by 0 there.
        const double sinc = m == 0 ? 2.0 * fc : std::sin (2.0 * dsptest::pi * fc * m) / (dsptest::pi * m);
        const double w = 0.42 - 0.5 * std::cos (2.0 * dsptest::pi * k / (taps - 1)) +
                         0.08 * std::cos (4.0 * dsptest::pi * k / (taps - 1));
        h[(size_t) k] = sinc * w;
    }

    std::vector<double> y ((size_t) n);
    double peak = 0.0;

    for (int i = 0; i < n; ++i)
    {
        double acc = 0.0;

        // Convolution shifted by half the filter length, so the output stays aligned with the
        // input. The bounds on k keep i + half - k within 0..n - 1, which treats samples beyond
        // the ends as zero.
        for (int k = std::max (0, i + half - n + 1); k < taps && i + half - k >= 0; ++k)
            acc += h[(size_t) k] * x[(size_t) (i + half - k)];

        y[(size_t) i] = acc;
        peak = std::max (peak, std::abs (acc));
    }

    std::vector<std::vector<float>> out (4);

    // The 20 kHz low-pass leaves almost nothing above the 24 kHz Nyquist limit, so taking every
    // fourth sample hardly aliases. The four versions share one underlying waveform and peak but
    // sample it at different points.
    for (int offset = 0; offset < 4; ++offset)
        for (int i = offset; i < n; i += 4)
            out[(size_t) offset].push_back ((float) (y[(size_t) i] / peak));

    return out;
}

struct TruePeakCase
{
    std::string name;
    std::vector<float> signal;
    double expectedDb;
};

TEST (LoudnessOracle, TruePeakTech3341Cases15To23)
{
    std::vector<TruePeakCase> cases = {
        { "3341-15 fs/4 0 deg", fadedSine (12000.0, 0.0, 0.5), -6.0 },
        { "3341-16 fs/4 45 deg", fadedSine (12000.0, 45.0, 0.5), -6.0 },
        { "3341-17 fs/6 60 deg", fadedSine (8000.0, 60.0, 0.5), -6.0 },
        { "3341-18 fs/8 67.5 deg", fadedSine (6000.0, 67.5, 0.5), -6.0 },
        { "3341-19 fs/4 45 deg 1.41", fadedSine (12000.0, 45.0, 1.41), 3.0 },
    };

    const auto bursts = splicedBursts();

    for (int offset = 0; offset < 4; ++offset)
        cases.push_back ({ "3341-" + std::to_string (20 + offset) + " burst offset " + std::to_string (offset),
                           bursts[(size_t) offset], 0.0 });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.signal.resize (c.signal.size() + 2048, 0.0f); // room for the detector's latency

        TruePeakLimiter limiter;
        limiter.prepare (fs, 512);
        auto buffer = dsptest::toBuffer (c.signal, 2);

        // Blocks stay within the 512 samples announced to prepare; the last may be shorter.
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            // Refers to the samples in buffer, so any change the limiter makes lands there; the
            // library below reads the untouched c.signal.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start,
                                            std::min (512, buffer.getNumSamples() - start));
            limiter.process (block, 1000000.0f, 100.0f, true, 0.0f);
        }

        ebur128_state* lib = ebur128_init (2, (unsigned long) fs, EBUR128_MODE_TRUE_PEAK);
        std::vector<float> interleaved (2 * c.signal.size());

        for (size_t i = 0; i < c.signal.size(); ++i)
            interleaved[2 * i] = interleaved[2 * i + 1] = c.signal[i];

        ebur128_add_frames_float (lib, interleaved.data(), c.signal.size());
        double libPeak = 0.0;
        // Channel 0 is enough because both channels carry the same signal.
        ebur128_true_peak (lib, 0, &libPeak);
        ebur128_destroy (&lib);

        // Both peaks are linear amplitudes. blockPeak is read after the padding has passed
        // through, so the check relies on it still holding the highest peak of the run.
        const double ours = 20.0 * std::log10 ((double) limiter.blockPeak);
        const double theirs = 20.0 * std::log10 (libPeak);
        printRow (c.name, ours, theirs,
                  (c.expectedDb >= 0 ? "+" : "") + std::to_string ((int) c.expectedDb) + " +0.2/-0.4 dB");

        // The band is wider downwards because a peak can fall between the interpolated points and
        // read low.
        EXPECT_LE (ours, c.expectedDb + 0.2);
        EXPECT_GE (ours, c.expectedDb - 0.4);
        EXPECT_LE (theirs, c.expectedDb + 0.2);
        EXPECT_GE (theirs, c.expectedDb - 0.4);
    }
}
} // namespace
