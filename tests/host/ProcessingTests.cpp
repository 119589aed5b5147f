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

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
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

// The wrapper's host bypass passes the input through (delayed by at most the reported latency).
TEST_F (HostedPluginTest, HostBypassPassesTheInputThrough)
{
    plugin->prepareToPlay (sampleRate, blockSize);
    auto* hostBypass = plugin->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValueNotifyingHost (1.0f);

    const int latency = plugin->getLatencySamples();
    const int blocks = 8;
    juce::AudioBuffer<float> input (2, blocks * blockSize), output (2, blocks * blockSize);
    fillSine (input, 0);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, block * blockSize, blockSize);

        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
    }

    // the first block may still carry the parameter change; compare from the second one on
    const auto matchesWithDelay = [&] (int delay)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = blockSize + delay; i < output.getNumSamples(); ++i)
                if (std::abs (output.getSample (ch, i) - input.getSample (ch, i - delay)) > 1.0e-6f)
                    return false;

        return true;
    };

    EXPECT_TRUE (matchesWithDelay (0) || matchesWithDelay (latency)) << "latency " << latency;
    plugin->releaseResources();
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
