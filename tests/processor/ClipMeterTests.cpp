// The clip meters, the clip target and learn on music-like material through processBlock: what
// meterClipL and meterClipR read per block at 48 kHz in blocks of 512, against the level that
// drove the clipper. Set MERAXTOR_PRINT_READINGS=1 to print each row's median and largest reading.

#include "ProcessorTestKit.h"
#include "common/TestSignals.h"

#include <gtest/gtest.h>

#include <ebur128.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace testkit;
namespace ts = testsignals;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 3 * 48000;
constexpr int settleBlocks = 48; // 0.5 s for the drive ramp and the DC tracker

using Stereo = std::vector<ts::Mono>;

Stereo drums (float peakDb)
{
    return { ts::drumBursts (length, rate, ts::dbToGain (peakDb), 1u),
             ts::drumBursts (length, rate, ts::dbToGain (peakDb) * 0.9f, 2u) };
}

Stereo pink (float rmsDb)
{
    return { ts::pinkNoise (length, ts::dbToGain (rmsDb), 3u), ts::pinkNoise (length, ts::dbToGain (rmsDb), 4u) };
}

Stereo sweep (float peakDb)
{
    const auto s = ts::logSweep (length, rate, 20.0, 12000.0, ts::dbToGain (peakDb));
    return { s, s };
}

Stereo tone (float peakDb)
{
    return { ts::quietTone (length, rate, 220.0, ts::dbToGain (peakDb)),
             ts::quietTone (length, rate, 330.0, ts::dbToGain (peakDb)) };
}

Stereo sine (float peakDb, double frequency)
{
    ts::Mono s ((size_t) length);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = ts::dbToGain (peakDb) * (float) std::sin (2.0 * ts::pi * frequency * i / rate);

    return { s, s };
}

struct Settings
{
    float drive = 0.0f;
    float ceiling = -0.3f;
    float softness = 25.0f;
    bool character = true;
    float morph = 0.0f, color = 25.0f, asymmetry = 0.0f, bias = 0.0f;
    int oversampling = 2;

    void apply (MeraxtorAudioProcessor& p) const
    {
        setParam (p, Params::clipDrive, drive);
        setParam (p, Params::clipCeiling, ceiling);
        setParam (p, Params::clipSoftness, softness);
        setParam (p, Params::charOn, character ? 1.0f : 0.0f);
        setParam (p, Params::charMorph, morph);
        setParam (p, Params::charColor, color);
        setParam (p, Params::charAsymmetry, asymmetry);
        setParam (p, Params::charBias, bias);
        setParam (p, Params::oversampling, (float) oversampling);
    }

    // The largest level going into the curves, relative to the ceiling, for an input peak: the
    // drive and colour, the asymmetry's boost of one half-wave and the bias's offset.
    float curveInputPeak (float inputPeak) const
    {
        const float gain = ts::dbToGain (drive) * (character ? 0.8f * color * 0.01f + 1.0f : 1.0f);
        const float asym = character ? 1.0f + 0.6f * asymmetry * 0.01f : 1.0f;
        const float offset = character ? 0.25f * std::abs (bias) : 0.0f;
        return inputPeak * gain * asym / ts::dbToGain (ceiling) + offset;
    }
};

template <typename Change>
Settings make (Change&& change)
{
    Settings s;
    change (s);
    return s;
}

const Settings defaults {};
const Settings biasAsymmetry = make (
    [] (Settings& s)
    {
        s.asymmetry = 50.0f;
        s.bias = 0.5f;
    });
const Settings hardCurve = make (
    [] (Settings& s)
    {
        s.drive = 6.0206f;
        s.ceiling = 0.0f;
        s.softness = 0.0f;
        s.character = false;
    });
const Settings fold = make ([] (Settings& s) { s.morph = 100.0f; });

struct Readings
{
    std::vector<float> clip;      // the larger of the two clip meters, per block
    std::vector<float> curvePeak; // the block's curve input peak at the clipper's rate, over the ceiling
};

// The input's peak per block at the clipper's rate: the block through the processor's kind of
// oversampler (for factor 1 the block itself), both channels.
std::vector<float> oversampledPeaks (const Stereo& signal, int index)
{
    std::vector<float> peaks;
    std::unique_ptr<juce::dsp::Oversampling<float>> up;

    if (index > 0)
    {
        up = std::make_unique<juce::dsp::Oversampling<float>> (
            2, (size_t) index, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        up->initProcessing ((size_t) blockSize);
    }

    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start + blockSize <= length; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal[(size_t) c].data() + start, blockSize);

        juce::dsp::AudioBlock<float> b (block);
        auto o = up != nullptr ? up->processSamplesUp (b) : b;
        float peak = 0.0f;

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < o.getNumSamples(); ++i)
                peak = std::max (peak, std::abs (o.getSample ((int) c, (int) i)));

        peaks.push_back (peak);
    }

    return peaks;
}

Readings measure (const Stereo& input, const Settings& s)
{
    auto p = makeProcessor (rate, blockSize);
    setParam (*p, Params::autoGain, 0.0f);
    s.apply (*p);

    Stereo signal = input;
    Readings r;
    juce::MidiBuffer midi;
    const auto peaks = oversampledPeaks (input, s.oversampling);

    for (int start = 0, b = 0; start + blockSize <= length; start += blockSize, ++b)
    {
        float* io[2] = { signal[0].data() + start, signal[1].data() + start };
        juce::AudioBuffer<float> block (io, 2, blockSize);
        p->processBlock (block, midi);
        r.clip.push_back (std::max (p->meterClipL.load(), p->meterClipR.load()));
        r.curvePeak.push_back (s.curveInputPeak (peaks[(size_t) b]));
    }

    return r;
}

float median (std::vector<float> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0f : v[v.size() / 2];
}

bool printing()
{
    return std::getenv ("MERAXTOR_PRINT_READINGS") != nullptr;
}

enum class Expect
{
    belowKnee,  // every block below 0.5 dB
    near,       // every block within 0.1 dB of the value
    bounded,    // every block at most the curves' input peak above the ceiling, plus 1 dB
    foldAtPeak, // every block within 0.3 dB of the curves' input peak above the ceiling
};

struct Row
{
    const char* name;
    std::function<Stereo()> signal;
    Settings settings;
    Expect expect;
    float value = 0.0f;
};
} // namespace

// The clip meters read how far the clipper lowers the block's peak: near 0 below the knee, the
// curve's real reduction where it clips, and never more than the level driving the curves above
// the ceiling (plus 1 dB; that level is the driven peak with the asymmetry's boost of one
// half-wave and the bias's offset), at the default settings and with bias and asymmetry. The fold raises low levels
// (its slope at 0 is above 1), so they read 0; at hot levels its output reaches full scale
// wherever the driven level passes its first fold, so it reads the driven peak over the ceiling.
TEST (ClipMeter, ReadsMusicLikeMaterial)
{
    Settings hardOff = hardCurve;
    hardOff.oversampling = 0;
    Settings foldHot = fold;
    foldHot.drive = 6.0f;

    const Row rows[] = {
        { "quiet tone -40 dBFS", [] { return tone (-40.0f); }, defaults, Expect::belowKnee },
        { "pink noise -30 dBFS rms", [] { return pink (-30.0f); }, defaults, Expect::belowKnee },
        { "drums -20 dBFS", [] { return drums (-20.0f); }, defaults, Expect::belowKnee },
        { "sweep -20 dBFS", [] { return sweep (-20.0f); }, defaults, Expect::belowKnee },
        { "quiet tone -40 dBFS, bias, asymmetry", [] { return tone (-40.0f); }, biasAsymmetry, Expect::belowKnee },
        { "drums -20 dBFS, bias, asymmetry", [] { return drums (-20.0f); }, biasAsymmetry, Expect::belowKnee },
        { "sine +6 dB into the hard curve, 4x", [] { return sine (0.0f, 997.0); }, hardCurve, Expect::near, 6.0206f },
        { "sine +6 dB into the hard curve, off", [] { return sine (0.0f, 997.0); }, hardOff, Expect::near, 6.0206f },
        { "drums 0 dBFS", [] { return drums (0.0f); }, defaults, Expect::bounded },
        { "pink noise -10 dBFS rms", [] { return pink (-10.0f); }, defaults, Expect::bounded },
        { "sweep -1 dBFS", [] { return sweep (-1.0f); }, defaults, Expect::bounded },
        { "quiet tone -40 dBFS +24 dB drive", [] { return tone (-40.0f); },
          make ([] (Settings& s) { s.drive = 24.0f; }), Expect::bounded },
        { "drums 0 dBFS, bias, asymmetry", [] { return drums (0.0f); }, biasAsymmetry, Expect::bounded },
        { "pink noise -10 dBFS rms, bias, asymmetry", [] { return pink (-10.0f); }, biasAsymmetry, Expect::bounded },
        { "sweep -1 dBFS, bias, asymmetry", [] { return sweep (-1.0f); }, biasAsymmetry, Expect::bounded },
        { "fold, sine -20 dBFS", [] { return sine (-20.0f, 440.0); }, fold, Expect::belowKnee },
        { "fold, drums -20 dBFS", [] { return drums (-20.0f); }, fold, Expect::belowKnee },
        { "fold, sine 0 dBFS +6 dB", [] { return sine (0.0f, 440.0); }, foldHot, Expect::foldAtPeak },
        { "fold, pink noise -10 dBFS rms", [] { return pink (-10.0f); }, fold, Expect::bounded },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto r = measure (row.signal(), row.settings);
        int failures = 0;

        for (size_t b = settleBlocks; b < r.clip.size() && failures < 3; ++b)
        {
            const float reading = r.clip[b];
            const float above = std::max (0.0f, 20.0f * std::log10 (r.curvePeak[b]));
            bool ok = std::isfinite (reading) && reading >= 0.0f;

            switch (row.expect)
            {
                case Expect::belowKnee:
                    ok = ok && reading < 0.5f;
                    break;
                case Expect::near:
                    ok = ok && std::abs (reading - row.value) <= 0.1f;
                    break;
                case Expect::bounded:
                    ok = ok && reading <= above + 1.0f;
                    break;
                case Expect::foldAtPeak:
                    ok = ok && std::abs (reading - above) <= 0.3f;
                    break;
            }

            if (!ok)
            {
                ++failures;
                ADD_FAILURE() << "block " << b << " reads " << reading << " dB; the curves driven " << above
                              << " dB above the ceiling";
            }
        }

        if (printing())
        {
            const std::vector<float> settled (r.clip.begin() + settleBlocks, r.clip.end());
            std::printf ("%-44s median %7.2f  max %7.2f dB\n", row.name, (double) median (settled),
                         (double) *std::max_element (settled.begin(), settled.end()));
        }
    }
}

namespace
{
struct TargetRow
{
    const char* name;
    std::function<Stereo()> signal;
};

const TargetRow targetRows[] = {
    { "drums 0 dBFS", [] { return drums (0.0f); } },
    { "pink noise -28 dBFS rms", [] { return pink (-28.0f); } },
    { "sweep -18 dBFS", [] { return sweep (-18.0f); } },
    { "quiet tone -6 dBFS", [] { return tone (-6.0f); } },
    { "noise and bursts -12 dBFS",
      []
      {
          auto s = ts::noiseAndBursts (length, rate);
          for (auto& c : s)
              c = ts::withPeak (c, ts::dbToGain (-12.0f));
          return s;
      } },
};

// Processes the signal over and over, seconds long, calling after each block.
void loop (MeraxtorAudioProcessor& p,
           const Stereo& source,
           double seconds,
           int block,
           const std::function<void (int)>& afterBlock = {})
{
    Stereo work = source;
    juce::MidiBuffer midi;
    const int blocks = (int) (seconds * rate) / block;
    int position = 0;

    for (int b = 0; b < blocks; ++b)
    {
        if (position + block > length)
        {
            position = 0;
            work = source;
        }

        float* io[2] = { work[0].data() + position, work[1].data() + position };
        juce::AudioBuffer<float> buffer (io, 2, block);
        p.processBlock (buffer, midi);
        position += block;

        if (afterBlock)
            afterBlock (b);
    }
}
} // namespace

// The clip target at 100 % response and 24 dB of maximum drive on music-like material at levels
// that drive can bring to the 3 dB target: after 10 s its smoothed level (the mean over the next
// 4 s, which takes out the ripple that drum hits leave in it) is within 0.5 dB of the target.
TEST (ClipTarget, SettlesOnMusicLikeMaterial)
{
    for (const auto& row : targetRows)
    {
        SCOPED_TRACE (row.name);
        auto p = makeProcessor (rate, blockSize);
        setParam (*p, Params::autoGain, 0.0f);
        setParam (*p, Params::targetOn, 1.0f);
        setParam (*p, Params::targetAmount, 3.0f);
        setParam (*p, Params::targetSpeed, 100.0f);
        setParam (*p, Params::targetMaxDrive, 24.0f);

        const auto source = row.signal();
        float worst = 0.0f;
        double sum = 0.0;
        int count = 0;
        loop (*p, source, 14.0, blockSize,
              [&] (int b)
              {
                  if (b * blockSize >= 10 * (int) rate)
                  {
                      worst = std::max (worst, std::abs (Probe::targetLevel (*p) - 3.0f));
                      sum += (double) Probe::targetLevel (*p);
                      ++count;
                  }
              });

        const double settled = sum / count;
        EXPECT_NEAR (settled, 3.0, 0.5) << "offset " << Probe::targetDriveOffset (*p);

        if (printing())
            std::printf ("%-32s settled level %5.2f dB (at most %4.2f off), extra drive %5.2f dB\n", row.name, settled,
                         (double) worst, (double) Probe::targetDriveOffset (*p));
    }
}

// Learn over material that reaches the clipper at 0 dB drive, with a 3 dB target. The proposal
// (the present drive plus the target minus the average reading) takes one dB of drive for one dB
// of reduction. That holds where the clipping is dense (noise, a sweep): the
// applied proposal brings the average reading within 1 dB of the target. On sparse material (drum
// hits, struck tones, bursts) the average rises by less than the drive, because most blocks stay below
// the knee: there the reading moves towards the target and never beyond it.
TEST (Learn, ProposalReachesTheTargetOnMusicLikeMaterial)
{
    struct LearnRow
    {
        const char* name;
        std::function<Stereo()> signal;
        bool dense;
    };

    const LearnRow rows[] = {
        { "pink noise -10 dBFS rms", [] { return pink (-10.0f); }, true },
        { "sweep 0 dBFS", [] { return sweep (0.0f); }, true },
        { "noise and bursts", [] { return ts::noiseAndBursts (length, rate); }, false },
        { "drums +6 dBFS", [] { return drums (6.0f); }, false },
        { "quiet tone +6 dBFS", [] { return tone (6.0f); }, false },
    };

    const auto averageReading =
        [] (MeraxtorAudioProcessor& p, const Stereo& source, const std::function<void (int)>& tick)
    {
        double sum = 0.0;
        int count = 0;
        loop (p, source, 4.0, 480,
              [&] (int b)
              {
                  sum += (double) std::max (p.meterClipL.load(), p.meterClipR.load());
                  ++count;

                  if (tick)
                      tick (b);
              });
        return sum / count;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = makeProcessor (rate, 480);
        setParam (*p, Params::autoGain, 0.0f);
        setParam (*p, Params::targetAmount, 3.0f);
        const auto source = row.signal();

        float proposal = -2.0f;
        p->startLearn ([&] (float v) { proposal = v; });
        const double before = averageReading (*p, source,
                                              [&] (int b)
                                              {
                                                  if (b % 4 == 3)
                                                      p->runTimerTick();
                                              });
        ASSERT_GE (proposal, 0.0f);

        setParam (*p, Params::clipDrive, proposal);
        loop (*p, source, 0.5, 480);
        const double after = averageReading (*p, source, {});

        if (row.dense)
        {
            EXPECT_NEAR (after, 3.0, 1.0) << "proposal " << proposal;
        }
        else
        {
            EXPECT_GT (after, before + 0.1) << "proposal " << proposal;
            EXPECT_LE (after, 4.0) << "proposal " << proposal;
        }

        if (printing())
            std::printf ("%-32s average reading %5.2f dB, proposal %5.2f dB, then %5.2f dB\n", row.name, before,
                         (double) proposal, after);
    }
}

// The page's other readings on the same material through processBlock: the level meters are the
// blocks' sample peaks, the driven input's peak feeds the waveform, the true peak stays within
// the ceiling and reaches the output's largest sample peak, and the loudness agrees with
// libebur128 on the output.
TEST (Meters, OtherReadingsOnMusicLikeMaterial)
{
    const TargetRow rows[] = {
        { "drums 0 dBFS", [] { return drums (0.0f); } },
        { "pink noise -10 dBFS rms", [] { return pink (-10.0f); } },
        { "sweep -1 dBFS", [] { return sweep (-1.0f); } },
        { "quiet tone -40 dBFS", [] { return tone (-40.0f); } },
    };

    const auto db = [] (float linear)
    { return linear > 0.0f ? std::max (20.0f * std::log10 (linear), -100.0f) : -100.0f; };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = makeProcessor (rate, blockSize);
        const Stereo input = row.signal();
        Stereo output = input;
        juce::MidiBuffer midi;
        ebur128_state* lib = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_S);
        std::vector<float> interleaved (2 * blockSize);
        const float ceilingDb = Params::Defaults::clipCeiling;
        float previousPeak = 0.0f, largestTruePeak = -100.0f, largestOutput = -100.0f;

        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            float* io[2] = { output[0].data() + start, output[1].data() + start };
            juce::AudioBuffer<float> block (io, 2, blockSize);
            p->processBlock (block, midi);

            float inPeak[2] = { 0.0f, 0.0f }, outPeak[2] = { 0.0f, 0.0f };

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                {
                    inPeak[c] = std::max (inPeak[c], std::abs (input[(size_t) c][(size_t) (start + i)]));
                    outPeak[c] = std::max (outPeak[c], std::abs (io[c][i]));
                    interleaved[(size_t) (2 * i + c)] = io[c][i];
                }

            ASSERT_NEAR (p->meterInL.load(), db (inPeak[0]), 1e-4f);
            ASSERT_NEAR (p->meterInR.load(), db (inPeak[1]), 1e-4f);
            ASSERT_NEAR (p->meterOutL.load(), db (outPeak[0]), 1e-4f);
            ASSERT_NEAR (p->meterOutR.load(), db (outPeak[1]), 1e-4f);
            ASSERT_EQ (p->meterWaveOut.load(), std::max (p->meterOutL.load(), p->meterOutR.load()));
            // The driven input at the default 0 dB drive: the input delayed by the oversampler's few
            // samples of latency, so within the peaks of this block and the one before.
            const float recent = std::max ({ inPeak[0], inPeak[1], previousPeak });
            ASSERT_LE (p->meterWaveIn.load(), db (recent) + 0.01f);
            previousPeak = std::max (inPeak[0], inPeak[1]);
            // The limiter's detector sees the samples its look-ahead delay has not yet put out, so
            // the true peak is compared over the whole signal.
            ASSERT_LE (p->meterTruePeak.load(), ceilingDb + 0.5f); // its known overshoot is smaller
            largestTruePeak = std::max (largestTruePeak, p->meterTruePeak.load());
            largestOutput = std::max (largestOutput, p->meterWaveOut.load());

            ebur128_add_frames_float (lib, interleaved.data(), (size_t) blockSize);
        }

        double integrated = 0.0, shortTerm = 0.0;
        ebur128_loudness_global (lib, &integrated);
        ebur128_loudness_shortterm (lib, &shortTerm);
        ebur128_destroy (&lib);
        EXPECT_GE (largestTruePeak, largestOutput - 0.01f);
        EXPECT_NEAR (p->meterLufsI.load(), integrated, 0.1);
        EXPECT_NEAR (p->meterLufsS.load(), shortTerm, 0.2); // both move in 100 ms steps
    }
}
