#include "HostedPlugin.h"

#include <cmath>
#include <iostream>

using namespace meraxtor::host;

namespace
{
// A -12 dBFS sine of 997 Hz at 48 kHz, continuous across blocks; the right channel is inverted so
// a swapped or summed channel shows.
void fillSine (juce::AudioBuffer<float>& buffer, int64_t startSample)
{
    const double step = 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = 0.25 * std::sin (step * (double) (startSample + i));
            buffer.setSample (ch, i, (float) (ch == 1 ? -value : value));
        }
}

struct BlockStats
{
    bool allFinite = true;
    double energy = 0.0;
};

BlockStats statsOf (const juce::AudioBuffer<float>& buffer)
{
    BlockStats stats;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (ch, i);
            stats.allFinite = stats.allFinite && std::isfinite (x);
            stats.energy += (double) x * (double) x;
        }

    return stats;
}
} // namespace

// A few blocks of audio in the layouts a host may use, in full and in short blocks.
TEST_F (HostedPluginTest, ProcessesMonoAndStereoBlocks)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        SCOPED_TRACE (set.getDescription().toStdString());
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (set)));
        plugin->prepareToPlay (sampleRate, blockSize);

        const int channels = set.size();
        juce::MidiBuffer midi;
        int64_t position = 0;
        double outputEnergy = 0.0;

        for (int block = 0; block < 40; ++block)
        {
            // every fourth block is shorter than the prepared maximum, as hosts do at loop points
            const int samples = block % 4 == 3 ? 97 : blockSize;
            juce::AudioBuffer<float> buffer (channels, samples);
            fillSine (buffer, position);
            plugin->processBlock (buffer, midi);
            position += samples;

            const auto stats = statsOf (buffer);
            ASSERT_TRUE (stats.allFinite) << "block " << block;
            outputEnergy += stats.energy;
        }

        EXPECT_TRUE (midi.isEmpty());
        EXPECT_GT (outputEnergy, 0.0) << "a sine at the default settings must not come out silent";
        plugin->releaseResources();
    }
}

// The wrapper's host bypass delays like the processing it replaces: a host compensates the track
// by the reported latency, so a bypassed impulse must come out at exactly that sample, untouched.
TEST_F (HostedPluginTest, HostBypassDelaysByTheReportedLatencyAtEveryOversampling)
{
    constexpr int latencyAt48k[] = { 132, 181, 192, 196, 198 }; // "Off" to "16x"
    constexpr int impulseAt = 700, length = 4 * blockSize;

    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (testing::Message() << "oversampling index " << index);
        auto instance = makeInstance();
        ASSERT_NE (instance, nullptr);
        auto* oversampling = parameterNamed (*instance, "Oversampling");
        ASSERT_NE (oversampling, nullptr);
        oversampling->setValueNotifyingHost ((float) index / 4.0f);
        instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        instance->prepareToPlay (sampleRate, blockSize);
        ASSERT_GE (waitForLatency (*instance, latencyAt48k[index], 1000), 0)
            << "latency " << instance->getLatencySamples();
        const int latency = instance->getLatencySamples();

        juce::AudioBuffer<float> signal (2, length);
        signal.clear();
        signal.setSample (0, impulseAt, 1.0f);
        signal.setSample (1, impulseAt, 1.0f);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += blockSize)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, blockSize);
            instance->processBlock (block, midi);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (signal.getSample (ch, i), i == impulseAt + latency ? 1.0f : 0.0f)
                    << "channel " << ch << ", sample " << i << ", latency " << latency;

        instance->releaseResources();
    }
}

// Switching the host bypass on and off gives, sample for sample, what switching the plug-in's own
// bypass at the same blocks gives: the same delay, the same dry line and limiter state across each
// switch. A quiet sine leaves the limiter idle, so a bypassed block is the input delayed by the
// latency exactly, while the processing is audible; right after a switch the limiter's look-ahead
// (the latency without oversampling) still holds processed sound, and from there on the dry line,
// fed while processing, gives the delayed input.
TEST_F (HostedPluginTest, HostBypassSwitchesLikeThePlugInsOwnBypass)
{
    auto viaOwnBypass = makeInstance();
    ASSERT_NE (viaOwnBypass, nullptr);
    auto* ownBypass = viaOwnBypass->getParameters()[33];
    ASSERT_EQ (ownBypass->getName (128), "Bypass");
    ASSERT_NE (ownBypass, viaOwnBypass->getBypassParameter());
    auto* hostBypass = plugin->getBypassParameter();

    plugin->prepareToPlay (sampleRate, blockSize);
    viaOwnBypass->prepareToPlay (sampleRate, blockSize);
    const int latency = plugin->getLatencySamples();
    ASSERT_EQ (viaOwnBypass->getLatencySamples(), latency);

    constexpr int blocks = 24, limiterDelay = 132;
    const auto bypassedIn = [] (int block) { return (block >= 4 && block < 10) || block == 14 || block >= 20; };
    juce::AudioBuffer<float> input (2, blocks * blockSize);
    fillSine (input, 0);
    juce::MidiBuffer midi;
    float processedDifference = 0.0f;

    for (int block = 0; block < blocks; ++block)
    {
        hostBypass->setValueNotifyingHost (bypassedIn (block) ? 1.0f : 0.0f);
        ownBypass->setValueNotifyingHost (bypassedIn (block) ? 1.0f : 0.0f);

        juce::AudioBuffer<float> viaHost (2, blockSize), viaOwn (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
        {
            viaHost.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
            viaOwn.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);
        }

        plugin->processBlock (viaHost, midi);
        viaOwnBypass->processBlock (viaOwn, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float got = viaHost.getSample (ch, i);
                ASSERT_EQ (got, viaOwn.getSample (ch, i))
                    << "block " << block << ", channel " << ch << ", sample " << i;

                const int from = block * blockSize + i - latency;
                const float delayedInput = from >= 0 ? input.getSample (ch, from) : 0.0f;

                if (bypassedIn (block) && (bypassedIn (block - 1) || i >= limiterDelay))
                    ASSERT_EQ (got, delayedInput) << "block " << block << ", channel " << ch << ", sample " << i;
                else if (!bypassedIn (block))
                    processedDifference = std::max (processedDifference, std::abs (got - delayedInput));
            }
    }

    EXPECT_GT (processedDifference, 0.01f) << "the processed blocks must differ from the bypassed sound";
}

// What a host shows: the parameter list and the latency it compensates. Printed for the record.
TEST_F (HostedPluginTest, ReportsParametersAndLatency)
{
    plugin->prepareToPlay (sampleRate, blockSize);
    const auto& params = plugin->getParameters();

    std::cout << "parameters: " << params.size() << "\n";

    for (int i = 0; i < params.size(); ++i)
        std::cout << "  " << i << ": " << params[i]->getName (128) << "\n";

    const int latency = plugin->getLatencySamples();
    std::cout << "latency at 48000 Hz, block " << blockSize << ": " << latency << " samples\n";
    EXPECT_GE (latency, 0);

    // at unchanged settings the latency a host compensates must not drift while audio runs
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 8; ++block)
    {
        fillSine (buffer, block * blockSize);
        plugin->processBlock (buffer, midi);
    }

    pumpMessages (20);
    EXPECT_EQ (plugin->getLatencySamples(), latency);
    plugin->releaseResources();
}
