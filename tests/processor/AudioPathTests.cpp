#include "ProcessorTestKit.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testkit;

namespace
{
// Every meter the editor reads, in one fixed order.
std::vector<float> meterValues (const MeraxtorAudioProcessor& p)
{
    return { p.meterInL,    p.meterInR,     p.meterOutL,     p.meterOutR,  p.meterClipL, p.meterClipR,
             p.meterWaveIn, p.meterWaveOut, p.meterTruePeak, p.meterLufsI, p.meterLufsS };
}
} // namespace

TEST (AudioPath, SilenceAtDefaultsLeavesMetersAtTheirFloors)
{
    auto p = makeProcessor (48000.0, 512);
    auto s = makeSignal (2, 48000);
    render (*p, s, 512);

    for (const auto& channel : s)
        for (float x : channel)
            ASSERT_EQ (x, 0.0f);

    for (const auto* m : { &p->meterInL, &p->meterInR, &p->meterOutL, &p->meterOutR, &p->meterWaveIn, &p->meterWaveOut,
                           &p->meterTruePeak })
        EXPECT_EQ (m->load(), -100.0f);

    EXPECT_EQ (p->meterClipL.load(), 0.0f);
    EXPECT_EQ (p->meterClipR.load(), 0.0f);
    EXPECT_EQ (p->meterLufsI.load(), -200.0f);
    EXPECT_EQ (p->meterLufsS.load(), -200.0f);
}

TEST (AudioPath, UnpreparedProcessorPassesTheInput)
{
    MeraxtorAudioProcessor p;
    auto s = musicLike (2, 600, 48000.0, 0.5f);
    const auto input = s;
    render (p, s, 300);
    EXPECT_EQ (s, input);
    EXPECT_EQ (p.meterInL.load(), -100.0f);
}

TEST (AudioPath, MonoBlockCopiesLeftMetersToTheRight)
{
    auto p = makeProcessor (44100.0, 256, 1);
    setParam (*p, Params::clipDrive, 9.0f);
    auto s = musicLike (1, 44100, 44100.0, 0.7f);
    render (*p, s, 256);

    EXPECT_GT (p->meterInL.load(), -20.0f);
    EXPECT_GT (p->meterClipL.load(), 0.0f);
    EXPECT_EQ (p->meterInR.load(), p->meterInL.load());
    EXPECT_EQ (p->meterOutR.load(), p->meterOutL.load());
    EXPECT_EQ (p->meterClipR.load(), p->meterClipL.load());
    EXPECT_EQ (p->meterWaveOut.load(), p->meterOutL.load());
}

// A hot signal into a -12 dB ceiling: the limiter holds every output sample at every factor,
// also with the monitors, which pass through it.
TEST (AudioPath, CeilingHoldsAtEveryFactor)
{
    const float limit = std::pow (10.0f, -12.0f / 20.0f);

    for (int index = 0; index < 5; ++index)
    {
        for (const char* monitor : { "", Params::clipMonitor, Params::delta })
        {
            SCOPED_TRACE (testing::Message() << "oversampling index " << index << " monitor '" << monitor << "'");
            auto p = std::make_unique<MeraxtorAudioProcessor>();
            setParam (*p, Params::oversampling, (float) index);
            setParam (*p, Params::clipCeiling, -12.0f);
            setParam (*p, Params::clipDrive, 12.0f);
            setParam (*p, Params::outGain, 24.0f);
            setParam (*p, Params::punchAmount, 100.0f);
            setParam (*p, Params::autoGain, 0.0f);

            if (*monitor != 0)
                setParam (*p, monitor, 1.0f);

            p->prepareToPlay (48000.0, 512);
            auto s = musicLike (2, 24000, 48000.0, 1.5f);
            render (*p, s, 512);

            float peak = 0.0f;

            for (const auto& channel : s)
                for (float x : channel)
                    peak = std::max (peak, std::abs (x));

            EXPECT_LE (peak, limit);
            EXPECT_GT (peak, 0.5f * limit);
        }
    }
}

// The same signal in blocks of 1, 7, 64, 512 and four times the prepared size gives the output of
// one sequence of prepared-size blocks. Auto gain and the clip target follow block statistics by
// design, so they are off here; everything else (chaos, punch, link, oversampling) runs.
TEST (AudioPath, BlockSizeDoesNotChangeTheOutput)
{
    for (const int index : { 0, 2, 4 })
    {
        auto makeConfigured = [index]
        {
            auto p = std::make_unique<MeraxtorAudioProcessor>();
            setParam (*p, Params::oversampling, (float) index);
            setParam (*p, Params::autoGain, 0.0f);
            setParam (*p, Params::clipDrive, 6.0f);
            setParam (*p, Params::chaosOn, 1.0f);
            setParam (*p, Params::chaosAmount, 60.0f);
            setParam (*p, Params::punchAmount, 70.0f);
            setParam (*p, Params::punchFocus, 200.0f);
            setParam (*p, Params::clipMix, 80.0f);
            p->prepareToPlay (48000.0, 512);
            return p;
        };

        auto reference = musicLike (2, 9000, 48000.0, 0.9f);
        const auto input = reference;
        render (*makeConfigured(), reference, 512);

        for (const int blockSize : { 1, 7, 64, 512, 2048 })
        {
            SCOPED_TRACE (testing::Message() << "oversampling index " << index << ", blocks of " << blockSize);
            auto s = input;
            render (*makeConfigured(), s, blockSize);
            EXPECT_EQ (s, reference);
        }
    }
}

// A host block four times the prepared size runs in pieces; its meters are those of the whole
// block, as a processor prepared for that size shows them, with the loud part in the first piece
// only. Auto gain and the clip target, which follow block statistics, are off, so that both
// processors give the same audio.
TEST (AudioPath, MetersOfALongBlockCoverEveryPiece)
{
    for (const bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processing");
        auto makeConfigured = [bypassed] (int blockSize)
        {
            auto p = std::make_unique<MeraxtorAudioProcessor>();
            setParam (*p, Params::autoGain, 0.0f);
            setParam (*p, Params::clipDrive, 12.0f);
            setParam (*p, Params::bypass, bypassed ? 1.0f : 0.0f);
            p->prepareToPlay (48000.0, blockSize);
            return p;
        };

        auto input = musicLike (2, 2048, 48000.0, 0.01f);
        const auto loud = musicLike (2, 512, 48000.0, 0.9f);

        for (int c = 0; c < 2; ++c)
            std::copy (loud[(size_t) c].begin(), loud[(size_t) c].end(), input[(size_t) c].begin());

        auto inPieces = makeConfigured (512);
        auto inOneBlock = makeConfigured (2048);
        auto pieces = input, oneBlock = input;
        render (*inPieces, pieces, 2048);
        render (*inOneBlock, oneBlock, 2048);
        ASSERT_EQ (pieces, oneBlock);

        EXPECT_GT (inOneBlock->meterInL.load(), -6.0f);
        EXPECT_GT (inOneBlock->meterTruePeak.load(), -6.0f);
        EXPECT_EQ (inOneBlock->meterClipL.load() > 0.0f, !bypassed);

        EXPECT_EQ (meterValues (*inPieces), meterValues (*inOneBlock));
    }
}

// NaN or infinity at the input must not stay in any recursive state: once the input is finite
// again the output is finite again.
TEST (AudioPath, NonFiniteInputDoesNotStick)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
    {
        for (const int index : { 0, 2 })
        {
            SCOPED_TRACE (testing::Message() << "bad sample " << bad << ", oversampling index " << index);
            auto p = std::make_unique<MeraxtorAudioProcessor>();
            setParam (*p, Params::oversampling, (float) index);
            setParam (*p, Params::punchAmount, 80.0f);
            setParam (*p, Params::punchFocus, 500.0f);
            setParam (*p, Params::targetOn, 1.0f);
            setParam (*p, Params::chaosOn, 1.0f);
            setParam (*p, Params::chaosAmount, 50.0f);
            p->prepareToPlay (48000.0, 512);

            auto s = musicLike (2, 48000, 48000.0, 0.8f);
            s[0][1000] = bad;
            s[1][1001] = bad;
            render (*p, s, 512);

            // A second of clean signal after it: the tail of the first pass settles within a few
            // hundred samples; everything of the second second must be finite.
            auto clean = musicLike (2, 48000, 48000.0, 0.8f, 7u);
            render (*p, clean, 512);

            bool finite = true;

            for (const auto& channel : clean)
                for (float x : channel)
                    finite = finite && std::isfinite (x);

            EXPECT_TRUE (finite);
            EXPECT_TRUE (std::isfinite (p->meterClipL.load()));
            EXPECT_TRUE (std::isfinite (p->meterOutL.load()));
            EXPECT_TRUE (std::isfinite (p->meterTruePeak.load()));
            EXPECT_TRUE (std::isfinite (p->meterLufsI.load())) << p->meterLufsI.load();
            EXPECT_TRUE (std::isfinite (p->meterLufsS.load())) << p->meterLufsS.load();
            EXPECT_TRUE (std::isfinite (p->meterWaveIn.load()));
            EXPECT_TRUE (std::isfinite (Probe::targetDriveOffset (*p)));
            EXPECT_TRUE (std::isfinite (Probe::targetLevel (*p)));
            EXPECT_GT (p->meterOutL.load(), -40.0f);
        }
    }
}

// A 6 dB drive change reaches its gain after exactly floor(0.02 fs) base-rate samples, at every factor.
TEST (AudioPath, DriveRampLengthIsIndependentOfTheFactor)
{
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (testing::Message() << "oversampling index " << index);
        auto p = makeProcessor (44100.0, 2048);
        setParam (*p, Params::oversampling, (float) index);
        setParam (*p, Params::clipDrive, 6.0f);

        const int ramp = (int) std::floor (0.02 * 44100.0); // 882
        auto first = musicLike (2, ramp - 1, 44100.0, 0.1f);
        render (*p, first, 2048);

        auto& drive = Probe::driveSmoother (*p);
        const float target = std::pow (10.0f, 6.0f / 20.0f);
        EXPECT_TRUE (drive.isSmoothing());
        EXPECT_EQ (drive.getTargetValue(), target);

        auto last = musicLike (2, 1, 44100.0, 0.1f);
        render (*p, last, 2048);
        EXPECT_FALSE (drive.isSmoothing());
        EXPECT_EQ (drive.getCurrentValue(), target);
    }
}

TEST (AudioPath, BypassMeters)
{
    auto p = makeProcessor (44100.0, 512);
    setParam (*p, Params::clipDrive, 12.0f);
    auto hot = musicLike (2, 4096, 44100.0, 0.9f);
    render (*p, hot, 512);
    ASSERT_GT (p->meterClipL.load(), 0.0f);

    setParam (*p, Params::bypass, 1.0f);
    auto s = musicLike (2, 4096, 44100.0, 0.5f);
    render (*p, s, 512);
    EXPECT_EQ (p->meterClipL.load(), 0.0f);
    EXPECT_EQ (p->meterClipR.load(), 0.0f);
    EXPECT_EQ (p->meterWaveIn.load(), std::max (p->meterInL.load(), p->meterInR.load()));
    EXPECT_EQ (Probe::driveSmoother (*p).getCurrentValue(), std::pow (10.0f, 12.0f / 20.0f));
}

// A host's own bypass (processBlockBypassed) switched on and off gives, block for block, the output
// and the meters that the bypass parameter switched at the same blocks gives.
TEST (AudioPath, HostBypassRunsTheBypassParametersPath)
{
    auto viaHost = makeProcessor (44100.0, 512);
    auto viaParameter = makeProcessor (44100.0, 512);

    for (auto* p : { viaHost.get(), viaParameter.get() })
        setParam (*p, Params::clipDrive, 12.0f);

    auto input = musicLike (2, 20 * 512, 44100.0, 0.9f);
    auto hostOut = input, parameterOut = input;
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        const bool bypassed = (block >= 3 && block < 9) || block == 12 || block >= 17;
        float* host[2] = { hostOut[0].data() + block * 512, hostOut[1].data() + block * 512 };
        float* parameter[2] = { parameterOut[0].data() + block * 512, parameterOut[1].data() + block * 512 };
        juce::AudioBuffer<float> hostBlock (host, 2, 512), parameterBlock (parameter, 2, 512);

        if (bypassed)
            viaHost->processBlockBypassed (hostBlock, midi);
        else
            viaHost->processBlock (hostBlock, midi);

        setParam (*viaParameter, Params::bypass, bypassed ? 1.0f : 0.0f);
        viaParameter->processBlock (parameterBlock, midi);

        ASSERT_EQ (meterValues (*viaHost), meterValues (*viaParameter)) << "block " << block;
    }

    EXPECT_EQ (hostOut, parameterOut);
    EXPECT_NE (hostOut, input);
}

// The clip difference carries the character stage's colour drive even below the knee; with the
// colour at 0 (or the character stage switched off) and no oversampling it is (almost) nothing.
TEST (AudioPath, ClipMonitorBelowTheKnee)
{
    auto run = [] (float colorPercent, bool characterOn = true)
    {
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::oversampling, 0.0f);
        setParam (*p, Params::clipMonitor, 1.0f);
        setParam (*p, Params::charColor, colorPercent);
        setParam (*p, Params::charOn, characterOn ? 1.0f : 0.0f);
        setParam (*p, Params::clipSoftness, 0.0f);
        p->prepareToPlay (48000.0, 512);

        auto s = makeSignal (2, 24000);

        for (int i = 0; i < 24000; ++i)
            s[0][(size_t) i] = s[1][(size_t) i] =
                0.05f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * i / 48000.0);

        render (*p, s, 512);
        return p->meterOutL.load();
    };

    EXPECT_NEAR (run (25.0f), 20.0f * std::log10 (0.2f * 0.05f), 1.0f);
    EXPECT_LT (run (0.0f), -60.0f);
    EXPECT_LT (run (25.0f, false), -60.0f);
}

// Auto gain brings a louder wet signal down to the dry level, but by no more than 12 dB; a
// quieter wet signal and the punch monitor leave it at 1.
TEST (AudioPath, AutoGainTarget)
{
    struct Case
    {
        const char* name;
        float drive;
        bool punchMonitor;
        float expected, tolerance;
    };

    const Case cases[] = {
        { "6 dB louder wet: about -6 dB", 6.0f, false, 0.5f, 0.03f },
        { "24 dB louder wet: held at 0.25", 24.0f, false, 0.25f, 0.0f },
        { "quieter wet: 1", -12.0f, false, 1.0f, 0.0f },
        { "punch monitor: 1", 24.0f, true, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::oversampling, 0.0f);
        setParam (*p, Params::charColor, 0.0f);
        setParam (*p, Params::clipDrive, c.drive);

        if (c.punchMonitor)
        {
            setParam (*p, Params::punchAmount, 100.0f);
            setParam (*p, Params::punchMonitor, 1.0f);
        }

        p->prepareToPlay (48000.0, 512);
        auto s = c.punchMonitor ? musicLike (2, 24000, 48000.0, 0.9f) : makeSignal (2, 24000);

        if (!c.punchMonitor)
            for (int i = 0; i < 24000; ++i)
                s[0][(size_t) i] = s[1][(size_t) i] =
                    0.01f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * i / 48000.0);

        render (*p, s, 512);

        if (c.punchMonitor) // the case only means something when the monitored wet is the louder
        {
            ASSERT_GT (Probe::wetRms (*p), Probe::dryRms (*p));
        }

        EXPECT_NEAR (Probe::autoGainSmoother (*p).getTargetValue(), c.expected, c.tolerance);
    }
}

// Delta at mix 0 is exact silence (dry minus the same dry); the clip monitor wins over delta.
TEST (AudioPath, MonitorModes)
{
    auto run = [] (bool clipMonitorOn, bool deltaOn, float mixPercent)
    {
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::clipDrive, 12.0f);
        setParam (*p, Params::clipMix, mixPercent);
        setParam (*p, Params::clipMonitor, clipMonitorOn ? 1.0f : 0.0f);
        setParam (*p, Params::delta, deltaOn ? 1.0f : 0.0f);
        p->prepareToPlay (48000.0, 512);
        auto s = musicLike (2, 12000, 48000.0, 0.5f);
        render (*p, s, 512);
        return s;
    };

    EXPECT_EQ (run (false, true, 0.0f), makeSignal (2, 12000));

    const auto clipOnly = run (true, false, 100.0f);
    EXPECT_EQ (run (true, true, 100.0f), clipOnly);
    EXPECT_NE (run (false, true, 100.0f), clipOnly);
    EXPECT_NE (clipOnly, makeSignal (2, 12000));
}

// The input meter reads the untrimmed input; trim and output gain scale the processed signal
// exactly (mix 0: the dry path alone, below the ceiling); bypass passes the untrimmed input.
TEST (AudioPath, InputTrimAndOutputGain)
{
    const auto gain = [] (float db) { return std::pow (10.0f, db / 20.0f); };

    struct Case
    {
        const char* name;
        float trimDb, outDb;
        bool bypassed;
        float expected;
    };

    const Case cases[] = {
        { "trim -6 dB", -6.0f, 0.0f, false, 0.5f * gain (-6.0f) },
        { "output -6 dB", 0.0f, -6.0f, false, 0.5f * gain (-6.0f) },
        { "trim -6 dB, output +3 dB", -6.0f, 3.0f, false, 0.5f * gain (-6.0f) * gain (3.0f) },
        { "bypass: untrimmed", -6.0f, -6.0f, true, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::inputTrim, c.trimDb);
        setParam (*p, Params::outGain, c.outDb);
        setParam (*p, Params::clipMix, 0.0f);
        setParam (*p, Params::bypass, c.bypassed ? 1.0f : 0.0f);
        p->prepareToPlay (44100.0, 512);

        auto s = makeSignal (2, 512);
        s[0][400] = s[1][400] = 0.5f;
        render (*p, s, 512);
        EXPECT_EQ (p->meterInL.load(), 20.0f * std::log10 (0.5f));

        auto tail = makeSignal (2, 512);
        render (*p, tail, 512);
        const int at = 400 + p->getLatencySamples() - 512;
        EXPECT_FLOAT_EQ (tail[0][(size_t) at], c.expected);
        EXPECT_FLOAT_EQ (tail[1][(size_t) at], c.expected);
        EXPECT_EQ (tail[0][(size_t) at + 1], 0.0f);
    }
}

// The true-peak meter reads the limiter's detector, which sees between the samples: a sine at a
// quarter of the rate whose samples fall at 45 degrees reads its crest, 3 dB above its sample
// peak. The value belongs to one block: a quieter block reads its own level, silence -100.
TEST (AudioPath, TruePeakMeterSeesBetweenSamplesAndStartsAfreshEveryBlock)
{
    auto p = std::make_unique<MeraxtorAudioProcessor>();
    setParam (*p, Params::oversampling, 0.0f);
    setParam (*p, Params::clipMix, 0.0f); // the dry path alone: the limiter sees the input
    setParam (*p, Params::autoGain, 0.0f);
    p->prepareToPlay (48000.0, 512);

    int sampleIndex = 0;
    const auto block = [&] (float amplitude)
    {
        auto s = makeSignal (2, 512);

        for (int i = 0; i < 512; ++i, ++sampleIndex)
            s[0][(size_t) i] = s[1][(size_t) i] =
                amplitude * (float) std::sin (1.5707963267948966 * sampleIndex + 0.7853981633974483);

        render (*p, s, 512);
        return p->meterTruePeak.load();
    };

    for (int i = 0; i < 8; ++i)
        block (0.5f);

    EXPECT_NEAR (block (0.5f), 20.0f * std::log10 (0.5f), 0.05f);
    EXPECT_NEAR (p->meterOutL.load(), 20.0f * std::log10 (0.5f * std::sqrt (0.5f)), 0.05f);

    block (0.01f); // the filter's memory of the loud part still counts here
    EXPECT_NEAR (block (0.01f), -40.0f, 0.05f);
    EXPECT_NEAR (block (0.01f), -40.0f, 0.05f);

    block (0.0f);
    EXPECT_EQ (block (0.0f), -100.0f);
}

// Mix 0.5 is the plain mean of the dry and the wet signal, sample for sample (with the limiter
// well above the signal it is only a delay, and auto gain is off).
TEST (AudioPath, MixAtHalfIsTheMeanOfDryAndWet)
{
    const auto run = [] (float mixPercent)
    {
        auto p = std::make_unique<MeraxtorAudioProcessor>();
        setParam (*p, Params::oversampling, 0.0f);
        setParam (*p, Params::truePeak, 0.0f);
        setParam (*p, Params::autoGain, 0.0f);
        setParam (*p, Params::clipDrive, 9.0f);
        setParam (*p, Params::clipMix, mixPercent);
        p->prepareToPlay (48000.0, 512);
        auto s = musicLike (2, 24000, 48000.0, 0.4f);
        render (*p, s, 512);
        return s;
    };

    const auto dry = run (0.0f), wet = run (100.0f), half = run (50.0f);
    double largestDifference = 0.0;

    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < dry[c].size(); ++i)
        {
            ASSERT_NEAR (half[c][i], 0.5f * dry[c][i] + 0.5f * wet[c][i], 1e-6f) << i;
            largestDifference = std::max (largestDifference, (double) std::abs (dry[c][i] - wet[c][i]));
        }

    EXPECT_GT (largestDifference, 0.2); // the clipper really changed the wet signal
}
