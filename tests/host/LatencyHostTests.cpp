// The latency a host reads, and the audio it gets, compared with the processor run directly.

#include "../direct/RenderSignal.h"
#include "HostedPlugin.h"

#include <cstdio>
#include <iostream>

using namespace meraxtor::host;

// 186 samples at 44.1 kHz with the default 4x; after "Off" the host reads 126 within a few
// 40 ms timer periods, without a new preparation.
TEST_F (HostedPluginTest, LatencyFollowsTheOversamplingChoice)
{
    juce::String error;
    auto instance = createInstance (44100.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (44100.0, 512);
    EXPECT_EQ (instance->getLatencySamples(), 186);

    auto* oversampling = parameterNamed (*instance, "Oversampling");
    ASSERT_NE (oversampling, nullptr);
    oversampling->setValueNotifyingHost (0.0f); // "Off"

    const int took = waitForLatency (*instance, 126, 1000);
    std::cout << "host latency at 44100 Hz: 186 with 4x, 126 after Off (" << took << " ms)\n";
    EXPECT_GE (took, 0) << "still " << instance->getLatencySamples();
    EXPECT_LE (took, 200);

    oversampling->setValueNotifyingHost (1.0f); // "16x"
    EXPECT_GE (waitForLatency (*instance, 192, 1000), 0) << "still " << instance->getLatencySamples();
    instance->releaseResources();
}

// The same signal through the host and through the processor itself gives the same samples.
TEST_F (HostedPluginTest, HostedAudioMatchesTheProcessorRunDirectly)
{
    using namespace meraxtor::render;

    const auto file = juce::File::createTempFile (".raw");
    juce::ChildProcess direct;
    ASSERT_TRUE (direct.start (juce::StringArray { MERAXTOR_DIRECT_RENDER, file.getFullPathName() }));
    direct.waitForProcessToFinish (60000);
    ASSERT_EQ (direct.getExitCode(), 0u);

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    file.deleteFile();
    ASSERT_EQ (raw.getSize(), sizeof (float) * 2 * (size_t) renderLength);
    const auto* expected = static_cast<const float*> (raw.getData());

    juce::String error;
    auto instance = createInstance (renderSampleRate, renderBlockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (renderSampleRate, renderBlockSize);

    auto signal = makeSignal (renderLength, renderSampleRate);
    juce::AudioBuffer<float> block (2, renderBlockSize);
    juce::MidiBuffer midi;
    int mismatches = 0;
    float largest = 0.0f, largestDifference = 0.0f;

    for (int start = 0; start < renderLength; start += renderBlockSize)
    {
        const int n = juce::jmin (renderBlockSize, renderLength - start);
        block.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, signal[(size_t) c].data() + start, n);

        instance->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float got = block.getSample (c, i);
                const float want = expected[(size_t) c * (size_t) renderLength + (size_t) (start + i)];
                mismatches += got != want ? 1 : 0;
                largest = std::max (largest, std::abs (want));
                largestDifference = std::max (largestDifference, std::abs (got - want));
            }
    }

    EXPECT_GT (largest, 0.5f); // the comparison is about real audio, not silence
    EXPECT_EQ (mismatches, 0) << "largest difference " << largestDifference;
    instance->releaseResources();
}
