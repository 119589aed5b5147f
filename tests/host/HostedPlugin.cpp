/*
 * Finds the VST3 bundle, scans it and creates instances from the scan, with helpers that look up
 * parameters and drive audio blocks and the message loop. Each createInstance call rescans the
 * bundle, and scan failures travel as text in the error string. The fixture builds one instance
 * per test but does not prepare it for playback.
 */
#include "HostedPlugin.h"

namespace meraxtor::host
{
juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("MERAXTOR_VST3_BUNDLE", {});

    // A variable set to empty text counts as unset, so the path compiled in through the macro
    // applies.
    if (fromEnvironment.isNotEmpty())
        return juce::File (fromEnvironment);

    return juce::File (MERAXTOR_VST3_BUNDLE);
}

ScanResult scanBundle()
{
    ScanResult result;
    juce::VST3PluginFormat format;
    const auto bundle = bundleUnderTest();

    if (!bundle.isDirectory())
    {
        result.error = "no VST3 bundle at " + bundle.getFullPathName();
        return result;
    }

    format.findAllTypesForFile (result.types, bundle.getFullPathName());

    if (result.types.isEmpty())
        result.error = "the VST3 scan found no plug-in in " + bundle.getFullPathName();

    return result;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize, juce::String& error)
{
    auto scan = scanBundle();

    // An empty type list is the failure signal; scanBundle sets error in just those cases.
    if (scan.types.isEmpty())
    {
        error = scan.error;
        return nullptr;
    }

    juce::VST3PluginFormat format;
    // The description belongs to scan.types, so scan has to stay alive through this call.
    return format.createInstanceFromDescription (*scan.types.getFirst(), sampleRate, blockSize, error);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // The first match wins: "Release" sits at indices 20 and 28 of expectedParameters, so in that
    // order a lookup returns 20.
    for (auto* p : plugin.getParameters())
        if (p->getName (128) == name)
            return p;

    return nullptr;
}

int waitForLatency (juce::AudioPluginInstance& plugin, int expected, int milliseconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto start = juce::Time::getMillisecondCounter();

    // Unsigned subtraction survives counter wrap: start 0xFFFFFFF0 and now 0x10 give 32 ms.
    while ((int) (juce::Time::getMillisecondCounter() - start) < milliseconds)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        pumpMessages (10);

        // Checked after a block and a 10 ms pump, so a latency that already matches still costs
        // one round.
        if (plugin.getLatencySamples() == expected)
            return (int) (juce::Time::getMillisecondCounter() - start);
    }

    return -1;
}

void HostedPluginTest::SetUp()
{
    plugin = makeInstance();
    ASSERT_NE (plugin, nullptr);
}

std::unique_ptr<juce::AudioPluginInstance> HostedPluginTest::makeInstance()
{
    juce::String error;
    auto instance = createInstance (sampleRate, blockSize, error);
    // ASSERT_NE needs a void function, so this records the failure and SetUp's assertion stops the
    // test.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// Position is the parameter index, which tests also use as literal numbers, so reordering rows
// breaks them.
const ExpectedParameter expectedParameters[34] = {
    { "Character On", "" },
    { "Punch Memory On", "" },
    { "Chaos On", "" },
    { "Drive", "dB" },
    { "Ceiling", "dBTP" },
    { "Softness", "%" },
    { "Stereo Link", "%" },
    { "Mix", "%" },
    { "Clip Target On", "" },
    { "Target", "dB" },
    { "Response", "%" },
    { "Max Drive", "dB" },
    { "Character Morph", "%" },
    { "Color", "%" },
    { "Asymmetry", "%" },
    { "Harmonics", "%" },
    { "Bias", "" },
    { "Punch", "%" },
    { "Sensitivity", "%" },
    { "Attack", "ms" },
    { "Release", "ms" },
    { "Freq Focus", "Hz" },
    { "Transient Monitor", "" },
    { "Oversampling", "" },
    { "True Peak", "" },
    { "Auto Gain", "" },
    { "Input Trim", "dB" },
    { "Output", "dB" },
    { "Release", "ms" },
    { "Channel Link", "%" },
    { "Chaos Amount", "%" },
    { "Clip Monitor", "" },
    { "Delta", "" },
    { "Bypass", "" },
};
} // namespace meraxtor::host
