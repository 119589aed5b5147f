#include "ProcessorTestKit.h"

#include <gtest/gtest.h>

using namespace testkit;

namespace
{
struct LatencyRow
{
    double sampleRate;
    int latency[5]; // Off, 2x, 4x, 8x, 16x
};

const LatencyRow latencyTable[] = {
    { 44100.0, { 126, 175, 186, 190, 192 } },
    { 48000.0, { 132, 181, 192, 196, 198 } },
    { 96000.0, { 204, 253, 264, 268, 270 } },
};

// Counts the changes of latency that the processor tells its host of.
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
};

// Where a two-channel impulse (0.5 left, -0.25 right) at sample `at` shows up, and whether the
// output is otherwise exactly silent and the impulse bit-exact.
struct ImpulseResult
{
    int leftIndex = -1, rightIndex = -1;
    bool exact = true;
};

ImpulseResult sendImpulse (MeraxtorAudioProcessor& p, int at, int length, int blockSize)
{
    auto s = makeSignal (2, length);
    s[0][(size_t) at] = 0.5f;
    s[1][(size_t) at] = -0.25f;
    render (p, s, blockSize);

    ImpulseResult r;

    for (int i = 0; i < length; ++i)
    {
        const float l = s[0][(size_t) i], rr = s[1][(size_t) i];

        if (l != 0.0f)
        {
            r.exact = r.exact && r.leftIndex < 0 && l == 0.5f;
            r.leftIndex = i;
        }

        if (rr != 0.0f)
        {
            r.exact = r.exact && r.rightIndex < 0 && rr == -0.25f;
            r.rightIndex = i;
        }
    }

    return r;
}
} // namespace

// The reported latency is the table's, and both the bypassed signal and the dry path (mix 0)
// come out delayed by exactly that many samples, bit for bit.
TEST (Latency, TableAndMeasuredDelayAgree)
{
    for (const auto& row : latencyTable)
    {
        for (int index = 0; index < 5; ++index)
        {
            SCOPED_TRACE (testing::Message() << row.sampleRate << " Hz, oversampling index " << index);
            const int expected = row.latency[index];

            for (const bool bypassed : { true, false })
            {
                SCOPED_TRACE (bypassed ? "bypass" : "mix 0");
                auto p = std::make_unique<MeraxtorAudioProcessor>();
                setParam (*p, Params::oversampling, (float) index);

                if (bypassed)
                    setParam (*p, Params::bypass, 1.0f);
                else
                    setParam (*p, Params::clipMix, 0.0f);

                p->prepareToPlay (row.sampleRate, 512);
                EXPECT_EQ (p->getLatencySamples(), expected);

                const auto r = sendImpulse (*p, 300, 2048, 512);
                EXPECT_TRUE (r.exact);
                EXPECT_EQ (r.leftIndex, 300 + expected);
                EXPECT_EQ (r.rightIndex, 300 + expected);
            }
        }
    }
}

TEST (Latency, PreparationSizesAndFallbacks)
{
    MeraxtorAudioProcessor p;
    p.prepareToPlay (0.0, 0);
    EXPECT_EQ (p.getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (Probe::maxBlockSize (p), 1);
    EXPECT_EQ (Probe::dryDelayLine (p).getNumSamples(), 1 + 66 + 1);
    EXPECT_EQ (p.getLatencySamples(), 186);

    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (Probe::dryDelayLine (p).getNumSamples(), 579);
    EXPECT_EQ (Probe::dryDelayLine (p).getNumChannels(), 2);

    // A block of 1 after a preparation of 0 samples is processed (no buffer overrun under ASan).
    auto s = musicLike (2, 700, 44100.0, 0.5f);
    render (p, s, 512);

    // Same size again: the line keeps its storage and is silent after the reset.
    const float* before = Probe::dryDelayLine (p).getReadPointer (0);
    p.prepareToPlay (44100.0, 512);
    EXPECT_EQ (Probe::dryDelayLine (p).getReadPointer (0), before);
    EXPECT_EQ (Probe::dryDelayLine (p).getMagnitude (0, 579), 0.0f);
}

TEST (Latency, OversamplingChangeMidStream)
{
    auto p = makeProcessor (48000.0, 512);
    setParam (*p, Params::clipMix, 0.0f);
    auto warm = makeSignal (2, 4096);
    render (*p, warm, 512);
    EXPECT_EQ (p->getLatencySamples(), 192);

    LatencyListener listener;
    p->addListener (&listener);

    // Off: the dry path follows at once (0 + 132), the host is told at the next timer tick.
    setParam (*p, Params::oversampling, 0.0f);
    const auto r = sendImpulse (*p, 100, 1024, 512);
    EXPECT_EQ (r.leftIndex, 100 + 132);
    EXPECT_EQ (p->getLatencySamples(), 192);
    p->runTimerTick();
    EXPECT_EQ (p->getLatencySamples(), 132);
    EXPECT_EQ (listener.latencyChanges, 1);

    // Nothing new: further ticks tell the host nothing.
    p->runTimerTick();
    EXPECT_EQ (listener.latencyChanges, 1);

    // 16x: the same within one tick.
    setParam (*p, Params::oversampling, 4.0f);
    auto quiet = makeSignal (2, 2048);
    render (*p, quiet, 512);
    const auto r16 = sendImpulse (*p, 100, 1024, 512);
    EXPECT_EQ (r16.leftIndex, 100 + 198);
    p->runTimerTick();
    EXPECT_EQ (p->getLatencySamples(), 198);
    EXPECT_EQ (listener.latencyChanges, 2);

    p->removeListener (&listener);
}

// When the host already reports the latency that a new choice gives, only the cached value
// moves: the host is told nothing, and a later change back is still told.
TEST (Latency, AHostAlreadyReportingTheNewValueOnlyMovesTheCache)
{
    auto p = makeProcessor (48000.0, 512);
    ASSERT_EQ (p->getLatencySamples(), 192);
    ASSERT_EQ (Probe::lastReportedLatency (*p), 192);

    p->setLatencySamples (132); // as if the host had been given "Off" already
    LatencyListener listener;
    p->addListener (&listener);

    setParam (*p, Params::oversampling, 0.0f);
    p->runTimerTick();
    EXPECT_EQ (Probe::lastReportedLatency (*p), 132);
    EXPECT_EQ (p->getLatencySamples(), 132);
    EXPECT_EQ (listener.latencyChanges, 0);

    setParam (*p, Params::oversampling, 2.0f);
    p->runTimerTick();
    EXPECT_EQ (Probe::lastReportedLatency (*p), 192);
    EXPECT_EQ (p->getLatencySamples(), 192);
    EXPECT_EQ (listener.latencyChanges, 1);

    p->removeListener (&listener);
}

TEST (Latency, ResetClearsHistoryButKeepsSmoothersAndLoudness)
{
    auto p = makeProcessor (48000.0, 512);
    auto s = musicLike (2, 48000, 48000.0, 0.8f);
    render (*p, s, 512);
    const float lufs = p->meterLufsI.load();
    ASSERT_GT (lufs, -70.0f);
    ASSERT_LT (p->meterInL.load(), 0.0f);
    ASSERT_GT (p->meterInL.load(), -100.0f);

    p->reset();
    EXPECT_EQ (p->meterInL.load(), -100.0f);
    EXPECT_EQ (p->meterOutR.load(), -100.0f);
    EXPECT_EQ (p->meterTruePeak.load(), -100.0f);
    EXPECT_EQ (p->meterClipL.load(), 0.0f);
    EXPECT_EQ (p->meterLufsI.load(), lufs);
    EXPECT_EQ (p->getLatencySamples(), 192);

    // After a reset the output of fresh material equals that of a freshly prepared processor,
    // except for the auto-gain smoother, which continues: so compare with auto gain off.
    auto q = makeProcessor (48000.0, 512);
    setParam (*p, Params::autoGain, 0.0f);
    setParam (*q, Params::autoGain, 0.0f);
    Probe::autoGainSmoother (*p).setCurrentAndTargetValue (1.0f);
    auto a = musicLike (2, 4096, 48000.0, 0.9f, 99u);
    auto b = a;
    render (*p, a, 512);
    render (*q, b, 512);
    EXPECT_EQ (a, b);
}
