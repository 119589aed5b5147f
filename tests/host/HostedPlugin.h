#pragma once

// Loads the built Meraxtor.vst3 the way a host does: through JUCE's VST3 client code only.
// Nothing of the plug-in's own classes is visible here.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace meraxtor::host
{
// The bundle under test: the environment variable MERAXTOR_VST3_BUNDLE when set, otherwise the
// bundle of the build this program belongs to.
juce::File bundleUnderTest();

// What a host's scan of the bundle finds: exactly one plug-in class is expected.
struct ScanResult
{
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String error;
};

ScanResult scanBundle();

// A new plug-in instance, created the way a host creates one, with the stereo default layout.
// Null when the bundle cannot be loaded; `error` then says why.
std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error);

// Lets the message thread deliver what the plug-in posted (parameter and state notifications).
void pumpMessages (int milliseconds);

// One main input and one main output bus, both of `set`.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& set);

// The parameter a host lists under `name`, or null.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name);

// Runs silent blocks and lets the message thread run between them, until the host's latency
// reads `expected` or `milliseconds` have passed. Returns the time it took, or -1.
int waitForLatency (juce::AudioPluginInstance& plugin, int expected, int milliseconds);

// The test fixture most cases start from: one scanned description and one instance.
class HostedPluginTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override;

    std::unique_ptr<juce::AudioPluginInstance> makeInstance();

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The plug-in's own parameters in the order a host sees them, with their units.
struct ExpectedParameter
{
    const char* name;
    const char* label;
};

extern const ExpectedParameter expectedParameters[34];
} // namespace meraxtor::host
