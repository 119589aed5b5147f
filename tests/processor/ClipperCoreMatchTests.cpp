// The clipper core's fast form (operator()) against its per-sample form (processReference) on a
// table of settings and signals: the largest output difference within the row's tolerance (0
// where no approximated function is involved), the gain-reduction maxima within 0.01 dB, and
// the same smoother and stage state afterwards.

#include "ClipperCoreRig.h"
#include "common/EachKernelTarget.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

struct Setting
{
    const char* name;
    float softness, morph, color, asymmetry, harmonics, bias, chaos, ceiling;
    float tolerance;         // largest output difference allowed
    float unlinkedTolerance; // the same without the stereo link
};

// Curve points and morphs between, softness 0 and 1, asymmetry, bias, harmonics, chaos on and
// off (0.8 and 1 run the quantiser), a low and a vanishing ceiling. Tolerance 0 where no
// approximated function reaches the output: the hard clip multiplies its tanh by 0, the
// vanishing ceiling sends every loud run through the per-sample form, and the quantiser's
// guard makes its steps exact (the link's gains are approximated, so only without it).
const Setting settings[] = {
    { "hardClip", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },
    { "defaults", 0.25f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.966f, 1e-6f, 1e-6f },
    { "warm", 0.25f, 1.0f / 3.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.966f, 1e-6f, 1e-6f },
    { "analog", 0.25f, 2.0f / 3.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.966f, 1e-6f, 1e-6f },
    { "fold", 0.25f, 1.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.966f, 1e-6f, 1e-6f },
    { "cleanWarm", 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1e-6f, 1e-6f },
    { "warmAnalogSoft", 1.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1e-6f, 1e-6f },
    { "analogFoldHard", 0.0f, 0.85f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1e-6f, 1e-6f },
    { "asymmetryBias", 0.4f, 0.1f, 0.3f, 0.6f, 0.0f, 0.3f, 0.0f, 0.8f, 1e-6f, 1e-6f },
    { "negativeBiasHarmonics", 0.6f, 0.55f, 1.0f, -0.8f, 1.0f, -0.5f, 0.0f, 0.7f, 1e-6f, 1e-6f },
    { "everything", 0.4f, 0.55f, 0.6f, 0.3f, 0.7f, 0.2f, 0.0f, 0.8f, 1e-6f, 1e-6f },
    { "lowCeiling", 0.25f, 0.3f, 0.25f, 0.0f, 0.5f, 0.0f, 0.0f, 0.063f, 1e-6f, 1e-6f },
    { "vanishingCeiling", 0.25f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-7f, 0.0f, 0.0f },
    { "chaosLow", 0.25f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.3f, 0.966f, 1e-6f, 1e-6f },
    // The fold at hot levels turns any error in the chaos modulation into a larger one.
    { "chaosFold", 1.0f, 1.0f, 1.0f, 0.2f, 0.0f, 0.0f, 0.5f, 0.9f, 1e-6f, 1e-6f },
    { "chaosQuantiser", 0.4f, 0.55f, 0.6f, 0.3f, 0.7f, 0.2f, 0.8f, 0.8f, 1e-6f, 0.0f },
    { "chaosFull", 1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, 0.9f, 1e-6f, 0.0f },
};

struct Signal
{
    const char* name;
    std::vector<float> left, right;
};

std::vector<float> sine (int n, float amplitude, double cyclesPerSample, double phase)
{
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (6.283185307179586 * cyclesPerSample * i + phase);

    return x;
}

constexpr int signalLength = 3001; // not a multiple of any vector length or run

std::vector<Signal> makeSignals()
{
    const int n = signalLength;
    std::vector<Signal> s;
    s.push_back ({ "quietSine", sine (n, 0.1f, 0.002, 0.0), sine (n, 0.08f, 0.0021, 1.0) });
    s.push_back ({ "fullSine", sine (n, 1.0f, 0.01, 0.0), sine (n, 0.7f, 0.013, 0.5) });
    s.push_back ({ "hotSine", sine (n, 4.0f, 0.031, 0.0), sine (n, 16.0f, 0.0007, 2.0) });
    s.push_back ({ "noise", testsignals::whiteNoise (n, 0.5f, 1u), testsignals::whiteNoise (n, 0.5f, 2u) });
    s.push_back ({ "loudNoise", testsignals::whiteNoise (n, 3.0f, 3u), testsignals::whiteNoise (n, 0.2f, 4u) });

    std::vector<float> impulses ((size_t) n, 0.0f);
    for (int i = 17; i < n; i += 500)
        impulses[(size_t) i] = i % 1000 < 500 ? 4.0f : -2.5f;
    s.push_back ({ "impulses", impulses, std::vector<float> ((size_t) n, 0.0f) });

    s.push_back ({ "silence", std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f) });

    auto nonFiniteLeft = testsignals::whiteNoise (n, 1.0f, 5u), nonFiniteRight = testsignals::whiteNoise (n, 1.0f, 6u);
    nonFiniteLeft[40] = std::numeric_limits<float>::quiet_NaN();
    nonFiniteLeft[900] = inf;
    nonFiniteRight[1500] = -inf;
    nonFiniteRight[2200] = 1e30f;
    s.push_back ({ "nonFinite", nonFiniteLeft, nonFiniteRight });
    return s;
}

struct Core : ClipperCoreRig
{
    Core (const Setting& s, float linkAmount, double rate, int factor)
    {
        stage.prepare (rate);
        stage.setSampleRate (rate * factor);
        params.ceiling = s.ceiling;
        params.softness = s.softness;
        params.morph = s.morph;
        params.color = s.color;
        params.asymmetry = s.asymmetry;
        params.harmonics = s.harmonics;
        params.bias = s.bias;
        params.chaos = s.chaos;
        link = linkAmount;
        drive.reset ((int) std::floor (0.02 * rate));
        drive.setCurrentAndTargetValue (1.0f);
        drive.setTargetValue (2.5f); // a drive ramp through the first call
    }

    void run (std::vector<float>& l, std::vector<float>& r, int start, int n, int channels, int factor, bool reference)
    {
        float* io[2] = { l.data() + start, r.data() + start };
        grMax[0] = grMax[1] = 0.0f;

        if (reference)
            core().processReference (io, channels, n, factor);
        else
            core() (io, channels, n, factor);
    }
};

struct Case
{
    const Setting* setting;
    const Signal* signal;
    float link;
    int channels;
    int factor;
    double rate;
};

std::string describe (const Case& c)
{
    return std::string (c.setting->name) + " / " + c.signal->name + " / link " + std::to_string (c.link) + " / " +
           std::to_string (c.channels) + " ch / " + std::to_string (c.factor) + "x / " + std::to_string (c.rate);
}

// Two calls, 1000 samples and the rest, with other settings in the second (a change between
// blocks) and the drive ramp running through both.
void expectMatch (const Case& c)
{
    SCOPED_TRACE (describe (c));
    const Setting& s = *c.setting;
    const float tolerance = c.link > 0.0f ? s.tolerance : s.unlinkedTolerance;
    Core reference (s, c.link, c.rate, c.factor), fast (s, c.link, c.rate, c.factor);
    auto refL = c.signal->left, refR = c.signal->right, fastL = c.signal->left, fastR = c.signal->right;
    const int split = 1000;

    for (int call = 0; call < 2; ++call)
    {
        const int start = call == 0 ? 0 : split;
        const int n = call == 0 ? split : signalLength - split;

        if (call == 1)
            for (Core* core : { &reference, &fast })
            {
                core->params.ceiling *= 0.9f;
                core->params.color = std::min (s.color + 0.1f, 1.0f);

                if (s.unlinkedTolerance > 0.0f) // the curves change too where they are approximated anyway
                {
                    core->params.morph = std::min (s.morph + 0.1f, 1.0f);
                    core->params.softness = 1.0f - s.softness;
                }
            }

        reference.run (refL, refR, start, n, c.channels, c.factor, true);
        fast.run (fastL, fastR, start, n, c.channels, c.factor, false);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& a = ch == 0 ? refL : refR;
            const auto& b = ch == 0 ? fastL : fastR;
            float worst = 0.0f;

            for (int i = start; i < start + n; ++i)
            {
                const float x = a[(size_t) i], y = b[(size_t) i];

                if (std::isnan (x) || std::isnan (y))
                {
                    ASSERT_TRUE (std::isnan (x) && std::isnan (y)) << "channel " << ch << " sample " << i;
                    continue;
                }

                worst = std::max (worst, std::abs (x - y));
            }

            EXPECT_LE (worst, tolerance) << "call " << call << " channel " << ch;
            if (reference.grMax[ch] != fast.grMax[ch]) // equal infinities pass too
            {
                EXPECT_NEAR (reference.grMax[ch], fast.grMax[ch], tolerance == 0.0f ? 0.0f : 0.01f)
                    << "call " << call << " channel " << ch;
            }
        }

        EXPECT_EQ (reference.drive.getCurrentValue(), fast.drive.getCurrentValue());
        EXPECT_EQ (reference.params.drive, fast.params.drive);
    }

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (reference.stage.dcState[ch], fast.stage.dcState[ch], tolerance);

    EXPECT_EQ (std::memcmp (&reference.stage.chaosModulator.channels, &fast.stage.chaosModulator.channels,
                            sizeof reference.stage.chaosModulator.channels),
               0);
}
} // namespace

// Every setting with every signal, link 0, 0.5 and 1, mono and stereo, at 4x and 48 kHz, on
// every instruction set this CPU has.
TEST (ClipperCoreMatch, EverySettingAndSignalOnEveryInstructionSet)
{
    const auto signals = makeSignals();

    kerneltest::forEachTarget (
        [&]
        {
            for (const auto& setting : settings)
                for (const auto& signal : signals)
                    for (float link : { 0.0f, 0.5f, 1.0f })
                        for (int channels : { 1, 2 })
                        {
                            if (channels == 1 && link != 0.0f)
                                continue; // mono has no link

                            expectMatch ({ &setting, &signal, link, channels, 4, 48000.0 });
                        }
        });
}

// Every oversampling factor at every supported rate (the DC tracker's and the chaos
// modulator's coefficients and the drive steps follow both).
TEST (ClipperCoreMatch, EveryFactorAndRate)
{
    const auto signals = makeSignals();

    for (const char* name : { "defaults", "everything", "chaosQuantiser" })
    {
        const Setting* setting = nullptr;

        for (const auto& s : settings)
            if (std::string (s.name) == name)
                setting = &s;

        for (int factor : { 1, 2, 4, 8, 16 })
            for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
                for (const auto& signal : signals)
                    expectMatch ({ setting, &signal, 1.0f, 2, factor, rate });
    }
}
