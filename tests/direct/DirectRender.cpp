// Renders the shared test signal through the processor directly (default settings, blocks of 512
// at 48 kHz) and writes the two channels, one after the other, as raw 32-bit floats to the file
// named by the first argument. The host test compares the plug-in's output with this file.

#include "PluginProcessor.h"
#include "RenderSignal.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    using namespace meraxtor::render;

    if (argc < 2)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MeraxtorAudioProcessor>();
    processor->prepareToPlay (renderSampleRate, renderBlockSize);

    auto signal = makeSignal (renderLength, renderSampleRate);
    juce::MidiBuffer midi;

    for (int start = 0; start < renderLength; start += renderBlockSize)
    {
        float* channels[2] = { signal[0].data() + start, signal[1].data() + start };
        juce::AudioBuffer<float> block (channels, 2, juce::jmin (renderBlockSize, renderLength - start));
        processor->processBlock (block, midi);
    }

    processor = nullptr;

    auto* file = std::fopen (argv[1], "wb");

    if (file == nullptr)
        return 1;

    for (const auto& channel : signal)
        std::fwrite (channel.data(), sizeof (float), channel.size(), file);

    return std::fclose (file) == 0 ? 0 : 1;
}
