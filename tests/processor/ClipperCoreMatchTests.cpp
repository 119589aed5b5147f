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

CharacterParams paramsOf (const Setting& s)
{
    CharacterParams p;
    p.ceiling = s.ceiling;
    p.softness = s.softness;
    p.morph = s.morph;
    p.color = s.color;
    p.asymmetry = s.asymmetry;
    p.harmonics = s.harmonics;
    p.bias = s.bias;
    p.chaos = s.chaos;
    return p;
}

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

    s.push_back (
        { "drums", testsignals::drumBursts (n, 12000.0, 2.0f, 7u), testsignals::drumBursts (n, 12000.0, 0.7f, 8u) });
    s.push_back ({ "sweep", testsignals::logSweep (n, 48000.0, 20.0, 20000.0, 1.5f),
                   testsignals::logSweep (n, 48000.0, 40.0, 16000.0, 0.4f) });
    return s;
}

struct Core : ClipperCoreRig
{
    Core (const Setting& s, float linkAmount, double rate, int factor, float targetDrive)
    {
        stage.prepare (rate);
        stage.setSampleRate (rate * factor);
        params = paramsOf (s);
        link = linkAmount;
        drive.reset ((int) std::floor (0.02 * rate));
        drive.setCurrentAndTargetValue (1.0f);
        drive.setTargetValue (targetDrive); // a drive ramp through the first call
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
    std::vector<int> calls = {}; // the lengths of the calls; empty: 1000 samples and the rest
    float drive = 2.5f;          // the drive the ramp runs to
};

std::string describe (const Case& c)
{
    return std::string (c.setting->name) + " / " + c.signal->name + " / link " + std::to_string (c.link) + " / " +
           std::to_string (c.channels) + " ch / " + std::to_string (c.factor) + "x / " + std::to_string (c.rate);
}

// Consecutive calls over the signal (by default 1000 samples and the rest), with other settings
// from the second on (a change between blocks) and the drive ramp running through the first.
void expectMatch (const Case& c)
{
    SCOPED_TRACE (describe (c));
    const Setting& s = *c.setting;
    const float tolerance = c.link > 0.0f ? s.tolerance : s.unlinkedTolerance;
    Core reference (s, c.link, c.rate, c.factor, c.drive), fast (s, c.link, c.rate, c.factor, c.drive);
    auto refL = c.signal->left, refR = c.signal->right, fastL = c.signal->left, fastR = c.signal->right;
    const int length = (int) c.signal->left.size();
    std::vector<int> calls = c.calls;

    if (calls.empty())
        calls = { 1000, length - 1000 };

    for (int call = 0, start = 0; call < (int) calls.size() && start < length; start += calls[(size_t) call], ++call)
    {
        const int n = std::min (calls[(size_t) call], length - start);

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

    // The state of the channels processed; a mono block leaves channel 1 where it started.
    for (int ch = 0; ch < c.channels; ++ch)
    {
        EXPECT_NEAR (reference.stage.dcState[ch], fast.stage.dcState[ch], tolerance);
        EXPECT_EQ (std::memcmp (&reference.stage.chaosModulator.channels[ch], &fast.stage.chaosModulator.channels[ch],
                                sizeof (ChaosChannelState)),
                   0);
    }

    if (c.channels == 1)
    {
        CharacterStage untouched;
        untouched.prepare (c.rate);
        EXPECT_EQ (fast.stage.dcState[1], 0.0f);
        EXPECT_EQ (fast.grMax[1], 0.0f);
        EXPECT_EQ (std::memcmp (&fast.stage.chaosModulator.channels[1], &untouched.chaosModulator.channels[1],
                                sizeof (ChaosChannelState)),
                   0);
    }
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

const Setting& settingNamed (const char* name)
{
    for (const auto& s : settings)
        if (std::string (s.name) == name)
            return s;

    ADD_FAILURE() << "no setting " << name;
    return settings[0];
}

// Every oversampling factor at every supported rate (the DC tracker's and the chaos
// modulator's coefficients and the drive steps follow both), on every instruction set.
TEST (ClipperCoreMatch, EveryFactorAndRate)
{
    const auto all = makeSignals();
    std::vector<Signal> signals;

    for (const auto& signal : all)
        for (const char* name : { "fullSine", "hotSine", "loudNoise", "nonFinite", "drums" })
            if (std::string (signal.name) == name)
                signals.push_back (signal);

    kerneltest::forEachTarget (
        [&]
        {
            for (const char* name : { "defaults", "everything", "chaosQuantiser" })
                for (int factor : { 1, 2, 4, 8, 16 })
                    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
                        for (const auto& signal : signals)
                            expectMatch ({ &settingNamed (name), &signal, 1.0f, 2, factor, rate });
        });
}

// The calls a host makes: blocks of 512 at 4x, exact multiples of the 128-sample run, one after
// another; calls shorter than one run (down to one sample), and lengths around the run.
TEST (ClipperCoreMatch, HostBlocksAndCallsShorterThanARun)
{
    Signal host { "hostBlocks", testsignals::drumBursts (3 * 2048, 192000.0, 3.0f, 11u),
                  testsignals::pinkNoise (3 * 2048, 0.6f, 12u) };
    const std::vector<int> hostCalls = { 2048, 2048, 2048 };
    const std::vector<int> shortCalls = { 1, 7, 31, 100, 127, 128, 129, 1, 255, 256, 3, 64, 1000 };
    const auto signals = makeSignals();

    kerneltest::forEachTarget (
        [&]
        {
            for (const char* name : { "defaults", "everything", "chaosQuantiser", "chaosFull", "analogFoldHard" })
                for (float link : { 0.0f, 1.0f })
                {
                    expectMatch ({ &settingNamed (name), &host, link, 2, 4, 48000.0, hostCalls });
                    expectMatch ({ &settingNamed (name), &signals[3], link, 2, 4, 48000.0, shortCalls });
                    expectMatch ({ &settingNamed (name), &signals[3], 0.0f, 1, 4, 48000.0, shortCalls });
                }
        });
}

// Long enough for the chaos modulator's slow phase (0.37 Hz) to wrap and for its random walk
// to draw several new targets: 3 s at 44.1 kHz without oversampling, in host blocks.
TEST (ClipperCoreMatch, ChaosModulatorWrapsAndDrawsAgain)
{
    const int n = 3 * 44100;
    Signal longSignal { "long", testsignals::pinkNoise (n, 0.5f, 21u),
                        testsignals::drumBursts (n, 44100.0, 1.5f, 22u) };
    const std::vector<int> calls (n / 512 + 1, 512);

    for (const char* name : { "chaosLow", "chaosQuantiser", "chaosFull" })
        for (float link : { 0.0f, 1.0f })
            expectMatch ({ &settingNamed (name), &longSignal, link, 2, 1, 44100.0, calls });
}

// Input samples whose curve value, as the per-sample form computes it, lies as close to a rounding
// boundary of the quantiser as a float input allows: the chaos modulation does not depend on the
// input, so a modulator of its own gives each sample's step, and a bisection on the input finds
// the sample whose curve value crosses the chosen boundary (k + 1/2) q. The vector curves' last
// bits decide the rounding there, unless the recheck takes the per-sample value.
Signal nearQuantiserBoundaries (const Setting& s, double rate, int n)
{
    Signal out { "nearBoundaries", std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    ChaosModulator modulator;
    modulator.sampleRate = rate;
    modulator.reset();
    const CharacterParams p = paramsOf (s);
    const StageSettings settings = makeStageSettings (p);

    for (int j = 0; j < n; ++j)
        for (int c = 0; c < 2; ++c)
        {
            const ChaosModulation m = modulator.tick (c, p.chaos);
            const auto curveValue = [&] (float x)
            {
                const float d = (0.8f * p.color + 1.0f) * x * m.driveMultiplier;
                return CharacterStage::shapeDriven (d, m.asymmetryOffset, m.morphOffset, settings);
            };

            float x = 0.05f;

            if (m.quantiseAmount > 0.0f)
            {
                const float q = m.quantiseAmount * m.quantiseAmount * m.quantiseAmount * 0.25f + 3.05e-5f;
                const float boundary = ((float) (j % 3) - 1.0f + 0.5f) * q; // -q/2, q/2 or 3q/2

                // The curves rise through the boundary between these inputs (near-linear there).
                float lo = -0.5f, hi = 0.5f;

                for (int i = 0; i < 60 && lo < hi; ++i)
                {
                    const float mid = 0.5f * (lo + hi);

                    if (mid == lo || mid == hi)
                        break;

                    (curveValue (mid) < boundary ? lo : hi) = mid;
                }

                x = (j + c) % 2 == 0 ? lo : hi;
            }

            (c == 0 ? out.left : out.right)[(size_t) j] = x;
        }

    return out;
}

// The quantiser's recheck: every sample sits on a rounding boundary of its step (full chaos runs
// the quantiser on every sample), one call without oversampling and the drive held at 1.
TEST (ClipperCoreMatch, QuantiserRecheckNearRoundingBoundaries)
{
    const int n = 20000;

    kerneltest::forEachTarget (
        [&]
        {
            for (const char* name : { "chaosQuantiser", "chaosFull" })
            {
                const Setting& setting = settingNamed (name);
                const Signal signal = nearQuantiserBoundaries (setting, 48000.0, n);
                expectMatch ({ &setting, &signal, 0.0f, 2, 1, 48000.0, { n }, 1.0f });
            }
        });
}

// Between the analog and fold curves with a 100 % link at hot drive (up to +24 dB): the link
// divides two approximated curve gains, and the fold's gain is small and steep here, yet the
// outputs stay within 1e-6 of the per-sample form.
TEST (ClipperCoreMatch, AnalogFoldMorphLinkedAtHotDrive)
{
    const Setting setting { "analogFoldLinked", 0.25f, 0.83f, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.966f, 1e-6f, 1e-6f };
    const auto signals = makeSignals();

    kerneltest::forEachTarget (
        [&]
        {
            for (const auto& signal : signals)
                for (float drive : { 2.5f, 6.0f, 16.0f })
                    expectMatch ({ &setting, &signal, 1.0f, 2, 4, 48000.0, {}, drive });
        });
}
