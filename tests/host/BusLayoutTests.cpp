#include "HostedPlugin.h"

using namespace meraxtor::host;
using Set = juce::AudioChannelSet;

namespace
{
struct LayoutCase
{
    const char* what;
    Set input, output;
    bool accepted;
};
} // namespace

// The layouts a host may offer, asked through the VST3 speaker arrangements.
TEST_F (HostedPluginTest, AcceptsMonoAndStereoOnlyWithMatchingInputAndOutput)
{
    const LayoutCase cases[] = {
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "stereo/5.1", Set::stereo(), Set::create5point1(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
    };
    // A disabled input is not asked here: VST3 lets a host deactivate any bus, and the wrapper
    // accepts that whatever the processor's own answer is.

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.what;
    }

    // Asking must not change what the plug-in runs with.
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}

TEST_F (HostedPluginTest, SwitchesToMonoAndBack)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    ASSERT_TRUE (plugin->setBusesLayout (mono));
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 1);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (Set::stereo());
    stereo.outputBuses.add (Set::stereo());
    ASSERT_TRUE (plugin->setBusesLayout (stereo));
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
}
