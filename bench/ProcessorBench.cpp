// processBlock at 48 kHz stereo in blocks of 512 with default settings, for each oversampling
// choice, beside the cost of that choice's up- and down-sampling alone on the same block: the
// floor below which no chain built on these oversamplers can go.

#include "PluginProcessor.h"

#include "../tests/common/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int sourceBlocks = 64;

// Deterministic programme-like material at about -6 dBFS, long enough to vary from block to block.
juce::AudioBuffer<float> makeSource()
{
    testsignals::NoiseAndBursts settings;
    settings.gain = 1.0f;
    settings.toneAmplitude = 0.3;
    settings.toneFrequency = 220.0;
    settings.toneSpacing = 60.0;
    settings.burstAmplitude = 0.4f;
    settings.burstPeriod = 0.125;
    settings.burstDecay = 40.0;
    settings.burstFrequency = 90.0;
    settings.noiseAmplitude = 0.05f;
    settings.seed = 2024u;
    const auto s = testsignals::noiseAndBursts (blockSize * sourceBlocks, sampleRate, settings);

    juce::AudioBuffer<float> source (2, blockSize * sourceBlocks);

    for (int c = 0; c < 2; ++c)
        source.copyFrom (c, 0, s[(size_t) c].data(), source.getNumSamples());

    return source;
}

void setCounters (benchmark::State& state, int samplesPerIteration = blockSize)
{
    const auto samples = (double) state.iterations() * samplesPerIteration;
    state.counters["time_per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void runChain (benchmark::State& state, int index, int hostBlock)
{
    MeraxtorAudioProcessor processor;
    auto* choice = processor.getParameterTree().getParameter (Params::oversampling);
    choice->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
    processor.prepareToPlay (sampleRate, blockSize);

    const auto source = makeSource();
    juce::AudioBuffer<float> block (2, hostBlock);
    juce::MidiBuffer midi;
    const int positions = source.getNumSamples() / hostBlock;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position * hostBlock, hostBlock);

        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + 1) % positions;
    }

    setCounters (state, hostBlock);
}

void chain (benchmark::State& state)
{
    runChain (state, (int) state.range (0), blockSize);
}

// The default chain (4x) prepared for 512 and fed blocks of the given size: the cost per
// sample should not depend on it.
void chainBlockSize (benchmark::State& state)
{
    runChain (state, 2, (int) state.range (0));
}

void oversamplerFloor (benchmark::State& state)
{
    const int index = (int) state.range (0);
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

    // At index 0 the pointer stays null and the loop times the block copy alone.
    if (index > 0)
    {
        // The second argument is the number of 2x stages, not the ratio: index 4 gives 2^4 = 16.
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            (size_t) 2, (size_t) index, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        // Needed before the first processSamplesUp: it sizes the internal buffers for up to 512
        // input samples.
        oversampler->initProcessing ((size_t) blockSize);
    }

    const auto source = makeSource();
    juce::AudioBuffer<float> block (2, blockSize);
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, source, c, position * blockSize, blockSize);

        if (oversampler != nullptr)
        {
            juce::dsp::AudioBlock<float> audio (block);
            // The returned block refers to the oversampler's own buffer, which processSamplesDown
            // then filters back into audio. The two calls must therefore stay paired and in this
            // order.
            auto up = oversampler->processSamplesUp (audio);
            benchmark::DoNotOptimize (up.getChannelPointer (0));
            oversampler->processSamplesDown (audio);
        }

        benchmark::DoNotOptimize (block.getReadPointer (0));
        position = (position + 1) % sourceBlocks;
    }

    setCounters (state);
}
} // namespace

// Argument: the oversampling index (0 "Off", 1 "2x", 2 "4x", 3 "8x", 4 "16x").
BENCHMARK (chain)->Name ("ProcessBlock/oversampling")->DenseRange (0, 4);
BENCHMARK (oversamplerFloor)->Name ("OversamplerUpDown/oversampling")->DenseRange (0, 4);
BENCHMARK (chainBlockSize)->Name ("ProcessBlockSize/oversampling:2")->ArgName ("block")->Arg (32)->Arg (128)->Arg (512);
