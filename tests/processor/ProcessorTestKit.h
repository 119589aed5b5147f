/*
 * Tests usually chain these helpers: makeProcessor returns an instance that is already prepared,
 * setParam adjusts it, makeSignal or musicLike supplies the audio, and render pushes that audio
 * through processBlock. The output replaces the input in the same Signal, so a test that compares
 * the two must keep its own copy first. Between renders, the probe reads or changes internals that
 * the public interface does not offer.
 */
#pragma once

// Shared helpers for the processor's unit tests: a white-box probe of the processor's private
// state, parameter setting in plain units, and rendering a signal in blocks of a given size.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

// The level targets and smoothers come back as mutable references, so a test can write them as
// well as read them; the buffer and punch state are const views.
struct MeraxtorProcessorProbe
{
    using P = MeraxtorAudioProcessor;

    static float& targetDriveOffset (P& p) { return p.targetDriveOffset; }
    static float& targetLevel (P& p) { return p.targetLevel; }
    static int learnTicksLeft (const P& p) { return p.learnTicksLeft; }
    static int learnCount (const P& p) { return p.learnCount.load(); }
    static double learnSum (const P& p) { return p.learnSum.load(); }
    static bool learnPending (const P& p) { return (bool) p.learnCallback; }
    static int maxBlockSize (const P& p) { return p.maxBlockSize; }
    static int lastReportedLatency (const P& p) { return p.lastReportedLatency.load(); }
    static const juce::AudioBuffer<float>& dryDelayLine (const P& p) { return p.dryDelayLine; }
    static juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& driveSmoother (P& p)
    {
        return p.driveSmoother;
    }
    static juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& autoGainSmoother (P& p)
    {
        return p.autoGainSmoother;
    }
    static const PunchMemory& punchMemory (const P& p) { return p.punchMemory; }
    static float dryRms (const P& p) { return p.dryRms; }
    static float wetRms (const P& p) { return p.wetRms; }
    static void clipTargetStep (P& p, int numSamples) { p.runClipTarget (numSamples); }
    // The probe only switches this on, so a test that needs both forms should use a second
    // processor.
    static void useClipperReferenceForm (P& p) { p.clipperReferenceForm = true; }
};

namespace testkit
{
using Probe = MeraxtorProcessorProbe;

/** Sets a parameter to a plain value (dB, %, index, 0/1) the way a host does. */
inline void setParam (MeraxtorAudioProcessor& p, const char* id, float plainValue)
{
    auto* param = p.getParameterTree().getParameter (id);
    // The host-facing setter expects 0 to 1, hence the conversion through the parameter's own
    // range. The id must exist in the tree, as the pointer is used unchecked.
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline std::unique_ptr<MeraxtorAudioProcessor> makeProcessor (double sampleRate, int blockSize, int channels = 2)
{
    auto p = std::make_unique<MeraxtorAudioProcessor>();

    // Only a count of 1 changes the layout, and it does so before prepareToPlay so that
    // preparation sees mono. Other counts keep the constructor's layout.
    if (channels == 1)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        p->setBusesLayout (mono);
    }

    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

/** A planar multichannel signal. */
using Signal = std::vector<std::vector<float>>;

inline Signal makeSignal (int channels, int length, float value = 0.0f)
{
    return Signal ((size_t) channels, std::vector<float> ((size_t) length, value));
}

/** Deterministic programme-like material: two sines, a decaying burst every 100 ms, a little noise. */
inline Signal musicLike (int channels, int length, double sampleRate, float gain, uint32_t seed = 12345u)
{
    auto s = makeSignal (channels, length);
    uint32_t state = seed;

    for (int i = 0; i < length; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the noise stays within -0.05
        // to 0.05: 12582912 gives 0.75, then 0.025.
        const float noise = ((float) (state >> 8) / 16777216.0f - 0.5f) * 0.1f;
        const double t = i / sampleRate;
        // 180 Hz completes 18 whole cycles in 0.1 s, so each burst starts at a zero crossing.
        const double burstPhase = std::fmod (t, 0.1);
        const float burst = (float) (std::exp (-burstPhase * 60.0) * std::sin (2.0 * 3.14159265358979 * 180.0 * t));

        for (int c = 0; c < channels; ++c)
        {
            const float tone = (float) (0.5 * std::sin (2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * t) +
                                        0.2 * std::sin (2.0 * 3.14159265358979 * 3100.0 * t));
            s[(size_t) c][(size_t) i] = gain * (tone + burst + noise);
        }
    }

    return s;
}

/** Processes the signal in place in consecutive blocks of blockSize samples. */
inline void render (MeraxtorAudioProcessor& p, Signal& signal, int blockSize)
{
    const int channels = (int) signal.size();
    const int length = (int) signal[0].size();
    juce::MidiBuffer midi;
    std::vector<float*> pointers ((size_t) channels);

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488.
        const int n = std::min (blockSize, length - start);

        for (int c = 0; c < channels; ++c)
            pointers[(size_t) c] = signal[(size_t) c].data() + start;

        // This buffer refers to the signal's own memory, which is what makes the processing in
        // place.
        juce::AudioBuffer<float> block (pointers.data(), channels, n);
        p.processBlock (block, midi);
    }
}
} // namespace testkit
